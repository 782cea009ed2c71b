#include <gio/gio.h>
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

#include "desktop/glib/handle.hpp"
#include "desktop/glib/main_context.hpp"
#include "desktop/glib/signal.hpp"
#include "tests/kit/wait_limit.hpp"

namespace vorn::desktop::glib {
namespace {

// Becomes true when the watched object is finalised.
struct Finalised {
  explicit Finalised(gpointer object) { g_object_weak_ref(G_OBJECT(object), &Finalised::mark, this); }
  static void mark(gpointer data, GObject*) { static_cast<Finalised*>(data)->done = true; }
  bool done = false;
};

TEST(GlibHandle, CopiesTakeReferencesAndTheLastOneFinalises) {
  auto action = adopt(g_simple_action_new("a", nullptr));
  Finalised finalised(action.get());
  {
    Handle<GSimpleAction> copy = action;
    EXPECT_EQ(G_OBJECT(action.get())->ref_count, 2u);
    Handle<GSimpleAction> moved = std::move(copy);
    EXPECT_FALSE(copy);
    EXPECT_EQ(G_OBJECT(action.get())->ref_count, 2u);
  }
  EXPECT_EQ(G_OBJECT(action.get())->ref_count, 1u);
  action.reset();
  EXPECT_TRUE(finalised.done);
}

TEST(GlibHandle, RetainLeavesTheCallersReferenceAlone) {
  GSimpleAction* raw = g_simple_action_new("a", nullptr);
  { auto held = retain(raw); }
  EXPECT_EQ(G_OBJECT(raw)->ref_count, 1u);
  g_object_unref(raw);
}

TEST(GlibHandle, OutParameterReleasesTheOldError) {
  Handle<GError> error;
  g_set_error_literal(error.out(), G_IO_ERROR, G_IO_ERROR_FAILED, "first");
  g_set_error_literal(error.out(), G_IO_ERROR, G_IO_ERROR_FAILED, "second");
  ASSERT_TRUE(error);
  EXPECT_STREQ(error->message, "second");
  Handle<GError> copy = error;
  EXPECT_NE(copy.get(), error.get());
  EXPECT_STREQ(copy->message, "second");
}

struct SignalCase {
  const char* name;
  bool drop_connection_first;
};

TEST(GlibSignal, ClosureLivesExactlyAsLongAsTheConnection) {
  for (const SignalCase c : {SignalCase{"connection dropped first", true}, SignalCase{"instance finalised first", false}}) {
    SCOPED_TRACE(c.name);
    auto token = std::make_shared<int>(0);
    auto action = adopt(g_simple_action_new("a", nullptr));
    SignalConnection connection =
        connect<void(GSimpleAction*, GVariant*)>(action.get(), "activate", [token](GSimpleAction*, GVariant*) { ++*token; });
    EXPECT_EQ(token.use_count(), 2);
    g_action_activate(G_ACTION(action.get()), nullptr);
    EXPECT_EQ(*token, 1);
    if (c.drop_connection_first) {
      connection.disconnect();
      EXPECT_EQ(token.use_count(), 1);
      g_action_activate(G_ACTION(action.get()), nullptr);
      EXPECT_EQ(*token, 1);
      action.reset();
    } else {
      action.reset();
      EXPECT_EQ(token.use_count(), 1);
      connection.disconnect();  // the instance is gone: nothing left to do, no crash
    }
    EXPECT_FALSE(connection.connected());
  }
}

TEST(GlibSignal, HandlerResultReachesTheEmitter) {
  auto app = adopt(g_application_new("dev.vorn.GlibTest", G_APPLICATION_NON_UNIQUE));
  int local_options_seen = 0;
  SignalConnection connection = connect<gint(GApplication*, GVariantDict*)>(
      app.get(), "handle-local-options", [&](GApplication*, GVariantDict*) {
        ++local_options_seen;
        return 7;  // a non-negative value ends the run with that exit status
      });
  char arg0[] = "test";
  char* argv[] = {arg0, nullptr};
  EXPECT_EQ(g_application_run(app.get(), 1, argv), 7);
  EXPECT_EQ(local_options_seen, 1);
}

TEST(GlibMainContext, WorkerCallRunsOnTheContextsThread) {
  auto context = adopt(g_main_context_new());
  auto loop = adopt(g_main_loop_new(context.get(), FALSE));
  g_main_context_push_thread_default(context.get());
  std::thread::id ran_on;
  std::thread worker([&] {
    invoke_on(context.get(), [&] {
      ran_on = std::this_thread::get_id();
      g_main_loop_quit(loop.get());
    });
  });
  g_main_loop_run(loop.get());
  worker.join();
  g_main_context_pop_thread_default(context.get());
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(GlibMainContext, UnrunCallIsFreedWithTheContext) {
  auto token = std::make_shared<int>(0);
  auto context = adopt(g_main_context_new());
  std::thread worker([&] { invoke_on(context.get(), [token] { ++*token; }); });
  worker.join();
  EXPECT_EQ(token.use_count(), 2);
  context.reset();
  EXPECT_EQ(token.use_count(), 1);
  EXPECT_EQ(*token, 0);
}

// The owner may drop its context as soon as the call has run, while the
// posting thread is still letting go of its source. Over many rounds, a
// poster that reached the freed context hangs on its lock or corrupts the
// heap.
TEST(GlibMainContext, OwnerMayDropItsContextOnceTheCallRan) {
  constexpr int kRounds = 5'000;
  for (int round = 0; round < kRounds; ++round) {
    auto context = adopt(g_main_context_new());
    bool ran = false;
    std::promise<void> posted;
    std::thread poster([target = context.get(), &ran, &posted] {
      invoke_on(target, [&ran] { ran = true; });
      posted.set_value();
    });
    // Blocks until the call is dispatched: attaching a source wakes the
    // context's owner, and a spinning owner starves the poster on a busy machine.
    while (!ran) g_main_context_iteration(context.get(), TRUE);
    context.reset();
    if (posted.get_future().wait_for(testkit::kWaitLimit) != std::future_status::ready) {
      poster.detach();
      FAIL() << "the poster never came back, round " << round;
    }
    poster.join();
  }
}

}  // namespace
}  // namespace vorn::desktop::glib

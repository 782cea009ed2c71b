/*
 * Turns each delayed call into a one-shot GLib timeout on the default main context, owned by the
 * returned object, whose destructor takes it off the loop.
 */
#include "desktop/background/scheduler.hpp"

#include <glib.h>

namespace vorn::desktop::background {
namespace {

class GlibCall final : public ScheduledCall {
 public:
  GlibCall(std::chrono::milliseconds delay, std::function<void()> fn) {
    using Fn = std::function<void()>;
    auto closure = std::make_unique<Fn>(std::move(fn));
    // g_timeout_source_new counts on the monotonic clock.
    source_ = g_timeout_source_new(static_cast<guint>(std::max<std::int64_t>(delay.count(), 0)));
    // The source owns the closure from release() on: GLib runs the last function when the source
    // is destroyed, whether it fired or was cancelled.
    g_source_set_callback(
        source_,
        [](gpointer data) -> gboolean {
          (*static_cast<Fn*>(data))();
          return G_SOURCE_REMOVE;
        },
        closure.release(), [](gpointer data) { std::unique_ptr<Fn>(static_cast<Fn*>(data)); });
    g_source_attach(source_, g_main_context_default());
  }
  ~GlibCall() override {
    // Does nothing to a source that already fired; the reference from g_timeout_source_new still
    // has to be given back.
    g_source_destroy(source_);
    g_source_unref(source_);
  }
  GlibCall(const GlibCall&) = delete;
  GlibCall& operator=(const GlibCall&) = delete;

 private:
  GSource* source_;
};

}  // namespace

std::chrono::steady_clock::time_point GlibScheduler::now() const { return std::chrono::steady_clock::now(); }

std::unique_ptr<ScheduledCall> GlibScheduler::after(std::chrono::milliseconds delay, std::function<void()> fn) {
  return std::make_unique<GlibCall>(delay, std::move(fn));
}

}  // namespace vorn::desktop::background

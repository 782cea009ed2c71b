#pragma once

#include <glib.h>

#include <functional>
#include <memory>
#include <utility>

#include "desktop/glib/handle.hpp"

namespace vorn::desktop::glib {

// Queues `fn` to run once from the loop of `context` (the default main
// context when null), even when the caller is that loop's own thread, at
// `priority` among the loop's sources (G_PRIORITY_DEFAULT_IDLE: once the
// loop has nothing else to do). A context finalised before it ran the call
// frees the closure unrun.
inline void post_to(GMainContext* context, std::function<void()> fn, int priority = G_PRIORITY_DEFAULT) {
  using Fn = std::function<void()>;
  // Its owner may run the call and drop the context before this thread lets
  // go of the source, and that release still takes the context's lock.
  const auto target = retain(context ? context : g_main_context_default());
  auto closure = std::make_unique<Fn>(std::move(fn));
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, priority);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<Fn*>(data))();
        return G_SOURCE_REMOVE;
      },
      closure.release(), [](gpointer data) { std::unique_ptr<Fn>(static_cast<Fn*>(data)); });
  g_source_attach(source, target.get());
  g_source_unref(source);
}

// Runs `fn` once on the thread that owns `context` (the default main context
// when null): at once when the caller owns it, else from the context's loop.
// Unlike g_main_context_invoke alone, it never runs `fn` on the calling
// thread just because no loop holds the context at that moment.
inline void invoke_on(GMainContext* context, std::function<void()> fn) {
  if (g_main_context_is_owner(context ? context : g_main_context_default())) {
    fn();
    return;
  }
  post_to(context, std::move(fn));
}

}  // namespace vorn::desktop::glib

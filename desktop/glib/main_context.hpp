#pragma once

#include <glib.h>

#include <functional>
#include <memory>
#include <utility>

namespace vorn::desktop::glib {

// Runs `fn` once on the thread that owns `context` (the default main context
// when null): at once when the caller owns it, else from the context's loop.
// Unlike g_main_context_invoke alone, it never runs `fn` on the calling
// thread just because no loop holds the context at that moment. A context
// finalised before it ran the call frees the closure unrun.
inline void invoke_on(GMainContext* context, std::function<void()> fn) {
  using Fn = std::function<void()>;
  GMainContext* target = context ? context : g_main_context_default();
  if (g_main_context_is_owner(target)) {
    fn();
    return;
  }
  auto closure = std::make_unique<Fn>(std::move(fn));
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<Fn*>(data))();
        return G_SOURCE_REMOVE;
      },
      closure.release(), [](gpointer data) { std::unique_ptr<Fn>(static_cast<Fn*>(data)); });
  g_source_attach(source, target);
  g_source_unref(source);
}

}  // namespace vorn::desktop::glib

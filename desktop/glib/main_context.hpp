#pragma once

#include <glib.h>

#include <functional>
#include <memory>
#include <utility>

namespace vorn::desktop::glib {

// Runs `fn` once on the thread that owns `context` (the default main context
// when null); at once when the caller already owns it. A context that is
// finalised before it ran the call frees the closure unrun.
inline void invoke_on(GMainContext* context, std::function<void()> fn) {
  using Fn = std::function<void()>;
  auto closure = std::make_unique<Fn>(std::move(fn));
  g_main_context_invoke_full(
      context, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Fn*>(data))();
        return G_SOURCE_REMOVE;
      },
      closure.release(), [](gpointer data) { std::unique_ptr<Fn>(static_cast<Fn*>(data)); });
}

}  // namespace vorn::desktop::glib

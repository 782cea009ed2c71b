#include "tests/desktop/kit/main_loop.hpp"

#include <glib.h>

namespace vorn::testkit {

bool run_until(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Wakes the loop now and then, so `done` is checked even when nothing happens.
  const guint tick = g_timeout_add(20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  return done();
}

void settle(std::chrono::milliseconds span) {
  const auto until = std::chrono::steady_clock::now() + span;
  run_until([&] { return std::chrono::steady_clock::now() >= until; });
}

}  // namespace vorn::testkit

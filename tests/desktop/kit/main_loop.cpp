#include "tests/desktop/kit/main_loop.hpp"

#include <glib.h>

#include <algorithm>

namespace vorn::testkit {

bool run_until(const std::function<bool()>& done, std::chrono::seconds limit) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + limit;
  // Wakes the loop now and then, so `done` is checked even when nothing happens.
  const guint tick = g_timeout_add(20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && Clock::now() < deadline) {
    // One iteration runs only the ready sources of the highest priority. A
    // check slower than the tick (X round trips under a sanitizer on a busy
    // machine) found the tick due every time, so GTK's layout and paint,
    // which run below it, never came: a window never took the size it was
    // given. So what is ready runs before the next check; for a while at
    // most, since a page that paints without end always has work ready.
    g_main_context_iteration(nullptr, TRUE);
    const auto drained_by = std::min(deadline, Clock::now() + std::chrono::milliseconds(100));
    while (g_main_context_pending(nullptr) && Clock::now() < drained_by) g_main_context_iteration(nullptr, FALSE);
  }
  g_source_remove(tick);
  return done();
}

void settle(std::chrono::milliseconds span) {
  const auto until = std::chrono::steady_clock::now() + span;
  run_until([&] { return std::chrono::steady_clock::now() >= until; });
}

}  // namespace vorn::testkit

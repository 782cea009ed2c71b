// The history with a large file: a million entries over the 90 days kept
// (some 11,000 a day), written through the history's own writer, then the
// questions the control API asks of it timed on a fresh start: the spend
// answer, the newest 50 entries, a page 10,000 entries back, the newest 50
// errors and the newest 50 of one day. The reference is the in-memory ring
// of 1000 entries answering its newest 50, measured in the same run; the
// goal of each question is 50 ms.
//
//   vorn-bench-history [--entries N] [--folder DIR]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/local_day.hpp"
#include "core/platform/local_clock.hpp"
#include "daemon/activity/ulid.hpp"
#include "daemon/api/record_writer.hpp"
#include "daemon/api/spend_summary.hpp"
#include "daemon/history/history.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vorn::daemon;
using Clock = std::chrono::steady_clock;

constexpr int kRepeats = 200;
constexpr double kGoalMs = 50.0;

struct Timing {
  double p50_ms;
  double max_ms;
};

template <class F>
Timing time_of(F&& question) {
  std::vector<double> ms;
  for (int i = 0; i < kRepeats; ++i) {
    const auto start = Clock::now();
    question();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms.back()};
}

ActivityRecord entry(vorn::core::UtcTime ts, int i) {
  static const char* kTiers[] = {"vorn-fast", "vorn-standard", "vorn-reasoning", "vorn-auto"};
  static const char* kTools[] = {"claude-code", "codex", "cursor", "aider"};
  static const char* kModels[] = {"claude-haiku-4-5", "claude-sonnet-4-6", "claude-opus-4-7", "gpt-5-mini"};
  ActivityRecord r;
  r.id = new_ulid(ts);
  r.ts = ts;
  r.tool_id = kTools[i % 4];
  r.model_used = kModels[(i / 3) % 4];
  r.tier_used = kTiers[(i / 7) % 4];
  r.cost_usd = 0.0001 * (i % 97);
  r.latency_ms = static_cast<std::uint32_t>(200 + i % 3000);
  r.tokens_in = static_cast<std::uint32_t>(1000 + i % 50000);
  r.tokens_out = static_cast<std::uint32_t>(100 + i % 4000);
  r.status_code = i % 20 == 0 ? 429 : 200;
  return r;
}

std::uintmax_t size_of(const fs::path& file) {
  std::error_code ec;
  std::uintmax_t total = 0;
  for (const char* suffix : {"", "-wal"}) {
    const auto size = fs::file_size(file.string() + suffix, ec);
    if (!ec) total += size;
  }
  return total;
}

void row(const char* what, Timing t, double reference_ms) {
  std::printf("| %-34s | %9.3f | %9.3f | %8.1f | %7.0f |\n", what, t.p50_ms, t.max_ms, t.p50_ms / reference_ms,
              kGoalMs / t.p50_ms);
}

}  // namespace

int main(int argc, char** argv) {
  int entries = 1'000'000;
  fs::path folder = fs::temp_directory_path() / "vorn-bench-history";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--entries") entries = std::atoi(argv[i + 1]);
    if (name == "--folder") folder = argv[i + 1];
  }
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path file = folder / "history.db";
  vorn::core::platform::reload_time_zone();

  // Written as the daemon writes: through the ring, the totals and the
  // writer's batches, a run of the daemon for every 50,000 entries.
  const auto now = vorn::core::utc_now();
  const auto span = std::chrono::hours{24 * 89};
  const auto write_start = Clock::now();
  constexpr int kPerRun = 50'000;
  for (int run = 0; run * kPerRun < entries; ++run) {
    auto history = history::History::open({.path = file, .queue_limit = kPerRun});
    for (int i = run * kPerRun; i < std::min(entries, (run + 1) * kPerRun); ++i) {
      const auto ts = now - span + std::chrono::duration_cast<std::chrono::nanoseconds>(span) / entries * i;
      history->ring()->record(entry(ts, i));
    }
    history->close();
  }
  const double write_s = std::chrono::duration<double>(Clock::now() - write_start).count();

  const auto open_start = Clock::now();
  auto history = history::History::open({.path = file});
  const double open_ms = std::chrono::duration<double, std::milli>(Clock::now() - open_start).count();

  // The reference: the ring of 1000 answering its newest 50.
  ActivityLog ring;
  for (int i = 0; i < 1000; ++i) ring.record(entry(now, i));
  const Timing reference = time_of([&] { (void)ring.recent(50); });

  const Timing spend = time_of([&] { (void)api::write_json_answer(api::summarize_spend(*history, now)); });
  const Timing newest = time_of([&] { (void)history->page({}, 50); });
  // The id 10,000 entries back, found once.
  history::ActivityFilter back;
  for (int walked = 0; walked < 10'000; walked += 500) back.before = history->page(back, 500).front().id;
  const Timing far_back = time_of([&] { (void)history->page(back, 50); });
  history::ActivityFilter errors;
  errors.errors_only = true;
  const Timing newest_errors = time_of([&] { (void)history->page(errors, 50); });
  history::ActivityFilter one_day;
  one_day.day = vorn::core::local_day_of(now - std::chrono::hours{24 * 45});
  const Timing of_day = time_of([&] { (void)history->page(one_day, 50); });
  const Timing thirty_days = time_of([&] {
    (void)api::write_json_answer(api::spend_by_day(*history, now, 30));
  });

  const std::uintmax_t bytes = size_of(file);
  std::printf("history with %d entries over 89 days: written in %.1f s (%.0f entries/s, %d starts), opened in %.0f ms\n",
              entries, write_s, entries / write_s, (entries + kPerRun - 1) / kPerRun, open_ms);
  std::printf("file %.1f MiB: %.0f bytes per entry; a year of 5,000 requests a day keeps 90 days, %.0f MiB\n",
              static_cast<double>(bytes) / (1 << 20), static_cast<double>(bytes) / entries,
              static_cast<double>(bytes) / entries * 5000 * 90 / (1 << 20));
  std::printf("\n| %-34s | %9s | %9s | %8s | %7s |\n", "question (fresh start)", "p50 ms", "max ms", "× ring", "goal ×");
  std::printf("|%s|%s|%s|%s|%s|\n", std::string(36, '-').c_str(), std::string(11, '-').c_str(),
              std::string(11, '-').c_str(), std::string(10, '-').c_str(), std::string(9, '-').c_str());
  row("ring of 1000: newest 50 (reference)", reference, reference.p50_ms);
  row("spend answer (today, month, tiers)", spend, reference.p50_ms);
  row("30 days by tier (the chart)", thirty_days, reference.p50_ms);
  row("newest 50", newest, reference.p50_ms);
  row("a page 10,000 entries back", far_back, reference.p50_ms);
  row("newest 50 errors", newest_errors, reference.p50_ms);
  row("newest 50 of one day", of_day, reference.p50_ms);
  std::printf("(goal × is how many times the question fits in the 50 ms goal)\n");
  history->close();
  fs::remove_all(folder);
  return 0;
}

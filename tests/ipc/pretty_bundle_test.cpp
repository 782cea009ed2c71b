/*
 * Compares the indented JSON written for a log tail, an activity list and a diagnostics report
 * with complete expected texts. Whole strings are compared, so member order, two-space indents,
 * nulls, number forms and the lack of a final newline are all part of what is fixed. The records
 * are filled by position, so reordering their fields changes which value lands under which name.
 */
#include <chrono>

#include <gtest/gtest.h>

#include "ipc/pretty_bundle.hpp"

namespace vorn::ipc {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// The 250 ms are there to make the fraction visible: both texts that use this time must end it in
// ".250Z".
const core::UtcTime kAt = sys_days{2025y / March / 1} + 9h + 30min + 250ms;

// An empty list stays on one line as "[]", while one element is enough to spread the list over
// several lines.
TEST(PrettyBundle, LogTail) {
  EXPECT_EQ(write_pretty_log_tail(LogTail{{}, false}), "{\n  \"lines\": [],\n  \"truncated\": false\n}");
  EXPECT_EQ(write_pretty_log_tail(LogTail{{{"t", "INFO", "m"}}, true}),
            "{\n"
            "  \"lines\": [\n"
            "    {\n"
            "      \"ts\": \"t\",\n"
            "      \"level\": \"INFO\",\n"
            "      \"message\": \"m\"\n"
            "    }\n"
            "  ],\n"
            "  \"truncated\": true\n"
            "}");
}

TEST(PrettyBundle, Activity) {
  EXPECT_EQ(write_pretty_activity({}), "[]");
  // The two nullopt values must appear as null, and 0.0 must keep its decimal point. Trailing
  // fields left out here add no member to the expected text.
  const ActivityEntry entry{{"01J", std::nullopt, "m", "vorn-fast", 0.0, 7, kAt}, 1, 2, 200, std::nullopt};
  EXPECT_EQ(write_pretty_activity({entry}),
            "[\n"
            "  {\n"
            "    \"summary\": {\n"
            "      \"id\": \"01J\",\n"
            "      \"tool_id\": null,\n"
            "      \"model_used\": \"m\",\n"
            "      \"tier_used\": \"vorn-fast\",\n"
            "      \"cost_usd\": 0.0,\n"
            "      \"latency_ms\": 7,\n"
            "      \"ts\": \"2025-03-01T09:30:00.250Z\"\n"
            "    },\n"
            "    \"tokens_in\": 1,\n"
            "    \"tokens_out\": 2,\n"
            "    \"status_code\": 200,\n"
            "    \"error_message\": null\n"
            "  }\n"
            "]");
}

TEST(PrettyBundle, Diagnostics) {
  // The initializer stops at the time, yet history_problem must still be written, as null. This
  // differs from the activity entry, whose unset trailing fields leave no trace.
  const DiagnosticsReport report{
      5, false, std::nullopt, std::nullopt, {{"zed", false, true, std::nullopt, std::nullopt, "Zed", true}}, {}, kAt};
  EXPECT_EQ(write_pretty_diagnostics(report),
            "{\n"
            "  \"daemon_uptime_secs\": 5,\n"
            "  \"upstream_reachable\": false,\n"
            "  \"upstream_latency_ms\": null,\n"
            "  \"upstream_tls_valid\": null,\n"
            "  \"tools_health\": [\n"
            "    {\n"
            "      \"tool\": \"zed\",\n"
            "      \"wired\": false,\n"
            "      \"drift_detected\": true,\n"
            "      \"last_request_ts\": null,\n"
            "      \"last_request_outcome\": null,\n"
            "      \"name\": \"Zed\",\n"
            "      \"installed\": true\n"
            "    }\n"
            "  ],\n"
            "  \"recent_errors\": [],\n"
            "  \"generated_at\": \"2025-03-01T09:30:00.250Z\",\n"
            "  \"history_problem\": null\n"
            "}");
}

}  // namespace
}  // namespace vorn::ipc

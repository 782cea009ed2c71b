#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/time_format.hpp"
#include "ipc/record_reader.hpp"
#include "ipc/record_writer.hpp"

namespace vorn::ipc {

// The most entries one page of GET /api/activity holds: a larger `limit` is
// answered with this many. The daemon bounds its pages by it and the export
// pages through a day by it.
inline constexpr std::uint64_t kMostActivityPerPage = 500;

// One routed request in short.
struct ActivityEntrySummary {
  std::string id;
  std::optional<std::string> tool_id;
  std::string model_used;
  std::string tier_used;
  double cost_usd = 0.0;
  std::uint32_t latency_ms = 0;
  core::UtcTime ts{};
  // The tool's name in the connectors registry, written after `tool_id`;
  // absent for an entry of no tool or of an id no connector has, and then
  // left out of the record.
  std::optional<std::string> tool_name;
};

struct ActivityEntry {
  ActivityEntrySummary summary;
  std::uint32_t tokens_in = 0;
  std::uint32_t tokens_out = 0;
  std::uint16_t status_code = 0;
  std::optional<std::string> error_message;
  // The Vorn tier the request named and the tier sent in its place, present
  // only when a tier choice replaced it; absent from the text otherwise, so
  // an entry no choice touched reads as it always did.
  std::optional<std::string> requested_model;
  std::optional<std::string> sent_model;
  // Why the usage could not be read; absent when it was, and then left out
  // of the record.
  std::optional<std::string> usage_note;
};

// One row of the spend by tier.
struct TierSlice {
  std::string tier;
  std::uint64_t count = 0;
  double spend_usd = 0.0;
  double fraction = 0.0;
};

// What one tool's requests came to today and this month; `tool_id` none
// for the requests of no known tool.
struct ToolSpend {
  std::optional<std::string> tool_id;
  std::optional<std::string> tool_name;  // as in `ActivityEntrySummary`, but written null
  std::uint64_t today_count = 0;
  double today_usd = 0.0;
  std::uint64_t month_count = 0;
  double month_usd = 0.0;
};

struct ActivityDetail {
  ActivityEntry entry;
  std::optional<std::string> classifier_category;
  std::optional<double> classifier_confidence;
  std::vector<std::string> engines_applied;
  std::vector<std::string> candidates_considered;
  std::optional<std::string> rationale;
  double cost_vs_flagship_usd = 0.0;
  std::optional<std::string> baseline_flagship_model;
};

struct SpendSummary {
  double today_usd = 0.0;
  double month_usd = 0.0;
  std::uint64_t today_count = 0;
  std::uint64_t month_count = 0;
  double savings_today_usd = 0.0;
  double savings_month_usd = 0.0;
  std::vector<TierSlice> by_tier_today;
  // Which day and month the figures are: local, "2025-03-09" and "2025-03"
  // (null from a daemon that does not say).
  std::optional<std::string> day;
  std::optional<std::string> month;
  // Every tool with requests this month, largest month's spend first (read
  // as empty from a daemon that does not say).
  std::vector<ToolSpend> by_tool;
};

// One local day of the spend history.
struct SpendDay {
  std::string day;  // "2025-03-09"
  std::uint64_t count = 0;
  double spend_usd = 0.0;
  double savings_usd = 0.0;
  std::vector<TierSlice> by_tier;  // largest spend first
};

// What a deletion of the history removed.
struct HistoryDeleted {
  std::uint64_t deleted = 0;
};

void write_record(RecordWriter& out, const ActivityEntrySummary& summary);
void write_record(RecordWriter& out, const ActivityEntry& entry);
void write_record(RecordWriter& out, const ActivityDetail& detail);
void write_record(RecordWriter& out, const TierSlice& slice);
void write_record(RecordWriter& out, const ToolSpend& tool);
void write_record(RecordWriter& out, const SpendSummary& spend);
void write_record(RecordWriter& out, const SpendDay& day);
void write_record(RecordWriter& out, const HistoryDeleted& deleted);

ReadStatus read_value(const nlohmann::json& value, ActivityEntrySummary& out);
ReadStatus read_value(const nlohmann::json& value, ActivityEntry& out);
ReadStatus read_value(const nlohmann::json& value, ActivityDetail& out);
ReadStatus read_value(const nlohmann::json& value, TierSlice& out);
ReadStatus read_value(const nlohmann::json& value, ToolSpend& out);
ReadStatus read_value(const nlohmann::json& value, SpendSummary& out);
ReadStatus read_value(const nlohmann::json& value, SpendDay& out);
ReadStatus read_value(const nlohmann::json& value, HistoryDeleted& out);

}  // namespace vorn::ipc

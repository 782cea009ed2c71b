/*
 * Builds the activity export as text, with each row appended to a string the caller owns. Outside
 * text passes through append_text and then append_field, which adds the CSV quoting. The appends
 * in a row must keep the order of the header's column names, as nothing else ties them together.
 */
#include "desktop/commands/activity_csv.hpp"

#include <fmt/format.h>

#include "core/time_format.hpp"

namespace vorn::desktop::commands {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

void append_field(std::string& out, std::string_view value) {
  if (value.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += value;
    return;
  }
  out += '"';
  for (char c : value) {
    // Puts a second quote before each one: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// Text from outside (a model name, an error) that a spreadsheet must not run.
void append_text(std::string& out, std::string_view value) {
  if (!value.empty() && std::string_view("=+-@\t\r").find(value.front()) != std::string_view::npos) {
    // The apostrophe goes in before the quoting, so it lands inside the quotes: =A1,B1 becomes
    // "'=A1,B1".
    append_field(out, "'" + std::string(value));
    return;
  }
  append_field(out, value);
}

}  // namespace

std::string activity_csv_header() {
  return std::string(
             "id,time_local,time_utc,local_day,tool,model,tier,cost_usd,tokens_in,tokens_out,latency_ms,status,error,"
             "requested_model,sent_model,usage_note") +
         std::string(kLineEnd);
}

void append_activity_csv_row(std::string& out, const ipc::ActivityEntry& entry, std::string_view local_day) {
  const ipc::ActivityEntrySummary& s = entry.summary;
  append_field(out, s.id);
  out += ',';
  append_field(out, core::format_rfc3339_local_millis(s.ts));
  out += ',';
  append_field(out, core::format_rfc3339_utc(s.ts));
  out += ',';
  append_field(out, local_day);
  out += ',';
  append_text(out, s.tool_id.value_or(""));
  out += ',';
  append_text(out, s.model_used);
  out += ',';
  append_text(out, s.tier_used);
  out += ',';
  // Numbers skip the quoting, and a negative one gets no apostrophe; the format's last comma
  // already separates the error column.
  out += fmt::format("{},{},{},{},{},", s.cost_usd, entry.tokens_in, entry.tokens_out, s.latency_ms, entry.status_code);
  append_text(out, entry.error_message.value_or(""));
  out += ',';
  append_text(out, entry.requested_model.value_or(""));
  out += ',';
  append_text(out, entry.sent_model.value_or(""));
  out += ',';
  append_text(out, entry.usage_note.value_or(""));
  out += kLineEnd;
}

}  // namespace vorn::desktop::commands

#pragma once

#include <string>
#include <string_view>

#include "ipc/activity_records.hpp"

namespace vorn::desktop::commands {

// The activity as CSV (RFC 4180): one header line, then one line per entry,
// every line ending in CRLF. Each entry's time is given twice: in this
// computer's time with its offset, as a person reads it
// ("2025-03-10T08:30:00.123+09:00"), and in UTC as the history keeps it. A field holding a comma, a quote, CR or LF is
// quoted, its quotes doubled. A text field that a spreadsheet would take
// for a formula (starting "=", "+", "-", "@", a tab or CR) gets a leading
// "'": model names and error texts come from the upstream.
std::string activity_csv_header();
void append_activity_csv_row(std::string& out, const ipc::ActivityEntry& entry, std::string_view local_day);

}  // namespace vorn::desktop::commands

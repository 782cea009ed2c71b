#pragma once

#include <string>
#include <vector>

#include "ipc/record_reader.hpp"
#include "ipc/record_writer.hpp"

namespace vorn::ipc {

// One captured log event as the control API serves it.
struct LogLine {
  std::string ts;       // local RFC 3339 time with milliseconds
  std::string level;    // "TRACE", "DEBUG", "INFO", "WARN" or "ERROR"
  std::string message;  // message and fields, line feeds escaped
};

struct LogTail {
  std::vector<LogLine> lines;  // oldest first
  bool truncated = false;
};

void write_record(RecordWriter& out, const LogLine& line);
void write_record(RecordWriter& out, const LogTail& tail);

ReadStatus read_value(const nlohmann::json& value, LogLine& out);
ReadStatus read_value(const nlohmann::json& value, LogTail& out);

}  // namespace vorn::ipc

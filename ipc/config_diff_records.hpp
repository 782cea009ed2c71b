#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ipc/record_reader.hpp"
#include "ipc/record_writer.hpp"

namespace vorn::ipc {

// One hunk of a unified diff; each line is its mark (' ' kept, '-' removed,
// '+' added) followed by the line without its line break.
struct ConfigDiffHunk {
  std::uint64_t old_start = 0;
  std::uint64_t old_lines = 0;
  std::uint64_t new_start = 0;
  std::uint64_t new_lines = 0;
  std::vector<std::string> lines;

  bool operator==(const ConfigDiffHunk&) const = default;
};

// How connecting again would change one tool file. Line breaks are "none",
// "lf", "crlf" or "mixed"; a change of them alone has no hunks.
struct ConfigFileDiff {
  std::filesystem::path path;
  bool created = false;  // the file is not there yet
  std::string line_breaks_before;
  std::string line_breaks_after;
  bool final_line_break_before = false;
  bool final_line_break_after = false;
  std::vector<ConfigDiffHunk> hunks;

  bool operator==(const ConfigFileDiff&) const = default;
};

// Answer of GET /api/tools/:id/config-diff: what "connect" would change in
// the tool's files now, each file that would change once; key-shaped text is
// redacted.
struct ConfigDiff {
  std::string tool;
  std::vector<ConfigFileDiff> files;

  bool operator==(const ConfigDiff&) const = default;
};

void write_record(RecordWriter& out, const ConfigDiffHunk& hunk);
void write_record(RecordWriter& out, const ConfigFileDiff& file);
void write_record(RecordWriter& out, const ConfigDiff& diff);

ReadStatus read_value(const nlohmann::json& value, ConfigDiffHunk& out);
ReadStatus read_value(const nlohmann::json& value, ConfigFileDiff& out);
ReadStatus read_value(const nlohmann::json& value, ConfigDiff& out);

}  // namespace vorn::ipc

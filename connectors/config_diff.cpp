/*
 * Converts file changes into the hunks the control API sends. Changes are handled one by one in
 * the order given; positions and counts are copied from the differ as they are, and just the line
 * texts are rewritten on the way out.
 */
#include "connectors/config_diff.hpp"

#include "core/line_diff.hpp"
#include "core/redactor.hpp"
#include "core/utf8.hpp"

namespace vorn::connectors {
namespace {

// The line as a person may see it: no secret, and valid UTF-8 on the wire.
std::string shown(char op, std::string_view line, std::span<const std::string> own_secrets) {
  // The UTF-8 repair comes before the redaction, so secrets are looked for in the same text that
  // is sent. The op character goes in front afterwards and takes no part in that search.
  return op + core::redact(core::utf8_lossy(line), own_secrets);
}

ipc::ConfigFileDiff file_diff(const FileChange& change, std::span<const std::string> own_secrets) {
  // A file that is not there is diffed as empty text, so its new lines come out as added. The
  // has_value() flag below tells it apart from a file that exists and is empty.
  const core::LineDiff diff = core::diff_lines(change.before.value_or(""), change.after);
  ipc::ConfigFileDiff out{change.path,
                          !change.before.has_value(),
                          std::string(core::line_breaks_name(diff.breaks_before)),
                          std::string(core::line_breaks_name(diff.breaks_after)),
                          diff.final_break_before,
                          diff.final_break_after,
                          {}};
  for (const core::DiffHunk& hunk : diff.hunks) {
    ipc::ConfigDiffHunk h{hunk.old_start, hunk.old_lines, hunk.new_start, hunk.new_lines, {}};
    for (const core::DiffLine& line : hunk.lines) h.lines.push_back(shown(line.op, line.text, own_secrets));
    out.hunks.push_back(std::move(h));
  }
  return out;
}

}  // namespace

ipc::ConfigDiff config_diff(const std::string& tool, const std::vector<FileChange>& changes,
                            std::span<const std::string> own_secrets) {
  ipc::ConfigDiff out{tool, {}};
  for (const FileChange& change : changes) out.files.push_back(file_diff(change, own_secrets));
  return out;
}

}  // namespace vorn::connectors

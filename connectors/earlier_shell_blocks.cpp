#include "connectors/earlier_shell_blocks.hpp"

#include <array>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <system_error>

#include "connectors/formats/managed_block.hpp"
#include "connectors/utilities.hpp"
#include "manifest/atomic_write.hpp"

namespace vorn::connectors {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 4> kStartUpFiles = {".zshrc", ".bashrc", ".config/fish/config.fish",
                                                           ".profile"};

// The two lines between the markers, for sh-like shells and for fish, with
// the daemon's plain address or Aider's own, and the placeholder key.
const std::regex& base_line() {
  static const std::regex line(
      R"((export OPENAI_API_BASE=|set -gx OPENAI_API_BASE )'http://127\.0\.0\.1:[0-9]{1,5}(/t/aider)?/v1')");
  return line;
}

bool key_line(std::string_view line) {
  const std::string key = "'" + std::string(kPlaceholderKey) + "'";
  return line == "export OPENAI_API_KEY=" + key || line == "set -gx OPENAI_API_KEY " + key;
}

// Where the block's bytes are in the text: from its start marker through
// the line feed after its end marker. Nothing when the text has no block.
struct BlockSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool exact = false;
};

std::optional<BlockSpan> find_block(std::string_view text) {
  const auto range = formats::find_managed_block(text);
  if (!range) return std::nullopt;
  const auto lines = formats::split_lines(text);
  const std::string_view first = lines[range->start];
  const std::string_view last = lines[range->end - 1];
  BlockSpan span;
  span.begin = static_cast<std::size_t>(first.data() - text.data());
  span.end = static_cast<std::size_t>(last.data() - text.data()) + last.size();
  // As written, every line ends in a bare line feed.
  const bool ends_in_line_feed = span.end < text.size() && text[span.end] == '\n';
  if (ends_in_line_feed) ++span.end;
  const std::string_view bytes = text.substr(span.begin, span.end - span.begin);
  span.exact = ends_in_line_feed && range->end - range->start == 4 && bytes.find('\r') == std::string_view::npos &&
               first == formats::kManagedBlockStart && last == formats::kManagedBlockEnd &&
               std::regex_match(lines[range->start + 1].begin(), lines[range->start + 1].end(), base_line()) &&
               key_line(lines[range->start + 2]);
  return span;
}

// The text without the block; a block added at the end took an empty line
// before it, which goes too.
std::string without_block(std::string_view text, const BlockSpan& span) {
  std::string before(text.substr(0, span.begin));
  const std::string_view after = text.substr(span.end);
  if (after.empty() && before.ends_with("\n\n")) before.pop_back();
  return before + std::string(after);
}

// A start-up file, where it lives (a link followed), and its text.
struct StartUpText {
  fs::path target;
  std::string text;
};

std::optional<StartUpText> read_start_up_file(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  fs::path target = fs::canonical(file, ec);
  if (ec) return std::nullopt;
  auto text = read_or_empty(target);
  if (!text) return std::nullopt;
  return StartUpText{std::move(target), std::move(*text)};
}

std::optional<EarlierShellBlock> clean_one(const fs::path& file) {
  auto read = read_start_up_file(file);
  if (!read) return std::nullopt;
  const auto span = find_block(read->text);
  if (!span) return std::nullopt;
  if (!span->exact) return EarlierShellBlock{file, false};
  // A linked start-up file is changed where it lives; the link stays.
  if (!manifest::write_config_atomic(read->target, without_block(read->text, *span))) return std::nullopt;
  return EarlierShellBlock{file, true};
}

std::vector<fs::path> start_up_files() {
  std::vector<fs::path> files;
  if (const auto home = home_folder()) {
    for (const auto file : kStartUpFiles) files.push_back(*home / file);
  }
  return files;
}

}  // namespace

std::vector<EarlierShellBlock> remove_earlier_shell_blocks() {
  std::vector<EarlierShellBlock> found;
  for (const auto& file : start_up_files()) {
    if (auto block = clean_one(file)) found.push_back(std::move(*block));
  }
  return found;
}

std::vector<fs::path> files_with_earlier_shell_blocks() {
  std::vector<fs::path> found;
  for (const auto& file : start_up_files()) {
    const auto read = read_start_up_file(file);
    if (read && find_block(read->text)) found.push_back(file);
  }
  return found;
}

}  // namespace vorn::connectors

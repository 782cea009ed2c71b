/*
 * Makes the program the handler of its link scheme in two steps: the launcher entry that declares
 * the MIME type, then the default for that type in the user's mimeapps.list. The text of that list
 * is changed by with_default_handler, which touches no file, and set_default_handler does the
 * reading and writing around it. The register functions on top turn the outcome into a log line.
 */
#include "desktop/launcher/link_scheme.hpp"

#include <optional>
#include <system_error>
#include <vector>

#include "core/atomic_file.hpp"
#include "core/file_read.hpp"
#include "core/log.hpp"
#include "core/platform/executable_path.hpp"
#include "core/platform/folders.hpp"
#include "desktop/config/app_config.hpp"
#include "desktop/config/log_targets.hpp"
#include "desktop/launcher/key_file_lines.hpp"
#include "desktop/launcher/launcher_entry.hpp"

namespace vorn::desktop::launcher {
namespace {

constexpr std::string_view kGroup = "Default Applications";

std::string scheme_mime_type() { return "x-scheme-handler/" + std::string(config::kLinkSchemes[0]); }

std::string desktop_id() { return std::string(config::kAppId) + ".desktop"; }

// The file a link points at, so the link itself stays.
std::filesystem::path written_path(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_symlink(file, ec)) return file;
  auto target = std::filesystem::weakly_canonical(file, ec);
  // When the target cannot be resolved, the path of the link itself is used.
  return ec ? file : target;
}

std::expected<void, std::string> set_default_handler(const std::filesystem::path& mimeapps) {
  const auto file = written_path(mimeapps);
  std::string before;
  std::error_code ec;
  if (std::filesystem::exists(file, ec)) {
    auto held = core::read_file_capped(file, core::kStoreReadCap);
    // Stops here, or a list that could not be read would be replaced by one holding only our
    // entry. A file that does not exist is simply empty text.
    if (!held) return std::unexpected(held.error().message());
    before = std::move(*held);
  }
  const std::string after = with_default_handler(before, scheme_mime_type(), desktop_id());
  if (after == before) return {};
  if (auto made = core::create_folders(file.parent_path()); !made) return std::unexpected(made.error().message());
  core::AtomicWriteOptions options;
  options.new_file_mode = 0644;
  if (auto written = core::replace_file_atomically(file, after, options); !written) {
    return std::unexpected(written.error().message());
  }
  return {};
}

void warn_not_registered(const std::string& error) {
  log::warn(config::kDeepLinkLogTarget, "deep-link runtime register failed \u2014 relying on Info.plist (macOS)",
            {{"error", error}});
}

}  // namespace

// The first pass copies the text and replaces each line that sets the type in a matching group,
// with whatever handlers it listed. Only when there was none does a second step add the entry, to
// the first such group or to a new one at the end.
std::string with_default_handler(std::string_view mimeapps, std::string_view mime_type, std::string_view desktop_id) {
  const std::string entry = std::string(mime_type) + "=" + std::string(desktop_id);
  const std::string header = "[" + std::string(kGroup) + "]";
  const auto lines = lines_of(mimeapps);

  std::string out;
  bool in_group = false;
  bool set = false;
  int groups_seen = 0;
  // The last line of the first such group that is not blank: a missing key goes after it.
  std::optional<std::size_t> insert_after;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (is_group_header(line)) {
      in_group = trim(line) == header;
      // The header is the first candidate, so a group with no keys gets the entry right below it.
      if (in_group && ++groups_seen == 1) insert_after = i;
    } else if (in_group && sets_key(line, mime_type)) {
      out += entry;
      out += line_end(line);
      set = true;
      // Skips the copy below, which would bring the old line back.
      continue;
    } else if (in_group && groups_seen == 1 && !trim(line).empty()) {
      insert_after = i;
    }
    out += line;
  }
  if (set) return out;

  if (!insert_after) {
    // "[A]\nx=1" gets its missing line end and a blank line before the new group; an empty text
    // gets neither.
    if (!out.empty() && !out.ends_with('\n')) out += '\n';
    if (!out.empty()) out += '\n';
    return out + header + "\n" + entry + "\n";
  }
  // Nothing was replaced, so `out` equals the input and is built again with the entry in its
  // place.
  out.clear();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out += lines[i];
    if (i != *insert_after) continue;
    const std::string_view end = line_end(lines[i]);
    // A last line with no end needs one, or the entry would run on from it. Otherwise the entry
    // takes the end of the line above, which keeps "\r\n" files uniform.
    if (end.empty()) out += '\n';
    out += entry;
    out += end.empty() ? std::string_view("\n") : end;
  }
  return out;
}

std::expected<void, std::string> write_link_scheme(const std::filesystem::path& program) {
  const auto config_dir = core::platform::config_dir();
  if (!config_dir) return std::unexpected("no home directory");
  // Comes before the default is set, so mimeapps.list is not pointed at a launcher entry that
  // failed to be written.
  if (auto written = write_launcher_entry(program); !written) return written;
  return set_default_handler(*config_dir / "mimeapps.list");
}

// Returns nothing to the caller: a failure shows only as a warning in the log.
void register_link_scheme(const std::filesystem::path& program) {
  if (auto registered = write_link_scheme(program); !registered) {
    warn_not_registered(registered.error());
    return;
  }
  log::info(config::kDeepLinkLogTarget, "vorn:// scheme registered");
}

void register_link_scheme() {
  const auto program = core::platform::current_executable();
  if (!program) {
    warn_not_registered("own program path unknown");
    return;
  }
  register_link_scheme(*program);
}

}  // namespace vorn::desktop::launcher

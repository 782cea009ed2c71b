/*
 * Builds a scratch XDG tree in which a small python3 program handles https addresses, points this
 * process's XDG variables at it, and reads back what that program recorded. The constructor writes
 * the script, its desktop entry and the default list; a launch then adds one JSON line to
 * launches.jsonl. launches() parses that file afresh on each call and wait_for_launches() polls
 * it, so the file is the one link between the launched program and the test.
 */
#include "tests/desktop/auth/browser_recorder.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "tests/kit/daemon_process.hpp"

namespace vorn::desktop::auth::test {
namespace {

// argv[1] is the record path fixed in the desktop entry, so argv[2:] holds what the launcher put
// in place of %u. json.dumps escapes line feeds, which keeps a launch on one line.
constexpr char kRecorder[] = R"(import json, sys
with open(sys.argv[1], "a") as record:
    record.write(json.dumps(sys.argv[2:]) + "\n")
)";

void write(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

BrowserRecorder::BrowserRecorder() {
  // mkdtemp replaces the six X's in place, so it needs a string it may write to.
  std::string pattern = (std::filesystem::temp_directory_path() / "vorn-browser-XXXXXX").string();
  folder_ = ::mkdtemp(pattern.data());
  const auto data = folder_ / "data";
  const auto config = folder_ / "config";
  write(folder_ / "recorder.py", kRecorder);
  write(data / "applications" / "vorn-test-browser.desktop",
        "[Desktop Entry]\nType=Application\nName=Recorder\nExec=python3 " + (folder_ / "recorder.py").string() + " " +
            (folder_ / "launches.jsonl").string() + " %u\nMimeType=x-scheme-handler/https;\nNoDisplay=true\n");
  write(config / "mimeapps.list", "[Default Applications]\nx-scheme-handler/https=vorn-test-browser.desktop\n");
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  // No system handler (an installed browser) may answer instead.
  ::setenv("XDG_DATA_DIRS", (folder_ / "no-system-data").c_str(), 1);
  ::setenv("XDG_CONFIG_DIRS", (folder_ / "no-system-config").c_str(), 1);
}

BrowserRecorder::~BrowserRecorder() {
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
}

std::vector<std::vector<std::string>> BrowserRecorder::launches() const {
  std::vector<std::vector<std::string>> out;
  // Before the first launch there is no file; the stream then fails to open and the list stays
  // empty.
  std::ifstream in(folder_ / "launches.jsonl");
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    out.push_back(nlohmann::json::parse(line).get<std::vector<std::string>>());
  }
  return out;
}

bool BrowserRecorder::wait_for_launches(std::size_t count, std::chrono::milliseconds limit) const {
  return testkit::eventually([&] { return launches().size() >= count; }, limit);
}

void BrowserRecorder::clear() const {
  std::error_code ec;
  std::filesystem::remove(folder_ / "launches.jsonl", ec);
}

}  // namespace vorn::desktop::auth::test

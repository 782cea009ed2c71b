// export_support_bundle with the real daemon, with none, and with a
// stand-in whose activity request fails, in a scratch HOME.
#include <sys/stat.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "core/build_config.hpp"
#include "core/file_read.hpp"
#include "core/redactor.hpp"
#include "tests/desktop/commands/command_harness.hpp"
#include "tests/desktop/update/update_fixtures.hpp"
#include "tests/kit/daemon_process.hpp"
#include "tests/kit/fake_upstream.hpp"
#include "tests/kit/not_a_file.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::desktop::commands {
namespace {

namespace fs = std::filesystem;
using test::Harness;
using test::Reply;
using testkit::FakeReply;
namespace fixtures = update::testing;

// The test keys are built from the configured prefix instead of spelling it out, so they keep the
// shape the redactor looks for if the prefix changes. These constants depend on it and have to
// stay below it.
const std::string kPrefix = core::build::kApiKeyPrefix;
const std::string kBundledKey = kPrefix + "top-level-key-0123456789";
const std::string kNestedKey = kPrefix + "nested-key-abcdefghijkl";
const std::string kRawKey = kPrefix + "raw-text-key-ABCDEFGHIJ";
// A redacted key keeps its prefix and loses all the rest, so different keys become the same text.
const std::string kRedacted = kPrefix + "\u2026REDACTED\u2026";
// kRawKey with its second "-" as a JSON escape.
const std::string kEscapedKey = kPrefix + "raw\\u002dtext-key-ABCDEFGHIJ";

client::IpcClient client_on(std::uint16_t port) {
  return client::IpcClient({"http://127.0.0.1:" + std::to_string(port)});
}

// A scratch HOME with a Downloads folder, where the save dialog's user
// saves under the offered name, and the harness's daemon client on `port`.
struct Bundle {
  testkit::ScratchHome home;
  testkit::ScopedEnv no_color{"NO_COLOR", "1"};
  std::uint16_t port = testkit::free_port();
  // Empty until dialog() first needs it, which leaves a test time to set the port and plant its
  // files.
  std::unique_ptr<Harness> harness;

  // Without the folder, a test has to give the dialog another place to save in.
  explicit Bundle(bool with_downloads = true) {
    if (with_downloads) fs::create_directories(home.home() / "Downloads");
  }
  void plant_manifest(std::string_view text) { testkit::write_file(home.vorn() / "manifest.json", text); }

  // Builds the harness on the first call and returns the same dialog after that, so answers set
  // through it still hold when run() is called. Changing `port` later has no effect.
  test::RecordingSaveDialog& dialog() {
    if (!harness) {
      harness = std::make_unique<Harness>(runtime::AppState{client_on(port)});
      harness->save_dialog->save_in = home.home() / "Downloads";
    }
    return *harness->save_dialog;
  }
  Reply run() {
    // Called only so that the harness exists; a dialog the test has already set up stays as it is.
    dialog();
    return harness->call("export_support_bundle");
  }
};

// The answered file's entries, after checking the path, the file's mode and
// every entry's zip options.
std::vector<std::pair<std::string, std::string>> read_bundle(const Reply& reply, const fs::path& downloads) {
  EXPECT_EQ(reply.kind, Reply::Kind::Result) << describe(reply);
  // EXPECT does not end the function, so a failed export leaves here before its value is read as a
  // path. Callers get an empty list and have to check its size before they index it.
  if (reply.kind != Reply::Kind::Result) return {};
  const fs::path path = reply.value.get<std::string>();
  EXPECT_EQ(path.parent_path(), downloads);
  EXPECT_TRUE(path.filename().string().starts_with("vorn-support-")) << path;
  EXPECT_EQ(path.extension(), ".zip");
  // The time in the name has a fixed width, so any real name is as long as this sample, whatever
  // the moment.
  EXPECT_EQ(path.filename().string().size(), std::string("vorn-support-20250131T235959Z.zip").size());
  // The bundle holds logs and settings, so only its owner may read or write it.
  EXPECT_EQ(testkit::file_mode(path), 0600u);
  const std::string zip = testkit::read_file(path);
  for (const auto& record : fixtures::read_central_directory(zip)) {
    SCOPED_TRACE(record.name);
    EXPECT_EQ(record.method, 8u);           // Deflate
    // The zip date packs the day in the low five bits, the month in the next four and the years
    // since 1980 above them: 1 + (1 << 5) + 0 = 33 = 0x21. A fixed date keeps the time of the
    // export out of the entries.
    EXPECT_EQ(record.dos_date, 0x21u);      // 1980-01-01
    EXPECT_EQ(record.dos_time, 0u);         // 00:00:00
    EXPECT_EQ(record.made_by_system, 3u);   // Unix
    // On Unix the upper 16 bits hold the entry's own mode: a regular file that its owner may write
    // and everyone may read. It is separate from the 0600 of the archive checked above.
    EXPECT_EQ(record.external_attributes >> 16, 0100644u);
  }
  // A zip ends with the length of its comment in two bytes, so two zeros mean there is none.
  EXPECT_EQ(zip.substr(zip.size() - 2), std::string(2, '\0'));  // no archive comment
  return fixtures::read_zip(zip);
}

// Keeps the archive's order, so comparing the names also checks the order in which the entries
// were written.
std::vector<std::string> names_of(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::vector<std::string> names;
  for (const auto& [name, content] : entries) names.push_back(name);
  return names;
}

// Uses the redactor as the detector: text it returns unchanged has nothing left that it would
// replace. This works because the redacted form itself passes through untouched.
void expect_no_key_shaped_text(const std::vector<std::pair<std::string, std::string>>& entries) {
  for (const auto& [name, content] : entries) {
    EXPECT_EQ(core::redact(content), content) << name;
  }
}

// Runs the export against the real daemon, where all four entries are due. The daemon is started
// on the port that the bundle's client will use, and in the same scratch home.
TEST(SupportBundle, WithTheDaemonUp) {
  Bundle b;
  testkit::FakeUpstream upstream;
  // Set before the daemon is started, so the daemon can inherit it. The manifest holds the same
  // key at its top level.
  testkit::ScopedEnv key{"VORN_API_KEY", kBundledKey};
  testkit::DaemonProcess daemon(b.home.home(), "daemon",
                                {"--port", std::to_string(b.port), "--upstream", upstream.base_url()});
  ASSERT_TRUE(daemon.wait_listening())
      << daemon.out() << daemon.err();
  // Written once the daemon is listening, so nothing it does with the file before that can replace
  // this text.
  b.plant_manifest(R"({"tools":{"codex":{"api_key":")" + kNestedKey + R"(","note":"kept"}},"schema":1,"api_key":")" +
                   kBundledKey + R"("})");

  const auto entries = read_bundle(b.run(), b.home.home() / "Downloads");
  EXPECT_EQ(names_of(entries),
            (std::vector<std::string>{"manifest.json", "logs.json", "activity.json", "diagnostics.json"}));
  // Guards the access to the first entry, since the comparison above does not stop the test.
  ASSERT_FALSE(entries.empty());
  // The manifest is written anew, not copied: two spaces of indentation and sorted members, so
  // `tools`, first in the planted text, comes last. Both keys are gone, the nested one too, while
  // the note beside it stays.
  EXPECT_EQ(entries[0].second, "{\n  \"api_key\": \"" + kRedacted +
                                   "\",\n  \"schema\": 1,\n  \"tools\": {\n    \"codex\": {\n"
                                   "      \"api_key\": \"" +
                                   kRedacted + "\",\n      \"note\": \"kept\"\n    }\n  }\n}");
  expect_no_key_shaped_text(entries);
}

TEST(SupportBundle, DaemonDownGivesTheManifestAlone) {
  struct Row {
    const char* name;
    std::optional<std::string> manifest;  // none: no file
    std::string entry;
  };
  // Two rules meet here. A top-level `api_key` is replaced whatever it holds, be it empty text,
  // null, 5 or an object. Deeper down, or under an array root, a value goes only if it looks like
  // a key, so "hunter2" stays. Text that is not JSON keeps its layout, and a key is found in it
  // even when a character is written as an escape. A manifest that is not UTF-8, or not there,
  // gives an empty entry.
  const std::vector<Row> rows = {
      {"key text", R"({"api_key":")" + kBundledKey + R"("})", "{\n  \"api_key\": \"" + kRedacted + "\"\n}"},
      {"empty text", R"({"api_key":""})", "{\n  \"api_key\": \"" + kRedacted + "\"\n}"},
      {"null", R"({"api_key":null})", "{\n  \"api_key\": \"" + kRedacted + "\"\n}"},
      {"number", R"({"api_key":5})", "{\n  \"api_key\": \"" + kRedacted + "\"\n}"},
      {"object", R"({"api_key":{"a":1}})", "{\n  \"api_key\": \"" + kRedacted + "\"\n}"},
      {"none added", R"({"tools":[]})", "{\n  \"tools\": []\n}"},
      {"nested non-key value kept", R"({"x":{"api_key":"hunter2"}})",
       "{\n  \"x\": {\n    \"api_key\": \"hunter2\"\n  }\n}"},
      {"members sorted", R"({"tools":{},"schema":2,"api_key":"k"})",
       "{\n  \"api_key\": \"" + kRedacted + "\",\n  \"schema\": 2,\n  \"tools\": {}\n}"},
      {"array root", R"([1,{"api_key":"k"}])", "[\n  1,\n  {\n    \"api_key\": \"k\"\n  }\n]"},
      {"not JSON, kept byte for byte but for keys", "api_key = " + kRawKey + "\n\ttrailing  ",
       "api_key = " + kRedacted + "\n\ttrailing  "},
      {"not JSON, key written with an escape", R"({"api_key":")" + kEscapedKey + R"(", "cut)",
       R"({"api_key":")" + kRedacted + R"(", "cut)"},
      {"not UTF-8", std::string("{\"a\":\"\xff\"}"), ""},
      {"missing", std::nullopt, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Bundle b;
    if (row.manifest) b.plant_manifest(*row.manifest);
    const auto entries = read_bundle(b.run(), b.home.home() / "Downloads");
    // The entry is due in every row, also with no manifest on disk. The three entries that need
    // the daemon are left out without failing the export.
    ASSERT_EQ(names_of(entries), std::vector<std::string>{"manifest.json"});
    EXPECT_EQ(entries[0].second, row.entry);
    EXPECT_EQ(entries[0].second.find("ABCDEFGHIJ"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(b.home.vorn()));
  }
}

// The key the desktop holds is found by value, whatever its shape, also
// where the manifest is not JSON.
TEST(SupportBundle, TheUsersKeyIsRedactedWhateverItsShape) {
  // Not built from kPrefix, so it has to be recognised by its value instead of its shape.
  const std::string own = "my-own-key-0123456789";
  Bundle b;
  // The file ends in a newline that is not part of the key. Were it kept, the search would be for
  // the key and the newline together, and the newline after the mark expected below would be lost.
  testkit::write_file(b.home.vorn() / "key", own + "\n");
  b.plant_manifest("note: " + own + "\n");
  const auto entries = read_bundle(b.run(), b.home.home() / "Downloads");
  ASSERT_EQ(names_of(entries), std::vector<std::string>{"manifest.json"});
  // The bare mark, with no prefix kept, unlike kRedacted: nothing of a key found by its value is
  // left.
  EXPECT_EQ(entries[0].second, "note: " + std::string(core::kRedactedMark) + "\n");
}

// Only a regular file is read at either path, and the manifest only up to
// what the store reads: anything else counts as missing at once, so the
// export still answers (a FIFO used to block it for good).
TEST(SupportBundle, NoPlainFileAtTheManifestOrUserDirsIsPassedOverAtOnce) {
  enum class Place { Manifest, UserDirs };
  enum class Kind { Fifo, Folder, Oversized };
  struct Row {
    const char* name;
    Place place;
    Kind kind;
  };
  const Row rows[] = {
      {"manifest: FIFO", Place::Manifest, Kind::Fifo},
      {"manifest: folder", Place::Manifest, Kind::Folder},
      {"manifest: over the store's cap", Place::Manifest, Kind::Oversized},
      {"user-dirs.dirs: FIFO", Place::UserDirs, Kind::Fifo},
      {"user-dirs.dirs: folder", Place::UserDirs, Kind::Folder},
      {"user-dirs.dirs: too large", Place::UserDirs, Kind::Oversized},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Bundle b;
    const fs::path path =
        row.place == Place::Manifest ? b.home.vorn() / "manifest.json" : b.home.config() / "user-dirs.dirs";
    if (row.kind == Kind::Oversized) {
      // A real folder for the oversized user-dirs.dirs to name, so that the entry in that file is
      // a valid one.
      fs::create_directories(b.home.home() / "Elsewhere");
      // Both files would be usable if they were read, which leaves their size as the only reason
      // to pass them over. The manifest is valid JSON of kStoreReadCap + 10 bytes, the ten being
      // the text around the padding. The other starts with a proper line and goes on with 65536
      // comment characters.
      testkit::write_file(path, row.place == Place::Manifest
                                    ? R"({"pad":")" + std::string(core::kStoreReadCap, 'x') + R"("})"
                                    : "XDG_DOWNLOAD_DIR=\"$HOME/Elsewhere\"\n" + std::string(64 * 1024, '#'));
    } else {
      testkit::place_not_a_file(path, row.kind == Kind::Fifo ? testkit::NotAFile::Fifo : testkit::NotAFile::Folder, "");
    }
    // Filled from inside the call below, and still empty if that call never got as far as
    // answering.
    std::optional<Reply> reply;
    // The harness's main context belongs to the thread that made it.
    EXPECT_TRUE(testkit::returns(
        [&] {
          // Made inside the call instead of through run(), so the dialog's folder has to be set
          // here as well.
          Harness harness(runtime::AppState{client_on(b.port)});
          harness.save_dialog->save_in = b.home.home() / "Downloads";
          reply = harness.call("export_support_bundle");
        },
        path));
    // Ends the row before an empty optional is dereferenced.
    ASSERT_TRUE(reply.has_value());
    const auto entries = read_bundle(*reply, b.home.home() / "Downloads");
    ASSERT_EQ(names_of(entries), std::vector<std::string>{"manifest.json"});
    // Holds for both places: in the manifest rows the file is passed over, and in the user-dirs
    // rows none was planted.
    EXPECT_EQ(entries[0].second.size(), 0u) << "an empty manifest entry";
  }
}

// A stand-in daemon: log tail and diagnostics answer, activity fails. Its
// answers carry key-shaped text, which the bundle must not.
struct StandIn {
  testkit::FakeUpstream server;
  StandIn() {
    // Answers by exact method and target. Anything not listed falls through to the 500 at the end,
    // and that is how the activity request fails.
    server.set_handler([](const testkit::FakeRequest& request) {
      // The query is part of the match, so asking for another number of lines would fail and the
      // log entry would be missing from the bundle.
      if (request.target == "/api/logs/tail?lines=500") {
        return FakeReply::json(200, R"({"lines":[{"ts":"2026-01-01T00:00:00Z","level":"INFO","message":"saw )" +
                                        kRawKey + R"("}],"truncated":false})");
      }
      if (request.method == "POST" && request.target == "/api/diagnostics/test") {
        return FakeReply::json(200, R"({"daemon_uptime_secs":7,"upstream_reachable":false,"tools_health":[],)"
                                    R"("recent_errors":[],"generated_at":"2026-01-01T00:00:00Z"})");
      }
      return FakeReply::json(500, R"({"code":"internal","message":"activity broke"})");
    });
  }
  // The requests in the order received, so a test can check the sequence as well as the set.
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& request : server.requests()) out.push_back(request.method + " " + request.target);
    return out;
  }
};

// Diagnostics comes after activity, so its presence shows that a failed request does not end the
// collecting.
const std::vector<std::string> kThreeRequests = {"GET /api/logs/tail?lines=500", "GET /api/activity?limit=100",
                                                 "POST /api/diagnostics/test"};

TEST(SupportBundle, OnlyActivityFailing) {
  StandIn daemon;
  Bundle b;
  // Before run(), which builds the client on this port.
  b.port = daemon.server.port();
  // Text that is not JSON is still searched for keys, which the check over all entries at the end
  // relies on.
  b.plant_manifest("not json " + kBundledKey);
  const auto entries = read_bundle(b.run(), b.home.home() / "Downloads");
  EXPECT_EQ(names_of(entries), (std::vector<std::string>{"manifest.json", "logs.json", "diagnostics.json"}));
  EXPECT_EQ(daemon.targets(), kThreeRequests);
  ASSERT_EQ(entries.size(), 3u);
  // The key in the log line came from the daemon's answer, not the manifest, so redaction has to
  // cover fetched entries too. The space after the colon shows that the answer was laid out anew.
  EXPECT_NE(entries[1].second.find("\"message\": \"saw " + kRedacted + "\""), std::string::npos) << entries[1].second;
  expect_no_key_shaped_text(entries);
}

// The bundle's names for this second and the next few (from `from` seconds
// away): the export takes one of them.
std::vector<std::string> coming_names(int from = 0) {
  // Covers the seconds from `from` up to 4. The default gives five names, for use before an
  // export; -5 gives ten, reaching back to an export that has already run.
  std::vector<std::string> names;
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  for (int ahead = from; ahead < 5; ++ahead) {
    const std::time_t t = std::chrono::system_clock::to_time_t(now + std::chrono::seconds(ahead));
    std::tm utc{};
    ::gmtime_r(&t, &utc);
    // A name takes 33 characters and the closing zero, well within the buffer.
    char name[64];
    std::strftime(name, sizeof name, "vorn-support-%Y%m%dT%H%M%SZ.zip", &utc);
    names.emplace_back(name);
  }
  return names;
}

// The dialog offers the bundle's name as a zip; the user's own folder and
// name are kept, with no Downloads folder at all.
TEST(SupportBundle, WhereTheUserChoseItIsWrittenWithoutADownloadsFolder) {
  StandIn daemon;
  Bundle b(false);
  b.port = daemon.server.port();
  const fs::path chosen = b.home.home() / "Elsewhere" / "for support.zip";
  fs::create_directories(chosen.parent_path());
  // Cleared so that the answer set next decides, not the folder dialog() put in.
  b.dialog().save_in.clear();
  b.dialog().answer = std::optional<fs::path>(chosen);
  const Reply reply = b.run();
  ASSERT_TRUE(reply.is_result(chosen.string())) << describe(reply);

  ASSERT_EQ(b.dialog().requests.size(), 1u);
  const platform::SaveRequest& asked = b.dialog().requests[0];
  EXPECT_EQ(asked.title, "Export support bundle");
  // Looks backwards, because the name was made from the clock before this line ran.
  const auto offered = coming_names(-5);
  EXPECT_NE(std::ranges::find(offered, asked.suggested_name), offered.end()) << asked.suggested_name;
  ASSERT_EQ(asked.filters.size(), 1u);
  EXPECT_EQ(asked.filters[0].patterns, std::vector<std::string>{"*.zip"});
  // The user's own file name gets the same restricted mode as the offered one.
  EXPECT_EQ(testkit::file_mode(chosen), 0600u);
  // Read directly, since read_bundle insists on the offered kind of name, which the user changed
  // here.
  EXPECT_EQ(names_of(fixtures::read_zip(testkit::read_file(chosen))),
            (std::vector<std::string>{"manifest.json", "logs.json", "diagnostics.json"}));
  EXPECT_EQ(daemon.targets(), kThreeRequests);
  // The export must not create the folder when it has no use for it.
  EXPECT_FALSE(fs::exists(b.home.home() / "Downloads"));
}

// Cancelled, or no dialog to show: the daemon is not asked and no file is
// left anywhere; a dialog's failure is told in words, the bundle not saved.
TEST(SupportBundle, ACancelledOrFailedDialogAsksNothingAndWritesNothing) {
  struct Row {
    const char* name;
    platform::SaveChoice answer;
    std::optional<std::string> message;  // none: answered null
  };
  // The two answers differ in type: an empty path is the user's choice and no failure, while an
  // unexpected value carries the reason, which ends up inside the message.
  const Row rows[] = {
      {"cancelled", std::optional<fs::path>{}, std::nullopt},
      {"no dialog", std::unexpected("cannot open display"),
       "The save dialog could not be shown, so the bundle was not saved: cannot open display."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StandIn daemon;
    Bundle b;
    b.port = daemon.server.port();
    b.dialog().save_in.clear();
    b.dialog().answer = row.answer;
    const Reply reply = b.run();
    if (row.message) {
      EXPECT_EQ(reply.value, (nlohmann::ordered_json{{"code", "internal"}, {"message", *row.message}}));
    } else {
      // A Result holding null, so the page can tell cancelling from an error.
      EXPECT_TRUE(reply.is_result(nullptr)) << describe(reply);
    }
    // The place is asked for before anything is collected, so giving up costs no request.
    EXPECT_TRUE(daemon.targets().empty());
    EXPECT_TRUE(fs::is_empty(b.home.home() / "Downloads"));
  }
}

// The second in which the export will run is not known beforehand, so the obstacle is planted
// under each of the next five names. The export has to meet one of them.
TEST(SupportBundle, AFileOrLinkAtTheNameIsReplaced) {
  for (const bool link : {false, true}) {
    SCOPED_TRACE(link ? "link" : "file");
    Bundle b;
    const fs::path downloads = b.home.home() / "Downloads";
    const fs::path elsewhere = b.home.home() / "elsewhere.txt";
    testkit::write_file(elsewhere, "not yours");
    for (const std::string& name : coming_names()) {
      if (link) {
        fs::create_symlink(elsewhere, downloads / name);
      } else {
        // A mode and a content that must not survive: writing into the old file could keep 0644,
        // and read_bundle checks for 0600 and a proper end of the archive.
        testkit::write_file(downloads / name, "old bundle, longer than nothing");
        ::chmod((downloads / name).c_str(), 0644);
      }
    }
    const Reply reply = b.run();
    const auto entries = read_bundle(reply, downloads);  // mode 0600, a whole zip
    EXPECT_EQ(names_of(entries), std::vector<std::string>{"manifest.json"});
    // The link itself has to give way to a regular file. The next check shows that nothing was
    // written through it to the file it pointed at.
    EXPECT_FALSE(fs::is_symlink(reply.value.get<std::string>()));
    EXPECT_EQ(testkit::read_file(elsewhere), "not yours");
  }
}

TEST(SupportBundle, AFileThatCannotBeWrittenLeavesNothingBehind) {
  Bundle b;
  const fs::path downloads = b.home.home() / "Downloads";
  // A folder at the target name cannot be replaced by a file, so the export fails at its last
  // step, with the bundle's content already collected.
  for (const std::string& name : coming_names()) fs::create_directory(downloads / name);
  const Reply reply = b.run();
  EXPECT_EQ(reply.kind, Reply::Kind::Error);
  const std::string message = reply.value.value("message", "");
  EXPECT_TRUE(message.starts_with("The bundle could not be saved as " + (downloads / "vorn-support-").string())) << message;
  // Error 21 is EISDIR on Linux. The path before it differs by the second, so only the start and
  // the end of the message are compared.
  EXPECT_TRUE(message.ends_with(".zip: Is a directory (os error 21).")) << message;
  std::size_t left = 0;
  // The planted folders are expected to remain, so only entries that are not folders count as left
  // behind.
  for (const auto& entry : fs::directory_iterator(downloads)) left += !entry.is_directory();
  EXPECT_EQ(left, 0u);  // no temporary file either
}

TEST(SupportBundle, AChosenFolderThatIsNotUtf8IsAnsweredWithReplacementCharacters) {
  Bundle b(false);
  fs::create_directories(b.home.home() / "Down\xffloads");
  // The byte 0xff never occurs in UTF-8, though a Linux file name may hold it. JSON text cannot
  // carry it, so the export must still write into this folder and only alter the name it reports.
  b.dialog().save_in = b.home.home() / "Down\xffloads";
  const Reply reply = b.run();
  ASSERT_EQ(reply.kind, Reply::Kind::Result) << describe(reply);
  const std::string answered = reply.value.get<std::string>();
  // One U+FFFD stands for the one bad byte. The answered path is therefore not the folder's real
  // name, and the test compares it as text without opening it.
  EXPECT_TRUE(answered.starts_with(b.home.home().string() + "/Down\uFFFDloads/vorn-support-")) << answered;
}

}  // namespace
}  // namespace vorn::desktop::commands

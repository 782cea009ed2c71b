/*
 * Compares a tool's config file as it stands with what connecting the tool again would write,
 * using the real connectors in a scratch home. A case usually wires a tool, edits the file through
 * replace, and asks for the diff either directly or over the route. In the hunks '-' is the text
 * on disk and '+' the text that applying would write. Other cases hold the two promises around the
 * diff: keys never appear in it, and asking for it changes nothing on disk.
 */
#include <sys/stat.h>

#include <functional>
#include <map>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/build_config.hpp"
#include "core/redactor.hpp"
#include "daemon/api/config_diff.hpp"
#include "daemon/api/tool_connect.hpp"
#include "manifest/manifest_store.hpp"
#include "tests/api/api_fixture.hpp"
#include "tests/api/tool_scripted_connector.hpp"

namespace vorn::daemon::api {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using Lines = std::vector<std::string>;

// Real connectors in a scratch home: each case wires a tool, edits its file
// as a user would, and asks what "Apply Vorn's version" would change.
class ConfigDiffOfATool : public ::testing::Test {
 protected:
  ConfigDiffOfATool() { set_up_openssl_before_the_pool(); }

  static fs::path home() { return std::getenv("HOME"); }
  static fs::path cursor_file() { return home() / ".config/Cursor/User/settings.json"; }

  // Returns the base address the connector was given, which is the text tests look for in the file
  // in order to edit it.
  std::string wire(const std::string& id) {
    auto receipt = connect_one_tool(server.state, id);
    EXPECT_TRUE(receipt) << receipt.error().message;
    return receipt ? receipt->proxy_base : std::string();
  }
  ipc::ConfigDiff diff_of(const std::string& id) {
    auto diff = config_diff_blocking(server.state, id);
    EXPECT_TRUE(diff) << diff.error().message;
    return diff ? *diff : ipc::ConfigDiff{};
  }
  // Changes the first match only. A missing text fails the test here, but the assertion leaves
  // just this helper and the test goes on.
  static void replace(const fs::path& file, const std::string& from, const std::string& to) {
    std::string text = testkit::read_file(file);
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    testkit::write_file(file, text.replace(at, from.size(), to));
  }
  // The hunks' lines, '-' and '+' only.
  static Lines changed_lines(const ipc::ConfigFileDiff& file) {
    Lines out;
    for (const auto& hunk : file.hunks) {
      for (const auto& line : hunk.lines) {
        // Context lines start with a space; dropping them lets a test state only what changes.
        if (!line.starts_with(' ')) out.push_back(line);
      }
    }
    return out;
  }

  ApiServer server;
};

TEST_F(ConfigDiffOfATool, AJsonKeyEditedShowsTheLineApplyPutsBack) {
  const std::string base = wire("cursor");
  replace(cursor_file(), base, "http://127.0.0.1:9999/v1");
  const std::string edited = testkit::read_file(cursor_file());

  const ipc::ConfigDiff diff = diff_of("cursor");
  EXPECT_EQ(diff.tool, "cursor");
  ASSERT_EQ(diff.files.size(), 1u);
  const ipc::ConfigFileDiff& file = diff.files[0];
  EXPECT_EQ(file.path, cursor_file());
  EXPECT_FALSE(file.created);
  ASSERT_EQ(file.hunks.size(), 1u);
  EXPECT_EQ(file.hunks[0], (ipc::ConfigDiffHunk{1, 4, 1, 4,
                                                {" {", "   \"openai.apiKey\": \"hpfg-wbkej\",",
                                                 "-  \"openai.baseUrl\": \"http://127.0.0.1:9999/v1\"",
                                                 "+  \"openai.baseUrl\": \"" + base + "\"", " }"}}));
  EXPECT_EQ(file.line_breaks_before, "lf");
  EXPECT_EQ(file.line_breaks_after, "lf");
  // Nothing was written.
  EXPECT_EQ(testkit::read_file(cursor_file()), edited);
}

TEST_F(ConfigDiffOfATool, AYamlLineTheUserRemovedIsALineApplyAdds) {
  wire("mods");
  const fs::path file = home() / ".config/mods/mods.yml";
  // Removes the line with its line break, so the diff has a '+' line and no '-' line.
  replace(file, "    api-key: hpfg-wbkej\n", "");
  const ipc::ConfigDiff diff = diff_of("mods");
  ASSERT_EQ(diff.files.size(), 1u);
  EXPECT_EQ(changed_lines(diff.files[0]), Lines{"+    api-key: hpfg-wbkej"});
}

TEST_F(ConfigDiffOfATool, LineBreaksAreKeptApartFromTheLines) {
  // TOML is edited in place: the user's CRLF lines stay as they are.
  const fs::path toml = home() / ".codex/config.toml";
  // The CRLF file exists before the tool is wired, so the connector has to edit lines that already
  // end that way.
  testkit::write_file(toml, "# mine\r\nmodel = \"o3\"\r\n");
  const std::string base = wire("codex");
  replace(toml, base, "http://127.0.0.1:9999/v1");
  const ipc::ConfigDiff codex = diff_of("codex");
  ASSERT_EQ(codex.files.size(), 1u);  // the profile file is as Vorn wrote it
  EXPECT_EQ(codex.files[0].path, toml);
  EXPECT_EQ(changed_lines(codex.files[0]),
            (Lines{"-base_url = \"http://127.0.0.1:9999/v1\"", "+base_url = \"" + base + "\""}));
  // Compares the two sides with each other: the edit must not change the kind of line break.
  EXPECT_EQ(codex.files[0].line_breaks_before, codex.files[0].line_breaks_after);

  // JSON is written whole: a CRLF file comes back with "\n", which is said
  // once rather than shown on every line.
  wire("cursor");
  std::string crlf;
  for (char c : testkit::read_file(cursor_file())) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  testkit::write_file(cursor_file(), crlf);
  replace(cursor_file(), "hpfg-wbkej", "mine");
  const ipc::ConfigDiff cursor = diff_of("cursor");
  ASSERT_EQ(cursor.files.size(), 1u);
  // Every line on disk differs from the new text by its CRLF, yet only the edited key shows,
  // because lines are compared without their breaks.
  EXPECT_EQ(changed_lines(cursor.files[0]),
            (Lines{"-  \"openai.apiKey\": \"mine\",", "+  \"openai.apiKey\": \"hpfg-wbkej\","}));
  EXPECT_EQ(cursor.files[0].line_breaks_before, "crlf");
  EXPECT_EQ(cursor.files[0].line_breaks_after, "lf");
}

TEST_F(ConfigDiffOfATool, AKeyInTheFileIsRedactedAsTheSupportBundleRedactsIt) {
  wire("cursor");
  // Built from the vendor's prefix so that the key is recognised by its shape; the config holds no
  // such key here.
  const std::string key = std::string(core::build::kApiKeyPrefix) + "Live0123456789abcdefXYZ";
  replace(cursor_file(), "hpfg-wbkej", key);
  const ipc::ConfigDiff diff = diff_of("cursor");
  ASSERT_EQ(diff.files.size(), 1u);
  EXPECT_EQ(changed_lines(diff.files[0]),
            (Lines{"-  \"openai.apiKey\": \"" + core::key_redaction_text() + "\",",
                   "+  \"openai.apiKey\": \"hpfg-wbkej\","}));
  // Searches the whole answer, so a key left in a context line would be found as well.
  EXPECT_EQ(ipc::to_json(diff).find("Live0123456789"), std::string::npos);
}

// The user's own key is found by value, whatever its shape (one given
// through VORN_API_KEY need not be the vendor's).
TEST_F(ConfigDiffOfATool, TheUsersOwnKeyIsRedactedWhateverItsShape) {
  const std::string own = "my-own-key-0123456789";
  // This key lacks the vendor's prefix, so it can be recognised only by comparing with the
  // configured value, which must be set before the diff is asked for.
  server.state.proxy_config->write([&](ProxyConfig& c) { c.api_key = own; });
  wire("cursor");
  replace(cursor_file(), "hpfg-wbkej", own);
  const ipc::ConfigDiff diff = diff_of("cursor");
  ASSERT_EQ(diff.files.size(), 1u);
  // A key found by value gets the general mark, not the text used for a key found by its shape.
  EXPECT_EQ(changed_lines(diff.files[0]), (Lines{"-  \"openai.apiKey\": \"" + std::string(core::kRedactedMark) + "\",",
                                                 "+  \"openai.apiKey\": \"hpfg-wbkej\","}));
  EXPECT_EQ(ipc::to_json(diff).find("0123456789"), std::string::npos);
}

// Every path under the home, with its kind, mode, bytes (a link's target)
// and time of change.
std::map<fs::path, std::string> tree_of(const fs::path& root) {
  // Sorted by path, so two snapshots compare equal whatever order the directories are read in.
  std::map<fs::path, std::string> tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    struct stat st {};
    // lstat describes a link itself, where stat would follow it to its target.
    EXPECT_EQ(::lstat(it->path().c_str(), &st), 0) << it->path();
    // The time goes down to nanoseconds, so a file rewritten with the same bytes still shows as
    // changed.
    std::string facts = fmt::format("mode {:o} changed {}.{:09}", st.st_mode, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    if (S_ISREG(st.st_mode)) facts += " bytes " + testkit::read_file(it->path());
    if (S_ISLNK(st.st_mode)) facts += " link " + fs::read_symlink(it->path()).string();
    tree.emplace(it->path(), std::move(facts));
  }
  return tree;
}

// Previewing a connect touches nothing: no file, folder, backup, manifest
// or lock is made or changed, for a tool wired and edited since, for every
// tool never connected, and for one whose folder was removed.
TEST_F(ConfigDiffOfATool, APreviewChangesNothingUnderTheHome) {
  const fs::path vorn = home() / ".vorn";
  // The real store keeps its manifest and backups under the home, where the snapshot can see any
  // trace a preview leaves. The fake is destroyed here, so server.store() must not be used after
  // this.
  server.state.manifest_store->with([&](std::unique_ptr<manifest::ManifestStore>& store) {
    store = std::make_unique<manifest::FileManifestStore>(vorn / "manifest.json", vorn / "backups");
    return 0;
  });
  const auto unchanged_by = [&](const std::string& what, const std::function<void()>& preview) {
    SCOPED_TRACE(what);
    const auto before = tree_of(home());
    preview();
    EXPECT_EQ(tree_of(home()), before);
  };

  for (const auto& [id, connector] : server.state.connectors->by_id) {
    // The answer is dropped because only the tree matters here, whether or not a tool yields a
    // diff.
    unchanged_by("never connected: " + id, [&, id = id] { (void)config_diff_blocking(server.state, id); });
  }

  const std::string base = wire("codex");
  const fs::path toml = home() / ".codex/config.toml";
  replace(toml, base, "http://127.0.0.1:9999/v1");
  unchanged_by("wired, then edited", [&] { EXPECT_EQ(diff_of("codex").files.size(), 1u); });

  fs::remove_all(home() / ".codex");
  // The diff must still list files that applying would write, without making the folder to work it
  // out.
  unchanged_by("wired, its folder removed since", [&] { EXPECT_FALSE(diff_of("codex").files.empty()); });
  EXPECT_FALSE(fs::exists(home() / ".codex"));
}

TEST_F(ConfigDiffOfATool, TheRouteAnswersTheDiffAndRefusesWhatConnectRefuses) {
  server.start();
  const auto get = [&](const std::string& id) {
    return call(server.port(), {http::verb::get, "/api/tools/" + id + "/config-diff"});
  };
  const std::string base = wire("cursor");
  Reply reply = get("cursor");
  ASSERT_EQ(reply.status, 200u) << reply.body;
  EXPECT_EQ(reply.content_type, "application/json");
  // A tool whose file is as wiring left it gives an empty list, not an error.
  EXPECT_EQ(reply.body, R"({"tool":"cursor","files":[]})");  // as Vorn left it

  replace(cursor_file(), base, "http://127.0.0.1:9999/v1");
  reply = get("cursor");
  ASSERT_EQ(reply.status, 200u);
  const auto read = ipc::read_json<ipc::ConfigDiff>(reply.body);
  ASSERT_TRUE(read) << reply.body;
  // The route and the direct call each work out the diff afresh; they agree because the first left
  // the file as it was.
  EXPECT_EQ(*read, diff_of("cursor"));

  // Text cut off in mid-object cannot be parsed, so no diff can be made. The answer is a 500 with
  // a code of its own, and the broken file is kept byte for byte.
  testkit::write_file(cursor_file(), "{\"broken\": ");
  reply = get("cursor");
  EXPECT_EQ(reply.status, 500u);
  EXPECT_EQ(nlohmann::json::parse(reply.body)["code"], "manifest_corrupt") << reply.body;
  EXPECT_EQ(testkit::read_file(cursor_file()), "{\"broken\": ");

  reply = get("nope");
  EXPECT_EQ(reply.status, 404u);
  EXPECT_EQ(reply.body, R"({"code":"tool_not_found","message":"no such tool: nope"})");
}

}  // namespace
}  // namespace vorn::daemon::api

// check_for_update and install_update through the dispatcher, against a
// local https release server and a scratch install folder.
#include <gtest/gtest.h>

#include "core/base64.hpp"
#include "core/build_config.hpp"
#include "desktop/config/log_targets.hpp"
#include "desktop/update/install_slot.hpp"
#include "tests/desktop/commands/command_harness.hpp"
#include "tests/desktop/commands/daemon_fixtures.hpp"
#include "tests/desktop/update/update_fixtures.hpp"
#include "tests/kit/daemon_process.hpp"
#include "tests/kit/fake_upstream.hpp"
#include "tests/kit/log_capture.hpp"
#include "tests/kit/scratch_home.hpp"
#include "tests/kit/test_ca.hpp"

namespace vorn::desktop::commands {
namespace {

namespace fs = std::filesystem;
using test::Harness;
using test::Reply;
using Json = nlohmann::ordered_json;
using testkit::FakeReply;
namespace fixtures = update::testing;

// These constants hold whole captured lines, with level, log target and message, and are compared
// for equality, so rewording the log call in the command means changing them here too. The
// download line appears even when the signature is then refused; the relaunch line follows a
// finished swap.
const std::string kDownloaded = "info vorn_desktop::commands: update download complete; installing";
const std::string kRelaunching = "info vorn_desktop::commands: update installed; relaunching";

Json internal(std::string message) { return {{"code", "internal"}, {"message", std::move(message)}}; }

// A release server on loopback https with a key of its own, and an installed
// pair of programs (laid out as before the web module).
struct Releases {
  // Declared first, so the variables are restored last, after the harness and the server below
  // have been destroyed.
  std::vector<std::unique_ptr<testkit::ScopedEnv>> no_proxy;
  testkit::TempDir dir;
  // Built from the scratch folder's path, so dir has to be declared above it; in the same way the
  // server below takes its certificate from ca.
  fixtures::SigningKey signer = fixtures::make_signing_key(dir.path());
  testkit::TestCa ca = testkit::make_test_ca();
  testkit::FakeUpstream server{{.threads = 2, .tls = ca.server}};
  fs::path install = dir.path() / "app";
  // Until a test arranges an offer, the feed answers 204, which the commands take as nothing
  // newer, and the package is a 404.
  FakeReply feed = FakeReply::text(204, "");
  FakeReply package = FakeReply::text(404, "");
  // The modes mark regular files, executable for the two programs and not for the module. The
  // constructor installs old copies of the two programs but no module, so an install has to add a
  // file as well as replace two.
  std::string zip = fixtures::make_zip({{"vorn-desktop", "new desktop", 0100755},
                                        {"vorn-daemon", "new daemon", 0100755},
                                        {"vorn-desktop-web.so", "new module", 0100644}});
  Harness harness;

  // `state`: the desktop's daemon; none by default, so the channel is stable.
  explicit Releases(runtime::AppState state = {client::IpcClient({"http://127.0.0.1:9"})})
      : harness(std::move(state)) {
    // HTTP clients commonly read these variables, and a proxy set on the developer's machine would
    // take the loopback requests away from the test server. Both spellings are listed because they
    // are separate variables on Linux.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      no_proxy.push_back(std::make_unique<testkit::ScopedEnv>(name, std::nullopt));
    }
    testkit::write_file(dir.path() / "ca.pem", ca.ca_cert_pem);
    testkit::write_file(install / "vorn-desktop", "old desktop");
    testkit::write_file(install / "vorn-daemon", "old daemon");
    // The handler reads feed and package through this when a request arrives, so a test may assign
    // them after construction. Whatever is not the package path gets the feed answer, whichever
    // target, architecture or version it names. Because of the captured this, the object must stay
    // where it was built.
    server.set_handler([this](const testkit::FakeRequest& request) {
      return request.target == "/package.zip" ? package : feed;
    });
    // Gives the updater this server, key and folder in place of the build's own settings. The
    // placeholders in the endpoint are filled in by the updater: on Linux the request path starts
    // with /linux. The restart goes to the app handle, where the harness records it instead of
    // ending the test.
    harness.updater_settings = [this](runtime::AppHandle& app) {
      return update::UpdaterSettings{
          .endpoint = server.base_url() + "/{{target}}/{{arch}}/{{current_version}}",
          .public_key = signer.public_key_base64,
          .install_folder = install,
          .restart = [&app](const fs::path& program) { app.restart(program); },
          .ca_file = dir.path() / "ca.pem",
      };
    };
  }

  // Writes the feed's answer and leaves the package alone, so a later call can pair the same
  // package with another version or signature. Missing notes leave the key out of the JSON
  // altogether instead of sending null.
  void offer(std::string version, std::optional<std::string> notes, std::string signature) {
    Json body = {{"version", version}};
    if (notes) body["notes"] = *notes;
    body["url"] = server.base_url() + "/package.zip";
    body["signature"] = core::base64_encode(signature);
    feed = FakeReply::json(200, body.dump());
  }
  void offer_signed_package() {
    package = FakeReply::text(200, zip);
    // The signature covers the bytes the server hands out, and its comment names 0.4.0, the same
    // version as the feed. Installing checks both, so changing the version in one place alone
    // makes the install fail.
    offer("0.4.0", "Faster", fixtures::minisign_sign(signer, zip, false, fixtures::release_comment("0.4.0")));
  }
  // Counts from the server's own record of requests, so a download answered with 404 counts as
  // well. The comparison adds 1 for a match and 0 otherwise.
  std::size_t package_requests() const {
    std::size_t n = 0;
    for (const auto& request : server.requests()) n += request.target == "/package.zip";
    return n;
  }
};

TEST(UpdateCommands, WithoutAKeyInThisBuildBothAreUnavailable) {
  Harness harness;  // this build's own settings: no signature key
  // The settings say so before any check.
  EXPECT_EQ(harness.call("updates_itself").value, false);
  // Both commands have to answer with an error of the same wording. A check that merely failed
  // would give a null result, so this case stays distinct from a feed that is down.
  for (const char* command : {"check_for_update", "install_update"}) {
    SCOPED_TRACE(command);
    const Reply reply = harness.call(command);
    EXPECT_EQ(reply.kind, Reply::Kind::Error);
    EXPECT_EQ(reply.value, internal("This copy of Vorn does not update itself. It is updated the way it was installed: "
                                    "through your package manager, or by installing a newer release."));
  }
}

// A check reports trouble with the feed as a null result and a log line, not as an error, so the
// rows expect Result throughout. The null answer also tells the loop that no notification was
// attempted.
TEST(UpdateCommands, CheckOutcomes) {
  struct Row {
    const char* name;
    std::function<void(Releases&)> arrange;
    Json answer;
    std::vector<std::string> logged;
  };
  // The versions 0.3.6 and 0.4.0 have to stay above kVersion; raising the build's version past
  // them turns the offers into no update. The signature may be any text here, since a check does
  // not verify it.
  const std::vector<Row> rows = {
      {"offered with notes", [](Releases& r) { r.offer("0.4.0", "Faster", "sig"); },
       {{"version", "0.4.0"}, {"notes", "Faster"}, {"current", core::build::kVersion}}, {}},
      {"offered without notes", [](Releases& r) { r.offer("0.3.6", std::nullopt, "sig"); },
       {{"version", "0.3.6"}, {"notes", nullptr}, {"current", core::build::kVersion}}, {}},
      {"up to date", [](Releases& r) { r.offer(std::string(core::build::kVersion), "Same", "sig"); }, nullptr,
       {"info vorn_desktop::commands: update check: already up to date"}},
      {"feed fails", [](Releases& r) { r.feed = FakeReply::text(500, "down"); }, nullptr,
       {"warning vorn_desktop::commands: update check failed (treated as no update) "
        "error=update feed answered 500 Internal Server Error"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new server, folder and harness for each row, so no answer or log line carries over from
    // the row before.
    Releases r;
    row.arrange(r);
    testkit::LogCapture capture{std::string(config::kCommandsLogTarget)};
    const Reply reply = r.harness.call("check_for_update");
    EXPECT_EQ(reply.kind, Reply::Kind::Result) << describe(reply);
    // The dumped text is compared, which also fixes the order of the keys: version, notes,
    // current.
    EXPECT_EQ(reply.value.dump(), row.answer.dump());
    // An offer is also told to the daemon, which is away here: said once.
    std::vector<std::string> lines = capture.lines();
    // The text after error= depends on how the connection failed, so these lines are matched by
    // prefix and taken out before the exact comparison. erase_if returns how many it removed: one
    // for an offer, none for a null answer.
    const auto not_kept = std::erase_if(lines, [](const std::string& line) {
      return line.starts_with("warning vorn_desktop::commands: update notification not kept error=");
    });
    EXPECT_EQ(lines, row.logged);
    EXPECT_EQ(not_kept, row.answer.is_null() ? 0u : 1u);
  }
}

// The channel the daemon keeps picks the feed; stable then offers an older
// version, which is no update.
TEST(UpdateCommands, TheKeptChannelPicksTheFeedAndNothingOlderIsOffered) {
  testkit::ScratchHome home;
  test::StandInDaemon daemon(home);
  // The daemon's handler reads this by reference, so assigning it later changes the channel that
  // the next check is told.
  std::string channel = "beta";
  std::vector<std::string> told;
  daemon.set_handler([&](const testkit::FakeRequest& request) {
    if (request.target == "/api/notifications/update-available") {
      told.push_back(request.body);
      return FakeReply::json(200, R"({"id":"update_available:0.4.0","kind":"update_available","title":"t",)"
                                  R"("body":"b","created_at":"2025-03-04T05:06:07Z","read":false,"deep_link":null})");
    }
    // Requests other than the notification get the settings, with the current channel spliced into
    // the JSON.
    return FakeReply::json(200, R"({"cost_cap_daily_usd":null,"default_tier":null,"tool_tier_overrides":{},)"
                                R"("tool_data_share":{},"telemetry_enabled":false,"update_channel":")" +
                                    channel + R"("})");
  });
  Releases r(test::state_for(daemon.base()));
  // Copied before the member is replaced. The new function calls this copy; calling the member
  // itself would recurse without end.
  auto built = r.harness.updater_settings;
  r.harness.updater_settings = [&](runtime::AppHandle& app) {
    update::UpdaterSettings settings = built(app);
    settings.beta_endpoint = r.server.base_url() + "/beta/{{target}}/{{arch}}/{{current_version}}";
    return settings;
  };
  // Replaces the handler set in Releases, so feed and package no longer matter in this test. The
  // path prefix decides the version: /beta/ offers 0.4.0, anything else 0.3.4, which must not be
  // above kVersion.
  r.server.set_handler([&](const testkit::FakeRequest& request) {
    const std::string version = request.target.starts_with("/beta/") ? "0.4.0" : "0.3.4";
    return FakeReply::json(200, Json{{"version", version}, {"url", r.server.base_url() + "/package.zip"},
                                     {"signature", "c2ln"}}.dump());
  });

  EXPECT_EQ(r.harness.call("updates_itself").value, true);
  const Reply beta = r.harness.call("check_for_update");
  EXPECT_EQ(beta.value, (Json{{"version", "0.4.0"}, {"notes", nullptr}, {"current", core::build::kVersion}}));
  // No restart or new harness follows, so the next check has to ask the daemon for the channel
  // again.
  channel = "stable";
  const Reply stable = r.harness.call("check_for_update");
  EXPECT_EQ(stable.kind, Reply::Kind::Result);
  EXPECT_EQ(stable.value, nullptr);
  EXPECT_EQ(r.harness.call("install_update").value, nullptr) << "nothing older is installed";
  std::vector<std::string> feeds;
  // Keeps the first path segment: the search starts at index 1 to pass the leading slash, so
  // /beta/linux/... becomes /beta and /linux/... stays /linux. The three entries are the beta
  // check, the stable check and the install's own re-check; asking updates_itself reaches no feed.
  for (const auto& request : r.server.requests()) feeds.push_back(request.target.substr(0, request.target.find('/', 1)));
  EXPECT_EQ(feeds, (std::vector<std::string>{"/beta", "/linux", "/linux"}));
  EXPECT_EQ(r.package_requests(), 0u);
  // The offer found is kept by the daemon as a notification, once per check
  // that finds one (the daemon keeps one per version).
  EXPECT_EQ(told, std::vector<std::string>{R"({"version":"0.4.0"})"});
}

TEST(UpdateCommands, TheSystemStoreRefusesTheTestServer) {
  Releases r;
  r.offer("0.4.0", "Faster", "sig");
  auto settings = r.harness.updater_settings;
  r.harness.updater_settings = [settings](runtime::AppHandle& app) {
    auto own = settings(app);
    // With no CA file the updater falls back on the system's certificates, which do not include
    // the CA made for this test, so the TLS handshake fails.
    own.ca_file.reset();
    return own;
  };
  testkit::LogCapture capture{std::string(config::kCommandsLogTarget)};
  EXPECT_TRUE(r.harness.call("check_for_update").is_result(nullptr));
  // An assertion that stops the test, because the next line indexes the first entry. One line also
  // shows that no notification was attempted for the failed check.
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_TRUE(capture.lines()[0].starts_with("warning vorn_desktop::commands: update check failed (treated as no update) "
                                             "error=update feed request failed: "))
      << capture.lines()[0];
  EXPECT_EQ(r.server.request_count(), 0u);  // no answer crossed an unverified connection
}

TEST(UpdateCommands, InstallErrorsAndNothingToInstall) {
  struct Row {
    const char* name;
    std::function<void(Releases&)> arrange;
    Json answer;  // null: a result of null
    // True where the package arrived in full. It is true for the two signature rows as well, since
    // the signature is checked after the download line is logged.
    bool downloaded_line;
  };
  const std::vector<Row> rows = {
      {"nothing newer", [](Releases& r) { r.feed = FakeReply::text(204, ""); }, nullptr, false},
      {"re-check fails", [](Releases& r) { r.feed = FakeReply::json(200, "[]"); },
       internal("could not re-check for update: invalid update feed answer: not a JSON object"), false},
      {"404 download",
       [](Releases& r) {
         // The order counts: the helper sets a good package, which the next line then overwrites
         // with the 404.
         r.offer_signed_package();
         r.package = FakeReply::text(404, "");
       },
       internal("update install failed: Download request failed with status: 404 Not Found"), false},
      {"bad signature",
       [](Releases& r) {
         r.offer_signed_package();
         // Replaces the feed but keeps the zip. The key is the right one and the signature well
         // formed, yet it was made over other bytes.
         r.offer("0.4.0", std::nullopt, fixtures::minisign_sign(r.signer, "another package", false));
       },
       internal("update install failed: signature: the package does not match its signature"), true},
      {"older package offered as newer",
       [](Releases& r) {
         r.offer_signed_package();
         const std::string older = fixtures::release_comment("0.1.0");
         // The signature is valid for this zip, so it is the signed comment that gives it away: it
         // names 0.1.0 while the feed claims 9.9.9. Without that comparison an old package could
         // be passed off as a newer one.
         r.offer("9.9.9", std::nullopt, fixtures::minisign_sign(r.signer, r.zip, false, older));
       },
       internal("update install failed: signature: the package is signed as \"" + fixtures::release_comment("0.1.0") +
                "\", not \"" + fixtures::release_comment("9.9.9") + "\""),
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Releases r;
    row.arrange(r);
    testkit::LogCapture capture{std::string(config::kCommandsLogTarget)};
    const Reply reply = r.harness.call("install_update");
    EXPECT_EQ(reply.kind, row.answer.is_null() ? Reply::Kind::Result : Reply::Kind::Error) << describe(reply);
    EXPECT_EQ(reply.value, row.answer);
    EXPECT_EQ(capture.contains(kDownloaded), row.downloaded_line);
    EXPECT_FALSE(capture.contains(kRelaunching));
    EXPECT_EQ(testkit::read_file(r.install / "vorn-desktop"), "old desktop");
    // No event was emitted and no restart asked for, so a failed install leaves the running
    // program as it was.
    EXPECT_TRUE(r.harness.app.calls().empty());
    // The names are C strings, so one side is made a std::string to compare the text and not the
    // pointers. The two rows named here end at the feed; the 404 row still makes one package
    // request.
    const bool fetched = row.name != std::string("nothing newer") && row.name != std::string("re-check fails");
    EXPECT_EQ(r.package_requests(), fetched ? 1u : 0u);
  }
}

TEST(UpdateCommands, InstallSwapsThePairAndRestartsTheFolderProgram) {
  Releases r;
  r.offer_signed_package();
  testkit::LogCapture capture{std::string(config::kCommandsLogTarget)};
  r.harness.call("install_update");  // a real restart never answers; the recorder returns
  // The installed files are read back from disk: two replaced, and the module added where there
  // was none.
  EXPECT_EQ(testkit::read_file(r.install / "vorn-desktop"), "new desktop");
  EXPECT_EQ(testkit::read_file(r.install / "vorn-daemon"), "new daemon");
  EXPECT_EQ(testkit::read_file(r.install / "vorn-desktop-web.so"), "new module");
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{kDownloaded, kRelaunching}));
  // The update's notifications go first: the restart ends this run.
  const auto calls = r.harness.app.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].what, "emit");
  EXPECT_EQ(calls[0].argument, "vorn://update-installed null");
  EXPECT_EQ(calls[1].what, "restart");
  // The program restarted is the one in the install folder, not the executable now running, which
  // here is the test itself.
  EXPECT_EQ(calls[1].argument, (r.install / "vorn-desktop").string());
}

TEST(UpdateCommands, ASecondInstallMeanwhileIsRefused) {
  Releases r;
  r.offer_signed_package();
  // Set before the first install starts, so the server keeps back the package's answer and the
  // install stays unfinished until release_held.
  r.package.hold_head = true;
  // The first install waits in its download.
  bool first_answered = false;
  // The first install answers on a context of its own, so its reply is delivered when this test
  // runs that context and does not mix with the second call's.
  GMainContext* first_context = g_main_context_new();
  r.harness.dispatcher().invoke(
      "shell", "install_update", nlohmann::json::object(),
      bridge::Responder("install_update", [&](std::string) { first_answered = true; }, first_context));
  // Wait until the download is being held; before that the first install might not have taken the
  // slot, and the second could win it.
  ASSERT_TRUE(r.server.wait_until([](const testkit::FakeUpstream& s) { return s.held() == 1; }));

  const Reply second = r.harness.call("install_update");
  EXPECT_EQ(second.value, internal("update install failed: an update is already being installed"));
  // The refused install did not reach the download: the one request belongs to the first.
  EXPECT_EQ(r.package_requests(), 1u);

  r.server.release_held();
  // Runs what is ready on the context without blocking, then looks at the flag again. Nothing else
  // iterates this context, so without the loop the answer would stay queued.
  ASSERT_TRUE(testkit::eventually([&] {
    while (g_main_context_iteration(first_context, FALSE)) {
    }
    return first_answered;
  }));
  g_main_context_unref(first_context);
  EXPECT_EQ(testkit::read_file(r.install / "vorn-desktop"), "new desktop");
  // The slot is free again once the first install has ended.
  EXPECT_TRUE(update::InstallSlot::take());
}

}  // namespace
}  // namespace vorn::desktop::commands

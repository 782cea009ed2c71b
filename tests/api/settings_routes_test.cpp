// GET, PATCH and DELETE /api/settings: the stored record, its checks, and
// its writes beside the connects that save the same manifest.
#include <fcntl.h>
#include <sys/file.h>

#include <future>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/excerpt.hpp"
#include "core/platform/unique_fd.hpp"
#include "ipc/ipc_error.hpp"
#include "ipc/record_writer.hpp"
#include "ipc/settings_records.hpp"
#include "tests/api/api_fixture.hpp"
#include "tests/api/tool_scripted_connector.hpp"
#include "tests/kit/daemon_process.hpp"
#include "tests/kit/fake_upstream.hpp"

namespace vorn::daemon::api {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using namespace std::chrono_literals;
using http::verb;

// The answer when nothing has been set, and also after a DELETE. It is compared as text, so the
// order of the members counts.
constexpr char kDefaults[] =
    R"({"cost_cap_daily_usd":null,"default_tier":null,"tool_tier_overrides":{},"tool_data_share":{},)"
    R"("telemetry_enabled":false,"update_channel":"stable"})";

// Carries the token and the JSON content type, so a refusal in the tests below comes from the body
// and not from the headers.
Call patch(std::string body) { return {verb::patch, "/api/settings", kIpcToken, {kJson}, std::move(body)}; }

// Follows one server through a chain of changes. After each accepted step the reply, a fresh GET,
// the stored manifest and the published settings must agree, since a change could reach one of
// them and miss another.
TEST(SettingsRoutes, EachChangeIsStoredAnsweredAndPublished) {
  ApiServer server;
  // This receipt, and the member the settings do not know, are put in before the start so that the
  // end of the test can show that no settings write dropped them.
  server.store().manifest.tools["codex"] = receipt_for("codex");
  server.store().manifest.other_members["later_feature"] = {{"on", true}};
  server.start();
  EXPECT_EQ(call(server.port(), {verb::get, "/api/settings"}).body, kDefaults);

  // A null `answer` marks a step that must be refused.
  struct Step {
    const char* body;
    const char* answer;
  };
  // The steps build on each other, so their order matters. Members that a body leaves out keep
  // their value: the second answer still has the `vorn-fast` set by the first, and the third still
  // has the cap of 2.5.
  const std::vector<Step> steps = {
      {R"({"default_tier":"vorn-fast"})",
       R"({"cost_cap_daily_usd":null,"default_tier":"vorn-fast","tool_tier_overrides":{},"tool_data_share":{},)"
       R"("telemetry_enabled":false,"update_channel":"stable"})"},
      {R"({"cost_cap_daily_usd":2.5,"telemetry_enabled":true,"update_channel":"beta"})",
       R"({"cost_cap_daily_usd":2.5,"default_tier":"vorn-fast","tool_tier_overrides":{},"tool_data_share":{},)"
       R"("telemetry_enabled":true,"update_channel":"beta"})"},
      {R"({"tool_tier_overrides":{"codex":"vorn-reasoning","cursor":"vorn-standard"},"tool_data_share":{"cline":false}})",
       R"({"cost_cap_daily_usd":2.5,"default_tier":"vorn-fast","tool_tier_overrides":{"codex":"vorn-reasoning",)"
       R"("cursor":"vorn-standard"},"tool_data_share":{"cline":false},"telemetry_enabled":true,"update_channel":"beta"})"},
      // null drops an override, no cap and no default tier; sharing again leaves the map.
      {R"({"tool_tier_overrides":{"codex":null},"tool_data_share":{"cline":true},"cost_cap_daily_usd":null,)"
       R"("default_tier":null,"cost_cap_daily_usd":0})",
       nullptr},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.body);
    const Reply reply = call(server.port(), patch(step.body));
    // The refused body names `cost_cap_daily_usd` twice. It must change nothing, because the patch
    // after the loop starts from the state the third step left.
    if (!step.answer) {
      EXPECT_EQ(reply.status, 400u) << "a member given twice: " << reply.body;
      continue;
    }
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, step.answer);
    EXPECT_EQ(call(server.port(), {verb::get, "/api/settings"}).body, step.answer);
    // Looks past the route into the store, to show that the answer is what was saved and not just
    // an echo of the request.
    EXPECT_EQ(ipc::to_json(server.store().manifest.settings), step.answer);
    // The published copy is compared by value; it is an object apart from the manifest's own
    // settings.
    EXPECT_EQ(*server.state.settings->current(), server.store().manifest.settings);
  }
  // The refused step again without the repeated member. The null takes out only the `codex`
  // override, so `cursor` stays, and sharing `cline` again empties that map. A cap of 0 is kept as
  // 0.0, which is not the same as null, no cap.
  const Reply last = call(server.port(), patch(R"({"tool_tier_overrides":{"codex":null},"tool_data_share":)"
                                               R"({"cline":true},"cost_cap_daily_usd":0,"default_tier":null})"));
  EXPECT_EQ(last.body,
            R"({"cost_cap_daily_usd":0.0,"default_tier":null,"tool_tier_overrides":{"cursor":"vorn-standard"},)"
            R"("tool_data_share":{},"telemetry_enabled":true,"update_channel":"beta"})");

  // A change to nothing writes nothing.
  const int saves = server.store().saves;
  EXPECT_EQ(call(server.port(), patch("{}")).body, last.body);
  // Telemetry has been on since the second step, so this body is valid but changes nothing, and
  // the save count below must stand still.
  EXPECT_EQ(call(server.port(), patch(R"({"telemetry_enabled":true})")).body, last.body);
  EXPECT_EQ(server.store().saves, saves);

  const Reply reset = call(server.port(), {verb::delete_, "/api/settings"});
  EXPECT_EQ(reset.status, 200u);
  EXPECT_EQ(reset.body, kDefaults);
  // The reset is checked in the store and in the published copy, as for the changes above.
  EXPECT_EQ(server.store().manifest.settings, manifest::Settings{});
  EXPECT_EQ(*server.state.settings->current(), manifest::Settings{});
  // What the settings do not own stays.
  EXPECT_EQ(server.store().manifest.tools.count("codex"), 1u);
  EXPECT_EQ(server.store().manifest.other_members.at("later_feature"), nlohmann::json({{"on", true}}));
}

// A change saved through the route applies to the next request on the data
// plane, and the activity answer tells what the choice changed.
TEST(SettingsRoutes, AChangeTakesEffectOnTheDataPlane) {
  // Declared before the server, so it is destroyed after it and stays reachable for as long as the
  // server runs.
  testkit::FakeUpstream upstream;
  upstream.reply_always(testkit::FakeReply::json(200, R"({"usage":{"prompt_tokens":5,"completion_tokens":2}})"));
  ApiServer server("vk-real-key-0123456789", upstream.base_url());
  server.start();
  // The path names the tool, `codex`, which is how the per-tool settings find this request. It
  // goes out without the IPC token, and the same call is sent before and after the change so that
  // the settings are the only difference.
  const Call request{verb::post, "/t/codex/v1/chat/completions", std::nullopt, {kJson}, R"({"model":"vorn-auto"})"};
  ASSERT_EQ(call(server.port(), request).status, 200u);
  // With default settings the body reaches the upstream as it came and the header is absent.
  EXPECT_EQ(upstream.requests().back().body, R"({"model":"vorn-auto"})");
  EXPECT_EQ(upstream.requests().back().header("x-vorn-no-retain"), std::nullopt);

  // Changes both per-tool settings at once: the override shows in the body sent upstream, the
  // sharing choice in a header.
  ASSERT_EQ(call(server.port(), patch(R"({"tool_tier_overrides":{"codex":"vorn-reasoning"},)"
                                      R"("tool_data_share":{"codex":false}})"))
                .status,
            200u);
  ASSERT_EQ(call(server.port(), request).status, 200u);
  // The model asked for is still `vorn-auto`; the server has put the overriding tier in its place
  // before sending.
  EXPECT_EQ(upstream.requests().back().body, R"({"model":"vorn-reasoning"})");
  EXPECT_EQ(upstream.requests().back().header("x-vorn-no-retain"), "1");

  // Waits for both entries, as an entry may be recorded after its reply has gone out.
  ASSERT_TRUE(testkit::eventually([&] { return server.state.activity->recent(10).size() == 2; }));
  const std::string activity = call(server.port(), {verb::get, "/api/activity"}).body;
  // The two model names appear in the second request's entry only. In the first one the closing
  // brace comes right after `error_message`, which is what the last check looks for.
  EXPECT_NE(activity.find(R"("error_message":null,"requested_model":"vorn-auto","sent_model":"vorn-reasoning"})"),
            std::string::npos)
      << activity;
  // The entry the choice did not touch reads as before.
  EXPECT_NE(activity.find(R"("error_message":null})"), std::string::npos) << activity;
}

TEST(SettingsRoutes, AWrongValueIsRefusedNamingItsSetting) {
  ApiServer server;
  // Set to something other than the default, so that a refusal that wrongly reset the settings
  // would show at the end of the test.
  server.store().manifest.settings.default_tier = "vorn-standard";
  server.start();
  // The ids appear in the messages in this order, so the order is part of the comparison.
  const std::string tiers = "vorn-auto, vorn-fast, vorn-standard, vorn-reasoning";
  struct Row {
    std::string body;
    std::string message;
  };
  // Each message names the setting at fault, and for a map entry the tool as well, as in
  // `tool_tier_overrides.codex`. Tool ids are case-sensitive, so "Codex" is unknown. Null clears a
  // tier, a cap or one override, but it is no value for the whole `tool_data_share` map.
  const std::vector<Row> rows = {
      {R"({"default_tier":"vorn-turbo"})", "`default_tier` must be one of " + tiers + ", or null for none"},
      {R"({"default_tier":7})", "`default_tier` must be one of " + tiers + ", or null for none"},
      {R"({"cost_cap_daily_usd":-0.01})",
       "`cost_cap_daily_usd` must be a number of US dollars, 0 or more, or null for no cap"},
      {R"({"cost_cap_daily_usd":"5"})",
       "`cost_cap_daily_usd` must be a number of US dollars, 0 or more, or null for no cap"},
      {R"({"tool_tier_overrides":{"no-such-tool":"vorn-fast"}})", "`tool_tier_overrides` names an unknown tool: no-such-tool"},
      {R"({"tool_tier_overrides":{"codex":"gpt-5"}})",
       "`tool_tier_overrides.codex` must be one of " + tiers + ", or null to drop the override"},
      {R"({"tool_tier_overrides":["codex"]})", "`tool_tier_overrides` must be an object of tool ids and tier ids"},
      {R"({"tool_data_share":{"codex":"no"}})", "`tool_data_share.codex` must be true or false"},
      {R"({"tool_data_share":{"Codex":false}})", "`tool_data_share` names an unknown tool: Codex"},
      {R"({"tool_data_share":null})", "`tool_data_share` must be an object of tool ids and true or false"},
      {R"({"telemetry_enabled":"true"})", "`telemetry_enabled` must be true or false"},
      {R"({"update_channel":"nightly"})", "`update_channel` must be one of stable, beta"},
      {R"({"telemetry":true})",
       "`telemetry` is not a setting; the settings are cost_cap_daily_usd, default_tier, tool_tier_overrides, "
       "tool_data_share, telemetry_enabled and update_channel"},
      // Nothing is stored when a later member is wrong.
      {R"({"update_channel":"beta","default_tier":"fast"})", "`default_tier` must be one of " + tiers + ", or null for none"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    const Reply reply = call(server.port(), patch(row.body));
    EXPECT_EQ(reply.status, 400u);
    // Builds the expected error with the same writer the records use, so the code and the shape of
    // the error are compared along with its text.
    EXPECT_EQ(reply.body, ipc::to_json(ipc::IpcError::bad_request("invalid settings: " + row.message)));
  }
  // A refusal quotes at most a short excerpt of a name it does not know.
  const std::string long_name(1024 * 1024, 'x');
  // For a name of 1 MiB, the reply holds `kExcerptLimit` letters and one ellipsis. Each x is one
  // byte, so counting bytes or characters gives the same cut.
  const std::string quoted = std::string(core::kExcerptLimit, 'x') + "\u2026";
  const std::vector<Row> long_rows = {
      {R"({")" + long_name + R"(":true})",
       "`" + quoted + "` is not a setting; the settings are cost_cap_daily_usd, default_tier, tool_tier_overrides, "
       "tool_data_share, telemetry_enabled and update_channel"},
      {R"({"tool_data_share":{")" + long_name + R"(":false}})", "`tool_data_share` names an unknown tool: " + quoted},
  };
  for (const Row& row : long_rows) {
    const Reply reply = call(server.port(), patch(row.body));
    EXPECT_EQ(reply.status, 400u);
    EXPECT_EQ(reply.body, ipc::to_json(ipc::IpcError::bad_request("invalid settings: " + row.message)));
  }
  // Holds a whole call and not just a body, because the last row has to leave out the content type
  // that `patch` adds.
  struct Shape {
    Call request;
    std::string message;
  };
  // These fail before any setting is looked at, so they carry the prefix "invalid request body".
  // `[]` is valid JSON of the wrong type, while `{` does not parse. 1e400 is beyond the largest
  // double, about 1.8e308.
  const std::vector<Shape> shapes = {
      {patch("[]"), "invalid request body: Failed to deserialize the JSON body into the target type"},
      {patch("{"), "invalid request body: Failed to parse the request body as JSON"},
      // A number no double holds is no JSON this daemon reads.
      {patch(R"({"cost_cap_daily_usd":1e400})"), "invalid request body: Failed to parse the request body as JSON"},
      {{verb::patch, "/api/settings", kIpcToken, {}, "{}"},
       "invalid request body: Expected request with `Content-Type: application/json`"},
  };
  for (const Shape& shape : shapes) {
    const Reply reply = call(server.port(), shape.request);
    EXPECT_EQ(reply.status, 400u);
    EXPECT_EQ(reply.body, ipc::to_json(ipc::IpcError::bad_request(shape.message)));
  }
  // Covers every refusal above at once: not one of them may have reached a save.
  EXPECT_EQ(server.store().saves, 0);
  EXPECT_EQ(server.store().manifest.settings.default_tier, "vorn-standard");
  // Guards the row that pairs a valid channel with a wrong tier. The channel comes first in that
  // body and still must not be applied.
  EXPECT_EQ(server.store().manifest.settings.update_channel, "stable");
}

TEST(SettingsRoutes, NeedTheTokenAndReportAnUnreadableManifest) {
  ApiServer server;
  server.start();
  // The body and its content type are in order, so the missing token is the one thing left to
  // refuse.
  for (const verb method : {verb::get, verb::patch, verb::delete_}) {
    const Reply reply = call(server.port(), {method, "/api/settings", std::nullopt, {kJson}, "{}"});
    EXPECT_EQ(reply.status, 401u) << http::to_string(method);
  }
  // Sent with the token, so the answer is about the method: the path is known but does not take
  // PUT.
  EXPECT_EQ(call(server.port(), {verb::put, "/api/settings", kIpcToken, {kJson}, "{}"}).status, 405u);

  // Set after the start, so the server comes up with a readable manifest and the failure meets the
  // requests instead.
  server.store().fail_load = core::CoreError::config_parse("/h/.vorn/manifest.json", "manifest schema 3 is newer");
  // The two writing methods fail like the read, because they load the manifest before changing it.
  for (const Call& request : {Call{verb::get, "/api/settings"}, patch(R"({"telemetry_enabled":true})"),
                              Call{verb::delete_, "/api/settings"}}) {
    const Reply reply = call(server.port(), request);
    EXPECT_EQ(reply.status, 500u);
    EXPECT_NE(reply.body.find(R"("code":"manifest_corrupt")"), std::string::npos) << reply.body;
  }
  // A change that could not read the manifest must not save one, or it would replace what is there
  // with defaults.
  EXPECT_EQ(server.store().saves, 0);
}

// The manifest on disk, with scripted tools wired beside the settings.
class SettingsOnDisk : public ::testing::Test {
 protected:
  // Puts the file-backed store and the scripted connectors into the server's state before starting
  // it, so that the first request already works on them.
  SettingsOnDisk() : scripted(scripted_tools(tool_ids(), std::getenv("HOME"))) {
    set_up_openssl_before_the_pool();
    auto store = manifest::FileManifestStore::open_default();
    EXPECT_TRUE(store);
    // Read here because the next statement moves the store away.
    manifest_path = store->manifest_path();
    server.state.manifest_store = std::make_shared<Guarded<std::unique_ptr<manifest::ManifestStore>>>(
        std::make_unique<manifest::FileManifestStore>(std::move(*store)));
    server.state.connectors = scripted.registry;
    server.start();
  }

  // Static, so the constructor can call it while the members are still being built.
  static std::vector<std::string> tool_ids() {
    std::vector<std::string> ids;
    for (int i = 0; i < 8; ++i) ids.push_back(fmt::format("tool-{}", i));
    return ids;
  }

  // Reads the file itself instead of asking the server, so the tests see what was really saved. A
  // failed read is reported and gives an empty manifest, since an ASSERT cannot be used in a
  // function that returns a value.
  manifest::Manifest on_disk() const {
    auto read = manifest::read_manifest_file(manifest_path);
    EXPECT_TRUE(read) << read.error().message();
    return read ? *read : manifest::Manifest{};
  }

  ApiServer server;
  ScriptedTools scripted;
  fs::path manifest_path;
};

// Connects and changes at once: each saves the whole manifest, and none
// loses what the other saved.
TEST_F(SettingsOnDisk, ConcurrentConnectsAndChangesAllLand) {
  // The hooks go in before the first request is sent, so no connect runs without the delay.
  for (ScriptedConnector* tool : scripted.tools) {
    tool->after_write = [] { std::this_thread::sleep_for(5ms); };  // widens the window a lost update needs
  }
  // Ends up with sixteen calls in flight, a connect and a settings change for each of the eight
  // tools, each on a thread of its own.
  std::vector<std::future<Reply>> replies;
  for (const std::string& id : tool_ids()) {
    // The id is captured by value because the task can outlive the loop, and with it the list the
    // reference points into.
    replies.push_back(std::async(std::launch::async, [&, id] {
      return call(server.port(), {verb::post, fmt::format("/api/tools/{}/connect", id)});
    }));
    replies.push_back(std::async(std::launch::async, [&, id] {
      // Doubled braces stand for single ones in the format string. For tool-0 the body is
      // {"tool_tier_overrides":{"tool-0":"vorn-fast"},"tool_data_share":{"tool-0":false}}.
      return call(server.port(), patch(fmt::format(R"({{"tool_tier_overrides":{{"{}":"vorn-fast"}},)"
                                                   R"("tool_data_share":{{"{}":false}}}})",
                                                   id, id)));
    }));
  }
  // Every reply has to be in before the file is read, or a write still on its way would look like
  // a lost one.
  for (auto& reply : replies) {
    const Reply got = reply.get();
    EXPECT_EQ(got.status, 200u) << got.body;
  }
  const manifest::Manifest m = on_disk();
  // A save made from an outdated copy would show up here as a missing receipt, override or sharing
  // choice.
  for (const std::string& id : tool_ids()) {
    SCOPED_TRACE(id);
    EXPECT_EQ(m.tools.count(id), 1u);
    EXPECT_EQ(m.settings.tier_for(id), "vorn-fast");
    EXPECT_FALSE(m.settings.shares_data(id));
  }
  // The published copy must match the final file: publishing in another order than saving would
  // leave an older state in use.
  EXPECT_EQ(*server.state.settings->current(), m.settings);
}

// Another writer of the manifest holds its lock file: the change waits for
// it, then lands, and the tool wired before it stays.
TEST_F(SettingsOnDisk, AChangeWaitsForTheManifestLock) {
  // Has to come first: the open below does not create the lock file, so it relies on this connect
  // having left one.
  ASSERT_EQ(call(server.port(), {verb::post, "/api/tools/tool-0/connect"}).status, 200u);
  core::platform::UniqueFd lock(::open((manifest_path.string() + ".lock").c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(lock);
  // A flock belongs to the open file description, so this lock also shuts out the server's own
  // descriptor although both are in one process.
  ASSERT_EQ(::flock(lock.get(), LOCK_EX), 0);
  // Runs on another thread because the call blocks for as long as this one holds the lock.
  auto reply = std::async(std::launch::async, [&] { return call(server.port(), patch(R"({"update_channel":"beta"})")); });
  // Here the timeout is the wanted result: no answer may come while the lock is held.
  EXPECT_EQ(reply.wait_for(1500ms), std::future_status::timeout) << "answered while another writer held the lock";
  // Reading the file needs no lock, and it must still show the old channel.
  EXPECT_EQ(on_disk().settings.update_channel, "stable");
  ::flock(lock.get(), LOCK_UN);
  // Comes after the unlock; waiting for the reply any earlier would block this thread while it
  // still held the lock.
  const Reply got = reply.get();
  EXPECT_EQ(got.status, 200u) << got.body;
  const manifest::Manifest m = on_disk();
  EXPECT_EQ(m.settings.update_channel, "beta");
  // Shows that the delayed change was applied to a manifest that already had the connect in it.
  EXPECT_EQ(m.tools.count("tool-0"), 1u);
}

}  // namespace
}  // namespace vorn::daemon::api

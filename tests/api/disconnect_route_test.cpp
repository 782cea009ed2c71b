/*
 * Checks the disconnect route against a running API server whose connectors are scripted to
 * succeed, fail or throw. Each request names a tool, the route looks up its connector and its
 * receipt, and the tests then compare the answer with what is left in the fake manifest store.
 * Call and save counts show how far a request got before it ended. The fixture fills the registry
 * and the receipts before the server starts.
 */
#include <atomic>
#include <stdexcept>

#include <gtest/gtest.h>

#include "tests/api/api_fixture.hpp"

namespace vorn::daemon::api {
namespace {

using namespace testing;
using http::verb;

// A connector whose disconnect does what the test says and counts calls.
class ScriptedDisconnector final : public connectors::Connector {
 public:
  enum class Outcome { Succeed, Fail, Throw };

  ScriptedDisconnector(std::string id, Outcome outcome) : id_(std::move(id)), outcome_(outcome) {}

  std::string id() const override { return id_; }
  std::string_view display_name() const override { return "Scripted"; }
  std::vector<std::filesystem::path> config_paths() const override { return {}; }
  core::Result<std::optional<connectors::ToolDescriptor>> detect() const override { return std::nullopt; }
  // Disconnecting must not connect anything, so a stray call gets an error.
  core::Result<manifest::InstallReceipt> connect(const connectors::ConnectContext&,
                                                 manifest::ManifestStore&) const override {
    return core::fail(core::CoreError::other("not used"));
  }
  core::Status disconnect(const manifest::InstallReceipt& receipt, manifest::ManifestStore&) const override {
    // Counted before the receipt is looked at, so calls that end in an error or an exception count
    // as well.
    ++calls;
    if (receipt.tool != id_) return core::fail(core::CoreError::other("wrong receipt"));
    switch (outcome_) {
      case Outcome::Succeed: return {};
      case Outcome::Fail: return core::fail(core::CoreError::backup_missing(id_));
      case Outcome::Throw: throw std::runtime_error("connector blew up");
    }
    // Reached by no outcome, since each case above returns or throws; it gives the function a
    // result on every path the compiler may consider.
    return {};
  }
  core::Result<connectors::ToolStatus> status(const manifest::InstallReceipt*) const override {
    return connectors::ToolStatus::Orphaned;
  }

  // Mutable because disconnect is const, and atomic because the count may be raised on a server
  // thread while the test reads it.
  mutable std::atomic<int> calls{0};

 private:
  std::string id_;
  Outcome outcome_;
};

manifest::InstallReceipt receipt_for(const std::string& tool) {
  return manifest::InstallReceipt{tool, "hash", "/h/" + tool + ".json", "/h/.vorn/backups/" + tool, "http://x/v1",
                                  core::UtcTime{}};
}

class DisconnectRoute : public ::testing::Test {
 protected:
  DisconnectRoute() {
    connectors::ConnectorList list;
    list.push_back(std::make_unique<ScriptedDisconnector>("codex", ScriptedDisconnector::Outcome::Succeed));
    list.push_back(std::make_unique<ScriptedDisconnector>("aider", ScriptedDisconnector::Outcome::Fail));
    list.push_back(std::make_unique<ScriptedDisconnector>("zed", ScriptedDisconnector::Outcome::Throw));
    // Taken while the list still holds the connector. Moving the list later moves the owning
    // pointers, not the connectors, so this stays valid.
    codex = static_cast<ScriptedDisconnector*>(list[0].get());
    auto registry = std::make_shared<connectors::Registry>();
    // The map has to be built from the list before the next line moves it away.
    registry->by_id = connectors::connector_map(list);
    registry->list = std::move(list);
    server.state.connectors = std::move(registry);
    // "pi" gets a receipt but no connector, which tells an unknown tool apart from one that is
    // merely not wired.
    for (const char* tool : {"codex", "aider", "zed", "pi"}) server.store().manifest.tools[tool] = receipt_for(tool);
    server.start();
  }

  // The id goes into the path as given, so tests can pass percent-encoded or broken ids.
  Reply disconnect(const std::string& id) { return call(server.port(), {verb::post, "/api/tools/" + id + "/disconnect"}); }

  ApiServer server;
  ScriptedDisconnector* codex = nullptr;
};

TEST_F(DisconnectRoute, UnwiresOnceThenFindsNoReceipt) {
  // "%64" is the letter d, so the route has to decode the id before looking it up.
  const Reply first = disconnect("co%64ex");
  EXPECT_EQ(first.status, 200u);
  EXPECT_EQ(first.body, R"({"tool":"codex","restored_from_backup":true})");
  EXPECT_FALSE(server.store().manifest.tools.contains("codex"));
  EXPECT_TRUE(server.store().manifest.tools.contains("pi"));

  // The receipt is gone, so the connector is not called again and the answer is still a success
  // with nothing restored. The manifest is saved all the same, which makes two saves for one
  // connector call.
  const Reply second = disconnect("codex");
  EXPECT_EQ(second.body, R"({"tool":"codex","restored_from_backup":false})");
  EXPECT_EQ(codex->calls.load(), 1);
  EXPECT_EQ(server.store().saves, 2);
}

TEST_F(DisconnectRoute, UnknownIdIsRefusedBeforeAnyWork) {
  // Ids are case-sensitive, and a receipt alone, as "pi" has, is not enough. The message shows the
  // decoded id, so "nope%20x" appears as "nope x".
  for (const std::string id : {"Codex", "pi", "nope%20x"}) {
    const Reply reply = disconnect(id);
    EXPECT_EQ(reply.status, 404u);
    const std::string shown = id == "nope%20x" ? "nope x" : id;
    EXPECT_EQ(reply.body, R"({"code":"tool_not_found","message":"no such tool: )" + shown + R"("})");
  }
  // The byte FF is never valid UTF-8, so this fails at decoding with 400, before any lookup could
  // answer 404.
  const Reply undecodable = disconnect("%FF");
  EXPECT_EQ(undecodable.status, 400u);
  EXPECT_TRUE(undecodable.body.starts_with("Invalid URL: ")) << undecodable.body;
  EXPECT_EQ(server.store().saves, 0);
}

TEST_F(DisconnectRoute, FailuresKeepTheReceipt) {
  const Reply failed = disconnect("aider");
  EXPECT_EQ(failed.status, 409u);
  EXPECT_EQ(failed.body, R"({"code":"backup_missing","message":"backup missing for aider"})");

  // An exception from a connector becomes a 500 answer, and the server goes on to serve the
  // requests below.
  const Reply thrown = disconnect("zed");
  EXPECT_EQ(thrown.status, 500u);
  EXPECT_EQ(thrown.body, R"({"code":"internal","message":"worker task failed: connector blew up"})");

  EXPECT_TRUE(server.store().manifest.tools.contains("aider"));
  EXPECT_TRUE(server.store().manifest.tools.contains("zed"));
  EXPECT_EQ(server.store().saves, 0);

  // Without a readable manifest there is no receipt to hand over, so the connector must not run at
  // all.
  server.store().fail_load = core::CoreError::config_parse("/h/.vorn/manifest.json", "schema 9 is newer");
  const Reply unloadable = disconnect("codex");
  EXPECT_EQ(unloadable.status, 500u);
  EXPECT_EQ(unloadable.body,
            R"({"code":"manifest_corrupt","message":"config parse error in /h/.vorn/manifest.json: schema 9 is newer"})");
  EXPECT_EQ(codex->calls.load(), 0);

  // The load has to work again, or the request would end before it reaches the failing save.
  server.store().fail_load.reset();
  server.store().fail_save = core::CoreError::busy("lock");
  EXPECT_EQ(disconnect("codex").status, 503u);
  // The connector ran before the save failed, yet the stored manifest still has the receipt, so
  // the disconnect can be asked for again.
  EXPECT_EQ(codex->calls.load(), 1);
  EXPECT_TRUE(server.store().manifest.tools.contains("codex"));
}

}  // namespace
}  // namespace vorn::daemon::api

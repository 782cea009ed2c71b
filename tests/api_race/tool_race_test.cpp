// Connects, lists, batches, resets, pauses, key changes, settings changes
// and status reads at once over HTTP, with a real manifest store and real
// connectors beside scripted ones. Under ThreadSanitizer this shows races;
// in any build it shows deadlocks (the calls must all finish).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "connectors/factories.hpp"
#include "tests/api/api_fixture.hpp"
#include "tests/api/tool_scripted_connector.hpp"

namespace vorn::daemon::api {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using namespace std::chrono_literals;
using http::verb;

// Divisible by both 2 and 3, so the choices the workers make from k come out even: four rounds for
// each of the three tools, six for each side of an either-or.
constexpr int kRounds = 12;

// The real Cursor and Codex connectors beside scripted ones, which stay
// owned by `scripted`.
std::shared_ptr<const connectors::Registry> mixed_registry(const ScriptedTools& scripted) {
  auto registry = std::make_shared<connectors::Registry>();
  registry->list.push_back(connectors::make_cursor_connector());
  registry->list.push_back(connectors::make_codex_connector());
  // The map is built from the list, so both connectors must be in it by now. The scripted ones are
  // then added to the map alone and do not appear in `list`.
  registry->by_id = connectors::connector_map(registry->list);
  for (const auto& [id, connector] : scripted.registry->by_id) registry->by_id[id] = connector;
  return registry;
}

// Replaces the server's manifest store and connectors before it starts, so that no request can
// meet the default ones. HOME must be set: the settings files of the real connectors are written
// under it, with user content for them to preserve.
class Race : public ::testing::Test {
 protected:
  Race() : scripted(scripted_tools({"tool-a", "tool-b", "tool-c", "tool-d"}, std::getenv("HOME"))) {
    set_up_openssl_before_the_pool();
    const fs::path home = std::getenv("HOME");
    testkit::write_file(home / ".config" / "Cursor" / "User" / "settings.json", "{\n  \"editor.tabSize\": 2\n}\n");
    testkit::write_file(home / ".codex" / "config.toml", "model = \"gpt-5\"\n");
    auto store = manifest::FileManifestStore::open_default();
    EXPECT_TRUE(store);
    server.state.manifest_store = std::make_shared<Guarded<std::unique_ptr<manifest::ManifestStore>>>(
        std::make_unique<manifest::FileManifestStore>(std::move(*store)));
    server.state.connectors = mixed_registry(scripted);
    server.start();
  }

  // Runs one call; anything but the expected statuses is noted.
  void expect(const Call& request, std::initializer_list<unsigned> statuses) {
    const Reply reply = call(server.port(), request);
    for (unsigned s : statuses) {
      if (reply.status == s) return;
    }
    // The workers call this from their own threads. Surprises are gathered under the lock and
    // turned into failures by the test's own thread once they have all finished.
    std::lock_guard lock(mutex_);
    surprises_.push_back(fmt::format("{} {} -> {} {}", std::string(http::to_string(request.method)), request.target,
                                     reply.status, reply.body));
  }
  // Returns the call without sending it, so that a caller can still change it. The settings worker
  // turns it into a PATCH this way.
  Call post_json(std::string target, std::string body) {
    Call request{verb::post, std::move(target)};
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = std::move(body);
    return request;
  }

  ApiServer server;
  ScriptedTools scripted;
  std::mutex mutex_;
  std::vector<std::string> surprises_;
};

TEST_F(Race, ConcurrentToolOperationsFinishWithoutDeadlockOrRace) {
  const std::vector<std::function<void(int)>> workers = {
      [&](int k) {
        // Rounds 0, 1 and 2 take cursor, codex and tool-a, then the cycle repeats. Each connect is
        // followed by its disconnect on the same thread, while the reset of another worker may
        // fall in between, and both must still answer 200.
        const char* id = (k % 3 == 0) ? "cursor" : (k % 3 == 1) ? "codex" : "tool-a";
        expect({verb::post, fmt::format("/api/tools/{}/connect", id)}, {200});
        expect({verb::post, fmt::format("/api/tools/{}/disconnect", id)}, {200});
      },
      [&](int) { expect({verb::post, "/api/tools/tool-b/connect"}, {200}); },
      [&](int) {
        expect({verb::get, "/api/tools"}, {200});
        expect({verb::post, "/api/tools/detect"}, {200});
      },
      [&](int) {
        expect({verb::get, "/api/status"}, {200});
        expect({verb::get, "/api/menu"}, {200, 404});  // joins when the menu route does
      },
      [&](int k) {
        // The number is padded with zeros to 12 digits, so k = 3 gives vk-race-key-000000000003
        // and all the keys have one length. Doubled braces are fmt's way to write a literal one.
        expect(post_json("/api/key", fmt::format(R"({{"api_key":"vk-race-key-{:012}"}})", k)), {200});
        expect({verb::delete_, "/api/key"}, {200});
      },
      [&](int k) {
        if (k % 2 == 0) {
          expect(post_json("/api/tools/connect-batch", R"({"tool_ids":["tool-c","tool-d"]})"), {200});
        } else {
          expect({verb::post, "/api/tools/reset"}, {200});
        }
      },
      [&](int k) { expect({verb::post, k % 2 == 0 ? "/api/proxy/pause" : "/api/proxy/resume"}, {200}); },
      [&](int k) {
        // For k = 0 the body is
        // {"tool_tier_overrides":{"tool-a":"vorn-fast"},"telemetry_enabled":true}. Odd rounds flip
        // both values, so each PATCH changes something the other workers may be reading.
        Call change = post_json("/api/settings", fmt::format(R"({{"tool_tier_overrides":{{"tool-a":"{}"}},)"
                                                             R"("telemetry_enabled":{}}})",
                                                             k % 2 == 0 ? "vorn-fast" : "vorn-reasoning", k % 2 == 0));
        change.method = verb::patch;
        expect(change, {200});
        expect({verb::get, "/api/settings"}, {200});
      },
  };

  std::vector<std::future<void>> running;
  for (const auto& work : workers) {
    // The async policy is needed: under the default one the work may be deferred, and wait_until
    // would then report `deferred`, which the loop below takes for a deadlock.
    running.push_back(std::async(std::launch::async, [&work] {
      for (int k = 0; k < kRounds; ++k) work(k);
    }));
  }
  // One deadline for all the workers together, so the wait stays at 240 s however many of them
  // hang.
  const auto deadline = std::chrono::steady_clock::now() + 240s;
  for (auto& done : running) {
    if (done.wait_until(deadline) != std::future_status::ready) {
      std::fputs("tool operations did not finish: deadlock\n", stderr);
      // A plain failure would not end the test: the destructor of a future from std::async waits
      // for its thread, and a deadlocked one never finishes.
      std::abort();
    }
  }
  // No lock is needed any more, as every worker's future is ready and nothing else writes to the
  // list.
  for (const std::string& surprise : surprises_) ADD_FAILURE() << surprise;

  // What the manifest says matches what the tools' files say.
  const Reply listed = call(server.port(), {verb::get, "/api/tools"});
  EXPECT_EQ(listed.status, 200u) << listed.body;
  // The quotes belong to the search, so it matches a complete JSON string and not the word inside
  // a longer text.
  EXPECT_EQ(listed.body.find("\"drifted\""), std::string::npos) << listed.body;
}

}  // namespace
}  // namespace vorn::daemon::api

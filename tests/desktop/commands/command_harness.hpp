#pragma once

// Calls commands as a page would and records what the application was asked
// to do, with one sequence over answers and application calls, so a test can
// tell that an event came before the answer.

#include <glib.h>

#include <atomic>
#include <functional>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/auth/api_key_store.hpp"
#include "desktop/auth/auth_flow.hpp"
#include "desktop/auth/url_opener.hpp"
#include "desktop/commands/dispatcher.hpp"
#include "desktop/runtime/app_handle.hpp"
#include "desktop/runtime/app_state.hpp"
#include "desktop/runtime/task_runner.hpp"
#include "desktop/runtime/window_opener.hpp"
#include "tests/desktop/kit/fake_daemon_service.hpp"

namespace vorn::desktop::commands::test {

using Sequence = std::atomic<std::uint64_t>;

// One call of the application handle or its windows.
struct AppCall {
  std::string what;  // "emit", "exit", "restart", "open_window", "close_window"
  // The event and its payload as JSON text, the exit code, the program, or
  // the window's name and argument ("shell settings", "logs").
  std::string argument;
  std::uint64_t sequence = 0;
};

// Records every call. A window operation answers the error text scripted for
// its window's name in `window_errors`, else success.
class RecordingApp final : public runtime::AppHandle, public runtime::WindowOpener {
 public:
  explicit RecordingApp(Sequence& sequence) : sequence_(sequence) {}

  void emit(std::string_view event, nlohmann::json payload) override;
  void exit(int code) override;
  void restart(std::filesystem::path program) override;
  runtime::WindowResult open_window(std::string_view name, std::string_view argument = {}) override;
  runtime::WindowResult close_window(std::string_view name, std::string_view argument = {}) override;

  std::vector<AppCall> calls() const;
  // Emits only, as "event payload".
  std::vector<std::string> events() const;
  void fail_window(std::string name, std::string text);

 private:
  runtime::WindowResult window(std::string operation, std::string_view name, std::string_view argument);
  void record(std::string what, std::string argument);

  Sequence& sequence_;
  mutable std::mutex mutex_;
  std::vector<AppCall> calls_;
  std::map<std::string, std::string, std::less<>> window_errors_;
};

// A credential store that is never there, as without a Secret Service.
std::shared_ptr<auth::CredentialStore> no_credential_store();

// Records the addresses it is asked to open; fails with `failure` when set.
class RecordingUrlOpener final : public auth::UrlOpener {
 public:
  std::expected<void, std::string> open(std::string_view address) override;
  std::vector<std::string> opened;
  std::string failure;
  // Then acts on the address as a browser would (tests of the sign-in).
  std::function<void(const std::string&)> then;
};

// Records the files it is asked to show; fails with `failure` when set.
class RecordingRevealer final : public platform::FileRevealer {
 public:
  std::expected<void, std::string> reveal(const std::filesystem::path& file) override;
  std::vector<std::filesystem::path> revealed;
  std::string failure;
};

// Records what it was asked and answers `answer` (cancelled by default), or
// the offered name in `save_in` when that is set, as a user who only presses
// Save.
class RecordingSaveDialog final : public platform::SaveDialog {
 public:
  platform::SaveChoice choose(const platform::SaveRequest& request) override {
    requests.push_back(request);
    if (!save_in.empty()) return save_in / request.suggested_name;
    return answer;
  }
  std::vector<platform::SaveRequest> requests;
  platform::SaveChoice answer = std::optional<std::filesystem::path>{};
  std::filesystem::path save_in;
};

// A page's view of one call.
struct Reply {
  enum class Kind { Declined, Result, Error, Rejected };
  Kind kind = Kind::Declined;
  nlohmann::ordered_json value;  // the result, the {code, message} object, or the rejection text
  std::uint64_t sequence = 0;    // when the answer reached the main loop
  bool answered_inside_invoke = false;

  bool is_result(const nlohmann::ordered_json& expected) const { return kind == Kind::Result && value == expected; }
};

std::string describe(const Reply& reply);

// The dispatcher with recording fakes, its own main context (owned by the
// test's thread) and a task runner. `table` defaults to the real one.
class Harness {
 public:
  explicit Harness(runtime::AppState state = {client::IpcClient({"http://127.0.0.1:9"})},
                   std::span<const Command> table = command_table());
  ~Harness();

  // Invokes and waits (pumping the main context) for the answer.
  Reply call(std::string_view name, const nlohmann::json& payload = nlohmann::json::object());

  Sequence sequence{0};
  RecordingApp app{sequence};
  runtime::AppState state;
  auth::AuthFlow flow;
  std::shared_ptr<RecordingUrlOpener> urls = std::make_shared<RecordingUrlOpener>();
  std::shared_ptr<RecordingRevealer> files = std::make_shared<RecordingRevealer>();
  std::shared_ptr<RecordingSaveDialog> save_dialog = std::make_shared<RecordingSaveDialog>();
  // Never the machine's keyring: ~/.vorn/key of the test's HOME by default.
  std::shared_ptr<const auth::ApiKeyStore> keys = std::make_shared<auth::ApiKeyStore>(no_credential_store());
  testkit::FakeDaemonService service;
  std::string web_base = "http://127.0.0.1:9";
  // The update commands' settings when set; else this build's own.
  std::function<update::UpdaterSettings(runtime::AppHandle&)> updater_settings;
  // Built on first use, so a test may still change the services above.
  Dispatcher& dispatcher();
  Services services();

 private:
  GMainContext* context_;
  std::span<const Command> table_;
  runtime::TaskRunner tasks_;
  std::unique_ptr<Dispatcher> dispatcher_;
};

}  // namespace vorn::desktop::commands::test

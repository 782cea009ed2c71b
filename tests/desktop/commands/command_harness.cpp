#include "tests/desktop/commands/command_harness.hpp"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace vorn::desktop::commands::test {

void RecordingApp::emit(std::string_view event, nlohmann::json payload) {
  record("emit", std::string(event) + " " + payload.dump());
}

void RecordingApp::exit(int code) { record("exit", std::to_string(code)); }

void RecordingApp::restart(std::filesystem::path program) { record("restart", program.string()); }

runtime::WindowResult RecordingApp::open_window(std::string_view name, std::string_view argument) {
  return window("open_window", name, argument);
}

runtime::WindowResult RecordingApp::close_window(std::string_view name, std::string_view argument) {
  return window("close_window", name, argument);
}

// The call is recorded even if it then fails. record takes mutex_ itself, so it has to finish
// before the lock is taken here. Failures are looked up by window name alone, so one set through
// fail_window hits both opening and closing, each time.
runtime::WindowResult RecordingApp::window(std::string operation, std::string_view name, std::string_view argument) {
  record(std::move(operation), argument.empty() ? std::string(name) : std::string(name) + " " + std::string(argument));
  std::lock_guard lock(mutex_);
  if (const auto failure = window_errors_.find(name); failure != window_errors_.end()) {
    return std::unexpected(failure->second);
  }
  return {};
}

void RecordingApp::record(std::string what, std::string argument) {
  std::lock_guard lock(mutex_);
  // The number is drawn under the same lock as the append, so list order and sequence numbers
  // agree when several threads record.
  calls_.push_back({std::move(what), std::move(argument), ++sequence_});
}

std::vector<AppCall> RecordingApp::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<std::string> RecordingApp::events() const {
  std::vector<std::string> out;
  // calls() returns a copy made under the lock, so the loop itself needs none.
  for (const AppCall& call : calls()) {
    if (call.what == "emit") out.push_back(call.argument);
  }
  return out;
}

void RecordingApp::fail_window(std::string name, std::string text) {
  std::lock_guard lock(mutex_);
  window_errors_[std::move(name)] = std::move(text);
}

namespace {

// Every operation fails as Unavailable, as on a system without a secret service, so tests never
// touch a real keyring.
class NoCredentialStore final : public auth::CredentialStore {
 public:
  std::expected<std::optional<std::string>, auth::StoreFailure> read(auth::UnlockPrompt) override {
    return unavailable();
  }
  std::expected<void, auth::StoreFailure> write(std::string_view) override { return unavailable(); }
  std::expected<void, auth::StoreFailure> remove() override { return unavailable(); }

 private:
  static std::unexpected<auth::StoreFailure> unavailable() {
    return std::unexpected(auth::StoreFailure{auth::StoreFailure::Kind::Unavailable, "no secret service"});
  }
};

}  // namespace

std::shared_ptr<auth::CredentialStore> no_credential_store() { return std::make_shared<NoCredentialStore>(); }

std::expected<void, std::string> RecordingUrlOpener::open(std::string_view address) {
  // The address is noted before the failure check. The then hook runs only for a successful open.
  opened.emplace_back(address);
  if (!failure.empty()) return std::unexpected(failure);
  if (then) then(opened.back());
  return {};
}

std::expected<void, std::string> RecordingRevealer::reveal(const std::filesystem::path& file) {
  revealed.push_back(file);
  if (!failure.empty()) return std::unexpected(failure);
  return {};
}

std::string describe(const Reply& reply) {
  // Indexed by the numeric value of Reply::Kind, so the words must stay in the enum's order, and a
  // new kind needs its word here or the lookup runs past the end.
  static constexpr const char* kKinds[] = {"declined", "result", "error", "rejected"};
  return std::string(kKinds[static_cast<int>(reply.kind)]) + " " + reply.value.dump();
}

Harness::Harness(runtime::AppState state_in, std::span<const Command> table)
    : state(std::move(state_in)), context_(g_main_context_new()), table_(table) {
  // Makes the constructing thread the owner of the context. A GLib context is turned by its owner,
  // so call and the destructor belong on this same thread.
  g_main_context_acquire(context_);
}

Harness::~Harness() {
  // The dispatcher goes while the context still exists. Ownership is then released before the
  // reference is dropped.
  dispatcher_.reset();
  g_main_context_release(context_);
  g_main_context_unref(context_);
}

Services Harness::services() {
  Services services{app, app, state, flow, urls, files, keys, service, web_base, updater_settings, save_dialog};
  // Applies only if the test supplied no settings of its own. A restart asked for by the updater
  // then goes to the application handle, where RecordingApp notes it and nothing is restarted.
  if (!services.updater_settings) {
    services.updater_settings = [](runtime::AppHandle& app) {
      return update::built_in_updater_settings([&app](const std::filesystem::path& program) { app.restart(program); });
    };
  }
  return services;
}

Dispatcher& Harness::dispatcher() {
  // Built on first use, so a test can set up the harness's members beforehand. services() is not
  // asked again after that.
  if (!dispatcher_) dispatcher_ = std::make_unique<Dispatcher>(services(), tasks_, table_);
  return *dispatcher_;
}

Reply Harness::call(std::string_view name, const nlohmann::json& payload) {
  // The answer's storage is shared with the callback, so an answer that comes after call has given
  // up still writes to live memory.
  auto reply_text = std::make_shared<std::optional<std::string>>();
  auto answered_at = std::make_shared<std::uint64_t>(0);
  Sequence& counter = sequence;
  bridge::Responder responder(
      std::string(name),
      [reply_text, answered_at, &counter](std::string text) {
        *answered_at = ++counter;
        *reply_text = std::move(text);
      },
      context_);
  Reply reply;
  // A command the dispatcher declines returns the default Reply at once, without waiting for an
  // answer.
  if (!dispatcher().invoke("shell", name, payload, std::move(responder))) return reply;
  // Read before the context is first turned, so true means that the command answered before invoke
  // returned.
  reply.answered_inside_invoke = reply_text->has_value();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(330);
  while (!reply_text->has_value() && std::chrono::steady_clock::now() < deadline) {
    // FALSE keeps an iteration from blocking, so the loop gets back to the deadline check. Ready
    // work is drained first; the short sleep then leaves time for answers prepared on other
    // threads.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    if (!reply_text->has_value()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (!reply_text->has_value()) {
    ADD_FAILURE() << name << " got no answer";
    return reply;
  }
  const auto envelope = nlohmann::ordered_json::parse(**reply_text);
  reply.sequence = *answered_at;
  if (envelope.at("ok").get<bool>()) {
    reply.kind = Reply::Kind::Result;
    reply.value = envelope.at("value");
  } else {
    reply.value = envelope.at("error");
    // The shape of the error tells the kinds apart: a bare string, such as the "invalid args"
    // text, is a rejection, while a record with code and message is the command's own error.
    reply.kind = reply.value.is_string() ? Reply::Kind::Rejected : Reply::Kind::Error;
  }
  return reply;
}

}  // namespace vorn::desktop::commands::test

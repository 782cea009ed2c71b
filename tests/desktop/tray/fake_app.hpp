#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/runtime/app_handle.hpp"

namespace vorn::desktop::tray {

// Records what the tray asks of the application, as "name(argument)".
class FakeApp final : public runtime::AppHandle {
 public:
  // The payload is not in the record, only the event's name. The record's lock is released before
  // `on_emit` runs, so the handler may itself call `calls()` or make requests without deadlock.
  std::expected<void, std::string> emit(std::string_view event, nlohmann::json payload) override {
    record("emit(" + std::string(event) + ")");
    if (on_emit) return on_emit(event, payload);
    return {};
  }
  // Unlike a real exit, this returns to the caller, which runs on.
  void exit(int code) override { record("exit(" + std::to_string(code) + ")"); }
  void restart(std::filesystem::path program) override { record("restart(" + program.string() + ")"); }
  runtime::WindowResult open_shell(std::string_view view) override { return window("open_shell", view); }
  runtime::WindowResult open_wizard_window() override { return window("open_wizard_window", ""); }
  runtime::WindowResult close_wizard() override { return window("close_wizard", ""); }
  runtime::WindowResult open_logs() override { return window("open_logs", ""); }
  runtime::WindowResult open_diagnostics() override { return window("open_diagnostics", ""); }
  runtime::WindowResult open_routing_inspector() override { return window("open_routing_inspector", ""); }
  runtime::WindowResult open_drift_window(std::string_view tool_id) override {
    return window("open_drift_window", tool_id);
  }

  // Returns a copy made under the lock, so later requests don't change it.
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  // While empty, each emit succeeds; otherwise its result is what emit returns.
  std::function<std::expected<void, std::string>(std::string_view, const nlohmann::json&)> on_emit;
  // When set, window operations fail with this text.
  std::string window_failure;

 private:
  void record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  // Records before it looks at `window_failure`, so a refused request is listed too: "cline" gives
  // "open_drift_window(cline)" either way.
  runtime::WindowResult window(const char* name, std::string_view arg) {
    record(std::string(name) + "(" + std::string(arg) + ")");
    if (!window_failure.empty()) return std::unexpected(window_failure);
    return {};
  }

  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

}  // namespace vorn::desktop::tray

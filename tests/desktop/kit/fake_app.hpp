/*
 * Stands in for the application handle and the window opener at once: each override turns its call
 * into one line of text and appends it to a shared list, and calls() hands out a copy of that
 * list. The mutex covers the list only, so set on_emit and window_failure before other threads
 * start making calls.
 */
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/runtime/app_handle.hpp"
#include "desktop/runtime/window_opener.hpp"

namespace vorn::testkit {

// Records what is asked of the application and its windows, as
// "name(arguments)": "exit(0)", "open_window(shell)", "open_window(drift, zed)".
class FakeApp final : public desktop::runtime::AppHandle, public desktop::runtime::WindowOpener {
 public:
  void emit(std::string_view event, nlohmann::json payload) override {
    record("emit(" + std::string(event) + ")");
    // The mutex is already released here, so the callback may itself call calls() or cause further
    // recorded calls without a deadlock.
    if (on_emit) on_emit(event, payload);
  }
  void exit(int code) override { record("exit(" + std::to_string(code) + ")"); }
  void restart(std::filesystem::path program) override { record("restart(" + program.string() + ")"); }
  desktop::runtime::WindowResult open_window(std::string_view name, std::string_view argument = {}) override {
    return window("open_window", name, argument);
  }
  desktop::runtime::WindowResult close_window(std::string_view name, std::string_view argument = {}) override {
    return window("close_window", name, argument);
  }

  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  std::function<void(std::string_view, const nlohmann::json&)> on_emit;
  // When set, window operations fail with this text.
  std::string window_failure;

 private:
  void record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  desktop::runtime::WindowResult window(const char* operation, std::string_view name, std::string_view argument) {
    std::string call = std::string(operation) + "(" + std::string(name);
    // An empty argument leaves no trace in the text, so passing "" and leaving it out are recorded
    // alike.
    if (!argument.empty()) call += ", " + std::string(argument);
    // Recorded before the failure check, so an operation that is made to fail still shows up in
    // calls().
    record(call + ")");
    if (!window_failure.empty()) return std::unexpected(window_failure);
    return {};
  }

  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

}  // namespace vorn::testkit

/*
 * Gives command tests a daemon to talk to, either a child process or a scripted fake, plus small
 * helpers that build state and expected values. Both daemons share the scratch home's socket-token
 * file with the desktop code: the process is waited on until it exists, while the fake has it
 * written up front. The base() of either goes to state_for, whose client then calls that daemon.
 */
#include "tests/desktop/commands/daemon_fixtures.hpp"

#include <filesystem>

#include <gtest/gtest.h>


namespace vorn::desktop::commands::test {

namespace fs = std::filesystem;

std::string loopback_base(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port); }

runtime::AppState state_for(std::string base) {
  return runtime::AppState{client::IpcClient({.base = std::move(base)})};
}

nlohmann::ordered_json error_value(const ipc::IpcError& error) {
  return {{"code", ipc::ipc_error_code_name(error.code)}, {"message", error.message}};
}

std::vector<AppCall> emits(const RecordingApp& app) {
  std::vector<AppCall> out;
  // calls() returns a copy, so moving its elements leaves the recording intact.
  for (AppCall& call : app.calls()) {
    if (call.what == "emit") out.push_back(std::move(call));
  }
  return out;
}

RealDaemon::RealDaemon(const testkit::ScratchHome& home, const std::string& upstream) : port_(testkit::free_port()) {
  process_ = std::make_unique<testkit::DaemonProcess>(
      home.home(), "daemon", std::vector<std::string>{"--port", std::to_string(port_), "--upstream", upstream});
  const fs::path token = home.vorn() / "socket-token";
  // ASSERT_TRUE cannot be used in a constructor, so a failed start is recorded and the test
  // carries on.
  EXPECT_TRUE(process_->wait_listening() && fs::exists(token)) << process_->out() << process_->err();
}

long RealDaemon::post_chat() const { return testkit::post_chat(port_); }

StandInDaemon::StandInDaemon(const testkit::ScratchHome& home) {
  testkit::write_file(home.vorn() / "socket-token", std::string(kToken) + "\n");
}

std::vector<std::string> StandInDaemon::request_lines() const {
  std::vector<std::string> lines;
  for (const testkit::FakeRequest& r : requests()) lines.push_back(r.method + " " + r.target + " " + r.body);
  return lines;
}

}  // namespace vorn::desktop::commands::test

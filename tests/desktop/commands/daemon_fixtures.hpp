#pragma once

// The daemons the daemon-calling commands are tried against.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/runtime/app_state.hpp"
#include "ipc/ipc_error.hpp"
#include "tests/desktop/commands/command_harness.hpp"
#include "tests/kit/daemon_process.hpp"
#include "tests/kit/fake_upstream.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::desktop::commands::test {

std::string loopback_base(std::uint16_t port);
// The state of a desktop whose daemon is at `base`.
runtime::AppState state_for(std::string base);

// An error as the page receives it.
nlohmann::ordered_json error_value(const ipc::IpcError& error);
// The events emitted so far, in order, each with its sequence number.
std::vector<AppCall> emits(const RecordingApp& app);

// The real vorn-daemon in the scratch home on a free port, forwarding to
// `upstream`; ready once it listens and has written its socket token.
class RealDaemon {
 public:
  RealDaemon(const testkit::ScratchHome& home, const std::string& upstream);

  std::uint16_t port() const { return port_; }
  std::string base() const { return loopback_base(port_); }
  // One data-plane request, as a tool would send it; its HTTP status.
  long post_chat() const;

 private:
  std::uint16_t port_;
  std::unique_ptr<testkit::DaemonProcess> process_;
};

// A daemon that answers /api/* as each test scripts it and records every
// request; the socket token it expects is written into the scratch home.
class StandInDaemon {
 public:
  static constexpr std::string_view kToken = "stand-in-token";

  explicit StandInDaemon(const testkit::ScratchHome& home);

  // Every request gets this reply until another is set.
  void reply(testkit::FakeReply reply) { server_.reply_always(std::move(reply)); }
  void set_handler(testkit::FakeUpstream::Handler handler) { server_.set_handler(std::move(handler)); }
  std::vector<testkit::FakeRequest> requests() const { return server_.requests(); }
  // "METHOD target body" of each request, in order.
  std::vector<std::string> request_lines() const;
  std::string base() const { return server_.base_url(); }

 private:
  testkit::FakeUpstream server_;
};

}  // namespace vorn::desktop::commands::test

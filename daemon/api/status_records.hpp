#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "daemon/api/record_writer.hpp"
#include "daemon/proxy_config.hpp"

namespace vorn::daemon::api {

// The version of the control API itself.
inline constexpr std::string_view kIpcVersion = "1.0";

struct VersionInfo {
  std::string ipc_version;
  std::string daemon_version;
};

struct DaemonStatus {
  std::string ipc_version;
  std::string daemon_version;
  std::uint64_t uptime_secs = 0;
  bool api_key_configured = false;
  std::string upstream_base;
  std::uint16_t listen_port = 0;
  ProxyState proxy_state = ProxyState::Running;
  bool paused = false;
};

struct DaemonMetrics {
  std::uint64_t requests_total = 0;
  std::uint64_t requests_ok = 0;
  std::uint64_t requests_err = 0;
  std::uint64_t bytes_in = 0;
  std::uint64_t bytes_out = 0;
  std::uint32_t in_flight = 0;
};

// Never the key itself: its last four characters at most.
struct KeyStatus {
  bool configured = false;
  std::optional<std::string> key_tail;
};

struct TierInfo {
  std::string id;
  std::string label;
  std::string description;
  bool recommended = false;
};

void write_record(RecordWriter& out, ProxyState state);
void write_record(RecordWriter& out, const VersionInfo& info);
void write_record(RecordWriter& out, const DaemonStatus& status);
void write_record(RecordWriter& out, const DaemonMetrics& metrics);
void write_record(RecordWriter& out, const KeyStatus& status);
void write_record(RecordWriter& out, const TierInfo& tier);

}  // namespace vorn::daemon::api

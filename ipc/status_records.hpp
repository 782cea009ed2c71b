#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ipc/record_reader.hpp"
#include "ipc/record_writer.hpp"

namespace vorn::ipc {

// The version of the control API itself.
inline constexpr std::string_view kIpcVersion = "1.0";

// Whether the data plane forwards. Restarting is part of the control API's
// vocabulary; the daemon never sets it.
enum class ProxyState : std::uint8_t { Running = 0, Stopped = 1, Restarting = 2 };

// "running", "stopped", "restarting".
std::string_view proxy_state_name(ProxyState state);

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

ReadStatus read_value(const nlohmann::json& value, ProxyState& out);
ReadStatus read_value(const nlohmann::json& value, DaemonStatus& out);
ReadStatus read_value(const nlohmann::json& value, DaemonMetrics& out);
ReadStatus read_value(const nlohmann::json& value, KeyStatus& out);
ReadStatus read_value(const nlohmann::json& value, TierInfo& out);

}  // namespace vorn::ipc

#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "connectors/connector.hpp"
#include "core/platform/process_scan.hpp"

// The pieces of the Wayland connector that tests reach directly.
namespace vorn::connectors {

// True when VORN_TEST_WAYLAND_RUNNING is exactly "1"; false when exactly
// "0"; otherwise whether a process whose executable is "wayland" runs.
bool wayland_running(const core::platform::ProcessTable& processes);

// The settings file as a JSON object: missing, blank, or blank once decoded
// is an empty object. Failures other than reading are Other with their texts.
core::Result<nlohmann::json> load_wayland_config(const std::filesystem::path& path);

// "vorn|openai-compatible|<base>|<model>,<model>…".
std::string wayland_fingerprint(std::string_view base_url, const std::vector<std::string>& models);

// The connector, asking `processes` whether Wayland runs.
std::unique_ptr<Connector> make_wayland_connector(std::shared_ptr<const core::platform::ProcessTable> processes);

}  // namespace vorn::connectors

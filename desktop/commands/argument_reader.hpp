#pragma once

// Reads one payload argument of a command by the type its body takes:
//
//   std::string                 a JSON string
//   bool                        true or false
//   std::uint32_t               an integer from 0 to 4294967295
//   std::vector<std::string>    an array of strings (empty allowed)
//   ipc::RoutingPreviewRequest  an object the record's reader accepts
//   std::optional<std::uint64_t>, std::optional<double>,
//   std::optional<bool>, std::optional<std::string>
//                               absent, null or a payload that is not an
//                               object give no value; else as above (a
//                               double takes any JSON number)
//
// Integers come only from JSON integers: 5.0, 1e3 and "5" are refused. A
// payload of raw bytes (a JSON binary value) fails every argument, optional
// ones included. The error is the reason for the page's rejection text.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "ipc/routing_preview_records.hpp"

namespace vorn::desktop::commands {

using ArgumentRead = std::expected<void, std::string>;

ArgumentRead read_argument(const nlohmann::json& payload, std::string_view key, std::string& out);
ArgumentRead read_argument(const nlohmann::json& payload, std::string_view key, bool& out);
ArgumentRead read_argument(const nlohmann::json& payload, std::string_view key, std::uint32_t& out);
ArgumentRead read_argument(const nlohmann::json& payload, std::string_view key, std::vector<std::string>& out);
ArgumentRead read_argument(const nlohmann::json& payload, std::string_view key, ipc::RoutingPreviewRequest& out);
ArgumentRead read_argument(const nlohmann::json& payload, std::string_view key, std::optional<std::uint64_t>& out);
ArgumentRead read_argument(const nlohmann::json& payload, std::string_view key, std::optional<double>& out);
ArgumentRead read_argument(const nlohmann::json& payload, std::string_view key, std::optional<bool>& out);
ArgumentRead read_argument(const nlohmann::json& payload, std::string_view key, std::optional<std::string>& out);

// "invalid args '{key}' for command '{command}': {reason}"
std::string rejection_text(std::string_view key, std::string_view command, std::string_view reason);

}  // namespace vorn::desktop::commands

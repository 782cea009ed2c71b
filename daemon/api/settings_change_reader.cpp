/*
 * Checks a settings patch and turns it into a `SettingsChange`. `read_settings_change` walks the
 * members of the body, and `read_member` chooses a reader for each by name. A reader returns a
 * value or an `IpcError`; `take` stores the one or hands back the other. The first refusal ends
 * the walk and drops what was read so far, so the caller gets a full change or an error, never a
 * part.
 */
#include "daemon/api/settings_change_reader.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/excerpt.hpp"
#include "manifest/settings.hpp"

namespace vorn::daemon::api {
namespace {

using nlohmann::json;
using Refusal = std::unexpected<IpcError>;

constexpr std::string_view kPrefix = "invalid settings: ";

Refusal refuse(std::string text) { return Refusal(IpcError::bad_request(std::string(kPrefix) + text)); }

std::string tier_list() { return fmt::format("{}", fmt::join(manifest::kTierIds, ", ")); }

// A tier id, or null.
std::expected<std::optional<std::string>, IpcError> tier_or_null(const json& value, std::string_view name,
                                                                  std::string_view null_means) {
  // Null is a successful result that holds no tier, not a refusal; `null_means` only serves the
  // error text.
  if (value.is_null()) return std::nullopt;
  // The type is tested first because `get_ref` throws when the value is not a string.
  if (value.is_string() && manifest::is_tier_id(value.get_ref<const std::string&>())) return value.get<std::string>();
  return refuse(fmt::format("`{}` must be one of {}, or null {}", name, tier_list(), null_means));
}

std::expected<std::optional<double>, IpcError> cost_cap(const json& value) {
  if (value.is_null()) return std::nullopt;
  // Integers count as numbers too and are converted to double; the string "5" is refused. A cap of
  // 0 is a value of its own, distinct from null.
  if (value.is_number()) {
    const double usd = value.get<double>();
    if (std::isfinite(usd) && usd >= 0) return usd;
  }
  return refuse("`cost_cap_daily_usd` must be a number of US dollars, 0 or more, or null for no cap");
}

// An object of known tool ids, each value read by `read`.
template <class Map, class Read>
std::expected<Map, IpcError> per_tool(const json& value, std::string_view name, std::string_view values,
                                      const connectors::Registry& tools, Read read) {
  if (!value.is_object()) return refuse(fmt::format("`{}` must be an object of tool ids and {}", name, values));
  Map out;
  for (auto it = value.begin(); it != value.end(); ++it) {
    // The tool is looked up before its value is read, so an unknown id is reported even when the
    // value is wrong as well. One bad entry refuses the whole map.
    if (tools.find(it.key()) == nullptr) {
      return refuse(fmt::format("`{}` names an unknown tool: {}", name, core::excerpt(it.key())));
    }
    // The dotted name puts the entry into the error text: tool `abc` under `tool_data_share` is
    // reported as `tool_data_share.abc`.
    auto item = read(*it, fmt::format("{}.{}", name, it.key()));
    if (!item) return std::unexpected(item.error());
    out.emplace(it.key(), std::move(*item));
  }
  return out;
}

// Takes JSON booleans only, so 0, 1 and "true" are refused. Its signature also fits the `read`
// parameter of `per_tool`, which calls it for each entry of `tool_data_share`.
std::expected<bool, IpcError> flag(const json& value, std::string_view name) {
  if (value.is_boolean()) return value.get<bool>();
  return refuse(fmt::format("`{}` must be true or false", name));
}

std::expected<std::string, IpcError> channel(const json& value) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (std::find(manifest::kUpdateChannels.begin(), manifest::kUpdateChannels.end(), text) !=
        manifest::kUpdateChannels.end()) {
      return text;
    }
  }
  return refuse(fmt::format("`update_channel` must be one of {}", fmt::join(manifest::kUpdateChannels, ", ")));
}

// Stores a read member, or hands its refusal on.
template <class T, class Out>
std::optional<IpcError> take(std::expected<T, IpcError> read, Out& out) {
  // The sense is the reverse of `expected`: a returned value is the refusal, and none means that
  // the member was stored.
  if (!read) return read.error();
  out = std::move(*read);
  return std::nullopt;
}

std::optional<IpcError> read_member(const std::string& name, const json& value, const connectors::Registry& tools,
                                    ipc::SettingsChange& out) {
  if (name == "cost_cap_daily_usd") return take(cost_cap(value), out.cost_cap_daily_usd);
  if (name == "default_tier") return take(tier_or_null(value, name, "for none"), out.default_tier);
  if (name == "tool_tier_overrides") {
    using Overrides = decltype(out.tool_tier_overrides);
    return take(per_tool<Overrides>(value, name, "tier ids", tools,
                                    [](const json& tier, const std::string& at) {
                                      // Fixes the third argument, since `per_tool` passes only the
                                      // value and its name. A null entry still goes into the map,
                                      // as an empty optional under its tool id.
                                      return tier_or_null(tier, at, "to drop the override");
                                    }),
                out.tool_tier_overrides);
  }
  if (name == "tool_data_share") {
    using Shares = decltype(out.tool_data_share);
    return take(per_tool<Shares>(value, name, "true or false", tools, flag), out.tool_data_share);
  }
  if (name == "telemetry_enabled") return take(flag(value, name), out.telemetry_enabled);
  if (name == "update_channel") return take(channel(value), out.update_channel);
  // `refuse` returns an `unexpected`, so `.error()` takes out the plain `IpcError` that this
  // function returns.
  return refuse(fmt::format("`{}` is not a setting; the settings are cost_cap_daily_usd, default_tier, "
                            "tool_tier_overrides, tool_data_share, telemetry_enabled and update_channel",
                            core::excerpt(name)))
      .error();
}

}  // namespace

std::expected<ipc::SettingsChange, IpcError> read_settings_change(const nlohmann::json& body,
                                                                  const connectors::Registry& tools) {
  ipc::SettingsChange change;
  // `body` must be an object, as `key()` throws on an array's iterator. `nlohmann::json` keeps
  // keys sorted, so of several bad members the first in key order is reported, not the first one
  // sent: `cost_cap_daily_usd` comes before `default_tier`.
  for (auto it = body.begin(); it != body.end(); ++it) {
    if (auto refused = read_member(it.key(), *it, tools, change)) return std::unexpected(std::move(*refused));
  }
  return change;
}

}  // namespace vorn::daemon::api

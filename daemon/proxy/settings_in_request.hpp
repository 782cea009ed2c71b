#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "daemon/proxy/activity_capture.hpp"
#include "manifest/settings.hpp"

// What the user's settings change in a request on its way upstream: the
// tier chosen for its tool in place of a Vorn tier its body names, and a
// mark on the requests of a tool whose data sharing is off. Nothing else.
namespace vorn::daemon {

// The request header that asks the upstream not to keep the prompts and
// answers of the request; its value is always "1". The daemon alone sets it:
// a tool's own is not passed on.
inline constexpr std::string_view kNoRetainHeader = "x-vorn-no-retain";

// The tier chosen for the requests of `tool`: its override, else the
// default tier; for a request without a tool, the default tier. None: a
// request keeps the tier it names.
std::optional<std::string_view> chosen_tier(const manifest::Settings& settings,
                                            const std::optional<std::string>& tool);

// Whether the requests of `tool` carry kNoRetainHeader: only those of a
// tool whose sharing was turned off, never a request without a tool.
bool asks_no_retain(const manifest::Settings& settings, const std::optional<std::string>& tool);

// The body with `tier` in place of the Vorn tier its top-level "model"
// names, that one string spliced in and every other byte kept; `asked` is
// that model as requested_model read it from `body`. None (the body goes on
// as it came) when `asked` or `tier` is no Vorn tier, the two are the same,
// or the member cannot be found.
std::optional<std::string> body_with_tier(std::string_view body, std::string_view asked, std::string_view tier);

// Puts the chosen tier in the body when the request names a Vorn tier, and
// says what was asked and sent. The body is read for its model only for a
// request that makes an entry or has a choice, and changed only when the
// choice applies.
RequestFacts apply_tier_choice(std::string& body, bool makes_entry, std::optional<std::string_view> chosen,
                               std::optional<std::string> tool);

}  // namespace vorn::daemon

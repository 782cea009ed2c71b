#pragma once

#include <string_view>

#include "daemon/cap/daily_cap.hpp"
#include "daemon/http/http_types.hpp"

namespace vorn::daemon {

// The answer to a model request once the daily cap is reached, in the
// shape of the API the tool speaks: Anthropic's on /v1/messages, OpenAI's
// elsewhere. Status 402, which neither SDK retries (they retry 408, 409,
// 429 and 5xx), and which a tool reads as "out of credit", not as a bad key
// (401, 403) or a fault of its own request (400); `x-should-retry: false`
// says the same to the SDKs that read it.
Response cap_refusal(const CapStanding& standing, std::string_view api_path);

}  // namespace vorn::daemon

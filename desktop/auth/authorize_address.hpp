#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace vorn::desktop::auth {

// "http://127.0.0.1:{port}/callback".
std::string loopback_redirect_uri(std::uint16_t port);

// The vendor's sign-in page with its six parameters, in order:
// response_type, state, code_challenge, code_challenge_method (S256),
// redirect_uri and device. Fails with "bad authorize url: …".
std::expected<std::string, std::string> authorize_address(std::string_view web_base, std::string_view state,
                                                          std::string_view challenge, std::string_view redirect_uri,
                                                          std::string_view device);

// HOSTNAME when it is set, UTF-8 and not empty; else the host name; else
// "linux".
std::string device_name();

}  // namespace vorn::desktop::auth

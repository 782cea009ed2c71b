#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace vorn::desktop::client {

// Why nothing is sent to a listener of another account: the refusal's text,
// which the pages show (the Diagnostics page among them).
std::string foreign_listener_text(std::string_view ip, std::uint16_t port, uid_t holder);

// Notes who holds `ip`:`port`. A holder of another account is logged as a
// WARN with the refusal's words, at its first sight and whenever it
// changes; one of our own uid ends that. Safe from any thread.
void note_listener_holder(std::string_view ip, std::uint16_t port, uid_t holder);

}  // namespace vorn::desktop::client

// Reads arbitrary bytes as the one request a browser sends to the sign-in's
// loopback listener, as the listener judges it. The judging is local to the
// listener's file, so that file is compiled into this target. Only a
// request whose first line asks for /callback can be verified, and only a
// verified one gives a code.
#include "desktop/auth/callback_listener.cpp"

#include <cstdint>

#include "tests/fuzz/check.hpp"

namespace {

using vorn::fuzz::check;

constexpr std::string_view kExpectedState = "Xk2_-state";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vorn::desktop::auth::Verdict;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const Verdict verdict = vorn::desktop::auth::judge(bytes, kExpectedState);
  if (verdict.kind != Verdict::Kind::Verified) {
    check(verdict.code.empty());
    return 0;
  }
  const std::string request = vorn::core::utf8_lossy(bytes);
  const std::string_view line = std::string_view(request).substr(0, request.find('\n'));
  check(line.find("/callback") != std::string_view::npos);
  return 0;
}

// Reads arbitrary bytes as a minisign public-key file (first byte even) or
// as a signature file of a fixed package under a fixed key (first byte odd).
// A signature file is accepted only when its signature and trusted comment
// are those minisign made for the package; its untrusted comment is free.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base64.hpp"
#include "desktop/update/minisign.hpp"
#include "tests/fuzz/check.hpp"

namespace {

using namespace vorn::desktop::update;
using vorn::fuzz::check;

// Made with `minisign -G`; the signatures with `minisign -S` (prehashed) and
// `minisign -S -l` (legacy) of kPackage. The corpus holds the whole files.
constexpr std::string_view kPublicKeyFile =
    "untrusted comment: minisign public key 81F63D3610669953\n"
    "RWRTmWYQNj32gTo5U6Gddbxz06hYkziFtX/vbSFtKiwFWzcrREOp3+Bd\n";
constexpr std::string_view kPackage = "vorn fuzz package\n";

struct Signed {
  std::string_view signature;  // base64
  std::string_view trusted_comment_line;
};
constexpr Signed kSigned[] = {
    {"RURTmWYQNj32gUmfrHvRjvKQjMlzORNO+fRewX4rhSrnIw/ho2oM/4fdh3MFhn0zLtgx94adaFkLgAXrfSVZDX3myfXWYmjIkwo=",
     "trusted comment: version:0.3.6 target:linux arch:x86_64"},
    {"RWRTmWYQNj32gWC8I7fB+873bf5IJulpIbCLbiFJsjGJ5isyNzrqlcgBbmZhICYokTS1VyxmyoYC40FyxK6/xaQHyLUFJRGyBA0=",
     "trusted comment: fuzz legacy"},
};

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    std::string_view line = text.substr(at, end - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

bool made_by_minisign(std::string_view file) {
  const auto lines = lines_of(file);
  if (lines.size() != 4) return false;
  const auto signature = vorn::core::base64_decode(lines[1]);
  for (const Signed& made : kSigned) {
    if (signature && signature == vorn::core::base64_decode(made.signature) && lines[2] == made.trusted_comment_line) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view file(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] % 2 == 0) {
    (void)parse_minisign_public_key(file);
    return 0;
  }
  static const MinisignKey key = *parse_minisign_public_key(kPublicKeyFile);
  const auto verified = verify_minisign(key, kPackage, file);
  if (verified) check(made_by_minisign(file));
  return 0;
}

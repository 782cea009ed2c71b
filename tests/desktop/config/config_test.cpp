/*
 * Checks the desktop's fixed settings and the functions that build or judge strings from them: the
 * page policy, the update address, the update key's form, window permissions and page addresses.
 * The tests share no state and can run in any order. Most walk a table of named cases, with the
 * name put in the trace so that a failure tells which row broke. Refused cases sit close to
 * accepted ones, so a loosened check shows up as a failing row.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base64.hpp"
#include "core/build_config.hpp"
#include "desktop/config/app_config.hpp"
#include "desktop/config/content_security_policy.hpp"
#include "desktop/config/page_uri.hpp"
#include "desktop/config/update_settings.hpp"
#include "desktop/config/window_grants.hpp"

namespace vorn::desktop::config {
namespace {

// The whole string is compared, so even a change of order or spacing fails here. Inline code is
// allowed for styles but not for scripts, and data: addresses for images alone.
TEST(DesktopConfig, PolicyAllowsNoRemoteHostAndNoInlineScript) {
  EXPECT_EQ(content_security_policy(),
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
            "connect-src 'self'");
}

TEST(DesktopConfig, UpdateAddressEndsWithTheRunningVersion) {
  const std::string address = fill_update_endpoint(kUpdateEndpoint, kUpdateTarget, kUpdateArch, kVersionText);
  EXPECT_TRUE(address.ends_with("/" + std::string(core::build::kVersion))) << address;
  EXPECT_TRUE(address.starts_with(std::string(kWebBase) + "/api/updater/linux/")) << address;
  // A placeholder the function does not know, or one misspelt in the endpoint, would leave its
  // braces behind.
  EXPECT_EQ(address.find("{{"), std::string::npos);
  // The arch placeholder appears twice because every occurrence must be filled, not just the
  // first.
  EXPECT_EQ(fill_update_endpoint("https://u/{{target}}/{{arch}}/{{current_version}}/{{arch}}", "linux", "aarch64", "1.2.3"),
            "https://u/linux/aarch64/1.2.3/aarch64");
}

// A public-key file as minisign writes it, in base64.
std::string key_text(std::string comment, std::string tag, std::size_t key_bytes) {
  // Two tag bytes, 8 filler bytes where minisign puts the key id, then the key: 42 bytes for a
  // 32-byte key, or 56 characters in base64.
  std::string raw = tag + std::string(8, '\x11') + std::string(key_bytes, '\x22');
  return core::base64_encode(comment + "\n" + core::base64_encode(raw) + "\n");
}

struct KeyCase {
  const char* name;
  std::string key;
  bool valid;
};

TEST(DesktopConfig, UpdateKeyMustHaveTheMinisignForm) {
  const std::string comment = "untrusted comment: minisign public key 1111111111111111";
  const std::string good = key_text(comment, "Ed", 32);
  // The 55-character comment, the 56-character key line and two newlines make 113 bytes, which
  // base64 pads out to 152 characters. The rows below rely on this length.
  ASSERT_EQ(good.size(), 152u);
  // Several bad rows keep the good length, so a size check alone would not refuse them: the "ED"
  // tag, the changed comment prefix and the 152 asterisks. The 30-byte key still gives a
  // 56-character inner line, because 40 and 42 bytes both round up to 14 base64 groups.
  const std::vector<KeyCase> cases = {
      {"minisign key", good, true},
      {"other algorithm", key_text(comment, "ED", 32), false},
      {"short key", key_text(comment + "xxx", "Ed", 30), false},
      {"no comment", key_text("trusted comment: minisign public key 11111111111111111", "Ed", 32), false},
      {"not base64", std::string(152, '*'), false},
      {"one character short", good.substr(1), false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_minisign_public_key(c.key), c.valid);
  }
  // The configured key: empty (updates off) or a real key, never anything else.
  if (!kUpdatePublicKey.empty()) {
    EXPECT_TRUE(is_minisign_public_key(kUpdatePublicKey));
  }
}

struct GrantCase {
  const char* name;
  const char* operation;
  std::string label;
  bool allowed;
};

// Permission depends on the operation and the label together. The popover may listen and
// toggle_maximize but not close, which the shell may do.
TEST(WindowGrants, LabelGroups) {
  // Labels must match whole: "shel", "shell2" and "shell-extra" gain nothing from "shell", nor
  // "drift-codex" from "drift". A "*" as the label is refused too, not read as a pattern.
  const std::vector<GrantCase> cases = {
      {"shell closes", "close", "shell", true},
      {"shell minimises", "minimize", "shell", true},
      {"shell toggles", "toggle_maximize", "shell", true},
      {"shell drags", "start_dragging", "shell", true},
      {"logs listens", "listen", "logs", true},
      {"label longer than shell", "close", "shell2", false},
      {"label shell with a suffix", "listen", "shell-extra", false},
      {"label shorter than shell", "close", "shel", false},
      {"drift dialog closes", "close", "drift-codex", false},
      {"drift dialog listens", "listen", "drift-codex", false},
      {"window labelled drift", "close", "drift", true},
      {"popover listens", "listen", "popover", true},
      {"popover unlistens", "unlisten", "popover", true},
      {"popover version", "get_version", "popover", true},
      {"popover double click", "toggle_maximize", "popover", true},
      {"popover closes", "close", "popover", false},
      {"popover drags", "start_dragging", "popover", false},
      {"unknown operation", "set_theme", "shell", false},
      {"operation of no grant", "set_position", "popover", false},
      {"glob character in the label", "close", "*", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(operation_allowed(c.operation, c.label), c.allowed);
  }
}

struct UriCase {
  const char* name;
  std::string got;
  std::string want;
};

TEST(PageUri, QueryValuesArePercentEncoded) {
  // Left bare, & would start another parameter and # would cut the query off, while + can be read
  // back as a space. Encoding works on UTF-8 bytes, so é becomes the two escapes %C3%A9, and a
  // literal % becomes %25.
  const std::vector<UriCase> cases = {
      {"plain page", page_uri("logs/index.html"), "vorn-ui://app/logs/index.html"},
      {"view", page_uri("shell/index.html", {{"view", "settings"}}), "vorn-ui://app/shell/index.html?view=settings"},
      {"tool id with separators", page_uri("drift/index.html", {{"tool", "a&b#c+d e"}}),
       "vorn-ui://app/drift/index.html?tool=a%26b%23c%2Bd%20e"},
      {"unreserved kept", page_uri("drift/index.html", {{"tool", "claude-code_1.2~x"}}),
       "vorn-ui://app/drift/index.html?tool=claude-code_1.2~x"},
      {"two parameters and UTF-8", page_uri("p.html", {{"a", "é"}, {"b", "%"}}), "vorn-ui://app/p.html?a=%C3%A9&b=%25"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

}  // namespace
}  // namespace vorn::desktop::config

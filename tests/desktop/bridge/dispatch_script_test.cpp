/*
 * Runs the script text that dispatch_script builds for an event in a JavaScriptCore context with
 * no web page around it. Each table row gives an event name and a payload; a stub dispatcher
 * stores what it is handed, and the stored messages come back as JSON text for comparison. A
 * payload that broke out of its literal would set globalThis.hit or leave other than one message.
 */
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <string>
#include <vector>

#include "desktop/bridge/dispatch_script.hpp"
#include "desktop/glib/handle.hpp"

namespace vorn::desktop::bridge {
namespace {

struct PayloadCase {
  const char* name;
  std::string event;
  nlohmann::json payload;
  nlohmann::json received;  // what the page's dispatcher sees as the payload
};

TEST(DispatchScript, PayloadsArriveUnchangedInABareContext) {
  const std::vector<PayloadCase> cases = {
      {"quote", "vorn://tool-wired", "co\"dex", "co\"dex"},
      {"script end tag", "e", "</script><script>globalThis.hit=1</script>", "</script><script>globalThis.hit=1</script>"},
      {"line separators", "e", "a\u2028b\u2029c", "a\u2028b\u2029c"},
      {"NUL", "e", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"backslashes and a closing paren", "e", "\\\"); globalThis.hit=1; (\"", "\\\"); globalThis.hit=1; (\""},
      {"record", "vorn://error", {{"code", "internal"}, {"message", "x"}}, {{"code", "internal"}, {"message", "x"}}},
      {"no payload", "vorn://daemon-status-changed", nullptr, nullptr},
      {"event name with a quote", "a\"b", 1, 1},
      {"invalid UTF-8 replaced", "e", "\xff", "\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string script = dispatch_script(c.event, c.payload);
    // The script must be plain ASCII. Reading it as unsigned char matters: with a signed char,
    // bytes from 0x80 up would be negative and pass the check.
    for (unsigned char ch : script) EXPECT_LT(ch, 0x80);
    // A context of its own: its virtual machine goes with it, which the
    // sanitizer build must also survive.
    auto context = glib::adopt(jsc_context_new());
    glib::adopt(jsc_context_evaluate(context.get(),
                                     "var window = globalThis; var got = [];"
                                     "window.__vornBridge = { _dispatch(m) { got.push(m); } };",
                                     -1));
    // The explicit length hands over the whole script, whereas -1 would end it at the first NUL
    // byte.
    glib::adopt(jsc_context_evaluate(context.get(), script.c_str(), static_cast<gssize>(script.size())));
    auto result = glib::adopt(jsc_context_evaluate(context.get(), "JSON.stringify({got, hit: globalThis.hit ?? 0})", -1));
    ASSERT_TRUE(jsc_value_is_string(result.get()));
    auto text = glib::adopt(jsc_value_to_string(result.get()));
    const nlohmann::json seen = nlohmann::json::parse(text.get());
    // Fatal on purpose: indexing a const JSON array past its end is undefined, and the next lines
    // read got[0].
    ASSERT_EQ(seen["got"].size(), 1u);
    EXPECT_EQ(seen["got"][0]["event"], c.event);
    EXPECT_EQ(seen["got"][0]["payload"], c.received);
    EXPECT_EQ(seen["hit"], 0);
  }
}

}  // namespace
}  // namespace vorn::desktop::bridge

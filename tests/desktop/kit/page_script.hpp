/*
 * Makes WebKit's asynchronous script call look synchronous: js() starts the script, then iterates
 * the main loop until the completion callback has stored the result in a local struct. It must
 * therefore run on the thread that iterates the default main context.
 */
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "desktop/glib/handle.hpp"
#include "tests/desktop/kit/main_loop.hpp"

namespace vorn::testkit {

// Runs `body` as an async function in the page and answers its JSON result:
// null for undefined, {"script_error": text} when the script fails.
inline nlohmann::json js(WebKitWebView* view, const std::string& body) {
  struct Call {
    bool done = false;
    nlohmann::json result;
  } call;
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* async, gpointer data) {
        auto* c = static_cast<Call*>(data);
        desktop::glib::Handle<GError> error;
        auto value = desktop::glib::adopt(
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), async, error.out()));
        if (!value) {
          c->result = {{"script_error", error ? error->message : "?"}};
        } else if (jsc_value_is_undefined(value.get())) {
          // Undefined has no JSON form, so it is sorted out before the conversion to text.
          c->result = nullptr;
        } else {
          auto text = desktop::glib::adopt(jsc_value_to_json(value.get(), 0));
          c->result = nlohmann::json::parse(text.get());
        }
        c->done = true;
      },
      &call);
  // Running out of time marks the test as failed but does not throw; the result is then still
  // null, the same as for undefined.
  EXPECT_TRUE(run_until([&] { return call.done; })) << body;
  return call.result;
}

}  // namespace vorn::testkit

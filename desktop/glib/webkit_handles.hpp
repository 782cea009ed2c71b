#pragma once

#include <webkit2/webkit2.h>

#include "desktop/glib/handle.hpp"

// The WebKit types that are reference-counted boxes, not GObjects. Include
// this wherever a Handle holds one, or the GObject template would be used.
namespace vorn::desktop::glib {

template <>
struct HandleTraits<WebKitScriptMessageReply> {
  static WebKitScriptMessageReply* ref(WebKitScriptMessageReply* p) { return webkit_script_message_reply_ref(p); }
  static void unref(WebKitScriptMessageReply* p) { webkit_script_message_reply_unref(p); }
};

template <>
struct HandleTraits<WebKitUserScript> {
  static WebKitUserScript* ref(WebKitUserScript* p) { return webkit_user_script_ref(p); }
  static void unref(WebKitUserScript* p) { webkit_user_script_unref(p); }
};

template <>
struct HandleTraits<WebKitNetworkProxySettings> {
  static WebKitNetworkProxySettings* ref(WebKitNetworkProxySettings* p) { return webkit_network_proxy_settings_copy(p); }
  static void unref(WebKitNetworkProxySettings* p) { webkit_network_proxy_settings_free(p); }
};

}  // namespace vorn::desktop::glib

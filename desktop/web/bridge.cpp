#include "desktop/web/bridge.hpp"

#include <webkit2/webkit2.h>

#include <array>
#include <system_error>

#include "core/atomic_file.hpp"
#include "core/log.hpp"
#include "core/platform/folders.hpp"
#include "desktop/assets/serve.hpp"
#include "desktop/bridge/bridge_script.hpp"
#include "desktop/bridge/dispatch_script.hpp"
#include "desktop/config/app_config.hpp"
#include "desktop/config/log_targets.hpp"
#include "desktop/glib/main_context.hpp"
#include "desktop/glib/signal.hpp"
#include "desktop/glib/webkit_handles.hpp"
#include "desktop/web/gtk_window_ops.hpp"

namespace vorn::desktop::web {
namespace {

constexpr const char* kHandlerName = "vornBridge";
// What a web process started ahead shows: text in our pages' fonts, laid
// out once but drawn as the page background only, so the window's page
// finds the fonts loaded and the script engine running.
constexpr const char* kWarmPage =
    "<!doctype html><link rel=\"stylesheet\" href=\"styles.css\">"
    "<body style=\"visibility:hidden\"><p>Vorn Router</p><code>vorn</code>"
    "<script>document.body.getBoundingClientRect();</script>";
constexpr const char* kPagePattern = "vorn-ui://app/*";
// Port 0 of loopback: no socket can listen there, so a connection to it is
// refused at once and never leaves the machine.
constexpr const char* kNowhereProxy = "http://127.0.0.1:0";

std::expected<std::filesystem::path, std::string> default_data_dir() {
  auto data = core::platform::data_dir();
  if (!data) return std::unexpected("no home directory");
  return *data / config::kAppId / "webkit";
}

std::expected<void, std::string> make_private_folder(const std::filesystem::path& folder) {
  if (auto made = core::create_folders(folder, 0700); !made) return std::unexpected(made.error().message());
  std::error_code ec;
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, ec);
  if (ec) return std::unexpected(folder.string() + ": " + ec.message());
  return {};
}

void answer_request(WebKitURISchemeRequest* request, const assets::ServedResponse& answer) {
  auto bytes = glib::adopt(g_bytes_new(answer.body.data(), answer.body.size()));
  auto stream = glib::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto response = glib::adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(answer.body.size())));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (!answer.content_type.empty()) {
    // WebKit takes this text as the bare MIME type, which nosniff compares
    // exactly; the charset travels in the header.
    const std::string mime = answer.content_type.substr(0, answer.content_type.find(';'));
    webkit_uri_scheme_response_set_content_type(response.get(), mime.c_str());
    soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
  }
  for (const auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Our pages come from vorn-ui://, which no proxy serves. Every network load
// goes to a proxy that refuses, with no host exempt, loopback included. The
// policy and the navigation checks cannot do this alone: WebKit opens some
// connections before asking them (a preconnect, a link to a new window).
void confine_network(WebKitWebsiteDataManager* manager) {
  auto settings = glib::adopt(webkit_network_proxy_settings_new(kNowhereProxy, nullptr));
  webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings.get());
}

glib::Handle<WebKitUserScript> page_script(std::string_view source) {
  static const char* const allow[] = {kPagePattern, nullptr};
  return glib::adopt(webkit_user_script_new(std::string(source).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr));
}

// Navigations leave our origin never, and no page opens a window.
bool refuse_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return true;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return false;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri != nullptr && bridge::is_own_page(uri)) return false;
  webkit_policy_decision_ignore(decision);
  return true;
}

}  // namespace

struct Bridge::View {
  struct Signals {
    glib::SignalConnection message;
    glib::SignalConnection policy;
    glib::SignalConnection load;
    glib::SignalConnection close;
    glib::SignalConnection destroy;
    glib::SignalConnection terminated;
  };

  bridge::ViewState state;
  glib::Handle<WebKitUserContentManager> content;
  std::unique_ptr<bridge::WindowOps> window_ops;
  Signals signals;
};

std::expected<std::unique_ptr<Bridge>, std::string> Bridge::create(bridge::CommandSink& sink, BridgeOptions options) {
  auto bridge = std::make_unique<Bridge>(Key{}, sink, std::move(options));
  if (auto ready = bridge->set_up_context(); !ready) return std::unexpected(ready.error());
  return bridge;
}

Bridge::Bridge(Key, bridge::CommandSink& sink, BridgeOptions options)
    : options_(std::move(options)), assets_(options_.assets), core_(sink) {}

Bridge::~Bridge() {
  if (spare_) gtk_widget_destroy(GTK_WIDGET(spare_.get()));
}

std::expected<void, std::string> Bridge::set_up_context() {
  if (options_.data_dir.empty()) {
    auto dir = default_data_dir();
    if (!dir) return std::unexpected(dir.error());
    options_.data_dir = *dir;
  }
  if (auto made = make_private_folder(options_.data_dir); !made) return made;
  const std::string data = (options_.data_dir / "data").string();
  const std::string cache = (options_.data_dir / "cache").string();
  auto manager = glib::adopt(webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                             "base-cache-directory", cache.c_str(), nullptr));
  confine_network(manager.get());
  context_ = glib::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
  // A web process then sees none of the home folder. Our pages come from the
  // scheme below, served by this process, so it needs no path added.
  webkit_web_context_set_sandbox_enabled(context_.get(), TRUE);
  const std::string scheme(config::kPageScheme);
  webkit_web_context_register_uri_scheme(
      context_.get(), scheme.c_str(),
      [](WebKitURISchemeRequest* request, gpointer self) {
        const char* method = webkit_uri_scheme_request_get_http_method(request);
        const char* uri = webkit_uri_scheme_request_get_uri(request);
        log::debug(config::kAssetsLogTarget, "page asset asked", {{"uri", uri}});
        answer_request(request, assets::serve(static_cast<Bridge*>(self)->assets_, uri, method ? method : "GET"));
      },
      this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  return {};
}

glib::Handle<WebKitWebView> Bridge::create_view(std::string label, std::span<const std::string> startup_scripts) {
  auto web_view = spare_ ? std::exchange(spare_, {}) : make_view();
  View& view = *views_.at(web_view.get());
  view.state.label = std::move(label);
  // Run from the next page loaded on, after bridge.js.
  for (const std::string& script : startup_scripts) {
    webkit_user_content_manager_add_script(view.content.get(), page_script(script).get());
  }
  return web_view;
}

bool Bridge::prewarm() {
  if (!spare_) {
    spare_ = make_view();
    spare_loading_ = false;
    return true;
  }
  if (!spare_loading_) {
    spare_loading_ = true;
    webkit_web_view_load_html(spare_.get(), kWarmPage, (std::string(config::kPageOrigin) + "/").c_str());
  }
  return false;
}

glib::Handle<WebKitWebView> Bridge::make_view() {
  auto view = std::make_unique<View>();
  view->content = glib::adopt(webkit_user_content_manager_new());
  webkit_user_content_manager_add_script(view->content.get(), page_script(bridge::kBridgeScript).get());
  webkit_user_content_manager_register_script_message_handler_with_reply(view->content.get(), kHandlerName, nullptr);

  auto web_view = glib::sink(WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                                          "user-content-manager", view->content.get(), nullptr)));
  // Our pages need no GPU compositing; without it the web process keeps no
  // GL context of its own.
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(web_view.get()),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  view->window_ops = options_.window_ops ? options_.window_ops(web_view.get())
                                         : std::make_unique<GtkWindowOps>(web_view.get());
  view->state.window = view->window_ops.get();
  connect_view_signals(*view, web_view.get());
  views_[web_view.get()] = std::move(view);
  return web_view;
}

void Bridge::connect_view_signals(View& view, WebKitWebView* web_view) {
  bridge::ViewState* state = &view.state;
  view.signals.message = glib::connect<gboolean(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*)>(
      view.content.get(), "script-message-with-reply-received::vornBridge",
      [this, state, web_view](WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply) -> gboolean {
        auto context = glib::retain(jsc_value_get_context(message));
        auto held = glib::retain(reply);
        bridge::ReplyFn answer = [context, held](std::string text) {
          auto value = glib::adopt(jsc_value_new_string(context.get(), text.c_str()));
          webkit_script_message_reply_return_value(held.get(), value.get());
        };
        auto text = glib::adopt(jsc_value_is_string(message) ? jsc_value_to_string(message) : g_strdup(""));
        const char* uri = webkit_web_view_get_uri(web_view);
        core_.handle(*state, uri ? uri : "", text.get(), std::move(answer));
        return TRUE;
      });
  view.signals.policy = glib::connect<gboolean(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType)>(
      web_view, "decide-policy", [](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
        return refuse_policy(decision, type) ? TRUE : FALSE;
      });
  view.signals.load = glib::connect<void(WebKitWebView*, WebKitLoadEvent)>(
      web_view, "load-changed", [state](WebKitWebView*, WebKitLoadEvent event) {
        static constexpr std::array<const char*, 4> kEvents{"started", "redirected", "committed", "finished"};
        log::debug(config::kBridgeLogTarget, "page load", {{"label", state->label}, {"event", kEvents.at(event)}});
        // A new document starts with no listeners; the old page's are gone.
        if (event == WEBKIT_LOAD_COMMITTED) state->listening.clear();
      });
  view.signals.close = glib::connect<void(WebKitWebView*)>(web_view, "close", [](WebKitWebView* closing) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(closing));
    if (GTK_IS_WINDOW(top)) gtk_window_close(GTK_WINDOW(top));
  });
  view.signals.destroy = glib::connect<void(GtkWidget*)>(
      web_view, "destroy", [this, web_view](GtkWidget*) { forget_view(web_view); });
  // A web process started ahead that ended is made again only when a window
  // wants one: the window then makes its own view. A window's own view is
  // the window's to load again.
  view.signals.terminated = glib::connect<void(WebKitWebView*, WebKitWebProcessTerminationReason)>(
      web_view, "web-process-terminated", [this, web_view](WebKitWebView*, WebKitWebProcessTerminationReason) {
        if (spare_.get() != web_view) return;
        log::info(config::kAppLogTarget, "the web process started ahead ended; the next window starts its own");
        spare_loading_ = false;
        // WebKit goes on with the view after the signal: it goes later.
        glib::post_to(nullptr, [spare = std::exchange(spare_, {})] { gtk_widget_destroy(GTK_WIDGET(spare.get())); });
      });
}

void Bridge::forget_view(WebKitWebView* web_view) {
  auto node = views_.extract(web_view);
  if (node.empty()) return;
  // The record holds the handler now running; it goes once the emission is over.
  auto record = std::make_shared<std::unique_ptr<View>>(std::move(node.mapped()));
  glib::post_to(nullptr, [record] {});
}

void Bridge::emit(std::string_view event, nlohmann::json payload) {
  glib::invoke_on(nullptr,
                  [this, event = std::string(event), payload = std::move(payload)] { deliver(event, payload); });
}

void Bridge::deliver(const std::string& event, const nlohmann::json& payload) {
  const std::string script = bridge::dispatch_script(event, payload);
  for (const auto& [web_view, view] : views_) {
    if (!view->state.listening.contains(event)) continue;
    webkit_web_view_evaluate_javascript(web_view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }
}

bool Bridge::listening(WebKitWebView* web_view, std::string_view event) const {
  const auto it = views_.find(web_view);
  return it != views_.end() && it->second->state.listening.contains(event);
}

}  // namespace vorn::desktop::web

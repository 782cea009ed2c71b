#include "desktop/web/web_process_recovery.hpp"

#include <webkit2/webkit2.h>

#include <string_view>
#include <utility>

#include "core/log.hpp"
#include "desktop/bridge/message_core.hpp"
#include "desktop/config/log_targets.hpp"
#include "desktop/glib/main_context.hpp"

namespace vorn::desktop::web {
namespace {

std::string_view termination_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "ended on request";
  }
  return "ended";
}

}  // namespace

WebProcessRecovery::WebProcessRecovery(std::string label, GtkWindow* window, WebKitWebView* view)
    : label_(std::move(label)), window_(window), view_(view) {
  terminated_ = glib::connect<void(WebKitWebView*, WebKitWebProcessTerminationReason)>(
      view, "web-process-terminated",
      [self = std::weak_ptr(self_)](WebKitWebView* view, WebKitWebProcessTerminationReason reason) {
        // The address the page last gave itself, read now: anything asked of
        // the view meanwhile starts it afresh on an empty page.
        const char* uri = webkit_web_view_get_uri(view);
        // WebKit goes on with the view after the signal: the window acts after it.
        glib::post_to(nullptr, [self, reason, uri = std::string(uri ? uri : "")] {
          if (auto alive = self.lock()) (**alive).page_ended(reason, uri);
        });
      });
  window_gone_ = glib::connect<void(GtkWidget*)>(window, "destroy", [this](GtkWidget*) { self_.reset(); });
}

bool WebProcessRecovery::shown_again(const std::string& uri) {
  if (!std::exchange(reload_when_shown_, false)) return false;
  reload(uri);
  return true;
}

void WebProcessRecovery::page_ended(int reason, const std::string& uri) {
  const auto why = termination_text(static_cast<WebKitWebProcessTerminationReason>(reason));
  if (bridge::is_own_page(uri)) last_place_ = uri;
  if (page_ends_.record(std::chrono::steady_clock::now())) {
    log::error(config::kAppLogTarget, "a window's page keeps ending; the window says it stopped",
               {{"label", label_}, {"reason", why}, {"times", page_ends_.recent()}});
    show_stopped();
    return;
  }
  if (!gtk_widget_get_visible(GTK_WIDGET(window_))) {
    log::warn(config::kAppLogTarget, "a hidden window's page ended; it loads again when shown",
              {{"label", label_}, {"reason", why}});
    reload_when_shown_ = true;
    return;
  }
  log::warn(config::kAppLogTarget, "a window's page ended; it loads again", {{"label", label_}, {"reason", why}});
  reload();
}

// At `uri`, else at the address the page last gave itself (its view in the
// shell's, say), so it comes back where it was.
void WebProcessRecovery::reload(const std::string& uri) {
  const std::string& where = !uri.empty() ? uri : !last_place_.empty() ? last_place_ : page_;
  webkit_web_view_load_uri(view_, where.c_str());
}

// The view makes way for the notice, which has the focus; the view keeps its
// reference, so it can come back.
void WebProcessRecovery::show_stopped() {
  if (stopped_) return;
  stopped_ = make_stopped_notice([this] { reload_after_stopped(); }, [this] { gtk_window_close(window_); });
  GtkContainer* window = GTK_CONTAINER(window_);
  gtk_container_remove(window, GTK_WIDGET(view_));
  gtk_container_add(window, stopped_->widget.get());
  gtk_widget_grab_default(stopped_->reload_button);
  gtk_widget_grab_focus(stopped_->reload_button);
  // GTK draws the focus ring only once a key was pressed in the window; the
  // notice took the focus without one, so the ring is asked for.
  gtk_window_set_focus_visible(window_, TRUE);
  reload_when_shown_ = false;
}

// The user's "Reload": the page back, counted afresh.
void WebProcessRecovery::reload_after_stopped() {
  if (!stopped_) return;
  log::info(config::kAppLogTarget, "a window that stopped loads its page again on request", {{"label", label_}});
  GtkContainer* window = GTK_CONTAINER(window_);
  gtk_container_remove(window, stopped_->widget.get());
  // The notice holds the handler now running; it goes once the emission is over.
  auto gone = std::make_shared<StoppedNotice>(std::move(*stopped_));
  stopped_.reset();
  glib::post_to(nullptr, [gone] {});
  gtk_container_add(window, GTK_WIDGET(view_));
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  page_ends_.clear();
  reload();
}

}  // namespace vorn::desktop::web

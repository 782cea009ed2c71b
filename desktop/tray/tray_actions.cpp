/*
 * Carries out a tray click according to the entry's id. A few ids are handled at once on the main
 * loop; the others run as a task on a copied context, which makes the daemon calls. A task comes
 * back to the main loop through posted functions, either to open a window or to wake the refresh
 * loop, which is how the menu comes to show the outcome. Failures are logged and go no further.
 */
#include "desktop/tray/tray_actions.hpp"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/log.hpp"
#include "desktop/config/log_targets.hpp"
#include "desktop/glib/main_context.hpp"
#include "desktop/tray/tier_choices.hpp"
#include "desktop/tray/tray_ids.hpp"

namespace vorn::desktop::tray {
namespace {

// Ids that open the shell window, with the view and the failure message.
struct ShellEntry {
  std::string_view id;
  std::string_view view;
  std::string_view failure;
};
// Ids are compared whole. Different entries may lead to one view, as kSettingsId and kCapReachedId
// both do to "settings".
constexpr std::array<ShellEntry, 8> kShellEntries{{
    {kAccountId, "", "open shell from tray account failed"},
    {kTodayId, "activity", "open shell (activity) failed"},
    {kInspectorId, "activity", "open shell (activity) failed"},
    {kConnectedToolsId, "tools", "open shell (tools) failed"},
    {kDiagnosticsId, "diagnostics", "open shell (diagnostics) failed"},
    {kSettingsId, "settings", "open shell (settings) failed"},
    {kCapReachedId, "settings", "open shell (settings) failed"},
    {kLogsId, "logs", "open shell (logs) failed"},
}};

// Everything a task needs, copied on the main loop at the click: the task
// never touches the menu state itself.
struct ActionContext {
  // Passed on to the posted function and called there, not from the task.
  runtime::WindowOpener* windows;
  // Keeps the state alive until a posted wake has run.
  std::shared_ptr<MenuState> state;
  client::IpcClient ipc;
  // The model as it stood at the click: a refresh that lands before the task runs does not change
  // what the click does.
  std::optional<ipc::MenuViewModel> latest;
  std::vector<ipc::TierInfo> tiers;

  // RefreshSignal belongs to the main thread, so the notify is posted. The function holds the
  // state itself and may run after the task has ended.
  void wake() const {
    glib::post_to(nullptr, [state = state] { state->refresh.notify(); });
  }
  // `fn` may also run after the task has ended, so it must own what it captures or refer to
  // something that lasts longer.
  void on_main(std::function<void(runtime::WindowOpener&)> fn) const {
    glib::post_to(nullptr, [windows = windows, fn = std::move(fn)] { fn(*windows); });
  }
};

void toggle_proxy(const ActionContext& ctx) {
  // Without a model, or in a state other than Running, the click starts the proxy.
  const bool running = ctx.latest && ctx.latest->status.proxy_state == ipc::ProxyState::Running;
  auto toggled = running ? ctx.ipc.stop_proxy() : ctx.ipc.start_proxy();
  if (!toggled) {
    log::warn(config::kTrayLogTarget, "proxy toggle failed", {{"error", ipc::ipc_error_display(toggled.error())}});
  }
  // Also after a failure, so the menu shows what the daemon reports and not what the click asked
  // for.
  ctx.wake();
}

void detect_tools(const ActionContext& ctx) {
  if (auto found = ctx.ipc.detect_tools(); !found) {
    log::warn(config::kTrayLogTarget, "detect_tools failed", {{"error", ipc::ipc_error_display(found.error())}});
  }
  ctx.wake();
}

// Acts on the status in the copied model, so the same entry connects or disconnects depending on
// it. A tool the model does not list is ignored.
void tool_action(const ActionContext& ctx, const std::string& tool) {
  if (!ctx.latest) return;
  const auto& tools = ctx.latest->tools;
  const auto row = std::ranges::find(tools, tool, &ipc::ToolWiring::id);
  if (row == tools.end()) return;
  switch (row->status) {
    case ipc::ToolStatus::Routed:
      if (auto done = ctx.ipc.disconnect_tool(tool); !done) {
        log::warn(config::kTrayLogTarget, "disconnect failed",
                  {{"error", ipc::ipc_error_display(done.error())}, {"tool", tool}});
      }
      return ctx.wake();
    case ipc::ToolStatus::Unconfigured:
    case ipc::ToolStatus::Disconnected:
      if (auto done = ctx.ipc.connect_tool(tool); !done) {
        log::warn(config::kTrayLogTarget, "connect failed",
                  {{"error", ipc::ipc_error_display(done.error())}, {"tool", tool}});
      }
      return ctx.wake();
    case ipc::ToolStatus::Drifted:
      // The tool's id is captured by copy, since this runs later on the main loop. No daemon call
      // was made, so there is no wake.
      return ctx.on_main([tool](runtime::WindowOpener& windows) {
        if (auto opened = windows.open_window("drift", tool); !opened) {
          log::warn(config::kTrayLogTarget, "open drift modal failed", {{"error", opened.error()}, {"tool", tool}});
        }
      });
    case ipc::ToolStatus::Orphaned: return;
  }
}

// Stores the chosen tier as the tool's own, then has the menu read again
// (with the settings), whether the daemon took it or not.
void choose_tier(const ActionContext& ctx, std::string_view rest) {
  // Split at the first dot, so a tool's id must hold none while a tier's may: "abc.fast.v2" gives
  // the tool "abc" and the tier "fast.v2".
  const auto dot = rest.find('.');
  if (dot == std::string_view::npos) {
    log::warn(config::kTrayLogTarget, "malformed tier override id", {{"id", rest}});
    return;
  }
  const std::string tool(rest.substr(0, dot));
  const std::string_view choice_id = rest.substr(dot + 1);
  // "Pinned…" and anything not among the daemon's tiers set nothing.
  if (find_tier(ctx.tiers, choice_id) == nullptr) {
    // A choice made before the tiers were read ends here as well, since the copied list is then
    // empty. Nothing was changed, so the menu is not read again.
    log::warn(config::kTrayLogTarget, "no tier to set for this choice", {{"tool", tool}, {"tier", choice_id}});
    return;
  }
  const std::string tier(choice_id);
  if (auto stored = ctx.ipc.change_settings({.tool_tier_overrides = {{tool, tier}}}); !stored) {
    log::warn(config::kTrayLogTarget, "tier override failed",
              {{"error", ipc::ipc_error_display(stored.error())}, {"tool", tool}, {"tier", tier}});
  } else {
    log::info(config::kTrayLogTarget, "tier override set", {{"tool", tool}, {"tier", tier}});
  }
  ctx.wake();
}

// The posted function keeps views, not copies of the text, so both arguments must point to text
// that lasts, as the literals and the table's entries do.
void open_shell(const ActionContext& ctx, std::string_view view, std::string_view failure) {
  ctx.on_main([view, failure](runtime::WindowOpener& windows) {
    if (auto opened = windows.open_window("shell", view); !opened) {
      log::warn(config::kTrayLogTarget, failure, {{"error", opened.error()}});
    }
  });
}

void handle_tray_action(const ActionContext& ctx, const std::string& id) {
  if (id == kHeaderId) return toggle_proxy(ctx);
  if (id == kDetectId) return detect_tools(ctx);
  // The inspector's entry shows the count of unread notifications: it opens
  // them, in the inspector's Notifications tab.
  if (id == kInspectorId && ctx.latest && ctx.latest->unread_notifications > 0) {
    return open_shell(ctx, "activity/notifications", "open shell (notifications) failed");
  }
  // The table lists the inspector as well, so the unread case has to come first: with 3 unread the
  // click opens "activity/notifications", with 0 it falls through to "activity".
  for (const ShellEntry& entry : kShellEntries) {
    if (id == entry.id) return open_shell(ctx, entry.view, entry.failure);
  }
  if (id.starts_with(kToolIdPrefix)) return tool_action(ctx, id.substr(kToolIdPrefix.size()));
  // The view points into `id`, which lasts for this call; choose_tier makes strings of the parts
  // it sends to the daemon.
  if (id.starts_with(kTierIdPrefix)) return choose_tier(ctx, std::string_view(id).substr(kTierIdPrefix.size()));
}

}  // namespace

TrayActions::TrayActions(runtime::AppHandle& app, runtime::WindowOpener& windows, runtime::TaskRunner& runner,
                         runtime::DaemonService& daemon, std::shared_ptr<MenuState> state, auth::UrlOpener& opener,
                         std::string web_base)
    : app_(app),
      windows_(windows),
      runner_(runner),
      daemon_(daemon),
      state_(std::move(state)),
      opener_(opener),
      web_base_(std::move(web_base)) {}

void TrayActions::open_web_page(std::string_view path) {
  // Joined as they are: the path brings the slash, so the base is expected to end without one.
  const std::string url = web_base_ + std::string(path);
  if (auto opened = auth::open_url(opener_, url); !opened) {
    log::warn(config::kTrayLogTarget, "open_url failed",
              {{"error", ipc::ipc_error_display(ipc::IpcError::internal(opened.error()))}, {"url", url}});
  }
}

void TrayActions::on_tray_menu_event(const std::string& id) {
  if (id == kDashboardId) return open_web_page("/dashboard");
  if (id == kAboutId) return open_web_page("/about");
  if (id == kQuitId) return app_.exit(0);
  if (id == kStartAgainId) return daemon_.start_again();
  // Copied here because the menu state may be read without locks on the main loop only. The task
  // takes a copy of `id` too, since the caller's string may be gone once the click handler
  // returns.
  ActionContext ctx{&windows_, state_, state_->ipc, state_->latest, state_->tiers};
  runner_.spawn([ctx = std::move(ctx), id] { handle_tray_action(ctx, id); });
}

}  // namespace vorn::desktop::tray

/*
 * Keeps a queue of window openings and, once show() has run, a GTK frame for each. add() refreshes
 * the opening that has the same label or appends a new one, and take_first() hands them out oldest
 * first. A frame destroyed by close() or by the user reaches forget() through its destroy signal,
 * and forget() removes the entry. The destructor and take_first() disconnect that signal, because
 * the entry has already left the queue there.
 */
#include "desktop/web_host/early_windows.hpp"

#include <gtk/gtk.h>

#include <algorithm>

#include "desktop/glib/main_context.hpp"
#include "desktop/windows/window_frame.hpp"

namespace vorn::desktop::web_host {

EarlyWindows::~EarlyWindows() {
  // The queue is emptied first and each handler disconnected before its frame goes, so forget()
  // never runs on an object being torn down.
  for (auto& opening : std::exchange(openings_, {})) {
    opening->destroyed.disconnect();
    if (opening->frame) gtk_widget_destroy(opening->frame.get());
  }
}

void EarlyWindows::add(const windows::WindowRow& row, std::string_view name, std::string_view argument,
                       std::string label) {
  if (auto found = find(label); found != openings_.end()) {
    (*found)->argument = argument;
    if (GtkWidget* frame = (*found)->frame.get()) {
      windows::show_and_focus(GTK_WINDOW(frame));
      if (row.placement == windows::Placement::CentredOnEveryOpening) windows::centre(GTK_WINDOW(frame), row.size);
    }
    return;
  }
  auto opening = std::make_unique<Opening>(
      Opening{.name = std::string(name), .argument = std::string(argument), .label = std::move(label), .row = &row});
  if (showing_) show(*opening);
  openings_.push_back(std::move(opening));
}

void EarlyWindows::show() {
  showing_ = true;
  for (auto& opening : openings_) {
    // An opening that already has its frame is skipped, so a second call builds no second window.
    if (!opening->frame) show(*opening);
  }
}

void EarlyWindows::show(Opening& opening) {
  opening.frame = windows::make_window_frame(*opening.row, opening.label);
  GtkWidget* frame = opening.frame.get();
  opening.destroyed = glib::connect<void(GtkWidget*)>(frame, "destroy", [this](GtkWidget* gone) { forget(gone); });
  windows::show_and_focus(GTK_WINDOW(frame));
  if (with_icons_) windows::give_window_icon(GTK_WINDOW(frame));
}

void EarlyWindows::give_icons() {
  with_icons_ = true;
  for (auto& opening : openings_) {
    if (opening->frame) windows::give_window_icon(GTK_WINDOW(opening->frame.get()));
  }
}

bool EarlyWindows::holds(std::string_view label) const {
  return std::ranges::any_of(openings_, [&](const auto& opening) { return opening->label == label; });
}

runtime::WindowResult EarlyWindows::focus(std::string_view label) {
  auto found = find(label);
  if (found == openings_.end()) return std::unexpected("no window labelled " + std::string(label));
  // This succeeds with nothing focused yet: show() focuses the frame when it makes it.
  if (!(*found)->frame) return {};
  // A widget has no GdkWindow until it is realized.
  GdkWindow* surface = gtk_widget_get_window((*found)->frame.get());
  if (surface != nullptr) gdk_window_focus(surface, gtk_get_current_event_time());
  return {};
}

void EarlyWindows::close(std::string_view label) {
  auto found = find(label);
  if (found == openings_.end()) return;
  if ((*found)->frame) {
    // The destroy signal runs before this call returns, so `found` is no longer valid after it.
    gtk_widget_destroy((*found)->frame.get());  // forget() drops the opening
  } else {
    openings_.erase(found);
  }
}

void EarlyWindows::close_all() {
  while (!openings_.empty()) close(openings_.front()->label);
}

std::optional<EarlyWindows::Opening> EarlyWindows::take_first() {
  if (openings_.empty()) return std::nullopt;
  Opening first = std::move(*openings_.front());
  openings_.erase(openings_.begin());
  // The handler calls back into this queue, which no longer owns the frame.
  first.destroyed.disconnect();
  return first;
}

EarlyWindows::Openings::iterator EarlyWindows::find(std::string_view label) {
  return std::ranges::find_if(openings_, [&](const auto& opening) { return opening->label == label; });
}

// The window is being destroyed: by close(), or by the user before the web
// half came. Its opening holds the handler now running, so it goes once the
// emission is over.
void EarlyWindows::forget(GtkWidget* frame) {
  auto found = std::ranges::find_if(openings_, [&](const auto& opening) { return opening->frame.get() == frame; });
  if (found == openings_.end()) return;
  // The entry leaves the vector at once, so holds() stops reporting its label, while the empty
  // callback's capture keeps the Opening alive until the main loop drops it.
  auto gone = std::make_shared<std::unique_ptr<Opening>>(std::move(*found));
  openings_.erase(found);
  glib::post_to(nullptr, [gone] {});
}

}  // namespace vorn::desktop::web_host

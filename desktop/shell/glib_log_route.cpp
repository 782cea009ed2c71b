/*
 * Installs a GLib log writer that picks the domain and message out of a record's fields, maps
 * GLib's level flags to a log::Level and emits the text if that level is enabled for the domain.
 */
#include "desktop/shell/glib_log_route.hpp"

#include <glib.h>

#include <string>
#include <string_view>

#include "core/log.hpp"

namespace vorn::desktop::shell {
namespace {

log::Level level_of(GLogLevelFlags flags) {
  // The flags are a bit mask that can carry extra bits such as the fatal flag, so bits are tested,
  // most severe first.
  if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) return log::Level::Error;
  if (flags & G_LOG_LEVEL_WARNING) return log::Level::Warn;
  if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) return log::Level::Info;
  return log::Level::Debug;
}

std::string_view field_text(const GLogField& field) {
  if (field.value == nullptr) return {};
  // A negative length marks a null-terminated string; otherwise the value may lack a terminator.
  if (field.length < 0) return static_cast<const char*>(field.value);
  return {static_cast<const char*>(field.value), static_cast<std::size_t>(field.length)};
}

GLogWriterOutput write_to_logger(GLogLevelFlags flags, const GLogField* fields, gsize count, gpointer) {
  std::string_view domain = "glib";
  std::string_view message;
  for (gsize i = 0; i < count; ++i) {
    const std::string_view key = fields[i].key;
    if (key == "GLIB_DOMAIN") domain = field_text(fields[i]);
    if (key == "MESSAGE") message = field_text(fields[i]);
  }
  const log::Level level = level_of(flags);
  if (log::enabled(level, domain)) log::emit(level, domain, message);
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

// GLib accepts a writer only once per process.
void route_glib_log() { g_log_set_writer_func(&write_to_logger, nullptr, nullptr); }

}  // namespace vorn::desktop::shell

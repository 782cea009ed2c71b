#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace vorn::log {

enum class Level { Trace, Debug, Info, Warn, Error };

// One named field of an event, already rendered as text.
struct Field {
  std::string_view name;
  std::string value;

  Field(std::string_view n, std::string v) : name(n), value(std::move(v)) {}
  Field(std::string_view n, std::string_view v) : name(n), value(v) {}
  Field(std::string_view n, const char* v) : name(n), value(v) {}
  Field(std::string_view n, bool v) : name(n), value(v ? "true" : "false") {}
  template <class T>
    requires std::is_arithmetic_v<T>
  Field(std::string_view n, T v) : name(n), value(fmt::format("{}", v)) {}
};

using Fields = std::initializer_list<Field>;

// The message followed by " name=value" for each field; no leading space when
// the message is empty.
std::string render(std::string_view message, Fields fields);

// Sends one structured event of the given target (the emitting module's
// path, e.g. "vorn_daemon::api") through the process-wide logger.
void emit(Level level, std::string_view target, std::string_view message, Fields fields = {});
bool enabled(Level level, std::string_view target);

inline void trace(std::string_view target, std::string_view message, Fields fields = {}) {
  emit(Level::Trace, target, message, fields);
}
inline void debug(std::string_view target, std::string_view message, Fields fields = {}) {
  emit(Level::Debug, target, message, fields);
}
inline void info(std::string_view target, std::string_view message, Fields fields = {}) {
  emit(Level::Info, target, message, fields);
}
inline void warn(std::string_view target, std::string_view message, Fields fields = {}) {
  emit(Level::Warn, target, message, fields);
}
inline void error(std::string_view target, std::string_view message, Fields fields = {}) {
  emit(Level::Error, target, message, fields);
}

}  // namespace vorn::log

/*
 * Builds the error values the program passes around and renders them as text. Factories set the
 * kind together with the fields that kind uses, and message() and debug() later pick their wording
 * by kind. Io and Json errors carry a structured cause, while the others use plain text, paths or
 * hashes. A new kind therefore needs a factory and an entry in each switch.
 */
#include "core/error.hpp"

#include <cstring>

#include <fmt/format.h>

#include "core/utf8.hpp"

namespace vorn::core {

// The generic category reads the number as a POSIX errno, so 2 becomes "No such file or directory
// (os error 2)".
IoError IoError::from_errno(int err) { return from_code(std::error_code(err, std::generic_category())); }

IoError IoError::from_code(std::error_code code) {
  IoError e;
  e.code = code;
  e.text = fmt::format("{} (os error {})", code.message(), code.value());
  return e;
}

// The given text is used alone, without the "(os error N)" ending, though the code is still set
// for callers that test it.
IoError IoError::invalid_input(std::string text) {
  IoError e;
  e.code = std::make_error_code(std::errc::invalid_argument);
  e.text = std::move(text);
  return e;
}

std::string JsonError::message() const {
  if (line == 0) return text;
  return fmt::format("{} at line {} column {}", text, line, column);
}

CoreError CoreError::io(IoError error) {
  CoreError e(Kind::Io);
  e.cause_ = std::move(error);
  return e;
}

CoreError CoreError::json(JsonError error) {
  CoreError e(Kind::Json);
  e.cause_ = std::move(error);
  return e;
}

// Defines one factory for a kind whose only detail is a text. The macro is undefined again right
// after its uses.
#define VORN_TEXT_VARIANT(fn, kind)      \
  CoreError CoreError::fn(std::string t) { \
    CoreError e(Kind::kind);               \
    e.text_ = std::move(t);                \
    return e;                              \
  }
VORN_TEXT_VARIANT(tool_not_found, ToolNotFound)
VORN_TEXT_VARIANT(backup_missing, BackupMissing)
VORN_TEXT_VARIANT(not_configured, NotConfigured)
VORN_TEXT_VARIANT(upstream, Upstream)
VORN_TEXT_VARIANT(busy, Busy)
VORN_TEXT_VARIANT(other, Other)
#undef VORN_TEXT_VARIANT

CoreError CoreError::config_parse(std::filesystem::path path, std::string message) {
  CoreError e(Kind::ConfigParse);
  e.path_ = std::move(path);
  e.text_ = std::move(message);
  return e;
}

CoreError CoreError::drift(std::filesystem::path path, std::string observed, std::string expected) {
  CoreError e(Kind::Drift);
  e.path_ = std::move(path);
  // Both hashes are strings, so swapped arguments would compile; the observed one comes first here
  // and in the messages.
  e.observed_ = std::move(observed);
  e.expected_ = std::move(expected);
  return e;
}

CoreError CoreError::invalid_api_key() { return CoreError(Kind::InvalidApiKey); }

// Null when the cause is of another type, so callers can use the result as a test.
const IoError* CoreError::io_cause() const { return std::get_if<IoError>(&cause_); }
const JsonError* CoreError::json_cause() const { return std::get_if<JsonError>(&cause_); }

std::string CoreError::message() const {
  switch (kind_) {
    // The cause can be dereferenced because io() sets it along with the kind; json() does likewise
    // for the next case.
    case Kind::Io: return "io: " + io_cause()->text;
    case Kind::Json: return "json: " + json_cause()->message();
    case Kind::ToolNotFound: return "tool not found: " + text_;
    case Kind::ConfigParse: return fmt::format("config parse error in {}: {}", display_path(path_), text_);
    case Kind::BackupMissing: return "backup missing for " + text_;
    case Kind::Drift:
      return fmt::format("drift detected: managed section in {} hash {} != {}", display_path(path_), observed_,
                         expected_);
    case Kind::NotConfigured: return "not configured: " + text_;
    case Kind::Upstream: return "upstream error: " + text_;
    case Kind::InvalidApiKey: return "invalid api key";
    case Kind::Busy: return "resource busy: " + text_;
    case Kind::Other: return text_;
  }
  // Reached only for a value outside the enumeration. The switch has no default, so compilers can
  // warn when a new kind lacks a case.
  return text_;
}

const char* kind_name(CoreError::Kind kind) {
  switch (kind) {
    case CoreError::Kind::Io: return "Io";
    case CoreError::Kind::Json: return "Json";
    case CoreError::Kind::ToolNotFound: return "ToolNotFound";
    case CoreError::Kind::ConfigParse: return "ConfigParse";
    case CoreError::Kind::BackupMissing: return "BackupMissing";
    case CoreError::Kind::Drift: return "Drift";
    case CoreError::Kind::NotConfigured: return "NotConfigured";
    case CoreError::Kind::Upstream: return "Upstream";
    case CoreError::Kind::InvalidApiKey: return "InvalidApiKey";
    case CoreError::Kind::Busy: return "Busy";
    case CoreError::Kind::Other: return "Other";
  }
  return "?";
}

std::string CoreError::debug() const {
  const char* name = kind_name(kind_);
  switch (kind_) {
    case Kind::Io: {
      const IoError& io = *io_cause();
      // Doubled braces print as single ones. Quotes inside the text aren't escaped, so this form
      // is for reading, not parsing.
      return fmt::format("Io(IoError {{ code: {}, text: \"{}\" }})", io.code.value(), io.text);
    }
    case Kind::Json: return fmt::format("Json(\"{}\")", json_cause()->message());
    case Kind::ConfigParse:
      return fmt::format("ConfigParse {{ path: \"{}\", message: \"{}\" }}", display_path(path_), text_);
    case Kind::Drift:
      return fmt::format("Drift {{ path: \"{}\", observed: \"{}\", expected: \"{}\" }}", display_path(path_),
                         observed_, expected_);
    case Kind::InvalidApiKey: return name;
    // Covers the kinds that hold just a text, for example Busy("disk").
    default: return fmt::format("{}(\"{}\")", name, text_);
  }
}

// The result is meant for messages; keep the original path for file access, since the conversion
// to UTF-8 can lose bytes.
std::string display_path(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

}  // namespace vorn::core

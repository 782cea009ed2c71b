#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>
#include <variant>

namespace vorn::core {

// An operating-system I/O failure: its kind, the system code when there is
// one, and its text.
struct IoError {
  std::error_code code;
  std::string text;

  static IoError from_errno(int err);
  static IoError from_code(std::error_code code);
  // A refusal made by our own code, of the kind "invalid input".
  static IoError invalid_input(std::string text);
};

// A JSON reading or writing failure; reading failures carry a position.
struct JsonError {
  std::string text;
  std::size_t line = 0;
  std::size_t column = 0;

  std::string message() const;
};

class CoreError {
 public:
  enum class Kind {
    Io,
    Json,
    ToolNotFound,
    ConfigParse,
    BackupMissing,
    Drift,
    NotConfigured,
    Upstream,
    InvalidApiKey,
    Busy,
    Other,
  };

  static CoreError io(IoError error);
  static CoreError io_errno(int err) { return io(IoError::from_errno(err)); }
  static CoreError io_invalid_input(std::string text) { return io(IoError::invalid_input(std::move(text))); }
  static CoreError json(JsonError error);
  static CoreError tool_not_found(std::string tool);
  static CoreError config_parse(std::filesystem::path path, std::string message);
  static CoreError backup_missing(std::string tool);
  static CoreError drift(std::filesystem::path path, std::string observed, std::string expected);
  static CoreError not_configured(std::string text);
  static CoreError upstream(std::string text);
  static CoreError invalid_api_key();
  static CoreError busy(std::string text);
  static CoreError other(std::string text);

  Kind kind() const { return kind_; }
  std::string message() const;
  std::string debug() const;

  // The wrapped error of Io and Json; nullptr for every other variant.
  const IoError* io_cause() const;
  const JsonError* json_cause() const;

  // The single text payload (ToolNotFound, BackupMissing, NotConfigured,
  // Upstream, Busy, Other) or the message of ConfigParse.
  const std::string& text() const { return text_; }
  const std::filesystem::path& path() const { return path_; }
  const std::string& observed() const { return observed_; }
  const std::string& expected() const { return expected_; }

 private:
  explicit CoreError(Kind kind) : kind_(kind) {}

  Kind kind_;
  std::variant<std::monostate, IoError, JsonError> cause_;
  std::string text_;
  std::filesystem::path path_;
  std::string observed_;
  std::string expected_;
};

const char* kind_name(CoreError::Kind kind);

template <class T>
using Result = std::expected<T, CoreError>;
using Status = std::expected<void, CoreError>;

inline std::unexpected<CoreError> fail(CoreError error) { return std::unexpected(std::move(error)); }

// A path as shown to people: its bytes as UTF-8, invalid sequences replaced
// by U+FFFD.
std::string display_path(const std::filesystem::path& path);

}  // namespace vorn::core

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/time_format.hpp"

namespace vorn::core {

// Writes JSON in the exact forms our records use: members in the order they
// are written, shortest round-trip floats, null for non-finite floats, and
// RFC 3339 UTC time stamps. Text that is not UTF-8 is written with each bad
// sequence as U+FFFD, so every document written can be read. Compact by
// default; `indent` > 0 pretty-prints with that many spaces per level.
class JsonWriter {
 public:
  explicit JsonWriter(int indent = 0) : indent_(indent) {}

  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  JsonWriter& key(std::string_view name);

  JsonWriter& string(std::string_view value);
  JsonWriter& integer(std::int64_t value);
  JsonWriter& unsigned_integer(std::uint64_t value);
  JsonWriter& number(double value);
  JsonWriter& boolean(bool value);
  JsonWriter& null();
  JsonWriter& time(UtcTime value);
  // Any nlohmann value, with its object members in the value's own order.
  JsonWriter& value(const nlohmann::json& value);

  template <class T>
  JsonWriter& member(std::string_view name, const T& v) {
    key(name);
    return write(v);
  }

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  JsonWriter& write(std::string_view v) { return string(v); }
  JsonWriter& write(const std::string& v) { return string(v); }
  JsonWriter& write(const char* v) { return string(v); }
  JsonWriter& write(bool v) { return boolean(v); }
  JsonWriter& write(double v) { return number(v); }
  JsonWriter& write(std::int64_t v) { return integer(v); }
  JsonWriter& write(std::uint64_t v) { return unsigned_integer(v); }
  JsonWriter& write(int v) { return integer(v); }
  JsonWriter& write(unsigned v) { return unsigned_integer(v); }
  JsonWriter& write(UtcTime v) { return time(v); }
  JsonWriter& write(const nlohmann::json& v) { return value(v); }

  void before_value();
  void open(char c);
  void close(char c);
  void newline(std::size_t depth);

  struct Level {
    std::size_t count = 0;
  };
  int indent_;
  bool after_key_ = false;
  std::vector<Level> stack_;
  std::string out_;
};

// Shortest round-trip decimal form: plain notation when the decimal exponent
// of the first significant digit is within [-5, 15] (whole numbers keep
// ".0"), else scientific with a lower-case "e". Non-finite values give "null".
std::string format_f64(double value);

// Appends a JSON string literal with its quotes; bad UTF-8 becomes U+FFFD.
void append_json_quoted(std::string& out, std::string_view text);

}  // namespace vorn::core

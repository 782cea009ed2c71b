#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/json_reader.hpp"
#include "core/time_format.hpp"

namespace vorn::manifest {
struct InstallReceipt;
struct Settings;
}

namespace vorn::ipc {

using ReadStatus = std::expected<void, core::JsonError>;

// Reads the records of the control API leniently: members in any order,
// unknown members skipped, optional members absent or null. Every record type
// has a `read_value(const nlohmann::json&, T&)` overload in its own namespace.
ReadStatus read_value(const nlohmann::json& value, std::string& out);
ReadStatus read_value(const nlohmann::json& value, bool& out);
ReadStatus read_value(const nlohmann::json& value, std::filesystem::path& out);
// Declared here, not beside the records, so the templates below find them:
// they live in the manifest's namespace.
ReadStatus read_value(const nlohmann::json& value, manifest::InstallReceipt& out);
ReadStatus read_value(const nlohmann::json& value, manifest::Settings& out);

template <class T>
ReadStatus read_value(const nlohmann::json& value, std::vector<T>& out) {
  if (!value.is_array()) return std::unexpected(core::JsonError{"invalid type: expected a sequence", 0, 0});
  std::vector<T> items(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (auto read = read_value(value[i], items[i]); !read) return read;
  }
  out = std::move(items);
  return {};
}

// An object read as a map from member name to value.
template <class T, class Compare>
ReadStatus read_value(const nlohmann::json& value, std::map<std::string, T, Compare>& out) {
  if (!value.is_object()) return std::unexpected(core::JsonError{"invalid type: expected a map", 0, 0});
  std::map<std::string, T, Compare> items;
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (auto read = read_value(*it, items[it.key()]); !read) return read;
  }
  out = std::move(items);
  return {};
}

// An enumeration written as one of its names: `table` holds a row per value
// in value order, `name_of` gives a row's name (the row itself by default);
// the match is exact.
ReadStatus enum_refusal(const nlohmann::json& value);
template <class E, class Table, class Name = std::identity>
ReadStatus read_enum(const nlohmann::json& value, E& out, const Table& table, Name name_of = {}) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    for (std::size_t i = 0; i < std::size(table); ++i) {
      if (std::string_view(std::invoke(name_of, table[i])) == text) {
        out = static_cast<E>(i);
        return {};
      }
    }
  }
  return enum_refusal(value);
}

// The members of one JSON object, read into a record one by one. The first
// failure is kept and every later call does nothing.
class MemberReader {
 public:
  MemberReader(const nlohmann::json& value, std::string_view record_name);

  void string(std::string_view name, std::string& out);
  void optional_string(std::string_view name, std::optional<std::string>& out);
  void boolean(std::string_view name, bool& out);
  void boolean_or(std::string_view name, bool& out, bool fallback);
  void optional_boolean(std::string_view name, std::optional<bool>& out);
  void f64(std::string_view name, double& out);
  void optional_f64(std::string_view name, std::optional<double>& out);
  void time(std::string_view name, core::UtcTime& out);
  void optional_time(std::string_view name, std::optional<core::UtcTime>& out);

  template <std::unsigned_integral T>
  void unsigned_int(std::string_view name, T& out) {
    if (!ok()) return;
    auto n = core::field::u64(*object_, name, std::numeric_limits<T>::max());
    if (!n) return fail(n.error());
    out = static_cast<T>(*n);
  }
  template <std::unsigned_integral T>
  void optional_unsigned(std::string_view name, std::optional<T>& out) {
    if (!ok()) return;
    auto n = core::field::optional_u64(*object_, name, std::numeric_limits<T>::max());
    if (!n) return fail(n.error());
    out = n->has_value() ? std::optional<T>(static_cast<T>(**n)) : std::nullopt;
  }

  // A nested record, list, path or enumeration, read by its read_value.
  template <class T>
  void value(std::string_view name, T& out) {
    if (!ok()) return;
    auto member = core::field::require(*object_, name);
    if (!member) return fail(member.error());
    nested(name, **member, out);
  }
  template <class T>
  void optional_value(std::string_view name, std::optional<T>& out) {
    if (!ok()) return;
    const nlohmann::json* member = core::field::optional(*object_, name);
    if (member == nullptr) return out.reset();
    T item{};
    nested(name, *member, item);
    if (ok()) out = std::move(item);
  }
  // A list that reads as empty when the member is absent (null is refused).
  template <class T>
  void list_or_empty(std::string_view name, std::vector<T>& out) {
    if (!ok()) return;
    const nlohmann::json* member = core::field::find(*object_, name);
    if (member == nullptr) return out.clear();
    nested(name, *member, out);
  }

  ReadStatus finish() const;

 private:
  bool ok() const { return !error_; }
  void fail(core::JsonError error);

  template <class T>
  void nested(std::string_view name, const nlohmann::json& member, T& out) {
    if (auto read = read_value(member, out); !read) fail(in_member(name, read.error()));
  }
  static core::JsonError in_member(std::string_view name, core::JsonError inner);

  const nlohmann::json* object_;
  std::optional<core::JsonError> error_;
};

// Parses one answer body (duplicate members refused, only JSON white space
// after the value) and reads it as T.
template <class T>
std::expected<T, core::JsonError> read_json(std::string_view text) {
  auto parsed = core::parse_json(text);
  if (!parsed) return std::unexpected(parsed.error());
  T out{};
  if (auto read = read_value(*parsed, out); !read) return std::unexpected(read.error());
  return out;
}

}  // namespace vorn::ipc

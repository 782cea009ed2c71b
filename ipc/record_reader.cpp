/*
 * Checks parsed JSON values and copies them into record fields, giving a mismatch back as a
 * JsonError. The read_value overloads take one bare value, while MemberReader takes the members of
 * an object one at a time. Its methods share one error slot: the first failure fills it, later
 * calls return at once, and finish() hands the outcome over. A record's reader can therefore list
 * its members without testing each call.
 */
#include "ipc/record_reader.hpp"

#include <fmt/format.h>

namespace vorn::ipc {

ReadStatus read_value(const nlohmann::json& value, std::string& out) {
  if (!value.is_string()) return std::unexpected(core::JsonError{"invalid type: expected a string", 0, 0});
  out = value.get<std::string>();
  return {};
}

ReadStatus read_value(const nlohmann::json& value, bool& out) {
  if (!value.is_boolean()) return std::unexpected(core::JsonError{"invalid type: expected a boolean", 0, 0});
  out = value.get<bool>();
  return {};
}

ReadStatus read_value(const nlohmann::json& value, std::filesystem::path& out) {
  std::string text;
  // The string overload does the type check; on a mismatch the path keeps its old value.
  if (auto read = read_value(value, text); !read) return read;
  out = std::move(text);
  return {};
}

ReadStatus enum_refusal(const nlohmann::json& value) {
  // read_enum comes here after finding no match, so a string is an unknown name and anything else
  // has the wrong type.
  const char* text = value.is_string() ? "unknown variant" : "invalid type: expected a string";
  return std::unexpected(core::JsonError{text, 0, 0});
}

MemberReader::MemberReader(const nlohmann::json& value, std::string_view record_name) : object_(&value) {
  // Recording the failure here stops the later calls from looking up members in something that is
  // not an object. Only a pointer to the value is kept, so the value must outlive the reader.
  if (!value.is_object()) fail({fmt::format("invalid type: expected struct {}", record_name), 0, 0});
}

void MemberReader::fail(core::JsonError error) {
  if (!error_) error_ = std::move(error);
}

core::JsonError MemberReader::in_member(std::string_view name, core::JsonError inner) {
  // Each level of nesting appends its own name, innermost first: "unknown variant" becomes
  // "unknown variant in `kind`", then gains the name of the member around it.
  inner.text = fmt::format("{} in `{}`", inner.text, name);
  return inner;
}

ReadStatus MemberReader::finish() const {
  if (error_) return std::unexpected(*error_);
  return {};
}

void MemberReader::string(std::string_view name, std::string& out) {
  if (!ok()) return;
  auto got = core::field::string(*object_, name);
  if (!got) return fail(got.error());
  out = std::move(*got);
}

void MemberReader::optional_string(std::string_view name, std::optional<std::string>& out) {
  if (!ok()) return;
  auto got = core::field::optional_string(*object_, name);
  if (!got) return fail(got.error());
  out = std::move(*got);
}

void MemberReader::boolean(std::string_view name, bool& out) {
  if (!ok()) return;
  auto got = core::field::boolean(*object_, name);
  if (!got) return fail(got.error());
  out = *got;
}

void MemberReader::boolean_or(std::string_view name, bool& out, bool fallback) {
  if (!ok()) return;
  auto got = core::field::boolean_or(*object_, name, fallback);
  if (!got) return fail(got.error());
  out = *got;
}

void MemberReader::optional_boolean(std::string_view name, std::optional<bool>& out) {
  if (!ok()) return;
  auto got = core::field::optional_boolean(*object_, name);
  if (!got) return fail(got.error());
  out = *got;
}

void MemberReader::f64(std::string_view name, double& out) {
  if (!ok()) return;
  auto got = core::field::f64_or_nan(*object_, name);
  if (!got) return fail(got.error());
  out = *got;
}

void MemberReader::optional_f64(std::string_view name, std::optional<double>& out) {
  if (!ok()) return;
  auto got = core::field::optional_f64(*object_, name);
  if (!got) return fail(got.error());
  out = *got;
}

void MemberReader::time(std::string_view name, core::UtcTime& out) {
  if (!ok()) return;
  auto text = core::field::string(*object_, name);
  if (!text) return fail(text.error());
  auto instant = core::parse_rfc3339(*text);
  if (!instant) return fail({fmt::format("invalid date-time for `{}`", name), 0, 0});
  out = *instant;
}

void MemberReader::optional_time(std::string_view name, std::optional<core::UtcTime>& out) {
  if (!ok()) return;
  // Clears a value that the field held before, so none never leaves an old time behind.
  if (core::field::optional(*object_, name) == nullptr) return out.reset();
  core::UtcTime instant{};
  time(name, instant);
  // time() reports through the shared error slot, so ok() tells whether the instant was read;
  // after a failure the field stays as it was.
  if (ok()) out = instant;
}

}  // namespace vorn::ipc

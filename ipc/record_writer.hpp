#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_writer.hpp"
#include "core/time_format.hpp"

namespace vorn::ipc {

// Writes the records of the control API as JSON, compact unless an indent is
// given. Every record type has a `write_record(RecordWriter&, const T&)`
// overload in its own namespace (found through the writer argument); lists
// and optionals are written by the templates below.
class RecordWriter {
 public:
  explicit RecordWriter(int indent = 0);

  core::JsonWriter& json() { return json_; }

  // A path that is not UTF-8 cannot be written: it spoils the whole text.
  void path(const std::filesystem::path& value);

  bool spoiled() const { return spoiled_; }
  std::string take() { return json_.take(); }

 private:
  core::JsonWriter json_;
  bool spoiled_ = false;
};

void write_record(RecordWriter& out, std::string_view value);
void write_record(RecordWriter& out, const std::string& value);
void write_record(RecordWriter& out, const char* value);
void write_record(RecordWriter& out, bool value);
void write_record(RecordWriter& out, double value);
void write_record(RecordWriter& out, std::uint16_t value);
void write_record(RecordWriter& out, std::uint32_t value);
void write_record(RecordWriter& out, std::uint64_t value);
void write_record(RecordWriter& out, core::UtcTime value);
void write_record(RecordWriter& out, const std::filesystem::path& value);

template <class T>
void write_record(RecordWriter& out, const std::vector<T>& list) {
  out.json().begin_array();
  for (const T& item : list) write_record(out, item);
  out.json().end_array();
}

template <class T>
void write_record(RecordWriter& out, const std::optional<T>& value) {
  if (value) {
    write_record(out, *value);
  } else {
    out.json().null();
  }
}

template <class T>
void write_member(RecordWriter& out, std::string_view name, const T& value) {
  out.json().key(name);
  write_record(out, value);
}

// The compact text of one record or list.
template <class T>
std::string to_json(const T& value) {
  RecordWriter out;
  write_record(out, value);
  return out.take();
}

}  // namespace vorn::ipc

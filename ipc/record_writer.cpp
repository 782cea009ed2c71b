/*
 * Maps each basic type to its JsonWriter call, which lets the templates write a member of such a
 * type through write_record.
 */
#include "ipc/record_writer.hpp"

#include "core/utf8.hpp"

namespace vorn::ipc {

RecordWriter::RecordWriter(int indent) : json_(indent) {}

void RecordWriter::path(const std::filesystem::path& value) {
  const std::string& text = value.native();
  // The flag is not reset by later paths, so one bad path marks the whole text; the caller has to
  // ask spoiled() itself.
  if (!core::is_valid_utf8(text)) spoiled_ = true;
  json_.string(text);
}

void write_record(RecordWriter& out, std::string_view value) { out.json().string(value); }
void write_record(RecordWriter& out, const std::string& value) { out.json().string(value); }
// Without this overload a string literal would be written as a boolean, because pointer to bool is
// a standard conversion and beats the one to string_view.
void write_record(RecordWriter& out, const char* value) { out.json().string(value); }
void write_record(RecordWriter& out, bool value) { out.json().boolean(value); }
void write_record(RecordWriter& out, double value) { out.json().number(value); }
void write_record(RecordWriter& out, std::uint16_t value) { out.json().unsigned_integer(value); }
void write_record(RecordWriter& out, std::uint32_t value) { out.json().unsigned_integer(value); }
void write_record(RecordWriter& out, std::uint64_t value) { out.json().unsigned_integer(value); }
void write_record(RecordWriter& out, core::UtcTime value) { out.json().time(value); }
void write_record(RecordWriter& out, const std::filesystem::path& value) { out.path(value); }

}  // namespace vorn::ipc

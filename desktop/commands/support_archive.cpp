/*
 * Builds a zip archive in memory with libzip and returns its bytes. Entries are added to an
 * archive backed by a growable buffer, closing the archive writes it out, and the buffer is then
 * read back. Errors are returned as text that starts with the step that failed.
 */
#include "desktop/commands/support_archive.hpp"

#include <sys/stat.h>
#include <zip.h>

#include <memory>

namespace vorn::desktop::commands {
namespace {

constexpr zip_uint32_t kDeflateLevel = 6;
// DOS date of 1980-01-01 (year 0 since 1980, month 1, day 1) at 00:00:00.
constexpr zip_uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;
// Fixed times keep the clock out of the archive.
constexpr zip_uint16_t kDosTime = 0;
// A regular file, readable by all and writable by its owner. The Unix mode belongs in the upper 16
// bits of the external attributes: 0100644 is 0x81A4, which shifts to 0x81A40000.
constexpr zip_uint32_t kEntryMode = S_IFREG | 0644;

// Drops an archive that was not closed, without writing it.
struct ZipDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipSourceFree {
  void operator()(zip_source_t* source) const { zip_source_free(source); }
};

std::unexpected<std::string> failed(std::string_view step, std::string_view why) {
  return std::unexpected(std::string(step) + ": " + std::string(why));
}

bool add_entry(zip_t* archive, const ArchiveEntry& entry, std::string& error) {
  // The last argument 0 means libzip neither copies nor frees the bytes. It reads them at
  // zip_close, so the entries must stay unchanged until then.
  zip_source_t* content = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
  if (!content) {
    error = "zip write: " + std::string(zip_strerror(archive));
    return false;
  }
  const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), content, ZIP_FL_ENC_UTF_8);
  // On success the archive owns the source; on failure it is still ours to free. A name already in
  // the archive fails here, as no overwrite flag is given.
  if (index < 0) {
    zip_source_free(content);
    error = "zip start_file: " + std::string(zip_strerror(archive));
    return false;
  }
  const auto at = static_cast<zip_uint64_t>(index);
  if (zip_set_file_compression(archive, at, ZIP_CM_DEFLATE, kDeflateLevel) != 0 ||
      zip_file_set_dostime(archive, at, kDosTime, kDosDate, 0) != 0 ||
      zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, kEntryMode << 16) != 0) {
    error = "zip start_file: " + std::string(zip_strerror(archive));
    return false;
  }
  return true;
}

// The bytes the closed archive left in its buffer source.
std::expected<std::string, std::string> take_bytes(zip_source_t* buffer) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  // The size is used only if libzip marks it valid.
  if (zip_source_stat(buffer, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) || zip_source_open(buffer) != 0) {
    return failed("zip finish", zip_error_strerror(zip_source_error(buffer)));
  }
  std::string bytes(stat.size, '\0');
  const zip_int64_t got = zip_source_read(buffer, bytes.data(), bytes.size());
  zip_source_close(buffer);
  if (got != static_cast<zip_int64_t>(bytes.size())) {
    return failed("zip finish", zip_error_strerror(zip_source_error(buffer)));
  }
  return bytes;
}

}  // namespace

std::expected<std::string, std::string> build_support_archive(const std::vector<ArchiveEntry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  std::unique_ptr<zip_source_t, ZipSourceFree> buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
  if (!buffer) {
    auto refused = failed("zip start_file", zip_error_strerror(&error));
    zip_error_fini(&error);
    return refused;
  }
  std::unique_ptr<zip_t, ZipDiscard> archive(zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error));
  if (!archive) {
    auto refused = failed("zip start_file", zip_error_strerror(&error));
    zip_error_fini(&error);
    return refused;
  }
  zip_error_fini(&error);
  // The archive now holds one reference to the buffer and we keep ours, so
  // the bytes outlive zip_close.
  zip_source_keep(buffer.get());

  std::string refused;
  for (const ArchiveEntry& entry : entries) {
    // Returning early destroys the archive first and the buffer after it, the reverse of their
    // declaration.
    if (!add_entry(archive.get(), entry, refused)) return std::unexpected(refused);
  }
  // A failed close leaves the archive open, so its error text can still be read and the guard
  // discards it.
  if (zip_close(archive.get()) != 0) return failed("zip finish", zip_strerror(archive.get()));
  (void)archive.release();  // closed and freed by zip_close
  return take_bytes(buffer.get());
}

}  // namespace vorn::desktop::commands

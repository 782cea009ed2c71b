/*
 * Unpacks an update package held in memory into one string per install file, writing nothing to
 * disk. The archive is opened read-only over the caller's bytes, and each entry must have a known
 * name not seen before, an acceptable type and content readable to its end. The table of install
 * files drives both the expected count and the member each entry's bytes go to. The first failure
 * drops whatever was unpacked so far.
 */
#include "desktop/update/update_package.hpp"

#include <sys/stat.h>
#include <zip.h>

#include <fmt/format.h>

#include <iterator>
#include <memory>
#include <optional>
#include <set>

namespace vorn::desktop::update {
namespace {

// A package is at most 256 MiB; its entries may not unpack to more than this.
constexpr zip_uint64_t kMaxEntryBytes = 1024ull * 1024 * 1024;

// Closes the archive without writing anything back.
struct ZipDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileClose {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
struct ZipSourceFree {
  void operator()(zip_source_t* source) const { zip_source_free(source); }
};
// Frees what the error holds, not the struct itself, which is a local in open_archive.
struct ZipErrorFini {
  void operator()(zip_error_t* error) const { zip_error_fini(error); }
};

std::unexpected<std::string> refuse(std::string why) { return std::unexpected("package: " + std::move(why)); }

std::expected<std::unique_ptr<zip_t, ZipDiscard>, std::string> open_archive(std::string_view bytes) {
  zip_error_t error;
  zip_error_init(&error);
  std::unique_ptr<zip_error_t, ZipErrorFini> error_guard(&error);
  // The 0 leaves the buffer with the caller and libzip does not copy it, so `bytes` must outlive
  // the returned archive.
  std::unique_ptr<zip_source_t, ZipSourceFree> source(zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error));
  if (!source) return refuse(fmt::format("not a zip archive: {}", zip_error_strerror(&error)));
  // A failed open leaves the source with its guard, which frees it; only a successful one takes it
  // over.
  std::unique_ptr<zip_t, ZipDiscard> archive(zip_open_from_source(source.get(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
  if (!archive) return refuse(fmt::format("not a zip archive: {}", zip_error_strerror(&error)));
  (void)source.release();  // the archive owns it now
  return archive;
}

// Unix file type from the entry's external attributes, when the entry was
// made on a system that records it.
std::optional<mode_t> unix_file_type(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return std::nullopt;
  if (system != ZIP_OPSYS_UNIX) return std::nullopt;
  // The upper 16 bits hold the Unix mode: 0x81A40000 gives 0100644, and the mask leaves S_IFREG.
  return static_cast<mode_t>(attributes >> 16) & S_IFMT;
}

std::expected<std::string, std::string> read_entry(zip_t* archive, zip_uint64_t index, std::string_view name) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) {
    return refuse(fmt::format("cannot read {}", name));
  }
  // Checked before the string below is allocated, as the size is only what the archive claims.
  if (stat.size > kMaxEntryBytes) return refuse(fmt::format("{} is too large", name));
  std::unique_ptr<zip_file_t, ZipFileClose> file(zip_fopen_index(archive, index, 0));
  if (!file) return refuse(fmt::format("cannot read {}: {}", name, zip_strerror(archive)));
  std::string bytes(stat.size, '\0');
  zip_int64_t got = zip_fread(file.get(), bytes.data(), bytes.size());
  char extra = 0;
  // The whole entry, no more: a short or overlong stream means a broken
  // archive, and the CRC check happens at the end of the stream.
  if (got != static_cast<zip_int64_t>(bytes.size()) || zip_fread(file.get(), &extra, 1) != 0) {
    return refuse(fmt::format("cannot read {}: {}", name, zip_file_strerror(file.get())));
  }
  return bytes;
}

}  // namespace

// Matches the whole name, so "bin/vorn-desktop" finds nothing. The pointer is into a constant
// table and stays valid.
const InstallFile* find_install_file(std::string_view name) {
  for (const InstallFile& file : kInstallFiles) {
    if (file.name == name) return &file;
  }
  return nullptr;
}

std::expected<UpdateFiles, std::string> unpack_update_package(std::string_view zip_bytes) {
  auto archive = open_archive(zip_bytes);
  if (!archive) return std::unexpected(archive.error());
  zip_t* za = archive->get();
  const zip_int64_t count = zip_get_num_entries(za, 0);
  constexpr auto kExpected = static_cast<zip_int64_t>(std::size(kInstallFiles));
  if (count != kExpected) return refuse(fmt::format("expected {} entries, found {}", kExpected, count));

  UpdateFiles files;
  std::set<std::string> seen;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    const char* raw_name = zip_get_name(za, i, ZIP_FL_ENC_RAW);
    const std::string name = raw_name ? raw_name : "";
    const InstallFile* file = find_install_file(name);
    if (!file) return refuse("unexpected entry in the package");
    // With the count equal to the table's size, known names without repeats mean that no file is
    // missing.
    if (!seen.insert(name).second) return refuse(fmt::format("{} appears twice", name));
    // A type of 0 means none was recorded (as some zip writers leave it).
    if (auto type = unix_file_type(za, i); type && *type != S_IFREG && *type != 0) {
      return refuse(fmt::format("{} is not a regular file", name));
    }
    auto bytes = read_entry(za, i, name);
    if (!bytes) return std::unexpected(bytes.error());
    files.*(file->bytes) = std::move(*bytes);
  }
  return files;
}

}  // namespace vorn::desktop::update

/*
 * Makes and inspects the material of the update tests. Keys and signatures come from the minisign
 * command line program, which works on files in the key's directory and is also asked for its own
 * verdict. Zip archives are built and read in memory with libzip, while their central directory is
 * read byte by byte to get at the raw fields. Steps that should not fail are gtest expectations,
 * so a missing tool shows up as a test failure.
 */
#include "tests/desktop/update/update_fixtures.hpp"

#include <zip.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "core/base64.hpp"
#include "desktop/config/update_settings.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::desktop::update::testing {
namespace {

namespace fs = std::filesystem;

// Discards the program's output; 0 means that it ran and succeeded.
int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// Single quotes keep spaces and tabs together in the shell; the path itself must not contain one.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// A final newline adds no empty line: "a\nb" and "a\nb\n" both give two lines, and empty text
// gives none.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Bytes 34 12 give 0x1234. The casts keep bytes from 0x80 up from turning negative and filling the
// upper bits. The caller makes sure that `at + 1` is inside.
unsigned le16(std::string_view b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
}
unsigned le32(std::string_view b, std::size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }

}  // namespace

// `-W` makes a key without a password, so that neither this command nor a later signing stops to
// ask for one.
SigningKey make_signing_key(const fs::path& dir) {
  SigningKey key{dir, dir / "update.pub", dir / "update.key", ""};
  EXPECT_EQ(run("minisign -G -W -p " + quoted(key.public_file) + " -s " + quoted(key.secret_file)), 0);
  key.public_key_base64 = core::base64_encode(testkit::read_file(key.public_file));
  return key;
}

std::string minisign_sign(const SigningKey& key, std::string_view data, bool legacy, std::string_view trusted_comment) {
  const fs::path message = key.dir / "message";
  const fs::path signature = key.dir / "message.minisig";
  // An old signature is removed first, so a signing that fails can't hand back the result of the
  // call before.
  fs::remove(signature);
  testkit::write_file(message, data);
  // With no comment given, minisign writes its own, which starts with a timestamp.
  const std::string comment = trusted_comment.empty() ? "" : " -t " + quoted(fs::path(trusted_comment));
  EXPECT_EQ(run(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s " + quoted(key.secret_file) + " -m " +
                quoted(message) + " -x " + quoted(signature) + comment),
            0);
  return testkit::read_file(signature);
}

std::string release_comment(std::string_view version, std::string_view target) {
  return "version:" + std::string(version) + " target:" + std::string(target) + " arch:" +
         std::string(config::kUpdateArch);
}

// Uses file names of its own, so a check leaves the last signed message alone. A refusal is a
// valid answer here and no test failure.
bool minisign_accepts(const SigningKey& key, std::string_view data, std::string_view signature_file) {
  const fs::path message = key.dir / "checked";
  const fs::path signature = key.dir / "checked.minisig";
  testkit::write_file(message, data);
  testkit::write_file(signature, signature_file);
  return run("minisign -V -q -p " + quoted(key.public_file) + " -m " + quoted(message) + " -x " + quoted(signature)) ==
         0;
}

// Edits the decoded bytes of the second line, the package signature, and encodes them again. The
// other lines keep their text, so the trusted comment still carries its old signature. A file of
// fewer than two lines throws at `lines.at(1)`.
std::string edit_signature_bytes(std::string_view signature_file, const std::function<void(std::string& raw)>& edit) {
  auto lines = split_lines(signature_file);
  auto raw = core::base64_decode(lines.at(1));
  EXPECT_TRUE(raw);
  edit(*raw);
  lines[1] = core::base64_encode(*raw);
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

std::string make_zip(const std::vector<ZipEntry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  EXPECT_NE(archive, nullptr);
  // The archive takes over the source and releases it on closing; this extra reference keeps the
  // buffer alive to be read afterwards.
  zip_source_keep(buffer);
  for (const ZipEntry& entry : entries) {
    // libzip doesn't copy the bytes and reads them only in `zip_close`, so `entries` has to live
    // until then.
    zip_source_t* content = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
    const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), content, ZIP_FL_ENC_UTF_8);
    EXPECT_GE(index, 0) << entry.name;
    if (entry.unix_mode) {
      // Unix modes belong in the upper 16 bits: 0100755 is 0x81ED and becomes 0x81ED0000.
      const auto attributes = static_cast<zip_uint32_t>(*entry.unix_mode) << 16;
      zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_UNIX, attributes);
    }
  }
  EXPECT_EQ(zip_close(archive), 0);
  zip_stat_t stat;
  // The size is known only now, because the archive is written by `zip_close`.
  zip_source_stat(buffer, &stat);
  std::string bytes(stat.size, '\0');
  zip_source_open(buffer);
  zip_source_read(buffer, bytes.data(), bytes.size());
  zip_source_close(buffer);
  zip_source_free(buffer);
  zip_error_fini(&error);
  return bytes;
}

std::vector<std::pair<std::string, std::string>> read_zip(std::string_view zip_bytes) {
  std::vector<std::pair<std::string, std::string>> entries;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(zip_bytes.data(), zip_bytes.size(), 0, &error);
  // `ZIP_CHECKCONS` adds stricter consistency checks, so an archive whose headers disagree is
  // refused here.
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!archive) {
    ADD_FAILURE() << "not a zip: " << zip_error_strerror(&error);
    // After a failed open the source still belongs to the caller; after a successful one the
    // archive releases it.
    zip_source_free(source);
    zip_error_fini(&error);
    return entries;
  }
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t stat;
    zip_stat_index(archive, i, 0, &stat);
    std::string content(stat.size, '\0');
    zip_file_t* file = zip_fopen_index(archive, i, 0);
    EXPECT_EQ(zip_fread(file, content.data(), content.size()), static_cast<zip_int64_t>(content.size()));
    zip_fclose(file);
    entries.emplace_back(stat.name, std::move(content));
  }
  // Nothing was changed, so the archive is dropped without writing.
  zip_discard(archive);
  zip_error_fini(&error);
  return entries;
}

std::vector<ZipRecord> read_central_directory(std::string_view zip) {
  std::vector<ZipRecord> records;
  // Searched from the back, as this record closes the archive. It has 22 fixed bytes, which must
  // all be there before its fields are read.
  const std::size_t end = zip.rfind(std::string_view("PK\x05\x06", 4));
  if (end == std::string_view::npos || end + 22 > zip.size()) {
    ADD_FAILURE() << "no end of central directory";
    return records;
  }
  // The record holds the directory's offset at 16 and the number of entries at 10.
  std::size_t at = le32(zip, end + 16);
  for (unsigned n = le16(zip, end + 10); n > 0; --n) {
    if (zip.substr(at, 4) != std::string_view("PK\x01\x02", 4)) {
      ADD_FAILURE() << "broken central directory";
      break;
    }
    ZipRecord r;
    // The high byte names the system that made the entry, the low byte the zip version.
    r.made_by_system = le16(zip, at + 4) >> 8;
    r.method = le16(zip, at + 10);
    r.dos_time = le16(zip, at + 12);
    r.dos_date = le16(zip, at + 14);
    r.external_attributes = le32(zip, at + 38);
    const unsigned name_length = le16(zip, at + 28);
    r.name = std::string(zip.substr(at + 46, name_length));
    records.push_back(r);
    // An entry is 46 fixed bytes plus name, extra field and comment: a name of 10 characters with
    // neither of the others moves on by 56.
    at += 46 + name_length + le16(zip, at + 30) + le16(zip, at + 32);
  }
  return records;
}

}  // namespace vorn::desktop::update::testing

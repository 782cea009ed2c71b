/*
 * Exercises capped file reads, the application's folders and base URL, hex and SHA-256 text, and
 * the socket token, with real files in a scratch home. The ScratchHome has to exist before
 * manifest_path(), backups_dir() or write_socket_token() is called: they take no path, and the
 * tests look for their results under scratch.vorn(). Failures come back as CoreError values, so
 * the tests check the kind or text of the error.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/file_read.hpp"
#include "core/hex.hpp"
#include "core/paths.hpp"
#include "core/socket_token.hpp"
#include "tests/kit/not_a_file.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::core {
namespace {

using testkit::ScratchHome;

TEST(ReadFileCapped, ReturnsUpToTheCapAndRefusesOneMore) {
  ScratchHome scratch;
  const auto path = scratch.home() / "f.bin";
  struct Case {
    std::size_t size;
    bool ok;
  };
  // The cap is inclusive: 4096 bytes are read in full and 4097 are refused. An empty file is a
  // good read of zero bytes, not an error.
  for (const auto& c : std::vector<Case>{{0, true}, {4096, true}, {4097, false}}) {
    testkit::write_file(path, std::string(c.size, 'x'));
    auto read = read_file_capped(path, 4096);
    // Must stop on a mismatch, because the branches below take the value or the error that c.ok
    // promises.
    ASSERT_EQ(read.has_value(), c.ok) << c.size;
    if (c.ok) {
      EXPECT_EQ(read->size(), c.size);
    } else {
      EXPECT_EQ(read.error().kind(), CoreError::Kind::ConfigParse);
      EXPECT_EQ(read.error().message(),
                "config parse error in " + path.string() +
                    ": file exceeds the 4096-byte cap; treating as corrupt rather than loading it whole");
    }
  }
}

TEST(ReadFileCapped, StoreCapIsEightMebibytes) {
  ScratchHome scratch;
  const auto path = scratch.home() / "big";
  testkit::write_file(path, std::string(kStoreReadCap + 1, 'x'));
  auto read = read_file_capped(path, kStoreReadCap);
  ASSERT_FALSE(read);
  // The file is one byte over the cap, 8388609 bytes. Looking for 8 * 1024 * 1024 = 8388608 in the
  // message pins the value of kStoreReadCap, which a comparison with the constant itself would not
  // do.
  EXPECT_NE(read.error().message().find("8388608-byte cap"), std::string::npos);
  // A missing file is an Io error, while a file over the cap is ConfigParse, so callers can tell
  // absent from corrupt.
  EXPECT_EQ(read_file_capped(scratch.home() / "missing", 10).error().kind(), CoreError::Kind::Io);
}

TEST(ReadFileCapped, OnlyARegularFileIsReadAndNothingWaits) {
  ScratchHome scratch;
  const auto path = scratch.home() / "token";
  struct Row {
    testkit::NotAFileRow place;
    FinalLink link;
    std::string outcome;  // the text read, or the error
  };
  const Row rows[] = {
      {testkit::kNotAFileRows[0], FinalLink::Follow, "io: not a regular file"},
      {testkit::kNotAFileRows[0], FinalLink::Refuse, "io: not a regular file"},
      {testkit::kNotAFileRows[1], FinalLink::Follow, "io: Is a directory (os error 21)"},
      {testkit::kNotAFileRows[2], FinalLink::Follow, "text"},
      {testkit::kNotAFileRows[2], FinalLink::Refuse, "io: a symbolic link, not a regular file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.place.name) + (row.link == FinalLink::Refuse ? ", links refused" : ""));
    testkit::place_not_a_file(path, row.place.kind, "text");
    // Filled inside the lambda below. It stays empty if the read never finishes, which the ASSERT
    // then catches before the value is used.
    std::optional<Result<std::string>> read;
    EXPECT_TRUE(testkit::returns([&] { read = read_file_capped(path, 64, row.link); }, path));
    ASSERT_TRUE(read.has_value());
    // The first star opens the optional and the second the Result, so a row's outcome can be
    // either the text read or the error's message.
    EXPECT_EQ(*read ? **read : read->error().message(), row.outcome);
  }
}

TEST(Paths, FoldersAreCreatedOnDemandAndPrivate) {
  ScratchHome scratch;
  auto manifest = manifest_path();
  ASSERT_TRUE(manifest);
  EXPECT_EQ(*manifest, scratch.vorn() / "manifest.json");
  EXPECT_TRUE(std::filesystem::is_directory(scratch.vorn()));
  // Has to be checked before backups_dir() is called, since that call makes the folder. Asking for
  // the manifest path creates only its own parent.
  EXPECT_FALSE(std::filesystem::exists(scratch.vorn() / "backups"));
  EXPECT_EQ(testkit::file_mode(scratch.vorn()), 0700u);
  auto backups = backups_dir();
  ASSERT_TRUE(backups);
  EXPECT_TRUE(std::filesystem::is_directory(*backups));
  EXPECT_EQ(testkit::file_mode(*backups), 0700u);
}

TEST(Paths, BaseUrlHasNoTrailingSlash) {
  EXPECT_EQ(daemon_base_url(7878), "http://127.0.0.1:7878");
  EXPECT_EQ(daemon_base_url(0), "http://127.0.0.1:0");
}

TEST(Hex, EncodingAndDigest) {
  // The explicit length 3 keeps the final NUL in the string; without it the literal would end
  // there and only "0aff" would come out. The 0 of "0a" shows that each byte gives two digits.
  EXPECT_EQ(hex_encode(std::string("\x0a\xff\x00", 3)), "0aff00");
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(SocketToken, EachWriteLeavesAFreshPrivateTokenWithoutLineBreak) {
  ScratchHome scratch;
  auto first = write_socket_token();
  ASSERT_TRUE(first);
  auto second = write_socket_token();
  ASSERT_TRUE(second);
  EXPECT_NE(*first, *second);
  const auto path = scratch.vorn() / "socket-token";
  const std::string stored = testkit::read_file(path);
  // The file holds exactly the token last returned: the second write replaced the first, and a
  // line break at the end would fail the comparison.
  EXPECT_EQ(stored, *second);
  ASSERT_EQ(stored.size(), 64u);
  for (char c : stored) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << c;
  EXPECT_EQ(testkit::file_mode(path), 0600u);
  // No temporary file is left behind.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(scratch.vorn())) ++entries;
  // The one entry is socket-token itself.
  EXPECT_EQ(entries, 1u);
}

}  // namespace
}  // namespace vorn::core

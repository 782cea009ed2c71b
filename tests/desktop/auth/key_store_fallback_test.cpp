/*
 * Checks how ApiKeyStore chooses between the credential store and the key file in the home folder.
 * ScriptedStore takes the keyring's place and answers as the test tells it to. A failure of kind
 * Unavailable leads to the file, one of kind Other is returned and leaves the file alone, and a
 * store that works but holds no secret lets a read go on to the file. The tests set up both
 * places, make the call and then compare the result, the file and the log.
 */
#include <gtest/gtest.h>

#include "desktop/auth/api_key_store.hpp"
#include "tests/kit/log_capture.hpp"
#include "tests/kit/not_a_file.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::desktop::auth {
namespace {

const std::string kFallbackKey = "vk-unit0123456789abcdefgh";
const std::string kFileKey = "vk-file0123456789abcdefgh";

// A store that answers every call with the outcome it was given.
class ScriptedStore final : public CredentialStore {
 public:
  // While set, this makes all three calls fail, whatever secret holds.
  std::optional<StoreFailure> failure;
  std::optional<std::string> secret;
  int writes = 0;

  std::expected<std::optional<std::string>, StoreFailure> read(UnlockPrompt) override {
    if (failure) return std::unexpected(*failure);
    return secret;
  }
  std::expected<void, StoreFailure> write(std::string_view s) override {
    ++writes;
    if (failure) return std::unexpected(*failure);
    secret = std::string(s);
    return {};
  }
  std::expected<void, StoreFailure> remove() override {
    if (failure) return std::unexpected(*failure);
    secret.reset();
    return {};
  }
};

struct FallbackFixture {
  testkit::ScratchHome home;
  // The fixture keeps its own pointer to the store, so a test can change the answers after
  // ApiKeyStore was built.
  std::shared_ptr<ScriptedStore> scripted = std::make_shared<ScriptedStore>();
  ApiKeyStore store{scripted};
  std::filesystem::path key_file() const { return home.vorn() / "key"; }
};

TEST(KeyStoreOutcomes, AnotherStoreFailureLeavesTheFileAlone) {
  FallbackFixture f;
  f.scripted->failure = StoreFailure{StoreFailure::Kind::Other, "more than one item"};
  testkit::write_file(f.key_file(), kFileKey);
  testkit::LogCapture logs;

  auto read = f.store.read_api_key();
  auto written = f.store.write_api_key(kFallbackKey);
  auto removed = f.store.delete_api_key();
  for (const auto* error : {&read.error(), &written.error(), &removed.error()}) {
    EXPECT_EQ(error->message(), "keyring backend error: more than one item");
  }
  // One check covers all three calls: the write did not replace the file and the delete did not
  // remove it.
  EXPECT_EQ(testkit::read_file(f.key_file()), kFileKey);
  // The error goes back to the caller, and no fallback takes place that would need a warning.
  EXPECT_TRUE(logs.lines().empty());
}

TEST(KeyStoreOutcomes, UnavailableDeleteWarnsAndClearsTheFile) {
  FallbackFixture f;
  f.scripted->failure = StoreFailure{StoreFailure::Kind::Unavailable, "no bus"};
  testkit::write_file(f.key_file(), kFileKey);
  testkit::LogCapture logs;
  ASSERT_TRUE(f.store.delete_api_key());
  EXPECT_FALSE(std::filesystem::exists(f.key_file()));
  EXPECT_EQ(logs.count("keyring unavailable for delete — clearing ~/.vorn/key fallback error=no bus"), 1u);
  // The file is already gone, and deleting a key that is not there still succeeds.
  ASSERT_TRUE(f.store.delete_api_key());
}

TEST(KeyStoreOutcomes, StoredSecretWinsOverTheFileWithoutLogging) {
  FallbackFixture f;
  // The leading space shows that a secret from the store is returned as it is, without trimming.
  f.scripted->secret = " " + kFallbackKey;
  testkit::write_file(f.key_file(), kFileKey);
  testkit::LogCapture logs;
  EXPECT_EQ(f.store.read_api_key()->value_or("<none>"), " " + kFallbackKey);
  // The store now answers without a secret. That is no failure, so the file is read and no warning
  // is logged.
  f.scripted->secret.reset();
  EXPECT_EQ(f.store.read_api_key()->value_or("<none>"), kFileKey);
  EXPECT_TRUE(logs.lines().empty());
}

TEST(KeyStoreOutcomes, AKeyPathHoldingNoPlainFileIsAnErrorUntilTheKeyIsBack) {
  FallbackFixture f;
  f.scripted->failure = StoreFailure{StoreFailure::Kind::Unavailable, "no bus"};
  struct Row {
    testkit::NotAFileRow place;
    std::string error;
  };
  const Row rows[] = {
      {testkit::kNotAFileRows[0], "io error on fallback store: io: not a regular file"},
      {testkit::kNotAFileRows[1], "io error on fallback store: io: Is a directory (os error 21)"},
      {testkit::kNotAFileRows[2], "io error on fallback store: io: a symbolic link, not a regular file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.place.name);
    testkit::place_not_a_file(f.key_file(), row.place.kind, kFileKey);
    StoredKey read;
    EXPECT_TRUE(testkit::returns([&] { read = f.store.read_api_key(); }, f.key_file()));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message(), row.error);
    // What was placed may be a directory, which remove_all also handles. The read that follows
    // shows that the earlier error is not remembered once a plain file is back.
    std::filesystem::remove_all(f.key_file());
    testkit::write_file(f.key_file(), kFileKey);
    EXPECT_EQ(f.store.read_api_key()->value_or("<none>"), kFileKey);
  }
}

}  // namespace
}  // namespace vorn::desktop::auth

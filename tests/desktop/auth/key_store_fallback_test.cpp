#include <gtest/gtest.h>

#include "desktop/auth/api_key_store.hpp"
#include "tests/kit/log_capture.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::desktop::auth {
namespace {

const std::string kFallbackKey = "vk-unit0123456789abcdefgh";
const std::string kFileKey = "vk-file0123456789abcdefgh";

// A store that answers every call with the outcome it was given.
class ScriptedStore final : public CredentialStore {
 public:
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
  EXPECT_EQ(testkit::read_file(f.key_file()), kFileKey);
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
  ASSERT_TRUE(f.store.delete_api_key());
}

TEST(KeyStoreOutcomes, StoredSecretWinsOverTheFileWithoutLogging) {
  FallbackFixture f;
  f.scripted->secret = " " + kFallbackKey;
  testkit::write_file(f.key_file(), kFileKey);
  testkit::LogCapture logs;
  EXPECT_EQ(f.store.read_api_key()->value_or("<none>"), " " + kFallbackKey);
  f.scripted->secret.reset();
  EXPECT_EQ(f.store.read_api_key()->value_or("<none>"), kFileKey);
  EXPECT_TRUE(logs.lines().empty());
}

}  // namespace
}  // namespace vorn::desktop::auth

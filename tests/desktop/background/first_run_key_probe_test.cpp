// The first-run check's stored-key probe against the real Secret Service.
#include <gtest/gtest.h>

#include "core/build_config.hpp"
#include "desktop/auth/secret_service_store.hpp"
#include "desktop/background/first_run_check.hpp"
#include "tests/kit/log_capture.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::desktop::background {
namespace {

TEST(FirstRunKeyProbe, AKeyInTheSecretServiceOrNone) {
  testkit::ScratchHome home;
  testkit::LogCapture logs;
  const auth::ApiKeyStore keys(std::make_shared<auth::SecretServiceStore>(core::build::kAppId));
  // The service keeps keys between runs, outside the scratch home, so a leftover one has to go
  // before the probe can report none.
  ASSERT_TRUE(keys.delete_api_key());
  EXPECT_TRUE(probe_stored_key(keys));
  ASSERT_TRUE(keys.write_api_key("vk-probe0123456789abcdefgh"));
  EXPECT_FALSE(probe_stored_key(keys));
  ASSERT_TRUE(keys.delete_api_key());
  // The probe's true result at the start must come from an absent key; this rules out a read
  // failure that merely counted as one.
  EXPECT_FALSE(logs.contains("keychain probe failed"));
  for (const auto& line : logs.lines()) EXPECT_EQ(line.find("vk-probe"), std::string::npos) << line;
}

}  // namespace
}  // namespace vorn::desktop::background

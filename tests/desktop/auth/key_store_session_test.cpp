// Run by tests/desktop/secret-service-session, once per mode; the mode
// decides which of these tests apply.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "core/build_config.hpp"
#include "desktop/auth/api_key_store.hpp"
#include "desktop/auth/secret_service_store.hpp"
#include "desktop/glib/handle.hpp"
#include "tests/kit/log_capture.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::desktop::auth {
namespace {

using testkit::file_mode;
using testkit::read_file;
using testkit::write_file;

// Two different keys let a test tell which place a value was read from.
const std::string kSessionKey = "vk-session0123456789abcdef";
const std::string kOtherKey = "vk-other0123456789abcdefgh";

// Without the variable this gives an empty string, which matches no mode, so all the tests here
// are skipped.
std::string mode() {
  const char* m = std::getenv("VORN_KEYRING_MODE");
  return m != nullptr ? m : "";
}

bool is_fallback_mode() { return mode() == "empty-bus" || mode() == "no-bus" || mode() == "no-login"; }

struct Output {
  // Stays -1 when the command could not be started or did not exit normally, so it cannot be taken
  // for success.
  int status = -1;
  std::string text;
};

// Runs a shell command (fixed test text only), feeding `input` to it.
Output run(const std::string& command, const std::string& input = {}) {
  // A pipe opened for writing carries just the command's input, so its output is collected in a
  // file that the next run overwrites.
  const std::string out_file = testing::TempDir() + "/secret-tool.out";
  const std::string full = command + " >" + out_file + " 2>&1";
  FILE* pipe = ::popen(full.c_str(), "w");
  if (pipe == nullptr) return {};
  // Written by length and without an added line end, so a stored secret is exactly the bytes
  // given.
  std::fwrite(input.data(), 1, input.size(), pipe);
  // pclose ends the input and waits for the command, so the output file is complete when it is
  // read below.
  const int status = ::pclose(pipe);
  Output out;
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  out.text = read_file(out_file);
  return out;
}

// These two pairs identify the key's item for secret-tool; the tests show that ApiKeyStore finds
// and writes the same item.
std::string attributes() { return std::string("service ") + core::build::kAppId + " account vorn_api_key"; }

Output lookup() { return run("secret-tool lookup " + attributes()); }
// Further attributes can be given in extra, with a leading space. The item still matches a search
// for the two shared ones.
Output store_with_secret_tool(const std::string& secret, const std::string& extra = {}) {
  return run("secret-tool store --label=other-program " + attributes() + extra, secret);
}
// Items matching the two attributes, as secret-tool lists them.
int listed_items() {
  const Output out = run("secret-tool search --all " + attributes());
  int items = 0;
  // An item begins with its object path in brackets at the start of a line. With two items the
  // loop finds the second one after its line feed, and the check below adds the one that opens the
  // text.
  for (std::size_t at = out.text.find("\n[/"); at != std::string::npos; at = out.text.find("\n[/", at + 1)) ++items;
  if (out.text.rfind("[/", 0) == 0) ++items;
  return items;
}

class KeyStoreSession : public testing::Test {
 protected:
  // The keyring outlives a single test, unlike the scratch home, so items left by an earlier test
  // are cleared first.
  void SetUp() override {
    if (mode() == "keyring") run("secret-tool clear " + attributes());
  }

  std::filesystem::path key_file() const { return home_.vorn() / "key"; }

  testkit::ScratchHome home_;
  // Uses the real Secret Service store, so the outcome depends on the session bus that the mode
  // provides.
  ApiKeyStore store_{std::make_shared<SecretServiceStore>(core::build::kAppId)};
};

// --- keyring: an unlocked login keyring -----------------------------------

TEST_F(KeyStoreSession, KeyringWriteReadDeleteKeepsSurroundingSpaces) {
  if (mode() != "keyring") GTEST_SKIP();
  testkit::LogCapture logs;
  // Spaces on both sides and a line feed show that the keyring path stores the key unchanged,
  // whereas the fallback file is trimmed on reading.
  const std::string spaced = "  " + kSessionKey + " \n";
  ASSERT_TRUE(store_.write_api_key(spaced));
  // secret-tool reads the item independently, so a mistake shared by the store's own write and
  // read would still show.
  EXPECT_EQ(lookup().text, spaced);
  auto read = store_.read_api_key();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->value_or("<none>"), spaced);
  EXPECT_FALSE(std::filesystem::exists(key_file()));

  ASSERT_TRUE(store_.delete_api_key());
  EXPECT_NE(lookup().status, 0);
  read = store_.read_api_key();
  ASSERT_TRUE(read);
  // A missing key is a successful read with no value, not an error.
  EXPECT_FALSE(read->has_value());
  EXPECT_TRUE(logs.lines().empty());
}

TEST_F(KeyStoreSession, KeyringSharesTheItemOfOtherPrograms) {
  if (mode() != "keyring") GTEST_SKIP();
  ASSERT_EQ(store_with_secret_tool(kOtherKey).status, 0);
  auto read = store_.read_api_key();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->value_or("<none>"), kOtherKey);

  ASSERT_TRUE(store_.write_api_key(kSessionKey));
  // The write has to replace the other program's item. A second item would make later reads fail,
  // as the test with two matching items shows.
  EXPECT_EQ(listed_items(), 1);
  EXPECT_EQ(lookup().text, kSessionKey);
}

TEST_F(KeyStoreSession, KeyringWriteRemovesALeftoverFallbackFile) {
  if (mode() != "keyring") GTEST_SKIP();
  write_file(key_file(), kOtherKey);
  ASSERT_TRUE(store_.write_api_key(kSessionKey));
  // A file left behind would hold an outdated key, which would come back as soon as the keyring
  // was unavailable.
  EXPECT_FALSE(std::filesystem::exists(key_file()));
  EXPECT_EQ(store_.read_api_key()->value_or("<none>"), kSessionKey);
}

TEST_F(KeyStoreSession, KeyringTwoMatchingItemsAreAStoreError) {
  if (mode() != "keyring") GTEST_SKIP();
  // The extra attribute differs between the two, so the second call adds an item instead of
  // replacing the first, and both still match the shared pair.
  ASSERT_EQ(store_with_secret_tool(kSessionKey, " copy 1").status, 0);
  ASSERT_EQ(store_with_secret_tool(kOtherKey, " copy 2").status, 0);
  ASSERT_EQ(listed_items(), 2);
  // A usable file is put in place to show that the read does not quietly turn to it when the
  // keyring's answer is ambiguous.
  write_file(key_file(), kSessionKey);

  auto read = store_.read_api_key();
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind(), KeychainError::Kind::Store);
  EXPECT_TRUE(read.error().message().starts_with("keyring backend error: more than one")) << read.error().message();
  auto written = store_.write_api_key("vk-third0123456789abcdefgh");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind(), KeychainError::Kind::Store);
  auto removed = store_.delete_api_key();
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().kind(), KeychainError::Kind::Store);
  // Neither the refused write nor the refused delete may have touched one of the two items.
  EXPECT_EQ(listed_items(), 2);
  EXPECT_EQ(read_file(key_file()), kSessionKey);
}

TEST_F(KeyStoreSession, KeyringUnpromptedReadFindsTheKey) {
  if (mode() != "keyring") GTEST_SKIP();
  ASSERT_TRUE(store_.write_api_key(kSessionKey));
  // UnlockPrompt::Never must not stand in the way when the keyring is already unlocked.
  EXPECT_EQ(store_.read_api_key(UnlockPrompt::Never)->value_or("<none>"), kSessionKey);
}

// --- empty-bus, no-bus, no-login: the fallback file ------------------------

TEST_F(KeyStoreSession, FallbackWriteMakesPrivateFileAndWarnsEachTime) {
  if (!is_fallback_mode()) GTEST_SKIP();
  testkit::LogCapture logs;
  ASSERT_TRUE(store_.write_api_key(kOtherKey));
  // The second write must replace the file's content and warn again, hence the two warnings
  // expected below.
  ASSERT_TRUE(store_.write_api_key(kSessionKey));
  // The folder and the file are closed to other accounts because the key lies there as plain text.
  EXPECT_EQ(file_mode(home_.vorn()), 0700u);
  EXPECT_EQ(file_mode(key_file()), 0600u);
  EXPECT_EQ(read_file(key_file()), kSessionKey);
  EXPECT_EQ(logs.count("warning vorn_desktop::keychain: keyring unavailable for write — using ~/.vorn/key fallback"),
            2u);
  // The warnings are written around the key, so the log is searched for both keys.
  for (const auto& line : logs.lines()) {
    EXPECT_EQ(line.find(kSessionKey), std::string::npos) << line;
    EXPECT_EQ(line.find(kOtherKey), std::string::npos) << line;
  }
}

TEST_F(KeyStoreSession, FallbackReadTrimsAndDeleteRemoves) {
  if (!is_fallback_mode()) GTEST_SKIP();
  testkit::LogCapture logs;
  // The bytes C2 A0 are a no-break space in UTF-8, so trimming has to go beyond ASCII blanks; the
  // plain space and the CR LF at the end go as well.
  write_file(key_file(), "\xC2\xA0 " + kSessionKey + "\r\n");
  auto read = store_.read_api_key();
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(read->value_or("<none>"), kSessionKey);
  // With no login keyring the service answers and simply holds no entry.
  const std::size_t warnings = logs.count("keyring unavailable for read — using ~/.vorn/key fallback");
  EXPECT_EQ(warnings, mode() == "no-login" ? 0u : 1u);

  ASSERT_TRUE(store_.delete_api_key());
  EXPECT_FALSE(std::filesystem::exists(key_file()));
  // A second delete finds neither an item nor a file and must still succeed.
  ASSERT_TRUE(store_.delete_api_key());
  EXPECT_FALSE(store_.read_api_key()->has_value());
}

TEST_F(KeyStoreSession, FallbackFileContentTable) {
  if (!is_fallback_mode()) GTEST_SKIP();
  struct Row {
    const char* name;
    std::string bytes;
    std::optional<std::string> key;  // nothing: no key
    const char* error_prefix;        // set: an error is expected
  };
  // The blank row ends in E3 80 80, the UTF-8 form of the ideographic space, and counts as no key.
  // FF cannot occur in UTF-8, so the last row is an error although a well-formed key follows it.
  const Row rows[] = {
      {"blank", " \t\r\n\xE3\x80\x80", std::nullopt, nullptr},
      {"empty", "", std::nullopt, nullptr},
      {"line end", kSessionKey + "\n", kSessionKey, nullptr},
      {"not UTF-8", "vk-\xFF\xFE" + kSessionKey, std::nullopt, "io error on fallback store: "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    write_file(key_file(), row.bytes);
    auto read = store_.read_api_key();
    if (row.error_prefix != nullptr) {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().kind(), KeychainError::Kind::Io);
      EXPECT_TRUE(read.error().message().starts_with(row.error_prefix)) << read.error().message();
      continue;
    }
    ASSERT_TRUE(read) << read.error().message();
    // Compares optionals, so one check covers both a key and its absence.
    EXPECT_EQ(*read, row.key);
  }
}

TEST_F(KeyStoreSession, FallbackWithoutProfileFolderIsNoHome) {
  if (!is_fallback_mode()) GTEST_SKIP();
  // The keyring gives no key in these modes and the profile folder is unknown, so read, write and
  // delete all end in the same error.
  ApiKeyStore homeless(std::make_shared<SecretServiceStore>(core::build::kAppId),
                       {.profile_dir = [] { return std::optional<std::filesystem::path>(); }});
  auto read = homeless.read_api_key();
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message(), "home directory could not be determined");
  auto written = homeless.write_api_key(kSessionKey);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(), "home directory could not be determined");
  auto removed = homeless.delete_api_key();
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().message(), "home directory could not be determined");
}

// --- locked: a login keyring that holds a key and stays locked -------------

TEST_F(KeyStoreSession, LockedReadUsesTheFileWriteAndDeleteRefuse) {
  if (mode() != "locked") GTEST_SKIP();
  testkit::LogCapture logs;
  // The keyring's own file shows that nothing was removed: a search of a
  // locked collection lists its items only some of the time.
  const char* keyring_file = std::getenv("VORN_KEYRING_FILE");
  ASSERT_NE(keyring_file, nullptr);
  const std::string keyring_before = read_file(keyring_file);
  // Two empty strings would also compare equal at the end, so an unreadable keyring file has to be
  // caught here.
  ASSERT_FALSE(keyring_before.empty());
  // The file holds a key that differs from the test's other one, so a read shows that it came from
  // here.
  write_file(key_file(), kOtherKey);
  // The keyring stays locked either way, so both settings must lead to the file; the two warnings
  // below are one for each read.
  for (UnlockPrompt prompt : {UnlockPrompt::Allowed, UnlockPrompt::Never}) {
    auto read = store_.read_api_key(prompt);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(read->value_or("<none>"), kOtherKey);
  }
  EXPECT_EQ(logs.count("keyring unavailable for read — using ~/.vorn/key fallback"), 2u);

  auto written = store_.write_api_key(kSessionKey);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(), "keyring backend error: keyring is locked; the key was not saved");
  // The refused key must not go to the file instead: after an unlock the keyring's older key would
  // be read in its place.
  EXPECT_EQ(read_file(key_file()), kOtherKey);
  EXPECT_EQ(logs.count("keyring unavailable for write"), 0u);

  auto removed = store_.delete_api_key();
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().message(), "keyring backend error: keyring is locked; the stored key was not removed");
  // The keyring's bytes are unchanged, so the refused delete and write left no trace there either.
  EXPECT_EQ(read_file(keyring_file), keyring_before);
  EXPECT_EQ(read_file(key_file()), kOtherKey);
  for (const auto& line : logs.lines()) EXPECT_EQ(line.find(kSessionKey), std::string::npos) << line;
}

constexpr char kLoginCollection[] = "/org/freedesktop/secrets/collection/login";
constexpr char kSecretsPath[] = "/org/freedesktop/secrets";

glib::Handle<GDBusConnection> session_bus() {
  GError* raw = nullptr;
  auto bus = glib::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  // Taking over the error frees it on return. The text after the check is evaluated only if an
  // error is present, so the pointer is not followed when it is null.
  const auto error = glib::adopt(raw);
  EXPECT_FALSE(error) << error.get()->message;
  return bus;
}

// One call to the keyring; fails the running test on error.
glib::Handle<GVariant> call_keyring(GDBusConnection* bus, const char* interface, const char* method,
                                    GVariant* arguments) {
  GError* raw = nullptr;
  // A floating arguments variant is taken over by the call, so callers do not release it. The
  // limit is 60,000 ms, after which the call fails with an error.
  auto reply = glib::adopt(g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", kSecretsPath, interface, method,
                                                       arguments, nullptr, G_DBUS_CALL_FLAGS_NONE, 60'000, nullptr,
                                                       &raw));
  const auto error = glib::adopt(raw);
  EXPECT_FALSE(error) << method << ": " << error.get()->message;
  return reply;
}

// Unlocks the login keyring with its password, as a login does. The session
// that carries the password belongs to the connection, so both calls share it.
void unlock_login_keyring() {
  auto bus = session_bus();
  ASSERT_TRUE(bus);
  // The "plain" algorithm sends secrets over the bus unencrypted and needs no key exchange, so its
  // input is an empty string.
  auto opened = call_keyring(bus.get(), "org.freedesktop.Secret.Service", "OpenSession",
                             g_variant_new("(sv)", "plain", g_variant_new_string("")));
  ASSERT_TRUE(opened);
  const char* session = nullptr;
  // The null skips the first value, and "&o" borrows the path from the reply, so opened must stay
  // alive while session is in use.
  g_variant_get(opened.get(), "(v&o)", nullptr, &session);
  const std::string password = std::getenv("VORN_KEYRING_PASSWORD");
  // The parts are the session path, empty parameters, the password bytes and a content type. The
  // "@" takes a ready-made variant, so the password is passed by length and needs no closing zero.
  GVariant* secret = g_variant_new(
      "(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password.data(), password.size(), 1), "text/plain");
  // The reply is not needed; call_keyring has already failed the test if the unlock was refused.
  call_keyring(bus.get(), "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
               g_variant_new("(o@(oayays))", kLoginCollection, secret));
}

void lock_login_keyring() {
  auto bus = session_bus();
  ASSERT_TRUE(bus);
  // Lock takes a list of object paths, here with the login collection as its single entry.
  const char* collections[] = {kLoginCollection};
  call_keyring(bus.get(), "org.freedesktop.Secret.Service", "Lock",
               g_variant_new("(@ao)", g_variant_new_objv(collections, 1)));
}

std::string locked_seed() {
  const char* seed = std::getenv("VORN_LOCKED_SEED");
  // Used when the variable is not set.
  return seed != nullptr ? seed : "locked-seed-key";
}

TEST_F(KeyStoreSession, LockedWriteIsRefusedSoUnlockReadsTheLastKeyStored) {
  if (mode() != "locked") GTEST_SKIP();
  auto written = store_.write_api_key(kSessionKey);
  unlock_login_keyring();
  auto read = store_.read_api_key(UnlockPrompt::Never);
  // Locked again before the first assertion, because an assertion that fails leaves the test at
  // once and would hand an unlocked keyring to the tests after it.
  lock_login_keyring();
  ASSERT_TRUE(read) << read.error().message();
  // The key expected is the last one whose write was reported as successful: the new one if the
  // write went through, otherwise the seed. This ties the reported result to what the keyring
  // really holds.
  EXPECT_EQ(read->value_or("<none>"), written ? kSessionKey : locked_seed());

  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(), "keyring backend error: keyring is locked; the key was not saved");
  // A refused write must not leave the key in the fallback file.
  EXPECT_FALSE(std::filesystem::exists(key_file()));
}

}  // namespace
}  // namespace vorn::desktop::auth

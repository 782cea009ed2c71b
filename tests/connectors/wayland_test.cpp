/*
 * Checks the connector that adds a managed model entry to Wayland's settings, a JSON document
 * stored as base64 over percent-encoded text. The codec is tested by itself first, then the check
 * for a running program, then the connector that relies on both. Connector tests write an encoded
 * file, connect or disconnect through a fake store, and decode the file again to compare the JSON.
 * The process table is supplied by the test, because connect and disconnect refuse to work while
 * the program runs.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "connectors/formats/wayland_codec.hpp"
#include "connectors/wayland.hpp"
#include "core/json_reader.hpp"
#include "tests/connectors/contract.hpp"
#include "tests/kit/fake_manifest_store.hpp"

namespace vorn::testkit {
namespace {

namespace fs = std::filesystem;
using connectors::formats::decode_wayland_settings;
using connectors::formats::encode_wayland_settings;

fs::path wayland_file(const ScratchHome& h) { return h.config() / "Wayland/config/wayland-config.txt"; }

// The decoded JSON text of a settings file.
std::string decoded(const fs::path& file) {
  auto text = decode_wayland_settings(read_file(file));
  EXPECT_TRUE(text) << text.error().message();
  // A decode failure is already recorded above; the empty string lets callers go on without
  // handling it.
  return text ? *text : std::string();
}

void write_settings(const fs::path& file, std::string_view json) { write_file(file, encode_wayland_settings(json)); }

// Edits the decoded JSON text of a settings file.
void replace_in_settings(const fs::path& file, std::string_view from, std::string_view to) {
  std::string json = decoded(file);
  const auto at = json.find(from);
  // A missing search text must fail loudly, or the file would stay unedited and the caller would
  // test the wrong state. ASSERT leaves only this helper, so the calling test still runs on.
  ASSERT_NE(at, std::string::npos) << "no '" << from << "' in " << json;
  json.replace(at, from.size(), to);
  write_settings(file, json);
}

// The managed entry written for port 17878, and the document holding only it.
constexpr std::string_view kWaylandEntry =
    R"({"apiKey":"hpfg-wbkej","baseUrl":"http://127.0.0.1:17878/t/wayland/v1","enabled":true,"id":"vorn",)"
    R"("model":["vorn-auto","vorn-fast","vorn-standard","vorn-reasoning"],"modelEnabled":{"vorn-auto":true,)"
    R"("vorn-fast":true,"vorn-reasoning":true,"vorn-standard":true},"name":"Vorn Router",)"
    R"("platform":"openai-compatible"})";
// Documents are compared as text, so the entry's keys stand in sorted order, the order
// nlohmann::json writes by default. The model array keeps its own order: vorn-standard comes
// before vorn-reasoning there but after it in modelEnabled.
const std::string kGolden = R"({"model.config":[)" + std::string(kWaylandEntry) + "]}";

// File texts in this row are in their encoded form, so a change to the managed entry also means
// encoding golden_on_missing again. Base64 turns each group of three bytes into four characters
// independently, which is why documents with the same start share an encoded marker. Both edits go
// through replace_in_settings because the plain text cannot be searched for in the encoded file.
// The canonical text joins id, platform, base URL and models with bars; API key, name and enabled
// flag are not part of it.
VORN_CONTRACT_ROW({
    .id = "wayland",
    .file = wayland_file,
    // Base64 of the percent-encoded kGolden.
    .golden_on_missing =
        "JTdCJTIybW9kZWwuY29uZmlnJTIyJTNBJTVCJTdCJTIyYXBpS2V5JTIyJTNBJTIyaHBmZy13YmtlaiUyMiUyQyUyMmJhc2VVcmwlMjIlM0El"
        "MjJodHRwJTNBJTJGJTJGMTI3LjAuMC4xJTNBMTc4NzglMkZ0JTJGd2F5bGFuZCUyRnYxJTIyJTJDJTIyZW5hYmxlZCUyMiUzQXRydWUlMkMl"
        "MjJpZCUyMiUzQSUyMnZvcm4lMjIlMkMlMjJtb2RlbCUyMiUzQSU1QiUyMnZvcm4tYXV0byUyMiUyQyUyMnZvcm4tZmFzdCUyMiUyQyUyMnZv"
        "cm4tc3RhbmRhcmQlMjIlMkMlMjJ2b3JuLXJlYXNvbmluZyUyMiU1RCUyQyUyMm1vZGVsRW5hYmxlZCUyMiUzQSU3QiUyMnZvcm4tYXV0byUy"
        "MiUzQXRydWUlMkMlMjJ2b3JuLWZhc3QlMjIlM0F0cnVlJTJDJTIydm9ybi1yZWFzb25pbmclMjIlM0F0cnVlJTJDJTIydm9ybi1zdGFuZGFy"
        "ZCUyMiUzQXRydWUlN0QlMkMlMjJuYW1lJTIyJTNBJTIyVm9ybiUyMFJvdXRlciUyMiUyQyUyMnBsYXRmb3JtJTIyJTNBJTIyb3BlbmFpLWNv"
        "bXBhdGlibGUlMjIlN0QlNUQlN0Q=",
    .invalid_text = "not base64!",
    .invalid_kind = core::CoreError::Kind::Other,
    // {"model.config":[{"id":"other","name":"Other"}],"theme":"dark"}
    .unmanaged_text = "JTdCJTIybW9kZWwuY29uZmlnJTIyJTNBJTVCJTdCJTIyaWQlMjIlM0ElMjJvdGhlciUyMiUyQyUyMm5hbWUlMjIlM0El"
                      "MjJPdGhlciUyMiU3RCU1RCUyQyUyMnRoZW1lJTIyJTNBJTIyZGFyayUyMiU3RA==",
    // The encoded start of {"model.config":[{"id":"other","name":"Other"},
    .unmanaged_marker = "JTdCJTIybW9kZWwuY29uZmlnJTIyJTNBJTVCJTdCJTIyaWQlMjIlM0ElMjJvdGhlciUyMiUyQyUyMm5hbWUlMjIlM0El"
                        "MjJPdGhlciUyMiU3RCUy",
    .edit_managed = [](const auto& f) { replace_in_settings(f, "17878/t/wayland/v1", "9999/v1"); },
    .remove_managed = [](const auto& f) { replace_in_settings(f, R"("id":"vorn")", R"("id":"gone")"); },
    .canonical_text =
        "vorn|openai-compatible|http://127.0.0.1:17878/t/wayland/v1|vorn-auto,vorn-fast,vorn-standard,vorn-reasoning",
    .canonical_sha256 = "31b2693f5ebcfba98f4fb6917988b2c8208c5214894369010acf007b99726f6f",
    .install_tool = [](const ScratchHome& h) { install_program(h, "wayland"); },
});

// ---- codec ----

TEST(WaylandCodec, PercentEncodingKeepsOnlyTheUnreservedSet) {
  // Letters, digits and -_.!~*'() pass through, the same set that JavaScript's encodeURIComponent
  // keeps. Every other byte becomes a percent sign and two uppercase hex digits, so é, two bytes
  // in UTF-8, gives %C3%A9. The last row passes its length explicitly, since a plain literal would
  // end at the NUL.
  const struct {
    std::string_view text, encoded;
  } cases[] = {
      {"{", "%7B"},
      {"é", "%C3%A9"},
      {"AZaz09-_.!~*'()", "AZaz09-_.!~*'()"},
      {" \"%+/:,;=?#&@[]$", "%20%22%25%2B%2F%3A%2C%3B%3D%3F%23%26%40%5B%5D%24"},
      {std::string_view("\0\x7f", 2), "%00%7F"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(connectors::formats::percent_encode(c.text), c.encoded) << c.text;
    // Each row is also run backwards, so decoding must undo encoding exactly.
    EXPECT_EQ(connectors::formats::percent_decode(c.encoded), c.text) << c.encoded;
  }
}

// A percent sign without two hex digits after it stays as text, so "100%" and "%4" come out
// unchanged, and hex digits are read in either case. Bytes that do not form UTF-8 become U+FFFD
// instead of an error: a lone %C3 yields the three bytes EF BF BD.
TEST(WaylandCodec, PercentDecodingIsLenient) {
  const struct {
    std::string_view encoded, text;
  } cases[] = {
      {"%7b%7B", "{{"},
      {"100%", "100%"},
      {"%4", "%4"},
      {"%zz%", "%zz%"},
      {"%C3%A9", "é"},
      {"a%FFb", "a\uFFFDb"},  // not UTF-8 once decoded
      {"%C3", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(connectors::formats::percent_decode(c.encoded), c.text) << c.encoded;
}

// Messages are compared in full, positions included. Bad symbols are named by their decimal byte
// value, so 33 is '!' and 61 is '='. White space inside the text is refused, and '=' is accepted
// only as padding at the very end, hence offset 2 for "Zg==Zg==".
TEST(WaylandCodec, RefusalsNameTheFault) {
  // The "last symbol" rows have leftover bits that are not zero. In "Zh==" two symbols carry 12
  // bits for one byte, so the low four bits of 'h' (value 33, binary 100001) must be zero but are
  // 0001. The final three rows are sound base64 and fail one step later, at the UTF-8 check, which
  // tells a wrong sequence from one cut off at the end.
  const struct {
    std::string_view text, message;
  } cases[] = {
      {"Zm9v!", "wayland config base64 decode failed: Invalid symbol 33, offset 4."},
      {"Zm 9v", "wayland config base64 decode failed: Invalid symbol 32, offset 2."},
      {"Zg==Zg==", "wayland config base64 decode failed: Invalid symbol 61, offset 2."},
      {"====", "wayland config base64 decode failed: Invalid symbol 61, offset 0."},
      {"Zm9vY", "wayland config base64 decode failed: Invalid input length: 5"},
      {"Z===", "wayland config base64 decode failed: Invalid input length: 1"},
      {"Zm9vYg", "wayland config base64 decode failed: Invalid padding"},
      {"Zm9vYg=", "wayland config base64 decode failed: Invalid padding"},
      {"Zm8==", "wayland config base64 decode failed: Invalid padding"},
      {"Zh==", "wayland config base64 decode failed: Invalid last symbol 104, offset 1."},
      {"Zm9=", "wayland config base64 decode failed: Invalid last symbol 57, offset 2."},
      {"/w==", "wayland config not valid UTF-8: invalid utf-8 sequence of 1 bytes from index 0"},
      {"YeCA", "wayland config not valid UTF-8: invalid utf-8 sequence of 1 bytes from index 1"},
      {"YcM=", "wayland config not valid UTF-8: incomplete utf-8 byte sequence from index 1"},
  };
  for (const auto& c : cases) {
    auto refused = decode_wayland_settings(c.text);
    ASSERT_FALSE(refused) << c.text;
    EXPECT_EQ(refused.error().kind(), core::CoreError::Kind::Other);
    EXPECT_EQ(refused.error().message(), c.message) << c.text;
  }
}

TEST(WaylandCodec, DecodesTrimmedTextAndRoundTrips) {
  // Trimming follows Unicode white space, here U+3000 and below U+00A0. Text that is empty after
  // trimming decodes to an empty string and is not an error.
  EXPECT_EQ(decode_wayland_settings(" \n\xE3\x80\x80").value(), "");
  EXPECT_EQ(decode_wayland_settings("\t JTdCJTdE\r\n\xC2\xA0").value(), "{}");
  EXPECT_EQ(encode_wayland_settings("{}"), "JTdCJTdE");
  // The sample mixes characters of two, three and four UTF-8 bytes with JSON escapes, which must
  // survive as written.
  const std::string json = R"({"name":"Café ☕ 𝄞","path":"C:\\x","quote":"\""})";
  EXPECT_EQ(decode_wayland_settings(encode_wayland_settings(json)).value(), json);
  EXPECT_EQ(encode_wayland_settings("é").find('\n'), std::string::npos);
}

// ---- running check ----

// A process table that answers what the test says.
class FixedProcesses final : public core::platform::ProcessTable {
 public:
  explicit FixedProcesses(bool running) : running_(running) {}
  // Only this exact lowercase name is answered, so the connector has to ask for it in that
  // spelling to see the program as running.
  bool has_executable(std::string_view name) const override { return running_ && name == "wayland"; }

 private:
  bool running_;
};

// A folder laid out like /proc with one process in it.
struct FakeProc {
  TempDir root;
  void add_exe(const std::string& pid, const std::string& target) {
    fs::create_directories(root.path() / pid);
    // A symlink stores its target as text, so the program it points to need not exist on the
    // machine running the tests.
    fs::create_symlink(target, root.path() / pid / "exe");
  }
  void add_comm(const std::string& pid, const std::string& comm) { write_file(root.path() / pid / "comm", comm); }
};

TEST(WaylandRunning, ProcScanMatchesTheWholeExecutableNameInAnyCase) {
  // The variable takes priority over the process table, so a value inherited from the shell would
  // decide every row.
  ScopedEnv unset("VORN_TEST_WAYLAND_RUNNING", std::nullopt);
  // Only the last path component counts, compared whole and without regard to case, so Xwayland
  // and a parent folder named wayland do not match. Linux adds " (deleted)" to the exe link once
  // the file behind it is replaced, and that suffix must be ignored. The comm file is consulted
  // only when there is no usable exe link, and folders whose names are not process numbers are
  // skipped.
  const struct {
    const char* what;
    std::function<void(FakeProc&)> lay_out;
    bool running;
  } cases[] = {
      {"exe link", [](FakeProc& p) { p.add_exe("412", "/opt/Wayland/wayland"); }, true},
      {"other case", [](FakeProc& p) { p.add_exe("412", "/opt/Wayland/WAYLAND"); }, true},
      {"replaced while running", [](FakeProc& p) { p.add_exe("412", "/opt/Wayland/Wayland (deleted)"); }, true},
      {"comm when exe is unreadable", [](FakeProc& p) { p.add_comm("412", "Wayland\n"); }, true},
      {"Xwayland", [](FakeProc& p) { p.add_exe("412", "/usr/bin/Xwayland"); }, false},
      {"kwin_wayland", [](FakeProc& p) { p.add_exe("412", "/usr/bin/kwin_wayland"); }, false},
      {"wayland.exe", [](FakeProc& p) { p.add_exe("412", "/usr/bin/wayland.exe"); }, false},
      {"folder named wayland", [](FakeProc& p) { p.add_exe("412", "/opt/wayland/electron"); }, false},
      {"exe wins over comm",
       [](FakeProc& p) {
         p.add_exe("412", "/usr/bin/bash");
         p.add_comm("412", "wayland\n");
       },
       false},
      {"not a process folder", [](FakeProc& p) { p.add_exe("self", "/opt/Wayland/wayland"); }, false},
      {"no processes", [](FakeProc&) {}, false},
  };
  for (const auto& c : cases) {
    FakeProc proc;
    // Every row has this unrelated process, so even the "no processes" row scans one entry that
    // must not match.
    proc.add_exe("1", "/usr/lib/systemd/systemd");
    c.lay_out(proc);
    const core::platform::ProcFsProcessTable table(proc.root.path());
    EXPECT_EQ(connectors::wayland_running(table), c.running) << c.what;
  }
  // A process folder that does not exist counts as not running and raises no error.
  EXPECT_FALSE(connectors::wayland_running(core::platform::ProcFsProcessTable("/nonexistent/proc")));
}

// "1" reports running although the table says no, and "0" reports stopped although it says yes.
// Other values leave the answer to the table, which is why "true" and " 1", with its leading
// space, appear with both table answers.
TEST(WaylandRunning, TestVariableDecidesOnlyWhenExactlyOneOrZero) {
  const struct {
    std::optional<std::string> value;
    bool process_runs;
    bool running;
  } cases[] = {
      {"1", false, true},   {"0", true, false}, {"true", true, true}, {"true", false, false},
      {" 1", false, false}, {" 1", true, true}, {"", true, true},     {std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    ScopedEnv env("VORN_TEST_WAYLAND_RUNNING", c.value);
    EXPECT_EQ(connectors::wayland_running(FixedProcesses(c.process_runs)), c.running)
        << c.value.value_or("<unset>") << " " << c.process_runs;
  }
}

// ---- connector ----

class WaylandConnectorTest : public ::testing::Test, public ConnectorFixture {
 protected:
  // Connectors with different answers share one store and one file, so a test can connect with
  // Wayland stopped and then try to disconnect with it running.
  std::unique_ptr<connectors::Connector> connector_with(bool running) {
    return connectors::make_wayland_connector(std::make_shared<FixedProcesses>(running));
  }
  connectors::ConnectContext ctx() const { return {context.upstream, context.api_key, context.port}; }
  nlohmann::json document() { return core::parse_json(decoded(file)).value(); }

  // Keeps the variable out of the way so that the table given to connector_with decides; a test
  // that wants the override sets it in its own scope.
  ScopedEnv no_override{"VORN_TEST_WAYLAND_RUNNING", std::nullopt};
  // The store and the file path are built from folders that belong to the fixture base, which is
  // constructed before these members.
  FakeManifestStore store{backups};
  fs::path file = wayland_file(scratch);
};

TEST_F(WaylandConnectorTest, RefusesWhileWaylandRunsAndTouchesNothing) {
  write_settings(file, R"({"theme":"dark"})");
  const std::string before = read_file(file);
  auto running = connector_with(true);
  auto refused = running->connect(ctx(), store);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), core::CoreError::Kind::Other);
  EXPECT_EQ(refused.error().message(),
            "Wayland is currently running. Quit Wayland before connecting Vorn (Electron writes its settings on quit "
            "and will overwrite Vorn's changes).");
  // The refusal has to come before the snapshot as well as before the write, so nothing is left
  // behind in the backups.
  EXPECT_EQ(store.snapshots, 0);

  auto receipt = connector_with(false)->connect(ctx(), store);
  ASSERT_TRUE(receipt) << receipt.error().message();
  const std::string wired = read_file(file);
  // The receipt is good, so the running program is the only reason to refuse. The file must stay
  // wired and the restore count at zero.
  auto kept = running->disconnect(*receipt, store);
  ASSERT_FALSE(kept);
  EXPECT_EQ(kept.error().message(), "Wayland is currently running. Quit Wayland before disconnecting Vorn.");
  EXPECT_EQ(read_file(file), wired);
  EXPECT_EQ(store.restores, 0);

  // The table still says running, but the override wins and the same connector can now disconnect,
  // giving back the exact encoded bytes.
  ScopedEnv forced_off("VORN_TEST_WAYLAND_RUNNING", "0");
  ASSERT_TRUE(running->disconnect(*receipt, store));
  EXPECT_EQ(read_file(file), before);
}

TEST_F(WaylandConnectorTest, ReplacesEarlierEntriesAndKeepsEveryOtherValue) {
  write_settings(file, R"({"zeta":{"b":1,"a":[2.5,"x\u00e9"]},"model.config":[{"id":"vorn","baseUrl":"old"},)"
                       R"({"name":"Other","id":"other"},7,{"id":"vorn"}],"alpha":null,"alpha":"later"})");
  auto receipt = connector_with(false)->connect(ctx(), store);
  ASSERT_TRUE(receipt) << receipt.error().message();
  EXPECT_EQ(decoded(file), R"({"alpha":"later","model.config":[{"id":"other","name":"Other"},7,)" +
                               std::string(kWaylandEntry) + R"(],"zeta":{"a":[2.5,"xé"],"b":1}})");
}

TEST_F(WaylandConnectorTest, ModelListOfAnotherTypeIsReplaced) {
  // A string cannot hold entries, so connect puts a new list in its place and does not refuse.
  write_settings(file, R"({"model.config":"text"})");
  ASSERT_TRUE(connector_with(false)->connect(ctx(), store));
  EXPECT_EQ(decoded(file), kGolden);
}

TEST_F(WaylandConnectorTest, StatusHashesOnlyTheBaseUrlAndModels) {
  // The key, name and enabled flag can change without drift. Swapping two models does count, since
  // the hashed text lists them in file order. Renaming the list leaves no managed entry to find,
  // which reads as Disconnected and not as Drifted.
  const struct {
    const char* from;
    const char* to;
    connectors::ToolStatus status;
  } cases[] = {
      {R"("apiKey":"hpfg-wbkej")", R"("apiKey":"changed")", connectors::ToolStatus::Routed},
      {R"("name":"Vorn Router")", R"("name":"Mine")", connectors::ToolStatus::Routed},
      {R"("enabled":true)", R"("enabled":false)", connectors::ToolStatus::Routed},
      {R"("vorn-fast","vorn-standard")", R"("vorn-standard","vorn-fast")", connectors::ToolStatus::Drifted},
      {R"("baseUrl":"http://127.0.0.1:17878/t/wayland/v1")", R"("baseUrl":7)", connectors::ToolStatus::Drifted},
      {R"("model":[)", R"("model":[1,)", connectors::ToolStatus::Routed},         // non-strings are skipped
      {R"({"apiKey")", R"({"id":"x","apiKey")", connectors::ToolStatus::Routed},  // a later id wins
      {R"("model.config")", R"("models")", connectors::ToolStatus::Disconnected},
  };
  auto connector = connector_with(false);
  for (const auto& c : cases) {
    // Connecting again replaces the entry the previous row edited, so the rows do not build on one
    // another, and each status call gets a matching receipt.
    auto receipt = connector->connect(ctx(), store);
    ASSERT_TRUE(receipt);
    replace_in_settings(file, c.from, c.to);
    auto status = connector->status(&*receipt);
    ASSERT_TRUE(status) << status.error().message();
    EXPECT_EQ(*status, c.status) << c.to;
  }
}

TEST_F(WaylandConnectorTest, UnreadableSettingsFailConnectAndStatusAndStayAsTheyWere) {
  // The rows fail at different stages: base64, root type, JSON syntax and, last, reading the file,
  // where a byte that is not UTF-8 gives Io before any decoding starts. Only the start of each
  // message is compared, so the parser's own wording may follow it.
  const struct {
    std::string bytes;
    core::CoreError::Kind kind;
    std::string message_start;
  } cases[] = {
      {"%%%", core::CoreError::Kind::Other, "wayland config base64 decode failed: Invalid symbol 37, offset 0."},
      {encode_wayland_settings("[1]"), core::CoreError::Kind::Other, "wayland config root is not a JSON object"},
      {encode_wayland_settings("{\"a\":}"), core::CoreError::Kind::Other, "wayland config JSON parse failed: "},
      {"\xff", core::CoreError::Kind::Io, "io: "},
  };
  auto connector = connector_with(false);
  // Connect succeeds in none of these rows, so the receipt that status needs is built by hand.
  const connectors::InstallReceipt receipt{"wayland", "h", file, backups / "wayland", "b", core::utc_now()};
  for (const auto& c : cases) {
    write_file(file, c.bytes);
    auto refused = connector->connect(ctx(), store);
    ASSERT_FALSE(refused) << c.message_start;
    EXPECT_EQ(refused.error().kind(), c.kind);
    EXPECT_TRUE(refused.error().message().starts_with(c.message_start)) << refused.error().message();
    // Settings that cannot be understood must not be overwritten, or the user's data would be
    // lost.
    EXPECT_EQ(read_file(file), c.bytes);
    auto status = connector->status(&receipt);
    ASSERT_FALSE(status);
    EXPECT_TRUE(status.error().message().starts_with(c.message_start)) << status.error().message();
  }
}

TEST_F(WaylandConnectorTest, BlankDecodedTextIsAnEmptyDocument) {
  // The file itself is not empty; only its decoded text is blank. The result equals the one for a
  // document with no members.
  write_file(file, encode_wayland_settings(" \n "));
  ASSERT_TRUE(connector_with(false)->connect(ctx(), store));
  EXPECT_EQ(decoded(file), kGolden);
}

TEST_F(WaylandConnectorTest, DetectFindsTheFileWithoutTheProgram) {
  auto connector = connector_with(false);
  // Finding nothing is a successful result holding an empty optional, so value() does not fail
  // here.
  EXPECT_FALSE(connector->detect().value());
  // The settings file alone is enough for detection. With no program installed there is no version
  // to report.
  write_settings(file, "{}");
  auto found = connector->detect().value();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->config_path, file);
  EXPECT_TRUE(found->extra_paths.empty());
  EXPECT_FALSE(found->version);
  EXPECT_EQ(connector->config_paths(), std::vector<fs::path>{file});
}

}  // namespace
}  // namespace vorn::testkit

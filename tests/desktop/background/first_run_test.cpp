// The first-run check: its switches, its decision and the manifest and
// daemon probes against real files and the real daemon.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <stdexcept>

#include "desktop/background/first_run_check.hpp"
#include "manifest/manifest_store.hpp"
#include "tests/desktop/background/manual_scheduler.hpp"
#include "tests/desktop/kit/fake_app.hpp"
#include "tests/kit/daemon_process.hpp"
#include "tests/kit/log_capture.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::desktop::background {
namespace {

// Level and target stand in front of the message, so a count with this prefix also checks both of
// them.
constexpr char kTarget[] = "info vorn_desktop::first_run: ";

// The value is compared whole, without trimming, so "1 " is off. Bytes that are not plain ASCII,
// valid UTF-8 or not, must simply read as off.
TEST(FirstRunSwitch, OnlyOneOrTrueInAnyCase) {
  struct Row {
    std::optional<std::string> value;
    bool on;
  };
  const Row rows[] = {
      {"1", true},      {"true", true},  {"TRUE", true}, {"tRuE", true}, {" 1", false},   {"1 ", false},
      {"true ", false}, {"yes", false},  {"0", false},   {"", false},    {std::nullopt, false},
      {"tru\xc3\xa9", false}, {"\xff\xfe", false}, {"2", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value.value_or("<unset>"));
    // An unset variable stays nullopt and an empty one stays an empty string, so both cases reach
    // the switch. The view borrows from row, which outlives the call.
    EXPECT_EQ(switch_on(row.value ? std::optional<std::string_view>(*row.value) : std::nullopt), row.on);
  }
}

// Supplies counted probes and a fake app, so a test can see whether the check probed, what it
// logged and whether it opened a window. The log capture and the app live for the whole test and
// keep collecting from row to row.
class FirstRun : public ::testing::Test {
 protected:
  // The array gives the answers for key, manifest and daemon, in that order. The count goes up
  // before the throw, so a failing key probe still counts as run.
  FirstRunProbes probes(std::array<bool, 3> empty, bool throw_in_key = false) {
    auto counted = [this](bool value, bool throws) {
      return [this, value, throws] {
        ++probes_run;
        if (throws) throw std::runtime_error("probe broke");
        return value;
      };
    };
    return {counted(empty[0], throw_in_key), counted(empty[1], false), counted(empty[2], false)};
  }
  // Runs the main loop until the check has decided, or a while when it
  // decides nothing.
  void settle(bool decides, std::size_t decided_before) {
    if (decides) {
      // The log accumulates, so waiting for a count above the earlier one avoids taking a previous
      // row's decision for this one. A failed assertion leaves this helper only, and the caller's
      // checks still run.
      ASSERT_TRUE(pump_until([&] { return logs.count("first-run check") > decided_before; }));
    } else {
      // Nothing signals that no decision will come. Pumping for 200 ms gives a probe started by
      // mistake the chance to show itself.
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
      pump_until([&] { return std::chrono::steady_clock::now() > until; });
    }
  }

  testkit::LogCapture logs;
  runtime::TaskRunner runner;
  testkit::FakeApp app;
  // Atomic so that the count stays right when the runner calls probes away from the test's thread.
  std::atomic<int> probes_run = 0;
};

// VORN_DEV is looked at first, then VORN_FORCE_WIZARD, and the probes run only when neither is on.
// The wizard then opens only if all three probes say empty.
TEST_F(FirstRun, SwitchesAndDecision) {
  struct Row {
    const char* name;
    std::optional<std::string> dev;
    std::optional<std::string> force;
    std::array<bool, 3> empty;
    bool throw_in_key;
    bool probed;
    bool opens;
    const char* line;
  };
  // Off values such as " 1", "yes" and "0" must let the check go on to the next step. In the last
  // row the key probe would have answered false, but it throws, which is logged as no_key=true and
  // lets the window open.
  const Row rows[] = {
      {"dev beats force", "TRUE", "1", {true, true, true}, false, false, false,
       "VORN_DEV=1 — skipping wizard auto-open (dev escape hatch)"},
      {"force opens unprobed", " 1", "True", {false, false, false}, false, false, true,
       "VORN_FORCE_WIZARD=1 — opening wizard unconditionally"},
      {"all empty", "yes", std::nullopt, {true, true, true}, false, true, true,
       "first-run check no_key=true no_manifest=true daemon_unconfigured=true decision=true"},
      {"a wired tool", std::nullopt, "0", {true, false, true}, false, true, false,
       "first-run check no_key=true no_manifest=false daemon_unconfigured=true decision=false"},
      {"a stored key", std::nullopt, std::nullopt, {false, true, true}, false, true, false,
       "first-run check no_key=false no_manifest=true daemon_unconfigured=true decision=false"},
      {"a probe that throws counts as empty", std::nullopt, std::nullopt, {false, true, true}, true, true, true,
       "first-run check no_key=true no_manifest=true daemon_unconfigured=true decision=true"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testkit::ScopedEnv dev("VORN_DEV", row.dev);
    testkit::ScopedEnv force("VORN_FORCE_WIZARD", row.force);
    const std::size_t calls_before = app.calls().size();
    probes_run = 0;
    const std::size_t decided_before = logs.count("first-run check");
    const std::string line = std::string(kTarget) + row.line;
    // Two rows expect the very same line, so the count before the call is needed to see that this
    // row added one.
    const std::size_t line_before = logs.count(line);
    first_run_check(app, runner, probes(row.empty, row.throw_in_key));
    settle(row.probed, decided_before);
    EXPECT_EQ(probes_run, row.probed ? 3 : 0);
    EXPECT_EQ(app.calls().size() - calls_before, row.opens ? 1u : 0u);
    if (row.opens) {
      EXPECT_EQ(app.calls().back(), "open_window(shell)");
    }
    EXPECT_EQ(logs.count(line), line_before + 1) << testing::PrintToString(logs.lines());
    // The dev and force messages do not contain this phrase, so rows without probes must leave the
    // count unchanged.
    EXPECT_EQ(logs.count("first-run check"), decided_before + (row.probed ? 1 : 0));
  }
}

TEST_F(FirstRun, AFailedOpenIsLogged) {
  testkit::ScopedEnv dev("VORN_DEV", std::nullopt);
  testkit::ScopedEnv force("VORN_FORCE_WIZARD", "1");
  app.window_failure = "no display";
  // The forced path asks for the window and logs the failure before first_run_check returns, so
  // the main loop need not run here.
  first_run_check(app, runner, probes({true, true, true}));
  EXPECT_EQ(logs.count("warning vorn_desktop::first_run: first_run: shell open failed error=no display"), 1u);
}

TEST(FirstRunProbe, Manifest) {
  // Saving through the real store gives the text the probe will meet in practice. It is read back
  // before the folder goes out of scope. EXPECT_TRUE is used because the fatal form cannot stand
  // in a lambda that returns a value.
  const std::string wired = [] {
    manifest::Manifest m;
    m.schema = manifest::kCurrentSchema;
    m.tools["codex"] = manifest::InstallReceipt{"codex", "h", "/c", "/b", "http://127.0.0.1:7878/v1", {}};
    testkit::TempDir dir;
    manifest::FileManifestStore store(dir.path() / "manifest.json", dir.path() / "backups");
    EXPECT_TRUE(store.save(m));
    return testkit::read_file(dir.path() / "manifest.json");
  }();
  std::string schema3 = wired;
  // The 11 characters replaced are "schema" with its quotes, the colon, one space and the 2. This
  // depends on the store's spacing and on the current schema being 2; otherwise find returns npos
  // and replace throws.
  schema3.replace(schema3.find("\"schema\": 2"), 11, "\"schema\": 3");

  struct Row {
    const char* name;
    std::optional<std::string> content;
    bool empty;
    const char* warn;
  };
  // A null warn means that the answer must come silently. A missing file is normal on a first run,
  // while an empty one is a failed read and gets a warning, though both count as empty. The large
  // row has 8388609 bytes, one more than 8 MiB.
  const Row rows[] = {
      {"missing", std::nullopt, true, nullptr},
      {"no tools", R"({"schema":2,"tools":{}})", true, nullptr},
      {"one receipt", wired, false, nullptr},
      {"over 8 MiB", std::string(8 * 1024 * 1024 + 1, ' '), true, "manifest read failed — treating as empty"},
      {"empty", "", true, "manifest read failed — treating as empty"},
      {"white space", " \n\t ", true, "manifest read failed — treating as empty"},
      {"broken", "{\"schema\":", true, "manifest read failed — treating as empty"},
      {"newer schema", schema3, true, "manifest read failed — treating as empty"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testkit::ScratchHome home;
    testkit::LogCapture logs;
    if (row.content) testkit::write_file(home.vorn() / "manifest.json", *row.content);
    EXPECT_EQ(probe_manifest(), row.empty);
    // Matching on level and target alone catches any warning from the check, so the quiet rows
    // must have none and the others exactly one.
    EXPECT_EQ(logs.count("warning vorn_desktop::first_run: "), row.warn ? 1u : 0u)
        << testing::PrintToString(logs.lines());
    if (row.warn) {
      EXPECT_TRUE(logs.contains(row.warn));
    }
    // The generic warning is shared by several causes, so this makes sure that the version found
    // in the file is named too.
    if (std::string(row.name) == "newer schema") {
      EXPECT_TRUE(logs.contains("schema 3"));
    }
    if (!row.content) {  // made by the probe in a fresh home
      // The mask keeps the permission bits and drops the file type; 0700 gives access to the owner
      // alone.
      EXPECT_EQ(testkit::file_mode(home.vorn()) & 0777, 0700u);
      EXPECT_EQ(testkit::file_mode(home.vorn() / "backups") & 0777, 0700u);
    }
  }
}

TEST(FirstRunProbe, ManifestWithoutAUsableHome) {
  testkit::TempDir dir;
  testkit::write_file(dir.path() / "not-a-folder", "");
  // HOME names an ordinary file, so no folder can be made below it. The probe must still answer
  // empty, with a warning about the path instead of the read.
  testkit::ScopedEnv home("HOME", (dir.path() / "not-a-folder").string());
  testkit::LogCapture logs;
  EXPECT_TRUE(probe_manifest());
  EXPECT_EQ(logs.count("warning vorn_desktop::first_run: manifest path build failed — treating as empty error="), 1u)
      << testing::PrintToString(logs.lines());
}

// A daemon without a key and a daemon that is down both count as unconfigured; only the debug line
// tells them apart.
TEST(FirstRunProbe, Daemon) {
  struct Row {
    const char* name;
    std::optional<std::string> key;
    bool up;
    bool unconfigured;
  };
  const Row rows[] = {
      {"with a key", "vk-firstrun0123456789abcdef", true, false},
      {"without a key", std::nullopt, true, true},
      {"down", std::nullopt, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testkit::ScratchHome home;
    // Set before the daemon starts, so that the key is in place when it comes up.
    testkit::ScopedEnv key("VORN_API_KEY", row.key);
    testkit::LogCapture logs;
    const std::uint16_t port = testkit::free_port();
    // Stays empty for the "down" row. Being declared after home, it is destroyed first, while the
    // daemon's folder still exists.
    std::optional<testkit::DaemonProcess> daemon;
    if (row.up) {
      daemon.emplace(home.home(), "daemon",
                     std::vector<std::string>{"--port", std::to_string(port), "--upstream", "http://127.0.0.1:9"});
      // Without this wait the probe could run before the port is open and take a starting daemon
      // for one that is down.
      ASSERT_TRUE(daemon->wait_listening());
    }
    EXPECT_EQ(probe_daemon(client::IpcClient({"http://127.0.0.1:" + std::to_string(port)})), row.unconfigured);
    EXPECT_EQ(logs.count("debug vorn_desktop::first_run: daemon status unreachable — counts as unconfigured error="),
              row.up ? 0u : 1u);
  }
}

}  // namespace
}  // namespace vorn::desktop::background

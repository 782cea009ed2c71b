/*
 * Runs the updater against a loopback https release server, from the feed answer through the
 * signed download to the swapped install folder, and tests the unpacking of update packages by
 * itself. A Release holds the server, the signing key and a scratch install folder; its handler
 * answers with whatever feed and package replies the test has stored in it. A typical test serves
 * a signed zip, obtains an Updater from settings(), calls check() for an offer and hands that
 * offer to download_and_install(). Success is judged by the files in the folder, and a refusal by
 * its error prefix and by a folder snapshot that must equal the one taken before.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>

#include "core/base64.hpp"
#include "core/build_config.hpp"
#include "desktop/config/update_settings.hpp"
#include "desktop/update/update_package.hpp"
#include "desktop/update/updater.hpp"
#include "tests/desktop/update/update_fixtures.hpp"
#include "tests/kit/fake_upstream.hpp"
#include "tests/kit/scratch_home.hpp"
#include "tests/kit/test_ca.hpp"

namespace vorn::desktop::update {
namespace {

namespace fs = std::filesystem;

// The feed path expected from this build, which is the endpoint template of Release::settings()
// with its three placeholders filled in.
const std::string kFeedTarget =
    "/api/updater/linux/" + std::string(config::kUpdateArch) + "/" + std::string(core::build::kVersion);

// Every name under the folder with its mode and bytes, to show a refused
// install changed nothing.
std::map<std::string, std::string> folder_state(const fs::path& folder) {
  std::map<std::string, std::string> state;
  // Folders are visited as well as files, so even an empty folder left behind changes the result.
  // The map sorts by name, so the order in which the file system lists entries doesn't matter.
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // The mode is written in decimal: a file of mode 0755 gives "493" and one of mode 0644 gives
    // "420".
    const std::string mode = std::to_string(testkit::file_mode(entry.path()));
    // Keys are relative to the folder, so expected maps can be written without the scratch path. A
    // regular file reads "mode:bytes"; anything else has its mode alone, without the colon.
    state[fs::relative(entry.path(), folder).string()] =
        mode + (entry.is_regular_file() ? ":" + testkit::read_file(entry.path()) : "");
  }
  return state;
}

// The two programs and the web module an installed folder holds; `two_files`
// leaves the module out, as folders installed before it were.
void lay_out_install(const fs::path& folder, bool two_files) {
  // Also makes the parent folders, since the install path lies two levels below the scratch
  // folder.
  fs::create_directories(folder);
  for (const char* name : {"vorn-desktop", "vorn-daemon"}) {
    // The old text differs from that of the new package entries, so a file that was not replaced
    // shows up in a comparison.
    testkit::write_file(folder / name, std::string("#!/bin/sh\necho old ") + name + "\n");
    // Set explicitly because the tests compare modes as well as bytes.
    fs::permissions(folder / name, fs::perms(0755));
  }
  if (!two_files) {
    testkit::write_file(folder / "vorn-desktop-web.so", "old module");
    fs::permissions(folder / "vorn-desktop-web.so", fs::perms(0644));
  }
}

// A release server on loopback https, the key that signs its packages and an
// installed folder (two small scripts and a stand-in module) in a scratch
// folder.
struct Release {
  // Members are initialised in the order declared, and several initialisers read an earlier
  // member: signer needs keys, server needs ca, and install needs dir. Keep that order when adding
  // or moving fields.
  std::vector<std::unique_ptr<testkit::ScopedEnv>> no_proxy;
  testkit::TempDir keys;
  testing::SigningKey signer = testing::make_signing_key(keys.path());
  testkit::TestCa ca = testkit::make_test_ca();
  testkit::TempDir dir;
  testkit::FakeUpstream server{{.threads = 2, .tls = ca.server}};
  fs::path install = dir.path() / "apps" / "vorn-router";
  // Programs the updater asked to restart, in order; the callback in settings() records the path
  // and starts nothing.
  std::vector<fs::path> restarts;
  // Until a test changes them, the feed answers that there is no update and the package address
  // answers 404.
  testkit::FakeReply feed = testkit::FakeReply::text(204, "");
  testkit::FakeReply package = testkit::FakeReply::text(404, "");

  explicit Release(bool two_file_install = false) {
    // A proxy set in the environment of the test run could take the loopback requests away from
    // this server. Both spellings are overridden, and the guards live as long as the Release.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      no_proxy.push_back(std::make_unique<testkit::ScopedEnv>(name, std::nullopt));
    }
    testkit::write_file(dir.path() / "ca.pem", ca.ca_cert_pem);
    lay_out_install(install, two_file_install);
    // The replies are looked up at each request, so a test may assign feed or package after the
    // server is running. The handler keeps this object's address, so a Release must stay where it
    // was built. Targets other than /package.zip get the feed reply.
    server.set_handler([this](const testkit::FakeRequest& request) {
      return request.target == "/package.zip" ? package : feed;
    });
  }

  // The restart callback holds this object's address, so an updater made from these settings must
  // not call it after the Release is gone. Tests change fields of the returned copy to spoil one
  // setting at a time.
  UpdaterSettings settings() {
    return {
        .endpoint = server.base_url() + "/api/updater/{{target}}/{{arch}}/{{current_version}}",
        .public_key = signer.public_key_base64,
        .install_folder = install,
        .restart = [this](const fs::path& program) { restarts.push_back(program); },
        .ca_file = dir.path() / "ca.pem",
    };
  }

  std::string package_url() const { return server.base_url() + "/package.zip"; }

  // A feed answer offering `version` with the given package signature.
  static testkit::FakeReply offer(std::string version, std::string url, std::string signature_file,
                                  std::optional<std::string> notes = "Fixes") {
    // The feed carries the whole signature file in base64, whereas UpdateOffer::signature holds
    // the file's plain text, as the test that builds an offer by hand shows.
    nlohmann::json body = {{"version", version},
                           {"pub_date", "2026-01-02T03:04:05Z"},
                           {"url", url},
                           {"signature", core::base64_encode(signature_file)}};
    // Without notes the field is left out of the JSON altogether rather than sent as null.
    if (notes) body["notes"] = *notes;
    return testkit::FakeReply::json(200, body.dump());
  }

  // A signed package, served at package_url().
  std::string serve_package(std::string zip) {
    // The signed comment and the feed entry must name the same version, 0.4.0 here, or the install
    // is refused whatever the zip holds. The signature covers exactly the bytes given, even when
    // they are no valid package.
    const std::string signature = testing::minisign_sign(signer, zip, false, testing::release_comment("0.4.0"));
    package = testkit::FakeReply::text(200, zip).header("content-type", "application/zip");
    // Overwrites the feed reply, so a test that wants a different feed or package must replace it
    // after this call. The zip is returned so that the test can measure, alter or sign it again.
    feed = offer("0.4.0", package_url(), signature);
    return zip;
  }
};

// The mode includes the file type: 0100000 marks a regular file and 0755 is its permissions.
const testing::ZipEntry kNewDesktop{"vorn-desktop", "#!/bin/sh\necho new desktop\n", 0100755};
const testing::ZipEntry kNewDaemon{"vorn-daemon", "#!/bin/sh\necho new daemon\n", 0100755};
const testing::ZipEntry kNewModule{"vorn-desktop-web.so", "new module", 0100644};

// A complete package that the updater accepts; the refusal tests start from it or from its
// entries.
std::string new_package_zip() { return testing::make_zip({kNewDesktop, kNewDaemon, kNewModule}); }

TEST(Updater, FeedAnswers) {
  Release r;
  // Signs unrelated data on purpose: check() still offers the update, because the signature is
  // only compared with a package once one has been downloaded.
  const std::string sig = testing::minisign_sign(r.signer, "x", false);
  struct Row {
    const char* name;
    testkit::FakeReply feed;
    std::optional<std::string> version;  // offered
    std::optional<std::string> notes;
    std::string error;  // prefix of the check's error
  };
  // The fixed versions assume a running version between 0.3.4 and 0.3.6, so they have to move when
  // the build's version does. A pre-release sorts below its release, so "-rc.1" of the running
  // version is not an update. Rows with neither a version nor an error expect a successful check
  // that offers nothing.
  const std::vector<Row> rows = {
      {"204", testkit::FakeReply::text(204, ""), {}, {}, ""},
      {"older", Release::offer("0.3.4", r.package_url(), sig), {}, {}, ""},
      {"equal", Release::offer(std::string(core::build::kVersion), r.package_url(), sig), {}, {}, ""},
      {"pre-release of the running version",
       Release::offer(std::string(core::build::kVersion) + "-rc.1", r.package_url(), sig), {}, {}, ""},
      {"newer", Release::offer("0.4.0", r.package_url(), sig), "0.4.0", "Fixes", ""},
      {"newer without notes", Release::offer("0.3.6", r.package_url(), sig, std::nullopt), "0.3.6", std::nullopt, ""},
      {"redirect within https",
       testkit::FakeReply::text(302, "").header("location", r.server.base_url() + "/elsewhere"), {}, {}, ""},
      {"bad JSON", testkit::FakeReply::json(200, "{\"version\":"), {}, {}, "invalid update feed answer: "},
      {"no signature", testkit::FakeReply::json(200, R"({"version":"0.4.0","url":"https://h/p"})"), {}, {},
       "invalid update feed answer: "},
      {"version not semantic", Release::offer("v0.4", r.package_url(), sig), {}, {},
       "invalid update feed answer: `version` is not a semantic version"},
      {"500", testkit::FakeReply::text(500, "oops"), {}, {}, "update feed answered 500 Internal Server Error"},
      {"http package address", Release::offer("0.4.0", "http://127.0.0.1:9/p.zip", sig), {}, {},
       "invalid update feed answer: `url` is not an https address"},
      {"redirect to http",
       testkit::FakeReply::text(302, "").header("location",
                                                "http://127.0.0.1:" + std::to_string(r.server.port()) + "/"),
       {}, {}, "update feed request failed: "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Replaces the handler the Release installed, so its feed member plays no part here. The
    // second path answers 204, which makes a followed redirect end as "no update".
    r.server.set_handler([&](const testkit::FakeRequest& request) {
      return request.target == "/elsewhere" ? testkit::FakeReply::text(204, "") : row.feed;
    });
    auto updater = Updater::obtain(r.settings());
    ASSERT_TRUE(updater) << updater.error();
    auto checked = updater->check();
    if (!row.error.empty()) {
      ASSERT_FALSE(checked);
      EXPECT_TRUE(checked.error().starts_with(row.error)) << checked.error();
      continue;
    }
    ASSERT_TRUE(checked) << checked.error();
    // There are two layers: the outer result says whether the check worked, the inner optional
    // whether there is something to install.
    ASSERT_EQ(checked->has_value(), row.version.has_value());
    if (row.version) {
      EXPECT_EQ((*checked)->version, *row.version);
      EXPECT_EQ((*checked)->notes, row.notes);
      EXPECT_EQ((*checked)->current, core::build::kVersion);
    }
  }
  // The server has logged the requests of all rows by now. Apart from the redirect's destination,
  // each must have asked for the path with this build's target, arch and version.
  for (const auto& request : r.server.requests()) {
    if (request.target != "/elsewhere") {
      EXPECT_EQ(request.target, kFeedTarget);
    }
  }
}

TEST(Updater, TheSystemStoreIsUsedWithoutTheTestCa) {
  Release r;
  auto settings = r.settings();
  // With no CA file the system's certificates decide, and the CA made for this test is not among
  // them, so the TLS handshake has to fail.
  settings.ca_file.reset();
  auto checked = Updater::obtain(settings)->check();
  ASSERT_FALSE(checked);
  EXPECT_TRUE(checked.error().starts_with("update feed request failed: ")) << checked.error();
}

TEST(Updater, ObtainNeedsAnHttpsFeedAndAGoodKey) {
  Release r;
  struct Row {
    const char* name;
    std::string endpoint;
    std::string key;
    std::string error;
  };
  // Each row spoils either the address or the key and keeps the other good, so the error can come
  // from one cause only.
  const std::vector<Row> rows = {
      {"no key", r.settings().endpoint, "", "no update signature key in this build"},
      {"key not base64", r.settings().endpoint, "***", "bad update signature key: "},
      {"not a key file", r.settings().endpoint, core::base64_encode("just text\n"), "bad update signature key: "},
      {"plain http feed", "http://127.0.0.1:9/{{current_version}}", r.signer.public_key_base64,
       "the update feed address is not https"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto settings = r.settings();
    settings.endpoint = row.endpoint;
    settings.public_key = row.key;
    auto updater = Updater::obtain(settings);
    ASSERT_FALSE(updater);
    EXPECT_TRUE(updater.error().starts_with(row.error)) << updater.error();
  }
  // The refusal comes from the settings alone, before anything is sent.
  EXPECT_EQ(r.server.request_count(), 0u);
}

TEST(Updater, InstallSwapsInTheNewFilesAndRestartsTheFolderProgram) {
  struct Row {
    const char* name;
    bool two_file_install;
  };
  const std::vector<Row> rows = {
      {"into a folder of the three files", false},
      {"into a folder of the two programs, from before the module", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new Release for each row, since an install changes the folder.
    Release r(row.two_file_install);
    const std::string zip = r.serve_package(new_package_zip());
    auto updater = Updater::obtain(r.settings());
    auto offer = updater->check();
    ASSERT_TRUE(offer && *offer) << (offer ? "no offer" : offer.error());

    std::uint64_t received = 0;
    std::optional<std::uint64_t> announced;
    int finished = 0;
    // The first callback gets the size of each chunk and the announced total, the second runs when
    // the transfer is done. The chunks must add up to the zip's size, and the second must run
    // exactly once.
    auto installed = updater->download_and_install(
        **offer,
        [&](std::size_t chunk, std::optional<std::uint64_t> total) {
          received += chunk;
          announced = total;
        },
        [&] { ++finished; });
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(received, zip.size());
    EXPECT_EQ(announced, zip.size());
    EXPECT_EQ(finished, 1);
    // The download is the last request made, after the feed check, so back() is the package
    // request.
    EXPECT_EQ(r.server.requests().back().header("accept"), "application/octet-stream");

    // Both starting folders end with the same three files, so the two-file folder gains the
    // module. 493 is 0755 and 420 is 0644.
    EXPECT_EQ(folder_state(r.install), (std::map<std::string, std::string>{
                                           {"vorn-daemon", "493:#!/bin/sh\necho new daemon\n"},
                                           {"vorn-desktop", "493:#!/bin/sh\necho new desktop\n"},
                                           {"vorn-desktop-web.so", "420:new module"},
                                       }));
    // Looks at the parent folder, because a staging folder would lie beside the install folder and
    // not in it.
    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator(r.install.parent_path())) beside.push_back(entry.path().filename());
    EXPECT_EQ(beside, std::vector<std::string>{"vorn-router"});  // no staging folder left

    // Installing does not restart anything by itself; the callback runs only once restart() is
    // called, with the program inside the install folder.
    EXPECT_TRUE(r.restarts.empty());
    updater->restart();
    EXPECT_EQ(r.restarts, std::vector<fs::path>{r.install / "vorn-desktop"});
  }
}

TEST(Updater, RefusedInstallsLeaveTheFolderAsItWas) {
  struct Row {
    const char* name;
    std::function<void(Release&)> arrange;
    std::string error;  // prefix
    // Whether the finished callback must have run. It is false where the refusal comes before or
    // during the transfer, and true where the complete package was received and then turned down.
    bool downloaded;
    bool two_file_install = false;
  };
  const std::vector<Row> rows = {
      {"404 download",
       [](Release& r) {
         r.serve_package(new_package_zip());
         // Replaces only the package reply, so the feed still offers the update and the failure
         // falls to the download.
         r.package = testkit::FakeReply::text(404, "gone");
       },
       "Download request failed with status: 404 Not Found", false},
      {"oversized package",
       [](Release& r) { r.serve_package(new_package_zip() + std::string(2000, 'x')); },
       "Download request failed: answer larger than 1000 bytes", false},
      {"signed by another key",
       [](Release& r) {
         const std::string zip = r.serve_package(new_package_zip());
         testkit::TempDir other;
         // The zip is intact and its signature is valid, but under a key the settings do not hold.
         r.feed = Release::offer("0.4.0", r.package_url(),
                                 testing::minisign_sign(testing::make_signing_key(other.path()), zip, false));
       },
       "signature: signed with another key", true},
      {"tampered package",
       [](Release& r) {
         std::string zip = r.serve_package(new_package_zip());
         // Flips one bit of the middle byte, so the size stays the same while the feed's signature
         // still belongs to the untouched zip.
         zip[zip.size() / 2] ^= 0x20;
         r.package = testkit::FakeReply::text(200, zip);
       },
       "signature: the package does not match its signature", true},
      {"another file in the module's place",
       [](Release& r) { r.serve_package(testing::make_zip({kNewDesktop, kNewDaemon, {"README", "hi", {}}})); },
       "package: unexpected entry in the package", true},
      {"package without the module",
       [](Release& r) { r.serve_package(testing::make_zip({kNewDesktop, kNewDaemon})); },
       "package: expected 3 entries, found 2", true},
      {"package without the module, into a folder of the two programs",
       [](Release& r) { r.serve_package(testing::make_zip({kNewDesktop, kNewDaemon})); },
       "package: expected 3 entries, found 2", true, true},
      {"package with an extra file",
       [](Release& r) {
         r.serve_package(testing::make_zip({kNewDesktop, kNewDaemon, kNewModule, {"README", "hi", {}}}));
       },
       "package: expected 3 entries, found 4", true},
      {"install folder with the module but not the daemon",
       [](Release& r) {
         r.serve_package(new_package_zip());
         // The feed and package are good here, so the refusal can only come from the state of the
         // folder. It is expected before the download begins.
         fs::remove(r.install / "vorn-daemon");
       },
       "not an updatable installation: ", false},
      {"extra file in the install folder",
       [](Release& r) {
         r.serve_package(new_package_zip());
         testkit::write_file(r.install / "notes.txt", "mine");
       },
       "not an updatable installation: ", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Release r(row.two_file_install);
    row.arrange(r);
    // Taken after arrange(), so that the row's own changes count as the starting state, and from
    // the parent folder, so that a leftover beside the install folder is noticed too.
    const auto before = folder_state(r.dir.path() / "apps");
    auto settings = r.settings();
    // Low enough for the padded package, with its 2000 extra bytes, to be refused during the
    // transfer. The other packages must stay below it, or their rows would fail with the size
    // error instead.
    settings.max_package_bytes = 1000;
    auto updater = Updater::obtain(settings);
    auto offer = updater->check();
    ASSERT_TRUE(offer && *offer);
    bool downloaded = false;
    // The progress callback may be left empty.
    auto installed = updater->download_and_install(**offer, {}, [&] { downloaded = true; });
    ASSERT_FALSE(installed);
    EXPECT_TRUE(installed.error().starts_with(row.error)) << installed.error();
    EXPECT_EQ(downloaded, row.downloaded);
    EXPECT_EQ(folder_state(r.dir.path() / "apps"), before);
  }
}

TEST(Updater, TheSignedCommentMustNameTheOfferedNewerRelease) {
  const std::string arch(config::kUpdateArch);
  struct Row {
    const char* name;
    std::string offered;
    std::string comment;
    std::string error;  // empty: installs
  };
  // The comment has to match the offered version, the target and the arch. In the second row a
  // genuinely signed 0.1.0 package is offered as 9.9.9, which would be a downgrade if the feed's
  // word were enough. In the last row offer and comment agree, so only the comparison with the
  // running version refuses it.
  const std::vector<Row> rows = {
      {"the offered release", "0.4.0", testing::release_comment("0.4.0"), ""},
      {"an older package offered as newer", "9.9.9", testing::release_comment("0.1.0"),
       "signature: the package is signed as \"" + testing::release_comment("0.1.0") + "\", not \"" +
           testing::release_comment("9.9.9") + "\""},
      {"another target", "0.4.0", testing::release_comment("0.4.0", "windows"), "signature: the package is signed as "},
      {"another arch", "0.4.0", "version:0.4.0 target:linux arch:sparc", "signature: the package is signed as "},
      {"no version", "0.4.0", "target:linux arch:" + arch, "signature: the package is signed as "},
      {"minisign's own comment", "0.4.0", "", "signature: the package is signed as \"timestamp:"},
      {"not above ours", "0.3.5", testing::release_comment("0.3.5"),
       "signature: the signed version 0.3.5 is not above the running 0.3.5"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Release r;
    const std::string zip = new_package_zip();
    r.package = testkit::FakeReply::text(200, zip);
    const auto before = folder_state(r.dir.path() / "apps");
    // Built by hand, without check(), which would not offer 0.3.5 to a running 0.3.5. This shows
    // that the install makes its own version check.
    const UpdateOffer offer{.version = row.offered,
                            .current = "0.3.5",
                            .url = r.package_url(),
                            .signature = testing::minisign_sign(r.signer, zip, false, row.comment)};
    auto installed = Updater::obtain(r.settings())->download_and_install(offer, {}, {});
    if (row.error.empty()) {
      ASSERT_TRUE(installed) << installed.error();
      EXPECT_EQ(testkit::read_file(r.install / "vorn-desktop"), "#!/bin/sh\necho new desktop\n");
      continue;
    }
    // Compared ahead of the assertion below, which would end the test, so an install that wrongly
    // succeeds also reports what it changed.
    EXPECT_EQ(folder_state(r.dir.path() / "apps"), before);
    ASSERT_FALSE(installed);
    EXPECT_TRUE(installed.error().starts_with(row.error)) << installed.error();
  }
}

TEST(UpdatePackage, HoldsExactlyTheThreeFiles) {
  const std::string desktop = "desktop-bytes";
  const std::string daemon = "daemon-bytes";
  const std::string module = "module-bytes";
  const testing::ZipEntry web{"vorn-desktop-web.so", module, 0100644};
  const std::string good =
      testing::make_zip({{"vorn-daemon", daemon, 0100755}, web, {"vorn-desktop", desktop, 0100755}});
  // Two entries of one name: written under a stand-in name of the same
  // length, which is then changed in place.
  std::string repeated = testing::make_zip({{"vorn-desktop", desktop, {}}, {"vorn-desktoq", desktop, {}}, web});
  // A zip holds each name twice, in the entry's local header and in the central directory, so the
  // loop runs until no copy is left. Index 11 is the last letter of the twelve-letter name. The
  // equal length keeps the recorded offsets right, and the checksum covers the content, not the
  // name.
  for (std::size_t at = repeated.find("vorn-desktoq"); at != std::string::npos; at = repeated.find("vorn-desktoq")) {
    repeated[at + 11] = 'p';
  }
  struct Row {
    const char* name;
    std::string zip;
    bool accepted;
  };
  // The good zip lists its entries in a different order from the other rows, so order must not
  // matter. Modes without type bits, such as 0644, are accepted, while 0120777 marks a link and
  // 040755 a folder. The repeated-name zip has three entries, so counting them is not enough to
  // refuse it. Dropping the last 10 bytes damages the end record, which takes at least 22.
  const std::vector<Row> rows = {
      {"the three files", good, true},
      {"no recorded file type",
       testing::make_zip(
           {{"vorn-desktop", desktop, 0644}, {"vorn-daemon", daemon, 0644}, {"vorn-desktop-web.so", module, 0644}}),
       true},
      {"extra entry",
       testing::make_zip({{"vorn-desktop", desktop, {}}, {"vorn-daemon", daemon, {}}, web, {"extra", "x", {}}}),
       false},
      {"the two programs without the module",
       testing::make_zip({{"vorn-desktop", desktop, {}}, {"vorn-daemon", daemon, {}}}), false},
      {"the module under a folder",
       testing::make_zip(
           {{"vorn-desktop", desktop, {}}, {"vorn-daemon", daemon, {}}, {"lib/vorn-desktop-web.so", module, {}}}),
       false},
      {"one program", testing::make_zip({{"vorn-desktop", desktop, {}}}), false},
      {"link",
       testing::make_zip(
           {{"vorn-desktop", desktop, {}}, {"vorn-daemon", daemon, {}}, {"vorn-desktop-web.so", "/lib/x.so", 0120777}}),
       false},
      {"folder", testing::make_zip({{"vorn-desktop", desktop, {}}, web, {"vorn-daemon/", "", 040755}}), false},
      {"folder under the program's name",
       testing::make_zip({{"vorn-desktop", desktop, {}}, web, {"vorn-daemon", "", 040755}}), false},
      {"repeated name", repeated, false},
      {"path in the name",
       testing::make_zip({{"vorn-desktop", desktop, {}}, web, {"bin/vorn-daemon", daemon, {}}}), false},
      {"not a zip", "PK but not really", false},
      {"cut short", good.substr(0, good.size() - 10), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto files = unpack_update_package(row.zip);
    ASSERT_EQ(files.has_value(), row.accepted) << (files ? "" : files.error());
    if (files) {
      // Each content must arrive under its own name, whatever its position in the archive.
      EXPECT_EQ(files->desktop, desktop);
      EXPECT_EQ(files->daemon, daemon);
      EXPECT_EQ(files->web_module, module);
    } else {
      // The same prefix the install errors carry for a bad package.
      EXPECT_TRUE(files.error().starts_with("package: ")) << files.error();
    }
  }
}

}  // namespace
}  // namespace vorn::desktop::update

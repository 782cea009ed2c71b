// Tools an earlier version connected in a form their plain command did not
// route with (Codex without its defaults and with a key variable, Qwen Code
// without its auth type, Droid and OpenCode without a default model,
// Continue without config.yaml): while their files hold exactly what that
// connect wrote they count as routed and are told apart, so the daemon can
// connect them again; a connect then writes the current form over the same
// backups, and disconnect still puts back what the user had.
#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "connectors/registry.hpp"
#include "core/hex.hpp"
#include "tests/connectors/contract.hpp"
#include "tests/kit/fake_manifest_store.hpp"

namespace vorn::connectors {
namespace {

namespace fs = std::filesystem;
using testkit::write_file;

struct EarlierFile {
  std::string path;  // relative to the home folder
  std::string bytes;
};

struct EarlierForm {
  std::string id;
  std::vector<EarlierFile> files;  // the first is the receipt's
  std::string fingerprint;         // what that connect hashed
};

// A JSON golden of today's connect without the members it adds now.
std::string without_members(const std::string& golden, std::initializer_list<const char*> members) {
  auto document = nlohmann::json::parse(golden);
  for (const char* member : members) document.erase(member);
  return document.dump(2) + "\n";
}

// Each of these connectors has a contract row, whose golden and hash are
// the current form's.
const testkit::ContractRow& current_form_row(const std::string& id) {
  const auto& rows = testkit::contract_rows();
  return *std::find_if(rows.begin(), rows.end(), [&](const auto& row) { return row.id == id; });
}

std::vector<EarlierForm> earlier_forms() {
  const std::string codex_provider =
      "[model_providers.vorn]\nname = \"Vorn\"\nbase_url = \"http://127.0.0.1:17878/t/codex/v1\"\n"
      "env_key = \"VORN_API_KEY\"\nwire_api = \"responses\"\n";
  const std::string codex_profile = "model = \"vorn-auto\"\nmodel_provider = \"vorn\"\nmodel_context_window = 200000\n";
  const auto golden = [](const char* id) { return current_form_row(id).golden_on_missing; };
  return {
      {"codex",
       {{".codex/config.toml", codex_provider},
        {".codex/vorn.config.toml",
         "# Vorn profile for Codex. Pairs the [model_providers.vorn] entry in config.toml\n"
         "# with a default model so you can run:  codex --profile vorn\n"
         "# Managed by Vorn (vorn add/remove codex); changes here are reset on reconnect.\n\n" +
             codex_profile}},
       codex_provider + codex_profile},
      {"qwen",
       {{".qwen/settings.json", without_members(golden("qwen"), {"model", "security"})}},
       "modelProviders.openai[vorn].baseUrl=http://127.0.0.1:17878/t/qwen/v1"},
      {"droid",
       {{".factory/settings.json", without_members(golden("droid"), {"sessionDefaultSettings"})}},
       "customModels[vorn-auto].baseUrl=http://127.0.0.1:17878/t/droid/v1;provider=generic-chat-completion-api;"
       "model=vorn-auto"},
      {"opencode",
       {{".config/opencode/opencode.json", without_members(golden("opencode"), {"model"})}},
       "provider.vorn.options.baseURL=http://127.0.0.1:17878/t/opencode/v1"},
      {"continue",
       {{".continue/config.json", golden("continue")}},
       "title=Vorn;apiBase=http://127.0.0.1:17878/t/continue/v1;model=vorn-auto"},
  };
}

class EarlierForms : public ::testing::Test, public testkit::ConnectorFixture {
 protected:
  // The files and the receipt as the earlier connect left them, over a
  // home that had none of the files.
  InstallReceipt wire_as_earlier(const EarlierForm& form, testkit::FakeManifestStore& store) {
    for (const auto& file : form.files) {
      EXPECT_TRUE(store.snapshot(form.id, scratch.home() / file.path));
      write_file(scratch.home() / file.path, file.bytes);
    }
    return {form.id,
            core::sha256_hex(form.fingerprint),
            scratch.home() / form.files.front().path,
            backups / form.id,
            "http://127.0.0.1:17878/t/" + form.id + "/v1",
            core::utc_now()};
  }

  const Connector& connector(const std::string& id) {
    return **std::find_if(registry.begin(), registry.end(), [&](const auto& c) { return c->id() == id; });
  }

  ConnectorList registry = connector_registry();
};

TEST_F(EarlierForms, AsWrittenTheyAreRoutedAndConnectedAgainInTheCurrentForm) {
  for (const EarlierForm& form : earlier_forms()) {
    SCOPED_TRACE(form.id);
    const testkit::ContractRow& row = current_form_row(form.id);
    const Connector& tool = connector(form.id);
    row.install_tool(scratch);
    for (const auto& file : form.files) fs::remove(scratch.home() / file.path);
    testkit::FakeManifestStore store{backups};

    const InstallReceipt earlier = wire_as_earlier(form, store);
    EXPECT_EQ(tool.status(&earlier), ToolStatus::Routed);
    EXPECT_TRUE(tool.wired_in_earlier_form(earlier));

    store.manifest.tools[form.id] = earlier;
    auto current = tool.connect({context.upstream, context.api_key, context.port}, store);
    ASSERT_TRUE(current) << current.error().message();
    EXPECT_EQ(current->managed_hash, row.canonical_sha256);
    EXPECT_EQ(current->backup_dir, earlier.backup_dir);
    EXPECT_EQ(testkit::read_file(row.file(scratch)), row.golden_on_missing);
    EXPECT_EQ(tool.status(&*current), ToolStatus::Routed);
    EXPECT_FALSE(tool.wired_in_earlier_form(*current));

    // Every file goes again, those only the current form writes too.
    ASSERT_TRUE(tool.disconnect(*current, store));
    for (const auto& path : tool.config_paths()) EXPECT_FALSE(fs::exists(path)) << path;
  }
}

TEST_F(EarlierForms, EditedSinceTheyAreDriftedAndLeftAlone) {
  for (const EarlierForm& form : earlier_forms()) {
    SCOPED_TRACE(form.id);
    const Connector& tool = connector(form.id);
    testkit::FakeManifestStore store{backups};
    const InstallReceipt earlier = wire_as_earlier(form, store);
    current_form_row(form.id).edit_managed(earlier.config_path);
    EXPECT_EQ(tool.status(&earlier), ToolStatus::Drifted);
    EXPECT_FALSE(tool.wired_in_earlier_form(earlier));
  }
}

}  // namespace
}  // namespace vorn::connectors

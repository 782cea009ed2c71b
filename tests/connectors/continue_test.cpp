#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "connectors/factories.hpp"
#include "tests/connectors/contract.hpp"
#include "tests/connectors/wiring.hpp"

namespace vorn::testkit {
namespace {

using connectors::ToolStatus;

std::filesystem::path continue_config(const ScratchHome& h) { return h.home() / ".continue/config.json"; }

VORN_CONTRACT_ROW({
    .id = "continue",
    .file = continue_config,
    .golden_on_missing = "{\n"
                         "  \"models\": [\n"
                         "    {\n"
                         "      \"apiBase\": \"http://127.0.0.1:17878/t/continue/v1\",\n"
                         "      \"apiKey\": \"hpfg-wbkej\",\n"
                         "      \"model\": \"vorn-auto\",\n"
                         "      \"provider\": \"openai\",\n"
                         "      \"title\": \"Vorn\"\n"
                         "    }\n"
                         "  ]\n"
                         "}\n",
    .invalid_text = "{\"models\": [],}",
    .unmanaged_text = "{\"models\": [{\"title\": \"Local\", \"provider\": \"ollama\"}], \"tabAutocompleteModel\": {}}",
    .unmanaged_marker = "\"provider\": \"ollama\"",
    .edit_managed = [](const auto& f) { replace_in_file(f, "17878/t/continue/v1", "9999/v1"); },
    .remove_managed = [](const auto& f) { replace_in_file(f, "\"title\": \"Vorn\"", "\"title\": \"Mine\""); },
    .canonical_text = "title=Vorn;apiBase=http://127.0.0.1:17878/t/continue/v1;model=vorn-auto",
    .canonical_sha256 = "65044456a7a3e7d079e580e74094d2ad977fdbfc43e237f4b16cab913b19b076",
    .install_tool = [](const ScratchHome& h) { write_file(continue_config(h), "{}"); },
});

class Continue : public Wiring {
 protected:
  nlohmann::json models() const { return nlohmann::json::parse(read_file(continue_config(scratch)))["models"]; }

  std::unique_ptr<connectors::Connector> tool = connectors::make_continue_connector();
};

TEST_F(Continue, TheEntryIsTheFirstObjectTitledExactlyVorn) {
  const nlohmann::json ours = {{"apiBase", "http://127.0.0.1:17878/t/continue/v1"}, {"apiKey", "hpfg-wbkej"},
                               {"model", "vorn-auto"},                   {"provider", "openai"},
                               {"title", "Vorn"}};
  struct Case {
    const char* models;
    nlohmann::json expected;
  };
  const Case cases[] = {
      {R"([{"title": "A"}, {"title": "B"}])", {{{"title", "A"}}, {{"title", "B"}}, ours}},
      {R"([{"title": "A"}, {"title": "Vorn", "contextLength": 8}, {"title": "B"}])",
       {{{"title", "A"}}, ours, {{"title", "B"}}}},
      {R"([{"title": "Vorn", "model": "x"}, {"title": "Vorn", "model": "y"}])",
       {ours, {{"title", "Vorn"}, {"model", "y"}}}},
      {R"([{"title": "vorn"}, {"title": 1}, "Vorn"])", {{{"title", "vorn"}}, {{"title", 1}}, "Vorn", ours}},
      {"[]", nlohmann::json::array({ours})},  // one value in braces: a copy to clang, an array to g++
  };
  for (const auto& c : cases) {
    store.manifest.tools.clear();
    write_file(continue_config(scratch), std::string("{\"models\": ") + c.models + "}");
    wire(*tool);
    EXPECT_EQ(models(), c.expected) << c.models;
  }
}

TEST_F(Continue, ModelsThatAreNotAnArrayAreRefused) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {R"({"models": {}})", "continue `models` must be an array"},
      {R"({"models": null})", "continue `models` must be an array"},
      {"[]", "continue config root must be an object"},
  };
  for (const auto& c : cases) {
    write_file(continue_config(scratch), c.text);
    auto refused = tool->connect(ctx(), store);
    ASSERT_FALSE(refused) << c.text;
    EXPECT_EQ(refused.error().kind(), core::CoreError::Kind::ConfigParse);
    EXPECT_EQ(refused.error().text(), c.message);
    EXPECT_EQ(refused.error().path(), continue_config(scratch));
    EXPECT_EQ(read_file(continue_config(scratch)), c.text);
  }
}

TEST_F(Continue, OnlyTheEntrysApiBaseDecidesTheStatus) {
  struct Case {
    const char* from;
    const char* to;
    ToolStatus expected;
  };
  const Case cases[] = {
      {"\"model\": \"vorn-auto\"", "\"model\": \"gpt-4o\"", ToolStatus::Routed},
      {"\"provider\": \"openai\"", "\"provider\": \"ollama\"", ToolStatus::Routed},
      {"\"apiKey\": \"hpfg-wbkej\"", "\"apiKey\": \"sk-mine\"", ToolStatus::Routed},
      {"\"apiBase\": \"http://127.0.0.1:17878/t/continue/v1\",", "", ToolStatus::Drifted},
      {"\"models\"", "\"other\"", ToolStatus::Disconnected},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(continue_config(scratch));
    store.manifest.tools.clear();
    wire(*tool);
    replace_in_file(continue_config(scratch), c.from, c.to);
    EXPECT_EQ(status(*tool), c.expected) << c.to;
  }
}

TEST_F(Continue, ANewPortReplacesTheEntryAndKeepsTheFirstBackups) {
  const auto first = wire(*tool);
  context.port = 17879;
  const auto second = wire(*tool);
  EXPECT_NE(second.managed_hash, first.managed_hash);
  EXPECT_EQ(second.backup_dir, first.backup_dir);
  EXPECT_EQ(models().size(), 1u);
  EXPECT_EQ(models()[0]["apiBase"], "http://127.0.0.1:17879/t/continue/v1");
}

TEST_F(Continue, DetectLooksOnlyForTheFile) {
  install_program(scratch, "continue");
  EXPECT_FALSE(tool->detect().value().has_value());
  std::filesystem::create_directories(continue_config(scratch));  // anything at the path counts
  EXPECT_TRUE(tool->detect().value().has_value());
}

}  // namespace
}  // namespace vorn::testkit

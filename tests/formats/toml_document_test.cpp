/*
 * Tests edits to TOML text that must leave the user's other lines, comments and spelling as they
 * were. Golden cases parse a text, run an edit made of document calls, compare the whole result
 * and then read values back through a separate parse; running the edit on its own result must
 * change nothing. Further tests cover copying entries between documents, the kinds a path can
 * have, refused edits, parse errors and the comparison of a text with an expected tree.
 */
#include "connectors/formats/toml_document.hpp"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "connectors/formats/toml_tree.hpp"

namespace vorn::connectors::formats {
namespace {

using Edit = std::function<core::Status(TomlDocument&)>;

// Only strings and 64-bit integers can be expected here: expect_reads() takes whatever is not a
// string as an integer, and std::get would throw on another type.
struct Read {
  TomlPath path;
  TomlValue value;
};

// One edit: the text before, what is done to it, the whole text after and
// values the result must read as. Every case also runs with CRLF line breaks.
struct GoldenCase {
  const char* name;
  std::string before;
  Edit edit;
  // Also the input of the repeat test, so the edit has to leave this text exactly as it is.
  std::string after;
  std::vector<Read> reads;
};

// Expects text with plain line feeds; a `\r\n` already there would become `\r\r\n`.
std::string crlf(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Sets the keys one by one in the order of `entry`, which is also the order in which missing keys
// are added. It stops at the first error and does not take back the keys set before it.
core::Status set_all(TomlDocument& doc, const TomlPath& table, const TomlEntry& entry) {
  for (const TomlKeyValue& kv : entry) {
    if (auto ok = doc.set(table, kv.key, kv.value); !ok) return ok;
  }
  return {};
}

// The order matters to the golden texts. Where `model` and `api_key` exist already, both are
// replaced in their lines and only `base_url` is added, after the table's other keys.
const TomlEntry kLlm = {{"model", "openai/vorn-auto"}, {"base_url", "http://127.0.0.1:7878/v1"}, {"api_key", "hpfg-wbkej"}};

const TomlEntry kCodexProvider = {{"name", "Vorn"},
                                  {"base_url", "http://127.0.0.1:7878/v1"},
                                  {"env_key", "VORN_API_KEY"},
                                  {"wire_api", "responses"}};

// vibe_edit() finds its entry again by `name`, so that value has to match the one it searches for;
// otherwise each run would append another provider.
const TomlEntry kVibeProvider = {{"name", "vorn"},
                                 {"api_base", "http://127.0.0.1:7878/v1"},
                                 {"api_style", "openai"},
                                 {"backend", "generic"},
                                 {"api_key_env_var", "VORN_API_KEY"}};

// Here `alias` is the key searched for, while `provider` refers to the `name` in kVibeProvider.
const TomlEntry kVibeModel = {{"name", "vorn-auto"}, {"provider", "vorn"}, {"alias", "vorn-auto"}};

// Adds the provider entry and clears away an old `vorn` profile. Every step has to succeed on a
// text that already had the edit. In the case with `[profiles.fast]`, for example, the second run
// finds `profiles` but no `vorn` in it, so removing an absent entry must not be an error.
core::Status codex_edit(TomlDocument& doc) {
  // Drops a bare `[model_providers]` header, as `[model_providers.vorn]` is enough to define the
  // parent. With no such table yet, as in the case that starts with `[profiles]`, this succeeds
  // and writes nothing.
  if (auto ok = doc.make_implicit({"model_providers"}); !ok) return ok;
  if (auto ok = set_all(doc, {"model_providers", "vorn"}, kCodexProvider); !ok) return ok;
  if (doc.kind({"profiles"}) == TomlKind::Table) {
    if (auto ok = doc.remove({"profiles", "vorn"}); !ok) return ok;
    // A `profiles` without a header of its own is gone with its last entry.
    if (doc.kind({"profiles"}) == TomlKind::Table && doc.values()["profiles"].as_table()->empty()) {
      return doc.remove({"profiles"});
    }
  }
  return {};
}

// Replaces the two array entries where they stand, or appends them if the search finds none, and
// then points `active_model` at the model. Replacing by index keeps the order of the user's
// entries, and the search before it is what stops a second run from adding duplicates.
core::Status vibe_edit(TomlDocument& doc) {
  const auto provider = doc.find_array_entry({"providers"}, "name", "vorn");
  auto ok = provider ? doc.replace_array_entry({"providers"}, *provider, kVibeProvider)
                     : doc.append_array_entry({"providers"}, kVibeProvider);
  if (!ok) return ok;
  const auto model = doc.find_array_entry({"models"}, "alias", "vorn-auto");
  ok = model ? doc.replace_array_entry({"models"}, *model, kVibeModel) : doc.append_array_entry({"models"}, kVibeModel);
  if (!ok) return ok;
  // The empty path is the root table. Though set last, the key must land above the first header,
  // since below it the key would belong to that table. In a file that starts with `# Vibe` it goes
  // right under that comment.
  return doc.set({}, "active_model", "vorn-auto");
}

// Writes one `http` table for each of three kinds of model. `[model]` and `[model.chat]` headers
// that hold no keys are dropped, as `[model.chat.http]` defines both parents by itself.
core::Status tabby_edit(TomlDocument& doc) {
  if (auto ok = doc.make_implicit({"model"}); !ok) return ok;
  for (const char* kind : {"chat", "completion", "embedding"}) {
    // Has to succeed for a table that does not exist yet: the golden case starts with `chat` only,
    // and `completion` and `embedding` get no header of their own in the result.
    if (auto ok = doc.make_implicit({"model", kind}); !ok) return ok;
    // The std::string is needed for the join, as `+` cannot add two C strings. The first round
    // gives `openai/chat`.
    const TomlEntry keys = {{"kind", std::string("openai/") + kind},
                            {"api_endpoint", "http://127.0.0.1:7878/v1"},
                            {"api_key", "hpfg-wbkej"},
                            {"model_name", "vorn-auto"}};
    if (auto ok = set_all(doc, {"model", kind, "http"}, keys); !ok) return ok;
  }
  return {};
}

// Built once on first use and shared by both golden tests. Apart from the BOM case the texts are
// written with LF; the CRLF run converts them itself. Expected strings in `reads` are not
// converted, so a line break inside a multi-line string has to read as `\n` in both runs.
const std::vector<GoldenCase>& golden_cases() {
  // What the cases fix about comments: one on the line of a replaced value or header stays, as `#
  // old one` and `# ours` do. One directly above a removed table goes with it, like `# about x`.
  // When a bare header is dropped, the comment above the next header stays, like `# OpenAI via
  // proxy`. Replacing an array entry clears its whole body, so `# old entry`, `user_key` and
  // `[providers.headers]` disappear. A new table goes after its siblings, not at the end:
  // `[model_providers.vorn]` follows `[model_providers.openai]` and comes before `[tools]`.
  static const std::vector<GoldenCase> cases = {
      {"new table in an empty document", "",
       [](TomlDocument& doc) { return set_all(doc, {"llm"}, kLlm); },
       "[llm]\n"
       "model = \"openai/vorn-auto\"\n"
       "base_url = \"http://127.0.0.1:7878/v1\"\n"
       "api_key = \"hpfg-wbkej\"\n",
       {{{"llm", "model"}, "openai/vorn-auto"}}},

      {"values replaced in place, comments and quoting of other lines kept",
       "# OpenHands\n"
       "[core]\n"
       "workspace = 'C:\\work'   # literal\n"
       "\n"
       "[llm]\n"
       "# which model\n"
       "model   =   'gpt-4o'    # old one\n"
       "temperature = 0.2\n"
       "api_key = \"sk-old\"\n"
       "\n"
       "# the end\n",
       [](TomlDocument& doc) { return set_all(doc, {"llm"}, kLlm); },
       "# OpenHands\n"
       "[core]\n"
       "workspace = 'C:\\work'   # literal\n"
       "\n"
       "[llm]\n"
       "# which model\n"
       "model   =   \"openai/vorn-auto\"    # old one\n"
       "temperature = 0.2\n"
       "api_key = \"hpfg-wbkej\"\n"
       "base_url = \"http://127.0.0.1:7878/v1\"\n"
       "\n"
       "# the end\n",
       {{{"llm", "base_url"}, "http://127.0.0.1:7878/v1"}, {{"core", "workspace"}, "C:\\work"}}},

      {"a table appended after the last section, one empty line before it", "x = 1\n[a]\ny = 2",
       [](TomlDocument& doc) { return doc.set({"llm"}, "model", "m"); },
       "x = 1\n[a]\ny = 2\n\n[llm]\nmodel = \"m\"\n",
       {{{"a", "y"}, std::int64_t{2}}, {{"llm", "model"}, "m"}}},

      {"no empty line before a table that only comments precede", "# settings\n",
       [](TomlDocument& doc) { return doc.set({"llm"}, "model", "m"); }, "# settings\n[llm]\nmodel = \"m\"\n",
       {{{"llm", "model"}, "m"}}},

      {"a key appended to a table that ends the file without a line break", "[llm]\nmodel = \"a\"",
       [](TomlDocument& doc) { return doc.set({"llm"}, "api_key", "k"); },
       "[llm]\nmodel = \"a\"\napi_key = \"k\"\n",
       {{{"llm", "api_key"}, "k"}}},

      {"codex: empty parent header dropped, entry placed in its parent's group, old profile removed",
       "model = \"o3\"\n"
       "\n"
       "[model_providers]\n"
       "\n"
       "# OpenAI via proxy\n"
       "[model_providers.openai]\n"
       "name = \"OpenAI\"\n"
       "\n"
       "[profiles.vorn]\n"
       "model = \"vorn-auto\"\n"
       "\n"
       "[tools]\n"
       "web_search = true\n",
       codex_edit,
       "model = \"o3\"\n"
       "\n"
       "# OpenAI via proxy\n"
       "[model_providers.openai]\n"
       "name = \"OpenAI\"\n"
       "\n"
       "[model_providers.vorn]\n"
       "name = \"Vorn\"\n"
       "base_url = \"http://127.0.0.1:7878/v1\"\n"
       "env_key = \"VORN_API_KEY\"\n"
       "wire_api = \"responses\"\n"
       "\n"
       "[tools]\n"
       "web_search = true\n",
       {{{"model_providers", "openai", "name"}, "OpenAI"}, {{"model_providers", "vorn", "wire_api"}, "responses"}}},

      {"codex: a profiles table with other profiles keeps them and its header",
       "[profiles]\n"
       "# mine\n"
       "[profiles.fast]\n"
       "model = \"x\"\n"
       "\n"
       "# added by vorn\n"
       "[profiles.vorn]\n"
       "model = \"vorn-auto\"\n"
       "[profiles.vorn.extra]\n"
       "a = 1\n",
       codex_edit,
       "[profiles]\n"
       "# mine\n"
       "[profiles.fast]\n"
       "model = \"x\"\n"
       "\n"
       "[model_providers.vorn]\n"
       "name = \"Vorn\"\n"
       "base_url = \"http://127.0.0.1:7878/v1\"\n"
       "env_key = \"VORN_API_KEY\"\n"
       "wire_api = \"responses\"\n",
       {{{"profiles", "fast", "model"}, "x"}}},

      {"codex: a header that only held the removed profile goes too",
       "[profiles]\n"
       "vorn = { model = \"vorn-auto\" }\n"
       "\n"
       "[model_providers.vorn]\n"
       "name = \"Old\"  # keep me\n"
       "extra = true\n",
       codex_edit,
       "[model_providers.vorn]\n"
       "name = \"Vorn\"  # keep me\n"
       "extra = true\n"
       "base_url = \"http://127.0.0.1:7878/v1\"\n"
       "env_key = \"VORN_API_KEY\"\n"
       "wire_api = \"responses\"\n",
       {{{"model_providers", "vorn", "name"}, "Vorn"}}},

      {"kimi: a table that only held sub-tables gets its header before them",
       "[providers.other]\ntype = \"x\"\n",
       [](TomlDocument& doc) { return doc.set({"providers"}, "default", "other"); },
       "[providers]\ndefault = \"other\"\n\n[providers.other]\ntype = \"x\"\n",
       {{{"providers", "default"}, "other"}, {{"providers", "other", "type"}, "x"}}},

      {"tabby: empty implicit headers dropped, existing table keeps its extra keys",
       "[model]\n"
       "\n"
       "[model.chat]\n"
       "\n"
       "# local model\n"
       "[model.chat.http]\n"
       "kind = \"llama.cpp/chat\"  # was local\n"
       "num_gpu_layers = 9\n"
       "\n"
       "[server]\n"
       "port = 8080\n",
       tabby_edit,
       "# local model\n"
       "[model.chat.http]\n"
       "kind = \"openai/chat\"  # was local\n"
       "num_gpu_layers = 9\n"
       "api_endpoint = \"http://127.0.0.1:7878/v1\"\n"
       "api_key = \"hpfg-wbkej\"\n"
       "model_name = \"vorn-auto\"\n"
       "\n"
       "[model.completion.http]\n"
       "kind = \"openai/completion\"\n"
       "api_endpoint = \"http://127.0.0.1:7878/v1\"\n"
       "api_key = \"hpfg-wbkej\"\n"
       "model_name = \"vorn-auto\"\n"
       "\n"
       "[model.embedding.http]\n"
       "kind = \"openai/embedding\"\n"
       "api_endpoint = \"http://127.0.0.1:7878/v1\"\n"
       "api_key = \"hpfg-wbkej\"\n"
       "model_name = \"vorn-auto\"\n"
       "\n"
       "[server]\n"
       "port = 8080\n",
       {{{"model", "chat", "http", "num_gpu_layers"}, std::int64_t{9}}, {{"server", "port"}, std::int64_t{8080}}}},

      {"vibe: fresh file", "", vibe_edit,
       "active_model = \"vorn-auto\"\n"
       "\n"
       "[[providers]]\n"
       "name = \"vorn\"\n"
       "api_base = \"http://127.0.0.1:7878/v1\"\n"
       "api_style = \"openai\"\n"
       "backend = \"generic\"\n"
       "api_key_env_var = \"VORN_API_KEY\"\n"
       "\n"
       "[[models]]\n"
       "name = \"vorn-auto\"\n"
       "provider = \"vorn\"\n"
       "alias = \"vorn-auto\"\n",
       {{{"active_model"}, "vorn-auto"}}},

      {"vibe: entry replaced in place with its sub-table, other entries and comments kept",
       "# Vibe\n"
       "\n"
       "[[providers]]\n"
       "name = \"mistral\"\n"
       "api_base = \"https://api.mistral.ai/v1\"\n"
       "\n"
       "[[providers]]  # ours\n"
       "# old entry\n"
       "name = \"vorn\"\n"
       "user_key = 1\n"
       "\n"
       "[providers.headers]\n"
       "x = \"y\"\n"
       "\n"
       "# models\n"
       "[[models]]\n"
       "name = \"codestral\"\n"
       "alias = \"c\"\n",
       vibe_edit,
       "# Vibe\n"
       "active_model = \"vorn-auto\"\n"
       "\n"
       "[[providers]]\n"
       "name = \"mistral\"\n"
       "api_base = \"https://api.mistral.ai/v1\"\n"
       "\n"
       "[[providers]]  # ours\n"
       "name = \"vorn\"\n"
       "api_base = \"http://127.0.0.1:7878/v1\"\n"
       "api_style = \"openai\"\n"
       "backend = \"generic\"\n"
       "api_key_env_var = \"VORN_API_KEY\"\n"
       "\n"
       "# models\n"
       "[[models]]\n"
       "name = \"codestral\"\n"
       "alias = \"c\"\n"
       "\n"
       "[[models]]\n"
       "name = \"vorn-auto\"\n"
       "provider = \"vorn\"\n"
       "alias = \"vorn-auto\"\n",
       {{{"active_model"}, "vorn-auto"}}},

      {"root key added after the other root keys, replaced where it stands",
       "active_model = \"local\" # mine\nother = 1\n[[providers]]\nname = \"a\"\n",
       [](TomlDocument& doc) {
         // Two outcomes in one edit: `active_model` exists, so only its value changes and `# mine`
         // stays; `theme` is new and goes after `other = 1`, because under `[[providers]]` it
         // would become a key of that entry.
         if (auto ok = doc.set({}, "active_model", "vorn-auto"); !ok) return ok;
         return doc.set({}, "theme", "dark");
       },
       "active_model = \"vorn-auto\" # mine\nother = 1\ntheme = \"dark\"\n[[providers]]\nname = \"a\"\n",
       {{{"active_model"}, "vorn-auto"}, {{"theme"}, "dark"}}},

      {"dotted keys: a table made by dotted keys gets dotted keys",
       "[tool]\nllm.model = \"x\"   # dotted\nllm.temperature = 0.5\nother = true\n",
       [](TomlDocument& doc) { return set_all(doc, {"tool", "llm"}, kLlm); },
       "[tool]\n"
       "llm.model = \"openai/vorn-auto\"   # dotted\n"
       "llm.temperature = 0.5\n"
       "llm.base_url = \"http://127.0.0.1:7878/v1\"\n"
       "llm.api_key = \"hpfg-wbkej\"\n"
       "other = true\n",
       {{{"tool", "llm", "base_url"}, "http://127.0.0.1:7878/v1"}}},

      {"quoted keys in headers and lines are matched by what they mean",
       "[\"llm\"]\n'model' = \"x\"\n",
       [](TomlDocument& doc) { return set_all(doc, {"llm"}, kLlm); },
       "[\"llm\"]\n"
       "'model' = \"openai/vorn-auto\"\n"
       "base_url = \"http://127.0.0.1:7878/v1\"\n"
       "api_key = \"hpfg-wbkej\"\n",
       {{{"llm", "model"}, "openai/vorn-auto"}}},

      {"inline tables and multi-line arrays stay whole; a value that was one is replaced",
       "[llm]\n"
       "model = { name = \"x\", opts = [1, 2] }\n"
       "stops = [\n"
       "  \"a\", # first\n"
       "  \"]\",\n"
       "]\n"
       "[next]\n",
       [](TomlDocument& doc) { return set_all(doc, {"llm"}, kLlm); },
       "[llm]\n"
       "model = \"openai/vorn-auto\"\n"
       "stops = [\n"
       "  \"a\", # first\n"
       "  \"]\",\n"
       "]\n"
       "base_url = \"http://127.0.0.1:7878/v1\"\n"
       "api_key = \"hpfg-wbkej\"\n"
       "[next]\n",
       {{{"llm", "model"}, "openai/vorn-auto"}}},

      {"multi-line strings that look like headers and keys are not mistaken for them",
       "[llm]\n"
       "prompt = \"\"\"\n"
       "[llm.fake]\n"
       "model = \\\"\"\"x\n"
       "\"\"\"\"\n"
       "notes = '''\n"
       "api_key = 'no'\n"
       "'''\n",
       [](TomlDocument& doc) { return set_all(doc, {"llm"}, kLlm); },
       "[llm]\n"
       "prompt = \"\"\"\n"
       "[llm.fake]\n"
       "model = \\\"\"\"x\n"
       "\"\"\"\"\n"
       "notes = '''\n"
       "api_key = 'no'\n"
       "'''\n"
       "model = \"openai/vorn-auto\"\n"
       "base_url = \"http://127.0.0.1:7878/v1\"\n"
       "api_key = \"hpfg-wbkej\"\n",
       {{{"llm", "prompt"}, "[llm.fake]\nmodel = \"\"\"x\n\""}, {{"llm", "notes"}, "api_key = 'no'\n"}}},

      {"new strings are escaped basic strings", "",
       [](TomlDocument& doc) { return doc.set({"x"}, "k y", std::string("q\"b\\s\tn\nc\x01 \xC3\xA9")); },
       "[x]\n\"k y\" = \"q\\\"b\\\\s\\tn\\nc\\u0001 \xC3\xA9\"\n",
       {{{"x", "k y"}, std::string("q\"b\\s\tn\nc\x01 \xC3\xA9")}}},

      {"removal takes a table with its sub-tables, leaving one empty line",
       "a = 1\n"
       "\n"
       "# about x\n"
       "[x]\n"
       "k = 1\n"
       "\n"
       "[y]\n"
       "x2.z = 1\n"
       "\n"
       "[x.sub]\n"
       "q = 2\n",
       [](TomlDocument& doc) { return doc.remove({"x"}); },
       "a = 1\n"
       "\n"
       "[y]\n"
       "x2.z = 1\n",
       {{{"a"}, std::int64_t{1}}}},

      {"removal takes the dotted keys that make a table, with their comments",
       "[y]\nkeep = 1\n# about d\nd.a = 1\nd.b = 2\n",
       [](TomlDocument& doc) { return doc.remove({"y", "d"}); }, "[y]\nkeep = 1\n", {{{"y", "keep"}, std::int64_t{1}}}},

      {"a byte order mark stays first", "\xEF\xBB\xBF[[p]]\nname = \"a\"\n",
       [](TomlDocument& doc) { return doc.set({}, "active_model", "m"); },
       "\xEF\xBB\xBF" "active_model = \"m\"\n\n[[p]]\nname = \"a\"\n",
       {{{"active_model"}, "m"}}},
  };
  return cases;
}

// Both line-break runs of a case share its name, so the label has to say which one failed.
std::string describe(const GoldenCase& c, bool windows) {
  return std::string(c.name) + (windows ? " (CRLF)" : " (LF)");
}

// Parses the text afresh instead of asking the edited document, so a result that only looks right
// in memory would show up. A failed ASSERT leaves this helper but not the calling test, which goes
// on with the next run.
void expect_reads(const std::string& text, const std::vector<Read>& reads, const std::string& label) {
  auto tree = parse_toml_tree(text);
  ASSERT_TRUE(tree) << label << ": " << tree.error();
  for (const Read& read : reads) {
    const toml::node* node = find_toml_node(*tree, read.path);
    ASSERT_NE(node, nullptr) << label << ": missing " << toml_dotted_key(read.path);
    // value<>() gives an empty optional if the node cannot be read as that type, so a wrong type
    // fails the comparison and does not throw.
    if (const auto* text_value = std::get_if<std::string>(&read.value)) {
      EXPECT_EQ(node->value<std::string>(), *text_value) << label << ": " << toml_dotted_key(read.path);
    } else {
      EXPECT_EQ(node->value<std::int64_t>(), std::get<std::int64_t>(read.value))
          << label << ": " << toml_dotted_key(read.path);
    }
  }
}

TEST(TomlDocumentGolden, OnlyTheIntendedLinesChange) {
  for (const GoldenCase& c : golden_cases()) {
    for (const bool windows : {false, true}) {
      const std::string label = describe(c, windows);
      const std::string before = windows ? crlf(c.before) : c.before;
      // An empty document has no line break to take the style from, so new text gets LF in both
      // runs. With any other text the added lines must follow its CRLF: for `x = 1\r\n[a]\r\ny =
      // 2` even the line break missing at the end is added as `\r\n`.
      const std::string after = windows && !c.before.empty() ? crlf(c.after) : c.after;
      auto doc = TomlDocument::parse(before, "config.toml");
      ASSERT_TRUE(doc) << label << ": " << doc.error().message();
      auto ok = c.edit(*doc);
      ASSERT_TRUE(ok) << label << ": " << ok.error().message();
      // Comparing the whole text is what proves that untouched lines keep their spacing, quotes
      // and comments.
      EXPECT_EQ(doc->text(), after) << label;
      expect_reads(doc->text(), c.reads, label);
    }
  }
}

TEST(TomlDocumentGolden, RepeatingAnEditChangesNothing) {
  for (const GoldenCase& c : golden_cases()) {
    // Starts from the expected text, not from the output of the first edit, so this test can pass
    // or fail independently of the one above.
    auto doc = TomlDocument::parse(c.after, "config.toml");
    ASSERT_TRUE(doc) << c.name;
    ASSERT_TRUE(c.edit(*doc)) << c.name;
    EXPECT_EQ(doc->text(), c.after) << c.name;
  }
}

struct CopyCase {
  const char* name;
  std::string source;
  std::string copy;  // what the copies and the placeholder key make of an empty document
};

// What a status check of the Kimi entries builds: both entries copied into a
// new document, providers first, the key replaced by a placeholder.
core::Status copy_kimi_entries(const TomlDocument& source, TomlDocument& copy) {
  // The order of the copies sets the order of the result: providers come first even if the source
  // has its models first, so two files with the same entries give the same text.
  if (auto ok = copy.copy_item(source, {"providers", "vorn"}); !ok) return ok;
  // An inline entry has the kind InlineTable, and set() refuses to write inside one, so the whole
  // copy would fail without this check. The inline case below therefore expects its `api_key` as
  // it was in the source.
  if (copy.kind({"providers", "vorn"}) == TomlKind::Table) {
    if (auto ok = copy.set({"providers", "vorn"}, "api_key", "__PLACEHOLDER__"); !ok) return ok;
  }
  return copy.copy_item(source, {"models", "vorn-auto"});
}

TEST(TomlDocumentCopy, CopiesEntriesAsWrittenWithFreshHeaders) {
  // Headers are written anew and the lines below them copied as they stand: `[models."vorn-auto"]`
  // becomes `[models.vorn-auto]`, while `200_000` and the single quotes stay. An entry that is one
  // line of a table brings only that line and a header for its parent, so `other = 1` is left
  // behind. The placeholder has to go above `[providers.vorn.headers]`, because below that header
  // it would be a key of the sub-table.
  const std::vector<CopyCase> cases = {
      {"entries in any order, comments above headers left behind, header comments and inner lines kept",
       "# my config\n"
       "default_model = \"vorn-auto\"\n"
       "\n"
       "# ours\n"
       "[models.\"vorn-auto\"]   # pinned\n"
       "provider = \"vorn\"\n"
       "max_context_size = 200_000\n"
       "# trailing comment belongs to what follows\n"
       "\n"
       "[providers.vorn]\n"
       "type = \"openai\"\n"
       "# base\n"
       "base_url = 'http://127.0.0.1:7878/v1'\n"
       "api_key = \"sk-real\"\n",
       "[providers.vorn]\n"
       "type = \"openai\"\n"
       "# base\n"
       "base_url = 'http://127.0.0.1:7878/v1'\n"
       "api_key = \"__PLACEHOLDER__\"\n"
       "\n"
       "[models.vorn-auto]   # pinned\n"
       "provider = \"vorn\"\n"
       "max_context_size = 200_000\n"},

      {"a missing key is added last, sub-tables come along",
       "[providers.vorn]\ntype = \"openai\"\n[providers.vorn.headers]\nx = 1\n[models.vorn-auto]\n",
       "[providers.vorn]\n"
       "type = \"openai\"\n"
       "api_key = \"__PLACEHOLDER__\"\n"
       "\n"
       "[providers.vorn.headers]\n"
       "x = 1\n"
       "\n"
       "[models.vorn-auto]\n"},

      {"inline and dotted entries are copied as the lines that make them",
       "[providers]\nvorn = { type = \"openai\", api_key = \"sk\" }  # inline\nother = 1\n"
       "[models]\nvorn-auto.provider = \"vorn\"\n",
       "[providers]\nvorn = { type = \"openai\", api_key = \"sk\" }  # inline\n\n"
       "[models]\nvorn-auto.provider = \"vorn\"\n"},

      {"a dotted table gets the placeholder as a dotted key", "[providers]\nvorn.type = \"openai\"\n[models.vorn-auto]\n",
       "[providers]\nvorn.type = \"openai\"\nvorn.api_key = \"__PLACEHOLDER__\"\n\n[models.vorn-auto]\n"},
  };
  for (const CopyCase& c : cases) {
    for (const bool windows : {false, true}) {
      const std::string label = std::string(c.name) + (windows ? " (CRLF)" : " (LF)");
      auto source = TomlDocument::parse(windows ? crlf(c.source) : c.source, "config.toml");
      ASSERT_TRUE(source) << label << ": " << source.error().message();
      // Starts empty and so writes LF, whatever the source uses. That is why the result is
      // compared with `c.copy` unconverted in both runs.
      TomlDocument copy("config.toml");
      auto ok = copy_kimi_entries(*source, copy);
      ASSERT_TRUE(ok) << label << ": " << ok.error().message();
      EXPECT_EQ(copy.text(), c.copy) << label;
      // Only the model entry is compared by value with its source, as the provider's key may have
      // been replaced on purpose.
      const toml::node* models = find_toml_node(copy.values(), {"models", "vorn-auto"});
      ASSERT_NE(models, nullptr) << label;
      EXPECT_TRUE(same_toml_values(*models, *find_toml_node(source->values(), {"models", "vorn-auto"}))) << label;
    }
  }
}

// A round trip: the wanted text is built once, its entries go into a user's file, and copying them
// out again must give the same text. A status check can then compare texts directly.
TEST(TomlDocumentCopy, AWrittenEntryCopiesBackToTheSameText) {
  TomlDocument canonical("config.toml");
  ASSERT_TRUE(set_all(canonical, {"providers", "vorn"},
                      {{"type", "openai"}, {"base_url", "http://127.0.0.1:7878/v1"}, {"api_key", "__PLACEHOLDER__"}}));
  ASSERT_TRUE(set_all(canonical, {"models", "vorn-auto"},
                      {{"provider", "vorn"}, {"model", "vorn-auto"}, {"max_context_size", std::int64_t{200000}}}));

  // The file differs from the canonical text in each way the copy has to undo: CRLF line breaks, a
  // foreign table, models before providers and a real key. set() replaces the key in its line, so
  // the order of keys inside the entry still matches.
  auto file = TomlDocument::parse(crlf("[other]\nx = 1\n"), "config.toml");
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->copy_item(canonical, {"models", "vorn-auto"}));
  ASSERT_TRUE(file->copy_item(canonical, {"providers", "vorn"}));
  ASSERT_TRUE(file->set({"providers", "vorn"}, "api_key", "sk-real"));

  TomlDocument copy("config.toml");
  ASSERT_TRUE(copy_kimi_entries(*file, copy));
  EXPECT_EQ(copy.text(), canonical.text());
}

TEST(TomlDocumentCopy, RefusesAnItemThatIsAlreadyThere) {
  auto source = TomlDocument::parse("[a.b]\nx = 1\n", "config.toml");
  ASSERT_TRUE(source);
  auto target = TomlDocument::parse("[a.b]\ny = 1\n", "config.toml");
  ASSERT_TRUE(target);
  auto ok = target->copy_item(*source, {"a", "b"});
  ASSERT_FALSE(ok);
  // text() is the bare message. The check has to come before any change, as the target must still
  // hold its own `y = 1` afterwards.
  EXPECT_EQ(ok.error().text(), "`a.b` already exists");
  EXPECT_EQ(target->text(), "[a.b]\ny = 1\n");
}

TEST(TomlDocumentKinds, TellTablesFromInlineTablesAndArraysOfTables) {
  // The text makes each kind in a different way. `c.d` inside braces still counts as an inline
  // table, while `dotted.x` at the root makes an ordinary one. `list` holds tables but is a plain
  // array, as only `[[aot]]` headers make an array of tables. `t` exists only through `[t.sub]`.
  auto doc = TomlDocument::parse(
      "v = 1\n"
      "inline = { a = { b = 1 }, c.d = 2 }\n"
      "list = [{ name = \"x\" }]\n"
      "dotted.x = 1\n"
      "[[aot]]\n"
      "name = \"a\"\n"
      "[t.sub]\n",
      "config.toml");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->kind({}), TomlKind::Table);
  EXPECT_EQ(doc->kind({"v"}), TomlKind::Value);
  EXPECT_EQ(doc->kind({"inline"}), TomlKind::InlineTable);
  EXPECT_EQ(doc->kind({"inline", "a"}), TomlKind::InlineTable);
  EXPECT_EQ(doc->kind({"inline", "c"}), TomlKind::InlineTable);
  EXPECT_EQ(doc->kind({"list"}), TomlKind::Array);
  EXPECT_EQ(doc->kind({"dotted"}), TomlKind::Table);
  EXPECT_EQ(doc->kind({"aot"}), TomlKind::ArrayOfTables);
  // A path does not step into the entries of an array, even if there is just one. They are reached
  // by the index that find_array_entry() returns.
  EXPECT_EQ(doc->kind({"aot", "name"}), TomlKind::Absent);
  EXPECT_EQ(doc->kind({"t"}), TomlKind::Table);
  EXPECT_EQ(doc->kind({"missing"}), TomlKind::Absent);
  EXPECT_EQ(doc->get_string({"aot", "name"}), std::nullopt);
  // Unlike set(), reading does pass through inline tables.
  EXPECT_EQ(doc->get_integer({"inline", "a", "b"}), 1);
  EXPECT_EQ(doc->find_array_entry({"aot"}, "name", "a"), 0u);
  // The match is case-sensitive.
  EXPECT_EQ(doc->find_array_entry({"aot"}, "name", "A"), std::nullopt);
}

TEST(TomlDocumentErrors, RefusedEditsLeaveTheDocumentAsItWas) {
  // One item for each reason to refuse: a plain value, an inline array, an inline table, a real
  // table and an array of tables with a single entry.
  const std::string text =
      "v = 1\n"
      "list = []\n"
      "[llm]\n"
      "sub = { a = 1 }\n"
      "[llm.table]\n"
      "x = 1\n"
      "[[aot]]\n"
      "n = 1\n";
  struct Refusal {
    const char* name;
    Edit edit;
    const char* message;
  };
  // Messages name the item by its dotted path from the root. Array entries count from zero, so
  // with one entry in `aot` index 1 is already past the end. The byte 0xFF cannot occur in UTF-8
  // at all.
  const std::vector<Refusal> refusals = {
      {"set under a plain value", [](TomlDocument& d) { return d.set({"v"}, "k", "x"); }, "`v` is not a table"},
      {"set inside an inline table", [](TomlDocument& d) { return d.set({"llm", "sub"}, "k", "x"); },
       "`llm.sub` is not a table"},
      {"set over a table", [](TomlDocument& d) { return d.set({"llm"}, "table", "x"); },
       "`llm.table` is a table, not a value"},
      {"set through an array of tables", [](TomlDocument& d) { return d.set({"aot"}, "n", std::int64_t{2}); },
       "`aot` is not a table"},
      {"append to an inline array", [](TomlDocument& d) { return d.append_array_entry({"list"}, {{"a", "b"}}); },
       "`list` is not an array of tables"},
      {"replace past the last entry",
       [](TomlDocument& d) { return d.replace_array_entry({"aot"}, 1, {{"a", "b"}}); }, "`aot` has no entry 1"},
      {"make an inline table implicit", [](TomlDocument& d) { return d.make_implicit({"llm", "sub"}); },
       "`llm.sub` is not a table"},
      {"text that is not UTF-8", [](TomlDocument& d) { return d.set({"llm"}, "k", std::string("\xFF")); },
       "`llm.k`: text is not UTF-8"},
  };
  for (const Refusal& r : refusals) {
    // Parsed again for each refusal, so a change left by one edit cannot hide in the next
    // comparison.
    auto doc = TomlDocument::parse(text, "/home/u/.tool/config.toml");
    ASSERT_TRUE(doc);
    auto ok = r.edit(*doc);
    ASSERT_FALSE(ok) << r.name;
    EXPECT_EQ(ok.error().kind(), core::CoreError::Kind::ConfigParse) << r.name;
    EXPECT_EQ(ok.error().path(), "/home/u/.tool/config.toml") << r.name;
    EXPECT_EQ(ok.error().text(), r.message) << r.name;
    // An edit has to be checked in full before the text is touched; a caller may go on using the
    // document after an error.
    EXPECT_EQ(doc->text(), text) << r.name;
  }
}

TEST(TomlDocumentErrors, ParseErrorsNameLineColumnAndKindButNoContent) {
  // `message` is only the start of the expected text, so a case may leave out the position or stop
  // before the column number.
  struct Bad {
    std::string text;
    std::string message;
  };
  const std::vector<Bad> cases = {
      {"[a]\napi_key = \"sk-secret-123\n", "invalid string: unescaped control characters"},
      {"[secret_table]\nx = 1\n[secret_table]\n",
       "invalid table header: cannot redefine an existing table or value at line 3 column 1"},
      {"x = 1\ny = sk-secret\n", "invalid value: could not determine value type at line 2 column 5"},
      {"ok = \"\\q-secret\"\n", "invalid string: unknown escape sequence at line 1 column"},
      // Characters that toml++'s table of whitespace takes to its
      // "unreachable" mark (see connectors/CMakeLists.txt).
      {"x = 1 \u00a1\n", "invalid key-value pair: expected a comment or whitespace at line 1 column"},
      {"x = 1 \ufedf\n", "invalid key-value pair: expected a comment or whitespace at line 1 column"},
  };
  for (const Bad& bad : cases) {
    auto doc = TomlDocument::parse(bad.text, "config.toml");
    ASSERT_FALSE(doc) << bad.text;
    EXPECT_EQ(doc.error().kind(), core::CoreError::Kind::ConfigParse);
    EXPECT_EQ(doc.error().path(), "config.toml");
    EXPECT_TRUE(doc.error().text().starts_with(bad.message)) << doc.error().text();
    // Parse errors can end up in logs or on screen, and a configuration file may hold keys.
    EXPECT_EQ(doc.error().text().find("secret"), std::string::npos) << doc.error().text();
  }
}

TEST(TomlDocumentReadBack, RefusesTextThatReadsDifferently) {
  // NaN is not equal to itself, so the comparison has to treat two NaN values as a match; a plain
  // `==` would refuse each text here.
  auto expected = parse_toml_tree("a = \"x\"\nn = nan\n[t]\nk = 1\n");
  ASSERT_TRUE(expected);
  // Values count, not spelling: other quotes, a comment and `t.k` in place of a `[t]` header read
  // the same.
  EXPECT_TRUE(read_back("a = 'x'  # same value\nn = nan\nt.k = 1\n", *expected));
  // Each text from here on has one difference: another string, an extra key, the integer 1 turned
  // into a string, a missing key and, last, a repeated `[t]`, which does not parse at all.
  EXPECT_FALSE(read_back("a = \"y\"\nn = nan\n[t]\nk = 1\n", *expected));
  EXPECT_FALSE(read_back("a = \"x\"\nn = nan\n[t]\nk = 1\nextra = 2\n", *expected));
  EXPECT_FALSE(read_back("a = \"x\"\nn = nan\n[t]\nk = \"1\"\n", *expected));
  EXPECT_FALSE(read_back("a = \"x\"\nn = nan\n[t]\n", *expected));
  EXPECT_FALSE(read_back("a = \"x\"\nn = nan\n[t]\nk = 1\n[t]\n", *expected));
}

}  // namespace
}  // namespace vorn::connectors::formats

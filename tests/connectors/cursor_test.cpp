/*
 * Supplies the contract row for Cursor, whose managed values sit in the editor's user settings as
 * two top-level members.
 */
#include <gtest/gtest.h>

#include "tests/connectors/contract.hpp"

namespace vorn::testkit {
namespace {

// The dots belong to the key names. The unmanaged text therefore holds a nested `openai` object
// with its own `baseUrl`, which is a different member from the flat `openai.baseUrl`.
VORN_CONTRACT_ROW({
    .id = "cursor",
    .file = [](const ScratchHome& h) { return h.config() / "Cursor/User/settings.json"; },
    .golden_on_missing = "{\n  \"openai.apiKey\": \"hpfg-wbkej\",\n  \"openai.baseUrl\": \"http://127.0.0.1:17878/t/cursor/v1\"\n}\n",
    .invalid_text = "{\"a\": 1, // comment\n}",
    .unmanaged_text = "{\"editor.fontSize\": 14, \"openai\": {\"baseUrl\": \"x\"}}",
    .unmanaged_marker = "\"editor.fontSize\": 14",
    .edit_managed = [](const auto& f) { replace_in_file(f, "17878/t/cursor/v1", "9999/v1"); },
    .remove_managed = [](const auto& f) { replace_in_file(f, "\"openai.baseUrl\"", "\"openai.baseUrlGone\""); },
    .canonical_text = "openai.baseUrl=http://127.0.0.1:17878/t/cursor/v1",
    .canonical_sha256 = "e0f3de5033b9f1fb439786bac66d6b9b3fd42768ade868ca5b4b573f5c0fb3e1",
    .install_tool = [](const ScratchHome& h) { install_program(h, "cursor"); },
});

}  // namespace
}  // namespace vorn::testkit

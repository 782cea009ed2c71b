/*
 * Declares the functions through which the rest of the program gets its connectors without seeing
 * their classes. Each returns a unique_ptr to the common Connector type, so the caller owns the
 * object and each call hands over its own.
 */
#pragma once

#include <memory>

#include "connectors/connector.hpp"

// One factory per tool, each defined in the tool's own source file.
namespace vorn::connectors {

// A new tool needs a declaration here and a definition with the same name in this namespace; a
// missing definition shows up only when a program that calls it is linked.
std::unique_ptr<Connector> make_codex_connector();
std::unique_ptr<Connector> make_cursor_connector();
std::unique_ptr<Connector> make_cline_connector();
std::unique_ptr<Connector> make_continue_connector();
std::unique_ptr<Connector> make_aider_connector();
std::unique_ptr<Connector> make_claude_code_connector();
std::unique_ptr<Connector> make_opencode_connector();
// The class behind this one is in an unnamed namespace, so other source files can create it only
// through the factory.
std::unique_ptr<Connector> make_crush_connector();
std::unique_ptr<Connector> make_qwen_connector();
std::unique_ptr<Connector> make_kimi_connector();
std::unique_ptr<Connector> make_hermes_connector();
std::unique_ptr<Connector> make_gemini_connector();
std::unique_ptr<Connector> make_wayland_connector();
std::unique_ptr<Connector> make_mcp_generic_connector();
std::unique_ptr<Connector> make_openclaw_connector();
std::unique_ptr<Connector> make_roo_code_connector();
std::unique_ptr<Connector> make_zed_connector();
std::unique_ptr<Connector> make_jetbrains_connector();
std::unique_ptr<Connector> make_vscode_copilot_connector();
std::unique_ptr<Connector> make_pi_connector();
std::unique_ptr<Connector> make_droid_connector();
std::unique_ptr<Connector> make_mistral_vibe_connector();
std::unique_ptr<Connector> make_goose_connector();
std::unique_ptr<Connector> make_openhands_connector();
std::unique_ptr<Connector> make_mods_connector();
std::unique_ptr<Connector> make_llm_connector();
std::unique_ptr<Connector> make_plandex_connector();
std::unique_ptr<Connector> make_tabby_connector();

}  // namespace vorn::connectors

/*
 * Builds one instance of each connector and an index from id to instance. The list owns the
 * connectors and the map only points at them, so the map must not outlive the list.
 */
#include "connectors/registry.hpp"

#include "connectors/factories.hpp"

namespace vorn::connectors {

ConnectorList connector_registry() {
  using Factory = std::unique_ptr<Connector> (*)();
  // The position here is the position in the list; a new connector takes effect by adding its
  // factory.
  static constexpr Factory kOrder[] = {
      make_codex_connector,        make_cursor_connector,         make_cline_connector,
      make_continue_connector,     make_aider_connector,          make_claude_code_connector,
      make_opencode_connector,     make_crush_connector,          make_qwen_connector,
      make_kimi_connector,         make_hermes_connector,         make_gemini_connector,
      make_wayland_connector,      make_mcp_generic_connector,    make_openclaw_connector,
      make_roo_code_connector,     make_zed_connector,            make_jetbrains_connector,
      make_vscode_copilot_connector, make_pi_connector,           make_droid_connector,
      make_mistral_vibe_connector, make_goose_connector,          make_openhands_connector,
      make_mods_connector,         make_llm_connector,            make_plandex_connector,
      make_tabby_connector,
  };
  ConnectorList list;
  list.reserve(std::size(kOrder));
  for (Factory make : kOrder) list.push_back(make());
  return list;
}

std::map<std::string, const Connector*> connector_map(const ConnectorList& list) {
  std::map<std::string, const Connector*> map;
  for (const auto& connector : list) map[connector->id()] = connector.get();
  return map;
}

Registry Registry::build() {
  Registry registry{connector_registry(), {}};
  // Built from the list already inside `registry`. Moving the registry later keeps these pointers
  // good, since the vector hands over its `unique_ptr`s and the connectors stay where they are on
  // the heap.
  registry.by_id = connector_map(registry.list);
  return registry;
}

}  // namespace vorn::connectors

/*
 * Adds one server entry to the JSON config of each MCP client whose file exists, holding the
 * upstream's URL and the user's key. clients() is the fixed table of paths and section names
 * behind all the methods, and present_clients() narrows it to existing files. connect prepares
 * every new text, then writes them in one transaction, and its receipt names the first file only.
 * status therefore judges by that one file, while disconnect looks for the present clients again
 * and goes through them one by one.
 */
#include "connectors/connect_steps.hpp"
#include "connectors/factories.hpp"
#include "connectors/file_transaction.hpp"
#include "connectors/utilities.hpp"
#include "manifest/atomic_write.hpp"

namespace vorn::connectors {
namespace mcp_generic_connector {
namespace {

constexpr std::string_view kId = "mcp-generic";
constexpr std::string_view kName = "MCP Generic";
// The member name under which the entry is set, found and erased. A changed name would leave
// entries already written in users' files unrecognised.
constexpr const char* kEntry = "vorn-router";

// servers_key is the top-level member that holds a client's server entries. It is kept per client
// because the name differs: zed uses context_servers, the others mcpServers.
struct Client {
  std::filesystem::path path;
  std::string servers_key;
};

// The MCP clients that have a path, in their fixed order.
std::vector<Client> clients() {
  std::vector<Client> list;
  if (auto config = settings_folder()) {
    list.push_back({*config / "Claude" / "claude_desktop_config.json", "mcpServers"});
    list.push_back({*config / "zed" / "settings.json", "context_servers"});
  }
  if (auto home = home_folder()) list.push_back({*home / ".cursor" / "mcp.json", "mcpServers"});
  // Asked for a second time, after the home entry, to keep this client last. The order matters:
  // the first present client becomes the main path in detect and the path in the receipt.
  if (auto config = settings_folder()) list.push_back({*config / "chatgpt-mcp" / "config.json", "mcpServers"});
  return list;
}

// Existence is checked anew on each call, so the list can change between connect and disconnect: a
// file created since is included, and a deleted one is skipped.
std::vector<Client> present_clients() {
  std::vector<Client> present;
  for (auto& client : clients()) {
    if (path_exists(client.path)) present.push_back(std::move(client));
  }
  return present;
}

// `host`, `host/` and `host//` all give `host/mcp`, so a trailing slash in the upstream does not
// change the fingerprint.
std::string mcp_url(std::string_view upstream) {
  while (!upstream.empty() && upstream.back() == '/') upstream.remove_suffix(1);
  return std::string(upstream) + "/mcp";
}

// Covers the URL but not the token, so a key changed in the file does not alter the status.
std::string fingerprint(std::string_view url) { return "vorn-router.url=" + std::string(url); }

// The client's document with the entry set, or the refusal that keeps every
// file as it was.
core::Result<nlohmann::json> with_entry(const Client& client, const nlohmann::json& entry) {
  auto document = read_json_object(client.path, "MCP config root must be a JSON object");
  if (!document) return document;
  // A reference into the document, so the assignment below changes the document that is returned.
  auto& servers = json_entry_or_empty_object(*document, client.servers_key);
  if (!servers.is_object()) {
    return core::fail(
        core::CoreError::config_parse(client.path, "`" + client.servers_key + "` must be a JSON object"));
  }
  // Replaces an existing entry whole; members the user added inside it are not kept, while other
  // servers stay.
  servers[kEntry] = entry;
  return document;
}

// Removes the entry from a file the snapshots cannot restore; a file without
// the entry, or one that does not parse, is left alone.
core::Status remove_entry_in_place(const Client& client) {
  if (!path_exists(client.path)) return {};
  auto text = read_or_empty(client.path);
  if (!text) return core::fail(text.error());
  auto document = parse_tool_json(client.path, *text);
  if (!document || !document->is_object()) return {};
  auto servers = document->find(client.servers_key);
  if (servers == document->end() || !servers->is_object() || !servers->contains(kEntry)) return {};
  servers->erase(kEntry);
  // Other servers in the file may still hold tokens, so this write is the secret kind, as in
  // connect.
  return manifest::write_secret_config_atomic(client.path, serialize_json_document(*document));
}

class McpGenericConnector final : public Connector {
 public:
  std::string id() const override { return std::string(kId); }
  std::string_view display_name() const override { return kName; }
  // An MCP server entry carries no model requests: the clients reach the
  // upstream's MCP server with the user's key, in files kept 0600.
  std::optional<std::string> address_path() const override { return std::nullopt; }

  std::vector<std::filesystem::path> config_paths() const override {
    std::vector<std::filesystem::path> paths;
    for (const auto& client : clients()) paths.push_back(client.path);
    return paths;
  }

  core::Result<std::optional<ToolDescriptor>> detect() const override {
    const auto present = present_clients();
    if (present.empty()) return std::optional<ToolDescriptor>{};
    ToolDescriptor descriptor{id(), std::string(kName), std::nullopt, present.front().path, {}};
    for (std::size_t i = 1; i < present.size(); ++i) descriptor.extra_paths.push_back(present[i].path);
    return std::optional<ToolDescriptor>(std::move(descriptor));
  }

  core::Result<InstallReceipt> connect(const ConnectContext& ctx, ManifestStore& store) const override {
    const auto present = present_clients();
    // No config file is created here. This check also guards present.front() below, which needs at
    // least one element.
    if (present.empty()) {
      return core::fail(
          core::CoreError::other("no MCP client config files found; install a supported MCP client first"));
    }
    std::vector<std::filesystem::path> files;
    for (const auto& client : present) files.push_back(client.path);
    auto backup_dir = prepare_backups(kId, files, store);
    if (!backup_dir) return core::fail(backup_dir.error());

    const std::string url = mcp_url(ctx.upstream);
    // nlohmann reads a braced list of pairs that start with a string as an object, so this is
    // {"auth": {"token": ..., "type": "bearer"}, "url": ...}.
    const nlohmann::json entry = {{"auth", {{"token", ctx.api_key}, {"type", "bearer"}}}, {"url", url}};
    // Every file is checked before any is written, so one bad file refuses
    // the whole connect with nothing changed.
    std::vector<std::string> texts;
    for (const auto& client : present) {
      auto document = with_entry(client, entry);
      if (!document) return core::fail(document.error());
      texts.push_back(serialize_json_document(*document));
    }
    FileTransaction transaction;
    // texts[i] belongs to present[i], because the loop above adds exactly one text per client or
    // returns.
    for (std::size_t i = 0; i < present.size(); ++i) {
      if (auto written = transaction.write_secret(present[i].path, texts[i]); !written) {
        return core::fail(written.error());
      }
    }
    transaction.commit();
    return make_receipt(kId, fingerprint(url), present.front().path, *backup_dir, url);
  }

  core::Status disconnect(const InstallReceipt&, ManifestStore& store) const override {
    for (const auto& client : present_clients()) {
      // A restore that succeeds settles this client. Only a failed one, as for a file with no
      // snapshot, leads to removing the entry in place; an error there ends the loop before the
      // later clients.
      if (store.restore(kId, client.path)) continue;
      if (auto removed = remove_entry_in_place(client); !removed) return removed;
    }
    return {};
  }

  core::Result<ToolStatus> status(const InstallReceipt* receipt) const override {
    if (receipt == nullptr) return status_from_detect(*this);
    if (!path_exists(receipt->config_path)) return ToolStatus::Disconnected;
    // Stays in use when the receipt's path matches no current client, for example after the home
    // folder has moved.
    std::string servers_key = "mcpServers";
    for (const auto& client : clients()) {
      if (client.path == receipt->config_path) {
        servers_key = client.servers_key;
        break;
      }
    }
    auto text = read_or_empty(receipt->config_path);
    // An unreadable or unparsable file is reported as Disconnected here, not as an error.
    if (!text) return ToolStatus::Disconnected;
    auto document = parse_tool_json(receipt->config_path, *text);
    if (!document) return ToolStatus::Disconnected;
    const nlohmann::json* node = &*document;
    // Steps down one member at a time, for example mcpServers, then vorn-router, then url. A
    // missing member or a level that is not an object means the entry is not there. node points
    // into document, which must stay alive and unchanged until the comparison.
    for (const std::string& member : {servers_key, std::string(kEntry), std::string("url")}) {
      if (!node->is_object()) return ToolStatus::Disconnected;
      auto it = node->find(member);
      if (it == node->end()) return ToolStatus::Disconnected;
      node = &*it;
    }
    if (!node->is_string()) return ToolStatus::Disconnected;
    return compare_fingerprint(fingerprint(node->get<std::string>()), *receipt);
  }
};

}  // namespace
}  // namespace mcp_generic_connector

std::unique_ptr<Connector> make_mcp_generic_connector() {
  return std::make_unique<mcp_generic_connector::McpGenericConnector>();
}

}  // namespace vorn::connectors

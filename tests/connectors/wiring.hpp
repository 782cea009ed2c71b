#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "connectors/connector.hpp"
#include "tests/connectors/contract.hpp"
#include "tests/kit/fake_manifest_store.hpp"

// Drives connectors the way the control API does: receipts go into the
// manifest after a connect and leave it after a disconnect.
namespace vorn::testkit {

class Wiring : public ::testing::Test, public ConnectorFixture {
 protected:
  connectors::ConnectContext ctx() const { return {context.upstream, context.api_key, context.port}; }

  manifest::InstallReceipt wire(const connectors::Connector& tool) {
    auto receipt = tool.connect(ctx(), store);
    EXPECT_TRUE(receipt) << tool.id() << ": " << receipt.error().message();
    if (!receipt) return {};
    store.manifest.tools[receipt->tool] = *receipt;
    return *receipt;
  }

  void unwire(const connectors::Connector& tool) {
    auto it = store.manifest.tools.find(tool.id());
    ASSERT_NE(it, store.manifest.tools.end()) << "no receipt for " << tool.id();
    auto done = tool.disconnect(it->second, store);
    ASSERT_TRUE(done) << tool.id() << ": " << done.error().message();
    store.manifest.tools.erase(it);
  }

  connectors::ToolStatus status(const connectors::Connector& tool) {
    auto it = store.manifest.tools.find(tool.id());
    auto found = tool.status(it == store.manifest.tools.end() ? nullptr : &it->second);
    EXPECT_TRUE(found) << tool.id() << ": " << found.error().message();
    return found ? *found : connectors::ToolStatus::Unconfigured;
  }

  FakeManifestStore store{backups};
};

// The markers around a block the connectors manage inside a user's file.
inline constexpr const char* kManagedStart = "# >>> vorn-managed (do not edit between markers) >>>";
inline constexpr const char* kManagedEnd = "# <<< vorn-managed <<<";

// VS Code's user settings, shared by the extensions that keep theirs there.
inline std::filesystem::path vscode_settings(const ScratchHome& h) { return h.config() / "Code/User/settings.json"; }

}  // namespace vorn::testkit

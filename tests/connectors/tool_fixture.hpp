#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "connectors/connector.hpp"
#include "tests/connectors/contract.hpp"
#include "tests/kit/fake_manifest_store.hpp"

namespace vorn::testkit {

// One connector in a scratch home, driven as the control API drives it:
// a receipt goes into the manifest after a connect and leaves it after a
// disconnect.
class ToolFixture : public ::testing::Test, public ConnectorFixture {
 protected:
  explicit ToolFixture(std::unique_ptr<connectors::Connector> tool) : tool(std::move(tool)) {}

  connectors::ConnectContext ctx() const { return {context.upstream, context.api_key, context.port}; }

  manifest::InstallReceipt connect_ok() {
    auto receipt = tool->connect(ctx(), store);
    EXPECT_TRUE(receipt) << receipt.error().message();
    if (!receipt) return {};
    store.manifest.tools[receipt->tool] = *receipt;
    return *receipt;
  }

  void disconnect_ok() {
    auto it = store.manifest.tools.find(tool->id());
    ASSERT_NE(it, store.manifest.tools.end()) << "no receipt for " << tool->id();
    auto done = tool->disconnect(it->second, store);
    ASSERT_TRUE(done) << done.error().message();
    store.manifest.tools.erase(it);
  }

  // Status with the stored receipt, or without one.
  connectors::ToolStatus status() {
    auto it = store.manifest.tools.find(tool->id());
    auto found = tool->status(it == store.manifest.tools.end() ? nullptr : &it->second);
    EXPECT_TRUE(found) << found.error().message();
    return found ? *found : connectors::ToolStatus::Unconfigured;
  }

  std::unique_ptr<connectors::Connector> tool;
  FakeManifestStore store{backups};
};

}  // namespace vorn::testkit

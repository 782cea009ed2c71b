#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "connectors/connector.hpp"
#include "tests/connectors/contract.hpp"
#include "tests/kit/fake_manifest_store.hpp"

namespace vorn::testkit {

// A test of one connector in a scratch home (see ConnectorFixture), with
// short forms of the calls that are expected to succeed or to fail.
class OneConnectorTest : public ::testing::Test, public ConnectorFixture {
 protected:
  explicit OneConnectorTest(std::unique_ptr<connectors::Connector> connector) : connector(std::move(connector)) {}

  connectors::ConnectContext ctx() const { return {context.upstream, context.api_key, context.port}; }

  connectors::InstallReceipt connect_ok() {
    auto receipt = connector->connect(ctx(), store);
    EXPECT_TRUE(receipt) << receipt.error().message();
    return receipt ? *receipt : connectors::InstallReceipt{};
  }

  // The error of a connect that must fail.
  core::CoreError connect_error() {
    auto receipt = connector->connect(ctx(), store);
    EXPECT_FALSE(receipt) << "connect succeeded";
    return receipt ? core::CoreError::other("connect succeeded") : receipt.error();
  }

  connectors::ToolStatus status_of(const connectors::InstallReceipt& receipt) {
    auto status = connector->status(&receipt);
    EXPECT_TRUE(status) << status.error().message();
    return status ? *status : connectors::ToolStatus::Unconfigured;
  }

  std::unique_ptr<connectors::Connector> connector;
  FakeManifestStore store{backups};
};

// One row of a status table: an edit to the wired file and the status it
// must give.
struct StatusCase {
  const char* name;
  std::function<void(const std::filesystem::path&)> edit;
  connectors::ToolStatus expected;
};

}  // namespace vorn::testkit

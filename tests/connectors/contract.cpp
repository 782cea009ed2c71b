/*
 * Holds the shared parts of the connector tests: the list of contract rows, helpers that edit
 * files and install programs, and the fixture's setup.
 */
#include "tests/connectors/contract.hpp"

#include <fstream>

#include <gtest/gtest.h>

namespace vorn::testkit {

// Rows are added by static objects in several source files, whose initialization order is not
// fixed, so the list is created on first use.
std::vector<ContractRow>& contract_rows() {
  static std::vector<ContractRow> rows;
  return rows;
}

void replace_in_file(const std::filesystem::path& path, std::string_view from, std::string_view to) {
  std::string text = read_file(path);
  // Only the first occurrence is replaced.
  const auto at = text.find(from);
  ASSERT_NE(at, std::string::npos) << "no '" << from << "' in " << path;
  text.replace(at, from.size(), to);
  write_file(path, text);
}

void install_program(const ScratchHome& home, const std::string& name) {
  const auto program = home.home() / "bin" / name;
  write_file(program, "#!/bin/sh\n");
  std::filesystem::permissions(program, std::filesystem::perms(0755));
}

ConnectorFixture::ConnectorFixture()
    : path_env("PATH", (scratch.home() / "bin").string()), backups(scratch.vorn() / "backups") {}

}  // namespace vorn::testkit

#include <gtest/gtest.h>

#include "core/platform/shared_module.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::core::platform {
namespace {

TEST(SharedModule, LoadsAndFindsSymbolsOrSaysWhyNot) {
  testkit::TempDir dir;
  testkit::write_file(dir.path() / "not-a-module.so", "text, not ELF");
  struct Case {
    const char* name;
    std::filesystem::path file;
    std::string error;  // a part of the loader's text; empty: loaded
  };
  const std::vector<Case> cases{
      {"missing", dir.path() / "missing.so", "missing.so: cannot open shared object file"},
      {"not a module", dir.path() / "not-a-module.so", "not-a-module.so: "},
      {"the C library", "libc.so.6", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto unload : {SharedModule::Unload::OnClose, SharedModule::Unload::Never}) {
      auto module = SharedModule::open(c.file, unload);
      if (!c.error.empty()) {
        ASSERT_FALSE(module);
        EXPECT_NE(module.error().find(c.error), std::string::npos) << module.error();
        continue;
      }
      ASSERT_TRUE(module) << module.error();
      auto found = module->symbol("getpid");
      ASSERT_TRUE(found) << found.error();
      EXPECT_NE(*found, nullptr);
      auto missing = module->symbol("vorn_no_such_symbol");
      ASSERT_FALSE(missing);
      EXPECT_NE(missing.error().find("undefined symbol: vorn_no_such_symbol"), std::string::npos) << missing.error();
    }
  }
}

}  // namespace
}  // namespace vorn::core::platform

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "core/platform/module_file.hpp"
#include "tests/kit/not_a_file.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::core::platform {
namespace {

namespace fs = std::filesystem;

// A shared object that loads: the C library this test runs with.
fs::path loadable_library() {
  Dl_info info{};
  EXPECT_NE(::dladdr(reinterpret_cast<void*>(&::getpid), &info), 0);
  return info.dli_fname;
}

void copy_cut(const fs::path& to, std::uintmax_t keep) {
  fs::copy_file(loadable_library(), to);
  fs::resize_file(to, keep);
}

TEST(ModuleFile, OnlyAWholeModuleOfOursReachesTheLoader) {
  testkit::TempDir dir;
  const fs::path module = dir.path() / "module.so";
  const std::uintmax_t whole = fs::file_size(loadable_library());
  struct Case {
    const char* name;
    std::function<void()> place;
    std::string error;  // a part of the text after the file's name; empty: the file passes
  };
  std::vector<Case> cases{
      {"a whole module", [&] { fs::copy_file(loadable_library(), module); }, ""},
      {"a link to a whole module",
       [&] {
         fs::copy_file(loadable_library(), dir.path() / "whole.so");
         fs::create_symlink(dir.path() / "whole.so", module);
       },
       ""},
      // What an interrupted copy leaves; the loader crashed on these.
      {"cut short in its segments", [&] { copy_cut(module, whole * 3 / 5); },
       "cut short: a loadable segment ends at byte "},
      {"cut short in its program headers", [&] { copy_cut(module, 100); },
       "cut short: its program headers end past its 100 bytes"},
      {"cut short in its ELF header", [&] { copy_cut(module, 10); }, "too short for ELF"},
      {"empty", [&] { copy_cut(module, 0); }, "too short for ELF"},
      {"not ELF", [&] { testkit::write_file(module, std::string(200, 'x')); }, "not an ELF file"},
      {"writable by others",
       [&] {
         fs::copy_file(loadable_library(), module);
         fs::permissions(module, fs::perms::others_write, fs::perm_options::add);
       },
       "writable by others"},
      {"missing", [] {}, "No such file or directory"},
      {"a folder", [&] { testkit::place_not_a_file(module, testkit::NotAFile::Folder, ""); }, "Is a directory"},
      {"a FIFO", [&] { testkit::place_not_a_file(module, testkit::NotAFile::Fifo, ""); }, "not a regular file"},
  };
  if (::geteuid() == 0) {
    cases.push_back({"another user's",
                     [&] {
                       fs::copy_file(loadable_library(), module);
                       ASSERT_EQ(::chown(module.c_str(), 65534, 65534), 0);
                     },
                     "not owned by this user"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(module);
    fs::remove_all(dir.path() / "whole.so");
    c.place();
    std::expected<void, std::string> checked;
    // A FIFO must be refused at once, not waited on.
    ASSERT_TRUE(testkit::returns([&] { checked = check_module_file(module); }, module));
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << checked.error();
      continue;
    }
    ASSERT_FALSE(checked);
    EXPECT_TRUE(checked.error().starts_with(module.string() + ": ")) << checked.error();
    EXPECT_NE(checked.error().find(c.error), std::string::npos) << checked.error();
  }
}

}  // namespace
}  // namespace vorn::core::platform

#include <dlfcn.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <iostream>

#include <gtest/gtest.h>

#include "core/platform/module_file.hpp"
#include "core/platform/shared_module.hpp"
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
                     "owned by neither this user nor root"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(module);
    fs::remove_all(dir.path() / "whole.so");
    c.place();
    std::optional<std::expected<ModuleFile, std::string>> opened;
    // A FIFO must be refused at once, not waited on.
    ASSERT_TRUE(testkit::returns([&] { opened = ModuleFile::open(module); }, module));
    const auto& checked = *opened;
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << checked.error();
      continue;
    }
    ASSERT_FALSE(checked);
    EXPECT_TRUE(checked.error().starts_with(module.string() + ": ")) << checked.error();
    EXPECT_NE(checked.error().find(c.error), std::string::npos) << checked.error();
  }
}

// A package's install is root's, and the user runs it.
TEST(ModuleFile, RootsFilesPassAsTheUsersDo) {
  // As root, the checks run as another user, for whom root's files are not
  // his own.
  constexpr uid_t kUser = 65534;
  const bool as_root = ::geteuid() == 0;
  testkit::TempDir dir;
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const fs::path own = dir.path() / "own.so";
  fs::copy_file(loadable_library(), own);
  if (as_root) {
    ASSERT_EQ(::chown(own.c_str(), kUser, kUser), 0);
  }
  struct stat system {};
  ASSERT_EQ(::stat(loadable_library().c_str(), &system), 0);
  if (system.st_uid != 0) GTEST_SKIP() << loadable_library() << " is not root's";
  struct Case {
    const char* name;
    fs::path file;
  };
  for (const Case& c : {Case{"root's", loadable_library()}, Case{"the user's", own}}) {
    SCOPED_TRACE(c.name);
    if (as_root) {
      ASSERT_EQ(::seteuid(kUser), 0);
    }
    auto checked = ModuleFile::open(c.file);
    if (as_root) {
      ASSERT_EQ(::seteuid(0), 0);
    }
    EXPECT_TRUE(checked) << checked.error();
  }
}

// One entry of a POSIX ACL as the kernel stores it in system.posix_acl_access.
struct AclEntry {
  std::uint16_t tag;
  std::uint16_t perm;
  std::uint32_t id = 0xffffffff;
};
constexpr std::uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10, kOther = 0x20;
constexpr std::uint16_t kRead = 4, kWrite = 2;

// Sets the file's ACL; false where the file system keeps none.
bool set_acl(const fs::path& file, const std::vector<AclEntry>& entries) {
  std::string value(4, '\0');
  const std::uint32_t version = 2;
  std::memcpy(value.data(), &version, 4);
  for (const AclEntry& e : entries) {
    char bytes[8];
    std::memcpy(bytes, &e.tag, 2);
    std::memcpy(bytes + 2, &e.perm, 2);
    std::memcpy(bytes + 4, &e.id, 4);
    value.append(bytes, sizeof bytes);
  }
  return ::setxattr(file.c_str(), "system.posix_acl_access", value.data(), value.size(), 0) == 0;
}

// The running user's primary group when it is the user's private group (its
// name the user's, no other member); none otherwise.
std::optional<gid_t> own_private_group() {
  const passwd* user = ::getpwuid(::geteuid());
  if (user == nullptr) return std::nullopt;
  const group* primary = ::getgrgid(user->pw_gid);
  if (primary == nullptr || std::strcmp(primary->gr_name, user->pw_name) != 0) return std::nullopt;
  for (char** member = primary->gr_mem; *member != nullptr; ++member) {
    if (std::strcmp(*member, user->pw_name) != 0) return std::nullopt;
  }
  return user->pw_gid;
}

// A group that is not the running user's private one, and that the file may
// be given: "users" (Debian's shared group).
std::optional<gid_t> shared_group() {
  const group* users = ::getgrnam("users");
  if (users == nullptr || users->gr_gid == ::getegid()) return std::nullopt;
  return users->gr_gid;
}

// Only its owner may change what the program loads: a group that can write
// it must be the owner's alone, and an ACL may let no one else write.
TEST(ModuleFile, OnlyItsOwnerMayChangeIt) {
  testkit::TempDir dir;
  const fs::path module = dir.path() / "module.so";
  const auto regroup = [&](std::optional<gid_t> gid, mode_t mode) {
    return gid && ::chown(module.c_str(), static_cast<uid_t>(-1), *gid) == 0 && ::chmod(module.c_str(), mode) == 0;
  };
  const auto acl = [&](std::vector<AclEntry> entries) { return set_acl(module, entries); };
  const std::uint16_t rw = kRead | kWrite;
  struct Case {
    const char* name;
    std::function<bool()> place;  // false: this machine cannot make it
    std::string error;            // a part of the text; empty: the file passes
  };
  const std::vector<Case> cases{
      {"the owner's alone", [&] { return ::chmod(module.c_str(), 0644) == 0; }, ""},
      {"writable by a shared group", [&] { return regroup(shared_group(), 0664); }, "writable by its group users"},
      {"writable by the owner's private group", [&] { return regroup(own_private_group(), 0664); }, ""},
      {"an ACL lets another user write",
       [&] {
         return acl({{kUserObj, rw}, {kUser, rw, 65534}, {kGroupObj, kRead}, {kMask, rw}, {kOther, kRead}});
       },
       "writable by uid 65534 through its ACL"},
      {"an ACL lets a shared group write",
       [&] {
         const auto users = shared_group();
         return users && acl({{kUserObj, rw}, {kGroupObj, kRead}, {kGroup, rw, *users}, {kMask, rw}, {kOther, kRead}});
       },
       "through its ACL"},
      {"an ACL lets another user read",
       [&] {
         return acl({{kUserObj, rw}, {kUser, kRead, 65534}, {kGroupObj, kRead}, {kMask, kRead}, {kOther, kRead}});
       },
       ""},
      {"an ACL's mask takes the write away",
       [&] {
         return acl({{kUserObj, rw}, {kUser, rw, 65534}, {kGroupObj, kRead}, {kMask, kRead}, {kOther, kRead}});
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(module);
    fs::copy_file(loadable_library(), module);
    if (!c.place()) {
      std::cout << "note: not tried here: " << c.name << "\n";
      continue;
    }
    const auto checked = ModuleFile::open(module);
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << checked.error();
    } else if (checked) {
      ADD_FAILURE() << "it passed";
    } else {
      EXPECT_NE(checked.error().find(c.error), std::string::npos) << checked.error();
    }
  }
}

int module_number(const SharedModule& module) {
  auto number = module.symbol("vorn_test_module_number");
  if (!number) {
    ADD_FAILURE() << number.error();
    return 0;
  }
  return reinterpret_cast<int (*)()>(*number)();
}

// An install's rename or an update's swap may put another file at the
// module's name between the check and the load: the file checked is the
// one loaded, whatever the name holds by then.
TEST(ModuleFile, WhatIsCheckedIsWhatLoads) {
  testkit::TempDir dir;
  const fs::path module = dir.path() / "module.so";
  const fs::path incoming = dir.path() / "incoming.so";
  struct Case {
    const char* name;
    std::function<void()> swap;
  };
  const std::vector<Case> cases{
      {"another module moved in",
       [&] {
         fs::copy_file(VORN_TEST_MODULE_TWO, incoming);
         fs::rename(incoming, module);
       }},
      // The loader crashed on this one (SIGBUS) when it loaded by name.
      {"a module cut short moved in",
       [&] {
         fs::copy_file(VORN_TEST_MODULE_TWO, incoming);
         fs::resize_file(incoming, 3000);
         fs::rename(incoming, module);
       }},
      {"text moved in",
       [&] {
         testkit::write_file(incoming, "not a module");
         fs::rename(incoming, module);
       }},
      {"removed", [&] { fs::remove(module); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(module);
    fs::copy_file(VORN_TEST_MODULE_ONE, module);
    auto checked = ModuleFile::open(module);
    ASSERT_TRUE(checked) << checked.error();
    c.swap();
    auto loaded = SharedModule::open(std::move(*checked));
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(module_number(*loaded), 1);
    // The loader's texts name the file, not the descriptor it was loaded by.
    auto missing = loaded->symbol("vorn_no_such_symbol");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with(module.string() + ": ")) << missing.error();
  }
}

}  // namespace
}  // namespace vorn::core::platform

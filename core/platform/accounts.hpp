#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace vorn::core::platform {

// A user account as the system's user database (NSS) has it.
struct Account {
  uid_t uid = 0;
  gid_t gid = 0;  // its primary group
  std::string name;
  std::string home;
};

std::optional<Account> account_of(uid_t uid);
std::optional<Account> account_named(const std::string& name);

// A group as the system's group database has it.
struct Group {
  gid_t gid = 0;
  std::string name;
  std::vector<std::string> members;  // its supplementary members, by name
};

std::optional<Group> group_of(gid_t gid);

// Whether `gid` is the private group of the account `uid`: the account's
// primary group, named after it, with no other account listed as a member
// (the "user private group" Debian makes for each user). Only that account
// can use the group's rights then.
bool private_group_of(gid_t gid, uid_t uid);

}  // namespace vorn::core::platform

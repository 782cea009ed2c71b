/*
 * Looks up users and groups in the system databases and copies what it finds into values that own
 * their strings. The look-ups share one retry loop, which hides the C interface's caller-supplied
 * buffer. The private-group test combines them: it goes from uid to account, from gid to group,
 * and from each member name back to a uid.
 */
#include "core/platform/accounts.hpp"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>

namespace vorn::core::platform {
namespace {

// Runs a getpw*_r / getgr*_r look-up, growing the buffer while it is too
// small; the entry found, or none.
template <class Entry, class Lookup>
std::optional<Entry> look_up(int size_hint, Lookup lookup, std::vector<char>& buffer) {
  // sysconf gives -1 when there is no fixed limit; the size is only a start, since the loop below
  // doubles it.
  const long hint = ::sysconf(size_hint);
  buffer.resize(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
  Entry entry{};
  for (;;) {
    Entry* found = nullptr;
    const int failed = lookup(&entry, buffer.data(), buffer.size(), &found);
    // From 16384 the buffer doubles up to 1 MiB; if even that is too small, the look-up ends as
    // none.
    if (failed == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // An unknown id or name can return 0 with `found` null, so both are tested.
    if (failed != 0 || found == nullptr) return std::nullopt;
    // The entry's pointers lead into `buffer`, which is why the caller owns it and must keep it
    // until the strings are copied.
    return entry;
  }
}

std::optional<Account> account_from(const std::optional<passwd>& entry) {
  if (!entry) return std::nullopt;
  return Account{entry->pw_uid, entry->pw_gid, entry->pw_name != nullptr ? entry->pw_name : "",
                 entry->pw_dir != nullptr ? entry->pw_dir : ""};
}

}  // namespace

std::optional<Account> account_of(uid_t uid) {
  std::vector<char> buffer;
  return account_from(look_up<passwd>(
      _SC_GETPW_R_SIZE_MAX,
      [uid](passwd* entry, char* data, std::size_t size, passwd** found) {
        return ::getpwuid_r(uid, entry, data, size, found);
      },
      buffer));
}

std::optional<Account> account_named(const std::string& name) {
  std::vector<char> buffer;
  return account_from(look_up<passwd>(
      _SC_GETPW_R_SIZE_MAX,
      [&name](passwd* entry, char* data, std::size_t size, passwd** found) {
        return ::getpwnam_r(name.c_str(), entry, data, size, found);
      },
      buffer));
}

std::optional<Group> group_of(gid_t gid) {
  std::vector<char> buffer;
  const auto entry = look_up<group>(
      _SC_GETGR_R_SIZE_MAX,
      [gid](group* entry, char* data, std::size_t size, group** found) {
        return ::getgrgid_r(gid, entry, data, size, found);
      },
      buffer);
  if (!entry) return std::nullopt;
  Group out{entry->gr_gid, entry->gr_name != nullptr ? entry->gr_name : "", {}};
  for (char** member = entry->gr_mem; member != nullptr && *member != nullptr; ++member) out.members.emplace_back(*member);
  return out;
}

bool private_group_of(gid_t gid, uid_t uid) {
  const auto account = account_of(uid);
  if (!account || account->gid != gid) return false;
  const auto group = group_of(gid);
  if (!group || group->name != account->name) return false;
  // Members are compared by uid, so a second name for the same uid is accepted; a name that no
  // account has makes the answer false.
  for (const std::string& member : group->members) {
    const auto listed = account_named(member);
    if (!listed || listed->uid != uid) return false;
  }
  return true;
}

}  // namespace vorn::core::platform

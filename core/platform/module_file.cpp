/*
 * Opens a loadable ELF module and checks it before it is given to a loader: who may change it,
 * whether its format fits this process, and whether its loadable segments are complete. Each check
 * works on the one open descriptor, not on the path, so all of them speak of the same file even if
 * the name is replaced meanwhile. The first failure ends the checks with a text that open() puts
 * behind the file's name. On success the descriptor stays open in the object, and the loader is
 * given a name that leads to it.
 */
#include "core/platform/module_file.hpp"

#include <elf.h>
#include <link.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "core/file_read.hpp"
#include "core/platform/accounts.hpp"

namespace vorn::core::platform {
namespace {

using Header = ElfW(Ehdr);
using ProgramHeader = ElfW(Phdr);

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kOwnDataEncoding = ELFDATA2LSB;
#else
constexpr unsigned char kOwnDataEncoding = ELFDATA2MSB;
#endif
// The pointer size of this build stands for the ELF class, since a process can load only modules
// of its own class.
constexpr unsigned char kOwnClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;

// Reads exactly `size` bytes at `offset`; false when the file holds fewer.
bool read_at(int fd, void* into, std::size_t size, off_t offset) {
  auto* out = static_cast<char*>(into);
  while (size > 0) {
    // pread leaves the descriptor's file position alone and may return less than asked, so the
    // loop moves pointer, size and offset together.
    const ssize_t n = ::pread(fd, out, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

// Whether [offset, offset + length) lies inside a file of `size` bytes.
bool inside(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  // Written as a subtraction because offset + length could wrap around with values from a damaged
  // file. With size 100, offset 90 and length 20, 20 <= 10 is false; the first test keeps size -
  // offset from wrapping.
  return offset <= size && length <= size - offset;
}

// One entry of a POSIX access ACL as the kernel keeps it in the
// system.posix_acl_access attribute (little-endian, after a 4-byte version 2).
struct AclEntry {
  std::uint16_t tag = 0;
  std::uint16_t perm = 0;
  std::uint32_t id = 0;
};
constexpr std::uint16_t kAclUser = 0x02, kAclGroupObj = 0x04, kAclGroup = 0x08, kAclMask = 0x10;
constexpr std::uint16_t kAclWrite = 0x02;

// The file's access ACL; empty where it has none beyond its mode.
std::expected<std::vector<AclEntry>, std::string> access_acl(int fd) {
  std::vector<char> value(512);
  for (;;) {
    const ssize_t size = ::fgetxattr(fd, "system.posix_acl_access", value.data(), value.size());
    if (size >= 0) {
      value.resize(static_cast<std::size_t>(size));
      break;
    }
    // No ACL stored, or a file system without them: the mode bits alone decide then.
    if (errno == ENODATA || errno == ENOTSUP) return std::vector<AclEntry>{};
    // Only ERANGE, a buffer too small, is tried again: 512, 4096, 32768 and last 262144 bytes.
    // Other errors refuse the file, because an unread ACL might grant writing.
    if (errno != ERANGE || value.size() >= 65536) return std::unexpected(std::string("its ACL: ") + std::strerror(errno));
    value.resize(value.size() * 8);
  }
  std::uint32_t version = 0;
  // The length is tested first, so the version is copied only when its 4 bytes are there. The rest
  // must be whole 8-byte entries: 28 bytes hold (28 - 4) / 8 = 3.
  if (value.size() < 4 || (value.size() - 4) % 8 != 0 || (std::memcpy(&version, value.data(), 4), version != 2)) {
    return std::unexpected("an ACL it cannot read");
  }
  std::vector<AclEntry> entries((value.size() - 4) / 8);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const char* at = value.data() + 4 + i * 8;
    // Copied with memcpy because the bytes in a char buffer need not be aligned for these types.
    std::memcpy(&entries[i].tag, at, 2);
    std::memcpy(&entries[i].perm, at + 2, 2);
    std::memcpy(&entries[i].id, at + 4, 4);
  }
  return entries;
}

std::string group_text(gid_t gid) {
  const auto group = group_of(gid);
  return fmt::format("{} (gid {})", group ? group->name : std::string("?"), gid);
}

// What may change the module is its owner alone: not others, not a group
// with any member but the owner (a user's private group is the owner's), not
// anyone an ACL lets write.
std::expected<void, std::string> check_owner(int fd, const struct stat& info) {
  // Root is accepted as owner beside the effective user, so modules installed for the whole system
  // pass.
  if (info.st_uid != ::geteuid() && info.st_uid != 0) return std::unexpected("owned by neither this user nor root");
  if ((info.st_mode & S_IWOTH) != 0) return std::unexpected("writable by others");
  auto acl = access_acl(fd);
  if (!acl) return std::unexpected(acl.error());
  // With an ACL, the mode's group bits are its mask, which bounds every
  // entry but the owner's and others'.
  std::uint16_t mask = kAclWrite;
  // The mask is looked for in a pass of its own, as it must be known before any entry is judged.
  // An ACL without one keeps the starting value, which lets each entry's write bit count as it
  // stands.
  for (const AclEntry& entry : *acl) {
    if (entry.tag == kAclMask) mask = entry.perm;
  }
  // Compares with the file's owner, not with this process's user: a root-owned file needs a group
  // that is private to root.
  const auto owner_only = [&](gid_t gid) { return private_group_of(gid, info.st_uid); };
  // Only without an ACL do these bits speak for the group. With one they are the mask, and testing
  // them would refuse a file whose mask allows writing though no entry uses it.
  if (acl->empty() && (info.st_mode & S_IWGRP) != 0 && !owner_only(info.st_gid)) {
    return std::unexpected("writable by its group " + group_text(info.st_gid) + ", not by its owner alone");
  }
  for (const AclEntry& entry : *acl) {
    // An entry writes only if its own bit and the mask's are both set: perm 6 under mask 4 gives 6
    // & 4 & 2 = 0. The owner's, mask's and others' entries match no case below; writing by others
    // was refused above from the mode.
    if ((entry.perm & mask & kAclWrite) == 0) continue;
    if (entry.tag == kAclUser && entry.id != info.st_uid) {
      return std::unexpected(fmt::format("writable by uid {} through its ACL", entry.id));
    }
    if (entry.tag == kAclGroupObj && !owner_only(info.st_gid)) {
      return std::unexpected("writable by its group " + group_text(info.st_gid) + ", not by its owner alone");
    }
    if (entry.tag == kAclGroup && !owner_only(entry.id)) {
      return std::unexpected("writable by group " + group_text(entry.id) + " through its ACL");
    }
  }
  return {};
}

std::expected<Header, std::string> own_elf_header(int fd, std::uint64_t size) {
  Header header{};
  if (size < sizeof header || !read_at(fd, &header, sizeof header, 0)) return std::unexpected("too short for ELF");
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return std::unexpected("not an ELF file");
  // The program headers are read straight into an array of ProgramHeader, so their stored size
  // must match. PN_XNUM means that the true count is kept elsewhere in the file, so e_phnum could
  // not be used.
  if (header.e_ident[EI_CLASS] != kOwnClass || header.e_ident[EI_DATA] != kOwnDataEncoding ||
      header.e_phentsize != sizeof(ProgramHeader) || header.e_phnum == PN_XNUM) {
    return std::unexpected("not an ELF object of this machine");
  }
  return header;
}

std::expected<void, std::string> check_segments(int fd, const Header& header, std::uint64_t size) {
  // Widened to 64 bits before multiplying. e_phnum has 16 bits, which also bounds the memory taken
  // for the table.
  const std::uint64_t table = std::uint64_t{header.e_phnum} * sizeof(ProgramHeader);
  std::vector<ProgramHeader> segments(header.e_phnum);
  // The range test comes first: it keeps e_phoff within the file size, so the cast to off_t cannot
  // change its value.
  if (!inside(header.e_phoff, table, size) ||
      !read_at(fd, segments.data(), table, static_cast<off_t>(header.e_phoff))) {
    return std::unexpected(fmt::format("cut short: its program headers end past its {} bytes", size));
  }
  for (const ProgramHeader& segment : segments) {
    // p_filesz is what the file must supply; p_memsz may be larger, the rest being zero-filled
    // memory. A mapped page wholly past the end of the file would raise SIGBUS when touched, long
    // after loading seemed to work.
    if (segment.p_type != PT_LOAD || inside(segment.p_offset, segment.p_filesz, size)) continue;
    return std::unexpected(fmt::format("cut short: a loadable segment ends at byte {} of its {}",
                                       segment.p_offset + segment.p_filesz, size));
  }
  return {};
}

std::expected<void, std::string> check_open_file(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(std::strerror(errno));
  // Ownership comes first, so the content of a file that others may change is not even parsed.
  if (auto owned = check_owner(fd, info); !owned) return owned;
  const auto size = static_cast<std::uint64_t>(info.st_size);
  auto header = own_elf_header(fd, size);
  if (!header) return std::unexpected(header.error());
  return check_segments(fd, *header, size);
}

}  // namespace

std::expected<ModuleFile, std::string> ModuleFile::open(const std::filesystem::path& file) {
  auto opened = open_regular_file(file);
  if (!opened) {
    const IoError* cause = opened.error().io_cause();
    return std::unexpected(file.string() + ": " + (cause != nullptr ? cause->text : opened.error().message()));
  }
  if (auto checked = check_open_file(opened->get()); !checked) {
    return std::unexpected(file.string() + ": " + checked.error());
  }
  // The descriptor moves into the object; on the error returns above, `opened` still holds it and
  // closes it.
  return ModuleFile(file, std::move(*opened));
}

// Opening this name reaches the checked file even if its path now leads to another. It has meaning
// only inside this process and while the object keeps fd_ open.
std::string ModuleFile::loader_name() const { return "/proc/self/fd/" + std::to_string(fd_.get()); }

}  // namespace vorn::core::platform

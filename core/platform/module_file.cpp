#include "core/platform/module_file.hpp"

#include <elf.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "core/file_read.hpp"

namespace vorn::core::platform {
namespace {

using Header = ElfW(Ehdr);
using ProgramHeader = ElfW(Phdr);

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kOwnDataEncoding = ELFDATA2LSB;
#else
constexpr unsigned char kOwnDataEncoding = ELFDATA2MSB;
#endif
constexpr unsigned char kOwnClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;

// Reads exactly `size` bytes at `offset`; false when the file holds fewer.
bool read_at(int fd, void* into, std::size_t size, off_t offset) {
  auto* out = static_cast<char*>(into);
  while (size > 0) {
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
  return offset <= size && length <= size - offset;
}

std::expected<void, std::string> check_owner(const struct stat& info) {
  if (info.st_uid != ::geteuid() && info.st_uid != 0) return std::unexpected("owned by neither this user nor root");
  if ((info.st_mode & S_IWOTH) != 0) return std::unexpected("writable by others");
  return {};
}

std::expected<Header, std::string> own_elf_header(int fd, std::uint64_t size) {
  Header header{};
  if (size < sizeof header || !read_at(fd, &header, sizeof header, 0)) return std::unexpected("too short for ELF");
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return std::unexpected("not an ELF file");
  if (header.e_ident[EI_CLASS] != kOwnClass || header.e_ident[EI_DATA] != kOwnDataEncoding ||
      header.e_phentsize != sizeof(ProgramHeader) || header.e_phnum == PN_XNUM) {
    return std::unexpected("not an ELF object of this machine");
  }
  return header;
}

std::expected<void, std::string> check_segments(int fd, const Header& header, std::uint64_t size) {
  const std::uint64_t table = std::uint64_t{header.e_phnum} * sizeof(ProgramHeader);
  std::vector<ProgramHeader> segments(header.e_phnum);
  if (!inside(header.e_phoff, table, size) ||
      !read_at(fd, segments.data(), table, static_cast<off_t>(header.e_phoff))) {
    return std::unexpected(fmt::format("cut short: its program headers end past its {} bytes", size));
  }
  for (const ProgramHeader& segment : segments) {
    if (segment.p_type != PT_LOAD || inside(segment.p_offset, segment.p_filesz, size)) continue;
    return std::unexpected(fmt::format("cut short: a loadable segment ends at byte {} of its {}",
                                       segment.p_offset + segment.p_filesz, size));
  }
  return {};
}

std::expected<void, std::string> check_open_file(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(std::strerror(errno));
  if (auto owned = check_owner(info); !owned) return owned;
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
  return ModuleFile(file, std::move(*opened));
}

std::string ModuleFile::loader_name() const { return "/proc/self/fd/" + std::to_string(fd_.get()); }

}  // namespace vorn::core::platform

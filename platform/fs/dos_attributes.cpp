/*
 * Converts between the Windows hidden, system and archive bits and the text kept in the
 * user.DOSATTRIB extended attribute, and builds the full attribute bits from that and a file's
 * stat. read_dos_attrib fetches the value and hands it to parse_dos_attrib. write_dos_attrib
 * formats the bits with format_dos_attrib, or removes the attribute when none is left. Each path
 * masks with kStoredAttributeBits, so read-only and directory never enter the attribute;
 * attributes_from takes those from the mode.
 */
#include "platform/fs/dos_attributes.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstdio>

#include "platform/fs/host.h"

namespace keldara {
namespace {

constexpr const char* kXattrName = "user.DOSATTRIB";

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Trace of "0x22": the hex branch gives 34, and masking with 38 keeps 34 (hidden and archive).
// "0x" alone fails the size check, falls to the decimal branch and gives 0 on the 'x'.
std::uint32_t parse_dos_attrib(std::string_view value) {
  // A binary tail may follow the text after a NUL; the text alone carries the bits.
  if (const auto nul = value.find('\0'); nul != std::string_view::npos) value = value.substr(0, nul);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\n')) value.remove_suffix(1);
  std::uint64_t bits = 0;
  if (value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) {
    value.remove_prefix(2);
    // Eight hex digits fill 32 bits; more would lose high bits, so they count as no bits.
    if (value.size() > 8) return 0;
    for (const char c : value) {
      const int digit = hex_digit(c);
      if (digit < 0) return 0;
      bits = bits * 16 + static_cast<std::uint64_t>(digit);
    }
  } else {
    // Ten decimal digits stay within the 64-bit sum; the cast below keeps its low 32 bits before
    // the mask.
    if (value.empty() || value.size() > 10) return 0;
    for (const char c : value) {
      if (c < '0' || c > '9') return 0;
      bits = bits * 10 + static_cast<std::uint64_t>(c - '0');
    }
  }
  return static_cast<std::uint32_t>(bits) & kStoredAttributeBits;
}

std::string format_dos_attrib(std::uint32_t bits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", bits & kStoredAttributeBits);
  return text;
}

std::uint32_t read_dos_attrib(const std::string& host_path) {
  char buffer[256];
  const ssize_t size = ::getxattr(host_path.c_str(), kXattrName, buffer, sizeof buffer);
  // The first read uses a 256-byte stack buffer, which holds the short text format_dos_attrib
  // writes.
  if (size <= 0) {
    // ERANGE: a value longer than any this program writes; read it whole to see its text part.
    if (size < 0 && errno == ERANGE) {
      const ssize_t full = ::getxattr(host_path.c_str(), kXattrName, nullptr, 0);
      // Values over 64 KiB count as no bits; the third read may return less than asked, so the
      // string is cut to what came.
      if (full <= 0 || full > 65536) return 0;
      std::string value(static_cast<std::size_t>(full), '\0');
      const ssize_t got = ::getxattr(host_path.c_str(), kXattrName, value.data(), value.size());
      if (got <= 0) return 0;
      value.resize(static_cast<std::size_t>(got));
      return parse_dos_attrib(value);
    }
    return 0;
  }
  return parse_dos_attrib(std::string_view(buffer, static_cast<std::size_t>(size)));
}

int write_dos_attrib(const std::string& host_path, std::uint32_t bits) {
  bits &= kStoredAttributeBits;
  if (bits == 0) {
    if (::removexattr(host_path.c_str(), kXattrName) == 0) return 0;
    // Nothing stored, or nowhere to store it: either way no bit is set afterwards.
    if (errno == ENODATA || errno == ENOTSUP) return 0;
    return errno;
  }
  const std::string value = format_dos_attrib(bits);
  if (::setxattr(host_path.c_str(), kXattrName, value.data(), value.size(), 0) == 0) return 0;
  return errno;
}

std::uint32_t attributes_from(const struct stat& st, std::uint32_t stored_bits) {
  std::uint32_t bits = stored_bits & kStoredAttributeBits;
  // Read-only is the owner's write bit being absent, not a stored bit.
  if ((st.st_mode & S_IWUSR) == 0) bits |= attribute::kReadOnly;
  if (S_ISDIR(st.st_mode)) bits |= attribute::kDirectory;
  return bits;
}

}  // namespace keldara

#pragma once
// The Windows attribute bits of a host file. Read-only is the absence of the owner's write bit;
// hidden, system and archive live in the extended attribute user.DOSATTRIB, written as the text
// "0x%x" so that files keep them when shared with other programs that use the same convention.
// Directory comes from the file type.

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace keldara {

// The bits that the extended attribute carries.
inline constexpr std::uint32_t kStoredAttributeBits = 2 | 4 | 32;  // hidden, system, archive

// The bits of a user.DOSATTRIB value. Accepts "0x%x" text, the same text followed by a NUL and
// a binary tail (as some file servers write it), and plain decimal digits; anything else
// counts as no bits. Only hidden, system and archive are taken.
std::uint32_t parse_dos_attrib(std::string_view value);
// The value written for `bits` (hidden, system and archive only): "0x22".
std::string format_dos_attrib(std::uint32_t bits);

// The stored bits of a host path, following symbolic links; 0 when the file system keeps no
// extended attributes, none is set, or it cannot be read.
std::uint32_t read_dos_attrib(const std::string& host_path);
// Stores `bits` (hidden, system and archive) on a host path, removing the attribute when none
// is set. Returns 0 or an errno (ENOTSUP when the file system keeps no user attributes).
int write_dos_attrib(const std::string& host_path, std::uint32_t bits);

// The Windows bits of a file from its stat and its stored bits.
std::uint32_t attributes_from(const struct stat& st, std::uint32_t stored_bits);

}  // namespace keldara

#pragma once
// Hidden, system and archive where the disk keeps them. Two homes:
//   - On FAT (the kernel's vfat and msdos drivers) the directory entry has an attribute byte of
//     its own, which Windows 98 reads; the kernel gives it through FAT_IOCTL_GET_ATTRIBUTES and
//     takes it through FAT_IOCTL_SET_ATTRIBUTES. There is no room for extended attributes there.
//   - Everywhere else the extended attribute user.DOSATTRIB holds them as the text "0x%x" (the
//     convention of the file servers and compatibility layers that share files with Windows).
// Read-only is the owner's write bit in both cases (the FAT driver shows its read-only bit so).
//
// On FAT only a process the kernel trusts with immutable files may change the system bit on a
// disk mounted with sys_immutable, and a process that does not own the files (a disk mounted
// for another user) may change none: what the disk refuses is handed back to the caller as the
// bits it could not keep, never as a failed copy, since the data is there all the same.

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace keldara {

namespace dos_bit {
inline constexpr std::uint32_t kReadOnly = 1;
inline constexpr std::uint32_t kHidden = 2;
inline constexpr std::uint32_t kSystem = 4;
inline constexpr std::uint32_t kDirectory = 16;
inline constexpr std::uint32_t kArchive = 32;
}  // namespace dos_bit

// The bits kept beside the permission bits: hidden, system and archive.
inline constexpr std::uint32_t kStoredAttributeBits = dos_bit::kHidden | dos_bit::kSystem | dos_bit::kArchive;

// The extended attribute that holds them off FAT.
inline constexpr char kDosAttributeName[] = "user.DOSATTRIB";

// The bits of a user.DOSATTRIB value. Accepts "0x%x" text, the same text followed by a NUL and
// a binary tail (as some file servers write it), and plain decimal digits; anything else
// counts as no bits. Only hidden, system and archive are taken.
std::uint32_t parse_dos_attrib(std::string_view value);
// The value written for `bits` (hidden, system and archive only): "0x22".
std::string format_dos_attrib(std::uint32_t bits);

// The Windows bits of an entry from its status and its stored bits.
std::uint32_t attributes_from(const struct stat& st, std::uint32_t stored_bits);

// Whether the file system of an open entry on device `device` keeps the attribute byte itself.
// The answer is remembered per device, so a walk over thousands of entries asks the kernel once.
bool is_fat(int fd, dev_t device);
// The same for a host path (links followed).
bool is_fat_path(const std::string& host_path, dev_t device);

// On a FAT disk mounted with sys_immutable the kernel makes a file with the system bit
// immutable, and an immutable file cannot be renamed. The first takes the bit off the open FAT
// file `fd` and says whether it was set (and is now off); the second puts it back.
bool take_off_fat_system_bit(int fd);
void put_back_fat_system_bit(int fd);

// Hidden, system and archive of an entry as its disk keeps them.
struct StoredAttributes {
  std::uint32_t bits = 0;
  // The user.DOSATTRIB value as it was stored, so that a copy to another disk that keeps the
  // extended attribute carries it unchanged (tails included). Empty when read from FAT or when
  // there was none.
  std::string text;
  bool operator==(const StoredAttributes&) const = default;
};

// What an open file or folder on device `device` keeps; nothing when it keeps none or they
// cannot be read.
StoredAttributes read_stored_attributes(int fd, dev_t device);
// The same by host path, links followed (FAT needs the entry opened for its ioctl).
StoredAttributes read_stored_attributes_at(const std::string& host_path, dev_t device);

// What writing attributes achieved: `error` is a failure the caller must report as such (0
// when none); `lost` are the bits of those asked for that the disk would not keep (it has no
// place for them, or it refuses them to this process), with the reason in `lost_error`.
struct AttributeWrite {
  int error = 0;
  std::uint32_t lost = 0;
  int lost_error = 0;
};

// Gives the open file or folder `fd` on device `device` the stored attributes `wanted` and,
// on FAT, the read-only bit `read_only` (the byte is written whole there; elsewhere the caller
// sets the mode). `had_any`: the entry may carry attributes already (an old folder brought in
// line), which then go when `wanted` has none.
AttributeWrite write_stored_attributes(int fd, dev_t device, const StoredAttributes& wanted, bool read_only,
                                       bool had_any = false);
// The same by host path (links followed).
AttributeWrite write_stored_attributes_at(const std::string& host_path, dev_t device,
                                          const StoredAttributes& wanted, bool read_only,
                                          bool had_any = false);

// Marks a file the program keeps for itself hidden where a dot in front of its name hides
// nothing (FAT, as Windows 98 reads it). Best effort: the file is the program's whatever its
// attributes. No-op off FAT.
void hide_on_fat(int fd);

// "hidden", "system", "archive" and "read-only" for the bits set, joined by " and ".
std::string attribute_names(std::uint32_t bits);

}  // namespace keldara

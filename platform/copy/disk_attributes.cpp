/*
 * Reads and writes hidden, system and archive either through the FAT attribute-byte ioctls or
 * through the user.DOSATTRIB extended attribute, choosing by a per-device, per-thread cache of the
 * statfs magic. Readers return empty StoredAttributes on any failure. Writers return
 * AttributeWrite, which separates a hard error from bits the disk declined to keep. The FAT writer
 * retries without the system bit when the kernel refuses it. The text helpers parse and format the
 * attribute value.
 */
#include "platform/copy/disk_attributes.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/base/text.h"

namespace keldara {
namespace {

// This lets bits from the FAT ioctl be used as Windows bits with no translation.
static_assert(ATTR_RO == dos_bit::kReadOnly && ATTR_HIDDEN == dos_bit::kHidden &&
                  ATTR_SYS == dos_bit::kSystem && ATTR_DIR == dos_bit::kDirectory &&
                  ATTR_ARCH == dos_bit::kArchive,
              "the FAT attribute byte uses the Windows bits");

// What a device's file system is, by its statfs magic; one program rarely sees more than a few.
class FatDevices {
 public:
  template <class Ask>
  bool is_fat(dev_t device, Ask&& ask) {
    // This is a linear search, which is fine for a handful of devices. On a miss, `ask` (fstatfs
    // or statfs) decides, and the answer is cached even when `ask` failed, which counts as not
    // FAT.
    for (const auto& [known, fat] : known_) {
      if (known == device) return fat;
    }
    struct statfs fs {};
    // A file system that cannot say is treated as keeping extended attributes, as before.
    const bool fat = ask(fs) == 0 && fs.f_type == MSDOS_SUPER_MAGIC;
    known_.emplace_back(device, fat);
    return fat;
  }

 private:
  std::vector<std::pair<dev_t, bool>> known_;
};

FatDevices& fat_devices() {
  // The cache is thread_local, so no lock is needed, and each thread asks the kernel once per
  // device.
  thread_local FatDevices devices;
  return devices;
}

int get_fat_bits(int fd, std::uint32_t& bits) {
  __u32 value = 0;
  if (::ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &value) != 0) return errno;
  bits = value;
  return 0;
}

int set_fat_bits(int fd, std::uint32_t bits) {
  __u32 value = bits;
  return ::ioctl(fd, FAT_IOCTL_SET_ATTRIBUTES, &value) == 0 ? 0 : errno;
}

// The directory bit is outside this mask, so it never counts as a difference and is never written
// back.
constexpr std::uint32_t kFatBits = dos_bit::kReadOnly | kStoredAttributeBits;

AttributeWrite write_fat(int fd, const StoredAttributes& wanted, bool read_only) {
  AttributeWrite result;
  std::uint32_t current = 0;
  // An unreadable byte is a loss, not a copy failure: every stored bit asked for is reported lost,
  // read-only excluded.
  if (const int error = get_fat_bits(fd, current); error != 0) {
    result.lost = wanted.bits & kStoredAttributeBits;
    result.lost_error = error;
    return result;
  }
  // For example, wanted bits 0x22 (hidden and archive) with read_only set give 0x23.
  const std::uint32_t desired = (wanted.bits & kStoredAttributeBits) | (read_only ? dos_bit::kReadOnly : 0);
  // Unchanged bytes are not written: a user mount lets nobody but the owner write one.
  if ((current & kFatBits) == desired) return result;
  const int error = set_fat_bits(fd, desired);
  if (error == 0) return result;
  // The system bit is the one the kernel guards most; keep every other bit at least.
  if (error == EPERM && ((desired ^ current) & dos_bit::kSystem) != 0) {
    const std::uint32_t without_system = (desired & ~dos_bit::kSystem) | (current & dos_bit::kSystem);
    if ((current & kFatBits) == without_system || set_fat_bits(fd, without_system) == 0) {
      result.lost = dos_bit::kSystem;
      result.lost_error = error;
      return result;
    }
  }
  // Every bit that differs is reported lost, including read-only and bits that were meant to be
  // cleared.
  result.lost = (desired ^ current) & kFatBits;
  result.lost_error = error;
  return result;
}

}  // namespace

// For example, "0x22\0tail\n" is cut to "0x22", which gives 34 masked to 0x22. A bare "0x" has
// only two characters, so it falls to the decimal branch and yields 0.
std::uint32_t parse_dos_attrib(std::string_view value) {
  // A binary tail may follow the text after a NUL; the text alone carries the bits.
  if (const auto nul = value.find('\0'); nul != std::string_view::npos) value = value.substr(0, nul);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\n')) value.remove_suffix(1);
  std::uint64_t bits = 0;
  if (value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) {
    value.remove_prefix(2);
    // At most 8 hex digits, so the value fits 32 bits.
    if (value.size() > 8) return 0;
    for (const char c : value) {
      const int digit = hex_digit_value(c);
      if (digit < 0) return 0;
      bits = bits * 16 + static_cast<std::uint64_t>(digit);
    }
  } else {
    // At most 10 decimal digits, so the value fits the 64-bit accumulator before it is truncated
    // and masked.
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
  // The bits are masked first, so the longest text is "0x26", well inside 16 bytes.
  std::snprintf(text, sizeof text, "0x%x", bits & kStoredAttributeBits);
  return text;
}

std::uint32_t attributes_from(const struct stat& st, std::uint32_t stored_bits) {
  std::uint32_t bits = stored_bits & kStoredAttributeBits;
  // Read-only comes from the owner write bit, not from the stored bits, so a stored read-only bit
  // is ignored.
  if ((st.st_mode & S_IWUSR) == 0) bits |= dos_bit::kReadOnly;
  if (S_ISDIR(st.st_mode)) bits |= dos_bit::kDirectory;
  return bits;
}

bool take_off_fat_system_bit(int fd) {
  std::uint32_t bits = 0;
  if (get_fat_bits(fd, bits) != 0 || (bits & dos_bit::kSystem) == 0) return false;
  // This returns true only when the bit was set and clearing it succeeded; the caller then owes a
  // put_back_fat_system_bit.
  return set_fat_bits(fd, (bits & kFatBits) & ~dos_bit::kSystem) == 0;
}

void put_back_fat_system_bit(int fd) {
  std::uint32_t bits = 0;
  // This is best effort: a failed read or write is ignored.
  if (get_fat_bits(fd, bits) == 0) static_cast<void>(set_fat_bits(fd, (bits & kFatBits) | dos_bit::kSystem));
}

bool is_fat(int fd, dev_t device) {
  return fat_devices().is_fat(device, [fd](struct statfs& fs) { return ::fstatfs(fd, &fs); });
}

bool is_fat_path(const std::string& host_path, dev_t device) {
  return fat_devices().is_fat(device, [&](struct statfs& fs) { return ::statfs(host_path.c_str(), &fs); });
}

StoredAttributes read_stored_attributes(int fd, dev_t device) {
  StoredAttributes stored;
  if (is_fat(fd, device)) {
    std::uint32_t bits = 0;
    if (get_fat_bits(fd, bits) == 0) stored.bits = bits & kStoredAttributeBits;
    return stored;
  }
  // The first try uses a 64-byte buffer. On ERANGE the size is asked and the loop retries, so a
  // value that grew in between is read again. Any other error gives empty attributes.
  std::string value(64, '\0');
  for (;;) {
    const ssize_t n = ::fgetxattr(fd, kDosAttributeName, value.data(), value.size());
    if (n >= 0) {
      value.resize(static_cast<std::size_t>(n));
      break;
    }
    // Longer than expected (some file servers append a binary record): ask for the size.
    if (errno != ERANGE) return stored;
    const ssize_t needed = ::fgetxattr(fd, kDosAttributeName, nullptr, 0);
    // A missing size or one above 64 KiB gives empty attributes instead of a large allocation.
    if (needed <= 0 || needed > 65536) return stored;
    value.assign(static_cast<std::size_t>(needed), '\0');
  }
  stored.bits = parse_dos_attrib(value);
  // The raw value is kept with any tail, so a copy to an extended-attribute disk can write it
  // unchanged.
  stored.text = std::move(value);
  return stored;
}

StoredAttributes read_stored_attributes_at(const std::string& host_path, dev_t device) {
  if (is_fat_path(host_path, device)) {
    // The ioctl needs the entry open; reading opens no data and waits for nobody.
    const int fd = ::open(host_path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // If the entry cannot be opened, the result is empty attributes, not an error.
    if (fd < 0) return {};
    StoredAttributes stored;
    std::uint32_t bits = 0;
    if (get_fat_bits(fd, bits) == 0) stored.bits = bits & kStoredAttributeBits;
    ::close(fd);
    return stored;
  }
  StoredAttributes stored;
  char buffer[256];
  // A size of 0 or an error other than ERANGE leaves text empty, which parses to no bits.
  const ssize_t size = ::getxattr(host_path.c_str(), kDosAttributeName, buffer, sizeof buffer);
  if (size > 0) {
    stored.text.assign(buffer, static_cast<std::size_t>(size));
  } else if (size < 0 && errno == ERANGE) {
    const ssize_t full = ::getxattr(host_path.c_str(), kDosAttributeName, nullptr, 0);
    if (full <= 0 || full > 65536) return stored;
    stored.text.assign(static_cast<std::size_t>(full), '\0');
    const ssize_t got =
        ::getxattr(host_path.c_str(), kDosAttributeName, stored.text.data(), stored.text.size());
    // A value that vanished between the size query and the read gives empty attributes.
    if (got <= 0) return {};
    stored.text.resize(static_cast<std::size_t>(got));
  }
  stored.bits = parse_dos_attrib(stored.text);
  return stored;
}

AttributeWrite write_stored_attributes(int fd, dev_t device, const StoredAttributes& wanted, bool read_only,
                                       bool had_any) {
  if (is_fat(fd, device)) return write_fat(fd, wanted, read_only);
  AttributeWrite result;
  // With nothing wanted, the attribute is removed only when the entry may have had one. No
  // attribute present, or no support for attributes, is not an error.
  if (wanted.text.empty() && (wanted.bits & kStoredAttributeBits) == 0) {
    if (had_any && ::fremovexattr(fd, kDosAttributeName) != 0 && errno != ENODATA && errno != ENOTSUP &&
        errno != EOPNOTSUPP) {
      result.error = errno;
    }
    return result;
  }
  // Stored text wins over the bits so that tails survive; without text, bits 0x22 are written as
  // "0x22".
  const std::string value = wanted.text.empty() ? format_dos_attrib(wanted.bits) : wanted.text;
  if (::fsetxattr(fd, kDosAttributeName, value.data(), value.size(), 0) == 0) return result;
  // On a file system without extended attributes, hidden and system are reported lost and archive
  // is dropped without a word.
  if (errno == ENOTSUP || errno == EOPNOTSUPP) {
    // Archive alone is no loss worth a word; hidden and system are.
    result.lost = wanted.bits & (dos_bit::kHidden | dos_bit::kSystem);
    result.lost_error = errno;
    return result;
  }
  result.error = errno;
  return result;
}

AttributeWrite write_stored_attributes_at(const std::string& host_path, dev_t device,
                                          const StoredAttributes& wanted, bool read_only, bool had_any) {
  // O_RDONLY is enough for both the ioctl and fsetxattr; a folder opens so as well.
  const int fd = ::open(host_path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  // A failed open is a hard error for the caller, not a lost bit.
  if (fd < 0) return AttributeWrite{errno, 0, 0};
  const AttributeWrite result = write_stored_attributes(fd, device, wanted, read_only, had_any);
  ::close(fd);
  return result;
}

void hide_on_fat(int fd) {
  struct stat st {};
  // fstat supplies the device for the FAT cache; a failed fstat or a non-FAT disk ends the call
  // silently.
  if (::fstat(fd, &st) != 0 || !is_fat(fd, st.st_dev)) return;
  std::uint32_t bits = 0;
  // The byte is written only when hidden is not yet set, and a refused write is ignored.
  if (get_fat_bits(fd, bits) == 0 && (bits & dos_bit::kHidden) == 0) {
    set_fat_bits(fd, (bits & kFatBits) | dos_bit::kHidden);
  }
}

std::string attribute_names(std::uint32_t bits) {
  std::string names;
  // Names come in the order read-only, hidden, system, archive; the directory bit is ignored. For
  // example, 0x03 gives "read-only and hidden", and 0 gives an empty string.
  const auto add = [&](std::uint32_t bit, const char* name) {
    if ((bits & bit) == 0) return;
    if (!names.empty()) names += " and ";
    names += name;
  };
  add(dos_bit::kReadOnly, "read-only");
  add(dos_bit::kHidden, "hidden");
  add(dos_bit::kSystem, "system");
  add(dos_bit::kArchive, "archive");
  return names;
}

}  // namespace keldara

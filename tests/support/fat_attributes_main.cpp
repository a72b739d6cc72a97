// fat-attributes: reads or changes the attribute byte of a file or folder on a mounted FAT file
// system through the kernel's own calls, for commands a test runs inside the user-mode Linux
// guest (uml_fat.h). The file is opened read-only (a folder O_RDONLY|O_DIRECTORY), as a backup
// program opens what it saves.
//
//   fat-attributes PATH                  prints the byte, "0x21"
//   fat-attributes PATH +r -a +h +s ...  changes those bits, then prints the byte
//
// A failed call prints "error <call> <errno name>" and exits 1, so a test sees which errno the
// kernel chose.

#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

int fail(const char* call) {
  const char* name = strerrorname_np(errno);
  std::printf("error %s %s\n", call, name != nullptr ? name : "?");
  return 1;
}

unsigned bit_of(char letter) {
  switch (letter) {
    case 'r':
      return ATTR_RO;
    case 'h':
      return ATTR_HIDDEN;
    case 's':
      return ATTR_SYS;
    case 'a':
      return ATTR_ARCH;
    default:
      return 0;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fat-attributes PATH [+r|-r|+h|-h|+s|-s|+a|-a ...]\n");
    return 2;
  }
  struct stat st {};
  if (::stat(argv[1], &st) != 0) return fail("stat");
  const int fd = ::open(argv[1], S_ISDIR(st.st_mode) ? O_RDONLY | O_DIRECTORY : O_RDONLY);
  if (fd < 0) return fail("open");
  __u32 attributes = 0;
  if (::ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &attributes) != 0) return fail("get");
  if (argc > 2) {
    for (int i = 2; i < argc; ++i) {
      const unsigned bit = std::strlen(argv[i]) == 2 ? bit_of(argv[i][1]) : 0;
      if (bit == 0 || (argv[i][0] != '+' && argv[i][0] != '-')) {
        std::fprintf(stderr, "fat-attributes: not a change: %s\n", argv[i]);
        return 2;
      }
      attributes = argv[i][0] == '+' ? (attributes | bit) : (attributes & ~bit);
    }
    if (::ioctl(fd, FAT_IOCTL_SET_ATTRIBUTES, &attributes) != 0) return fail("set");
    if (::ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &attributes) != 0) return fail("get");
  }
  std::printf("0x%02x\n", attributes);
  return 0;
}

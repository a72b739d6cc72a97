#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dialogs/scripted_dialogs.h"
#include "platform/fs/host_shell_copy.h"
#include "tests/support/test_prefix.h"

namespace keldara {
namespace {

namespace fs = std::filesystem;
using test_support::TestPrefix;

void write_file(const fs::path& path, std::string_view contents) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct stat lstat_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

void set_times(const fs::path& path, std::int64_t atime, std::int64_t mtime) {
  const struct timespec times[2] = {{atime, 123456789}, {mtime, 987654321}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Every file under `root` by its path relative to it, with its contents; links as "-> target".
std::map<std::string, std::string> tree_of(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = it->path().lexically_relative(root).string();
    if (it->is_symlink()) {
      out[rel] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      out[rel + "/"] = "";
    } else {
      out[rel] = read_file(it->path());
    }
  }
  return out;
}

// Temporary files the copy writes before renaming them into place.
std::vector<std::string> leftovers(const fs::path& root) {
  std::vector<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path().filename().string().starts_with(".keldara-")) out.push_back(it->path().string());
  }
  return out;
}

std::string texts(const std::vector<ShellError>& errors) {
  std::string out;
  for (const auto& e : errors) out += e.text + "\n";
  return out;
}

class ShellCopyTest : public ::testing::Test {
 protected:
  void copy(std::string_view source, std::string_view target, const ShellCopyOptions& options = {}) {
    const Status status = shell_copy(tp.host(), source, target, dialogs, options);
    ASSERT_TRUE(status.ok()) << status.error().what();
  }
  fs::path c(std::string_view rel) const { return tp.drive_c / rel; }

  TestPrefix tp;
  ScriptedDialogs dialogs;
};

// --- Where the copy goes ---------------------------------------------------------------------

TEST_F(ShellCopyTest, PlacesTheCopyAsTheShellDoes) {
  using Files = std::map<std::string, std::string>;
  struct Case {
    std::string name;
    Files before;  // under C:\, "dir/" makes an empty folder
    std::string source;
    std::string target;
    Files after;  // expected under C:\out
  } cases[] = {
      {"file to a new path, folders on the way made",
       {{"src/a.txt", "A"}},
       "C:\\src\\a.txt",
       "C:\\out\\x\\y\\a.bak",
       {{"x/", ""}, {"x/y/", ""}, {"x/y/a.bak", "A"}}},
      {"file into an existing folder",
       {{"src/a.txt", "A"}, {"out/", ""}},
       "C:\\src\\a.txt",
       "C:\\out",
       {{"a.txt", "A"}}},
      {"file onto an existing file",
       {{"src/a.txt", "new"}, {"out/a.bak", "old and longer"}},
       "C:\\src\\a.txt",
       "C:\\out\\a.bak",
       {{"a.bak", "new"}}},
      {"file into a folder holding it under another case",
       {{"src/Win.ini", "new"}, {"out/WIN.INI", "old"}},
       "c:\\SRC\\win.ini",
       "C:\\out",
       {{"WIN.INI", "new"}}},
      {"folder to a missing path",
       {{"src/Docs/a.txt", "A"}, {"src/Docs/sub/b.txt", "B"}, {"src/Docs/empty/", ""}},
       "C:\\src\\Docs",
       "C:\\out\\Saved",
       {{"Saved/", ""},
        {"Saved/a.txt", "A"},
        {"Saved/sub/", ""},
        {"Saved/sub/b.txt", "B"},
        {"Saved/empty/", ""}}},
      {"folder into an existing folder",
       {{"src/Docs/a.txt", "A"}, {"out/", ""}},
       "C:\\src\\Docs\\",
       "C:\\out\\",
       {{"Docs/", ""}, {"Docs/a.txt", "A"}}},
      {"file into a missing folder named with a closing backslash",
       {{"src/a.txt", "A"}},
       "C:\\src\\a.txt",
       "C:\\out\\x\\New\\",
       {{"x/", ""}, {"x/New/", ""}, {"x/New/a.txt", "A"}}},
      {"folder into a missing folder named with a closing backslash",
       {{"src/Docs/a.txt", "A"}},
       "C:\\src\\Docs",
       "C:\\out\\New\\",
       {{"New/", ""}, {"New/Docs/", ""}, {"New/Docs/a.txt", "A"}}},
      {"folder merged into its namesake, names matched without case",
       {{"src/Docs/a.txt", "new A"},
        {"src/Docs/Sub/b.txt", "new B"},
        {"out/DOCS/A.TXT", "old A"},
        {"out/DOCS/keep.txt", "K"},
        {"out/DOCS/sub/other.txt", "O"}},
       "C:\\src\\Docs",
       "C:\\out",
       {{"DOCS/", ""},
        {"DOCS/A.TXT", "new A"},
        {"DOCS/keep.txt", "K"},
        {"DOCS/sub/", ""},
        {"DOCS/sub/b.txt", "new B"},
        {"DOCS/sub/other.txt", "O"}}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    fs::remove_all(c("src"));
    fs::remove_all(c("out"));
    for (const auto& [path, contents] : test.before) {
      if (path.ends_with('/')) {
        fs::create_directories(c(path));
      } else {
        write_file(c(path), contents);
      }
    }
    const auto source_before = tree_of(c("src"));
    copy(test.source, test.target);
    EXPECT_EQ(texts(dialogs.shell_errors), "");
    EXPECT_EQ(tree_of(c("out")), test.after);
    EXPECT_EQ(tree_of(c("src")), source_before);
    EXPECT_EQ(leftovers(tp.drive_c), std::vector<std::string>{});
  }
}

TEST_F(ShellCopyTest, TwoFilesCopiedToTheSameFolderWithAClosingBackslashBothStay) {
  write_file(c("src/a.txt"), "A");
  write_file(c("src/b.txt"), "B");
  copy("C:\\src\\a.txt", "C:\\out\\New\\");
  copy("C:\\src\\b.txt", "C:\\out\\New\\");
  EXPECT_EQ(texts(dialogs.shell_errors), "");
  EXPECT_EQ(tree_of(c("out")),
            (std::map<std::string, std::string>{{"New/", ""}, {"New/a.txt", "A"}, {"New/b.txt", "B"}}));
}

TEST_F(ShellCopyTest, ReplacesReadOnlyFilesAndFillsReadOnlyFolders) {
  write_file(c("src/Docs/a.txt"), "new");
  write_file(c("out/Docs/a.txt"), "old");
  fs::permissions(c("out/Docs/a.txt"), fs::perms::owner_read);
  fs::permissions(c("out/Docs"), fs::perms::owner_read | fs::perms::owner_exec);
  fs::permissions(c("out"), fs::perms::owner_read | fs::perms::owner_exec);

  copy("C:\\src\\Docs", "C:\\out");

  EXPECT_EQ(texts(dialogs.shell_errors), "");
  EXPECT_EQ(read_file(c("out/Docs/a.txt")), "new");
  // The folders that were there keep their own (read-only) modes.
  EXPECT_EQ(lstat_of(c("out/Docs")).st_mode & 07777, 0500u);
  EXPECT_EQ(lstat_of(c("out")).st_mode & 07777, 0500u);
}

// --- What the copy keeps ---------------------------------------------------------------------

TEST_F(ShellCopyTest, KeepsAttributesModesAndTimesOfFilesAndFolders) {
  write_file(c("src/Sys/io.sys"), "boot");
  write_file(c("src/Sys/Deep/plain.txt"), "plain");
  ASSERT_HOST_OK(tp.host().set_attributes("C:\\src\\Sys\\io.sys",
                                          attribute::kHidden | attribute::kSystem | attribute::kReadOnly));
  ASSERT_HOST_OK(tp.host().set_attributes("C:\\src\\Sys\\Deep", attribute::kHidden | attribute::kReadOnly));
  ASSERT_HOST_OK(tp.host().set_attributes("C:\\src\\Sys", attribute::kArchive));
  fs::permissions(c("src/Sys/Deep/plain.txt"), fs::perms(0640));
  struct Entry {
    std::string rel;
    std::int64_t atime;
    std::int64_t mtime;
  } entries[] = {
      {"\\io.sys", 1000000000, 900000000},
      {"\\Deep\\plain.txt", 1000000001, 900000001},
      {"\\Deep", 1000000002, 900000002},  // folders after their content
      {"", 1000000003, 900000003},
  };
  for (const Entry& entry : entries)
    set_times(tp.host_path("C:\\src\\Sys" + entry.rel), entry.atime, entry.mtime);

  copy("C:\\src\\Sys", "C:\\out\\Copy");

  EXPECT_EQ(texts(dialogs.shell_errors), "");
  for (const Entry& entry : entries) {
    SCOPED_TRACE(entry.rel);
    const std::string from = "C:\\src\\Sys" + entry.rel;
    const std::string to = "C:\\out\\Copy" + entry.rel;
    EXPECT_EQ(tp.host().attributes(to).value(), tp.host().attributes(from).value());
    const struct stat a = lstat_of(tp.host_path(from));
    const struct stat b = lstat_of(tp.host_path(to));
    EXPECT_EQ(b.st_mode, a.st_mode);
    EXPECT_EQ(b.st_mtim.tv_sec, entry.mtime);
    EXPECT_EQ(b.st_mtim.tv_nsec, 987654321);
    EXPECT_EQ(b.st_atim.tv_sec, entry.atime);
    // Reading the source leaves its times alone.
    EXPECT_EQ(a.st_atim.tv_sec, entry.atime);
    EXPECT_EQ(a.st_mtim.tv_sec, entry.mtime);
  }
  EXPECT_EQ(tp.host().attributes("C:\\out\\Copy\\io.sys").value(),
            attribute::kHidden | attribute::kSystem | attribute::kReadOnly);
}

TEST_F(ShellCopyTest, DropsSetUserAndSetGroupBitsOfFiles) {
  write_file(c("src/tool"), "#!");
  ASSERT_EQ(::chmod(c("src/tool").c_str(), 06755), 0);
  copy("C:\\src\\tool", "C:\\out\\tool");
  EXPECT_EQ(lstat_of(c("out/tool")).st_mode & 07777, 0755u);
}

TEST_F(ShellCopyTest, EveryWayOfMovingDataGivesTheSameBytes) {
  // Sizes around the pieces and the buffer, so that boundaries and short tails are crossed.
  std::mt19937 random(7);
  std::string big(DataMover::kBufferSize * 3 + 17, '\0');
  for (char& ch : big) ch = static_cast<char>(random());
  write_file(c("src/Data/big.bin"), big);
  write_file(c("src/Data/one.bin"), "1");
  write_file(c("src/Data/empty.bin"), "");

  // Another file system, where one is at hand: sharing blocks and the in-kernel copy are
  // refused there and the copy falls back without a window.
  std::error_code ec;
  const bool have_shm = fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0;
  const fs::path shm = fs::path("/dev/shm") / ("keldara-copy-" + std::to_string(::getpid()));
  if (have_shm) tp.map_drive('s', shm);

  struct Case {
    std::string name;
    DataMoveWays ways;
    std::string target;
  } cases[] = {
      {"clone or in-kernel copy", {true, true}, "C:\\out\\Data"},
      {"in-kernel copy only", {false, true}, "C:\\out\\Data"},
      {"read/write only", {false, false}, "C:\\out\\Data"},
      {"onto another file system", {true, true}, have_shm ? "S:\\Data" : ""},
  };
  for (const Case& test : cases) {
    if (test.target.empty()) continue;
    SCOPED_TRACE(test.name);
    const fs::path out = tp.host_path(test.target);
    fs::remove_all(out);
    ShellCopyOptions options;
    options.data_ways = test.ways;
    copy("C:\\src\\Data", test.target, options);
    EXPECT_EQ(texts(dialogs.shell_errors), "");
    EXPECT_TRUE(read_file(out / "big.bin") == big);
    EXPECT_EQ(read_file(out / "one.bin"), "1");
    EXPECT_EQ(fs::file_size(out / "empty.bin"), 0u);
  }
  if (have_shm) fs::remove_all(shm, ec);
}

TEST_F(ShellCopyTest, CopiesLinksInsideATreeAsLinksAndFollowsALinkGivenAsSource) {
  write_file(c("real/Docs/a.txt"), "A");
  write_file(c("outside.txt"), "O");
  fs::create_symlink("../../outside.txt", c("real/Docs/up"));
  fs::create_symlink("nowhere", c("real/Docs/dangling"));
  fs::create_directory_symlink(c("real/Docs"), c("real/Docs/self"));
  fs::create_directory_symlink(c("real/Docs"), c("DocsLink"));
  write_file(c("out/Docs/dangling"), "a file the link replaces");

  copy("C:\\DocsLink", "C:\\out");

  EXPECT_EQ(texts(dialogs.shell_errors), "");
  EXPECT_FALSE(fs::is_symlink(c("out/DocsLink")));
  EXPECT_EQ(tree_of(c("out/DocsLink")),
            (std::map<std::string, std::string>{{"a.txt", "A"},
                                                {"up", "-> ../../outside.txt"},
                                                {"dangling", "-> nowhere"},
                                                {"self", "-> " + c("real/Docs").string()}}));
  EXPECT_EQ(read_file(c("outside.txt")), "O");
}

TEST_F(ShellCopyTest, CopiesOverALinkInTheTargetInsteadOfWritingThroughIt) {
  write_file(c("src/a.txt"), "new");
  write_file(c("elsewhere.txt"), "must stay");
  fs::create_directories(c("out"));
  fs::create_symlink(c("elsewhere.txt"), c("out/a.txt"));

  copy("C:\\src\\a.txt", "C:\\out");

  EXPECT_FALSE(fs::is_symlink(c("out/a.txt")));
  EXPECT_EQ(read_file(c("out/a.txt")), "new");
  EXPECT_EQ(read_file(c("elsewhere.txt")), "must stay");
}

// --- What the copy refuses -------------------------------------------------------------------

TEST_F(ShellCopyTest, SkipsPipesSocketsAndDevicesWithAWindowAndGoesOn) {
  write_file(c("src/Docs/a.txt"), "A");
  write_file(c("src/Docs/z.txt"), "Z");
  ASSERT_EQ(::mkfifo(c("src/Docs/pipe").c_str(), 0644), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string sock_path = c("src/Docs/sock").string();
  ASSERT_LT(sock_path.size(), sizeof address.sun_path);
  std::copy(sock_path.begin(), sock_path.end(), address.sun_path);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(sock);

  copy("C:\\src\\Docs", "C:\\out\\Docs");  // a pipe opened for reading would hang here

  EXPECT_EQ(tree_of(c("out/Docs")), (std::map<std::string, std::string>{{"a.txt", "A"}, {"z.txt", "Z"}}));
  std::vector<std::string> items;
  for (const auto& e : dialogs.shell_errors) {
    items.push_back(e.item);
    EXPECT_EQ(e.number, 75);
    EXPECT_EQ(e.text,
              "Cannot copy " + e.item + ": It is a device, a named pipe or a socket, which are not copied.");
  }
  std::sort(items.begin(), items.end());
  EXPECT_EQ(items, (std::vector<std::string>{"C:\\src\\Docs\\pipe", "C:\\src\\Docs\\sock"}));

  // Given as the source itself, a pipe is refused the same way.
  dialogs.shell_errors.clear();
  copy("C:\\src\\Docs\\pipe", "C:\\out\\pipe");
  ASSERT_EQ(dialogs.shell_errors.size(), 1u);
  EXPECT_EQ(dialogs.shell_errors[0].number, 75);
  EXPECT_FALSE(fs::exists(fs::symlink_status(c("out/pipe"))));
}

TEST_F(ShellCopyTest, RefusesToCopyAFolderIntoItself) {
  write_file(c("src/Docs/a.txt"), "A");
  fs::create_directories(c("src/Docs/sub"));
  fs::create_directory_symlink(c("src/Docs"), c("alias"));
  tp.map_drive('d', c("src"));
  tp.map_drive('e', c("src/Docs/sub"));
  struct Case {
    std::string target;
  } cases[] = {
      {"C:\\src\\Docs\\sub\\new"},      // below itself, missing
      {"C:\\src\\Docs\\sub\\new\\"},    // into a missing folder below itself
      {"C:\\src\\Docs\\sub"},           // into its own subfolder
      {"C:\\src\\Docs"},                // into itself
      {"C:\\src"},                      // onto itself
      {"C:\\alias\\sub"},               // below itself through a link
      {"C:\\alias\\sub\\new\\deeper"},  // missing folders below itself through a link
      {"D:\\Docs\\sub"},                // through another drive letter
      {"D:\\"},                         // onto itself through another drive letter
      {"E:\\"},                         // the root of a drive that is its subfolder
      {"E:\\new\\"},
  };
  const auto before = tree_of(c("src"));
  for (const Case& test : cases) {
    SCOPED_TRACE(test.target);
    dialogs.shell_errors.clear();
    copy("C:\\src\\Docs", test.target);
    ASSERT_EQ(dialogs.shell_errors.size(), 1u);
    EXPECT_EQ(dialogs.shell_errors[0].item, "C:\\src\\Docs");
    EXPECT_EQ(dialogs.shell_errors[0].number, 75);
    EXPECT_EQ(dialogs.shell_errors[0].text,
              "Cannot copy C:\\src\\Docs: The target folder is the source folder or lies inside it.");
    EXPECT_EQ(tree_of(c("src")), before);
  }
}

// Runs `body` in a child process with a mount namespace of its own, where it may bind-mount
// folders without touching the rest of the machine (a user namespace gives the right to mount
// where the test runs without it). Returns what `body` returns, or nullopt with the reason
// when no such namespace can be had here.
std::optional<std::string> in_own_mount_namespace(const std::function<std::string()>& body,
                                                  std::string& why) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) {
    why = "no pipe";
    return std::nullopt;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    std::string result;
    const auto write_text = [](const std::string& path, const std::string& text) {
      std::ofstream(path) << text;
    };
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWNS) != 0) {
      if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
        write_text("/proc/self/setgroups", "deny");
        write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
        write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
      } else {
        result = std::string("SKIP neither CAP_SYS_ADMIN nor a user namespace: ") + std::strerror(errno);
      }
    }
    if (result.empty() && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      result = std::string("SKIP mounts cannot be made private: ") + std::strerror(errno);
    }
    if (result.empty()) {
      try {
        result = "DONE" + body();
      } catch (const std::exception& e) {
        result = std::string("SKIP ") + e.what();
      }
    }
    const ssize_t written = ::write(pipe_fds[1], result.data(), result.size());
    ::_exit(written == static_cast<ssize_t>(result.size()) ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  std::string result;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) result.append(buffer, n);
  ::close(pipe_fds[0]);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    why = "the child process failed: " + result;
    return std::nullopt;
  }
  if (result.starts_with("SKIP ")) {
    why = result.substr(5);
    return std::nullopt;
  }
  return result.substr(4);
}

void bind_mount(const fs::path& from, const fs::path& at) {
  if (::mount(from.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    throw std::runtime_error("mount --bind " + from.string() + " " + at.string() + ": " +
                             std::strerror(errno));
  }
}

TEST_F(ShellCopyTest, RefusesToCopyAFolderIntoItselfThroughABindMount) {
  using Files = std::map<std::string, std::string>;
  struct Case {
    std::string name;
    std::string bind_from;  // under C:\, mounted at bind_at
    std::string bind_at;
    std::string target;
    std::string errors;
    Files out;  // expected under C:\out afterwards
  } cases[] = {
      {"the target reaches the source through the mount",
       "src",
       "bind",
       "C:\\bind\\Docs\\sub\\Copy",
       "Cannot copy C:\\src\\Docs: The target folder is the source folder or lies inside it.\n",
       {}},
      {"the same into a folder named with a closing backslash",
       "src",
       "bind",
       "C:\\bind\\Docs\\sub\\",
       "Cannot copy C:\\src\\Docs: The target folder is the source folder or lies inside it.\n",
       {}},
      {"a folder inside the source is the target's folder",
       "out",
       "src/Docs/m",
       "C:\\out\\Copy",
       "Cannot copy C:\\src\\Docs\\m: The target folder is the source folder or lies inside it.\n",
       {{"Copy/", ""}, {"Copy/a.txt", "A"}, {"Copy/sub/", ""}}},
      {"a folder inside the source is the source itself",
       "src/Docs",
       "src/Docs/sub/loop",
       "C:\\out\\Copy",
       "Cannot copy C:\\src\\Docs\\sub\\loop: Too many levels of symbolic links.\n",
       {{"Copy/", ""}, {"Copy/a.txt", "A"}, {"Copy/sub/", ""}}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    for (const char* folder : {"src", "out", "bind"}) fs::remove_all(c(folder));
    write_file(c("src/Docs/a.txt"), "A");
    fs::create_directories(c("src/Docs/sub"));
    fs::create_directories(c("out"));
    fs::create_directories(c(test.bind_at));
    const auto before = tree_of(c("src"));

    std::string why;
    const auto errors = in_own_mount_namespace(
        [&] {
          bind_mount(c(test.bind_from), c(test.bind_at));
          ScriptedDialogs child_dialogs;
          // Progress from the start, so that the count of the totals meets the mount as well.
          ShellCopyOptions options;
          options.progress_delay = std::chrono::steady_clock::duration::zero();
          if (!shell_copy(tp.host(), "C:\\src\\Docs", test.target, child_dialogs, options).ok())
            return std::string("failed");
          return texts(child_dialogs.shell_errors);
        },
        why);
    if (!errors) GTEST_SKIP() << "no bind mount can be made here: " << why;
    EXPECT_EQ(*errors, test.errors);
    EXPECT_EQ(tree_of(c("src")), before);
    EXPECT_EQ(tree_of(c("out")), test.out);
  }
}

TEST_F(ShellCopyTest, ReportsWhatCannotBeCopiedAndNeverFailsTheCaller) {
  write_file(c("src/a.txt"), "A");
  write_file(c("src/Docs/b.txt"), "B");
  write_file(c("out/Docs"), "a file where the folder would go");
  fs::create_directories(c("out/a.txt/inside"));
  fs::create_symlink("loop", c("loop"));
  struct Case {
    std::string source;
    std::string target;
    int number;
    std::string text;
  } cases[] = {
      {"C:\\nothing.txt", "C:\\out", 53, "Cannot copy C:\\nothing.txt: File not found."},
      {"C:\\no\\such\\file.txt", "C:\\out", 53, "Cannot copy C:\\no\\such\\file.txt: File not found."},
      {"Q:\\a.txt", "C:\\out", 76, "Cannot copy Q:\\a.txt: Path not found."},
      {"C:\\src\\a.txt", "Q:\\out", 76, "Cannot copy C:\\src\\a.txt: Path not found."},
      {"C:\\src\\a.txt\\x", "C:\\out", 76, "Cannot copy C:\\src\\a.txt\\x: Path not found."},
      {"C:\\loop", "C:\\out", 76, "Cannot copy C:\\loop: Too many levels of symbolic links."},
      {"C:\\src\\a.txt", "C:\\out", 75, "Cannot copy C:\\src\\a.txt: A folder of that name is in the way."},
      {"C:\\src\\Docs", "C:\\out", 58, "Cannot copy C:\\src\\Docs: A file of that name is in the way."},
      {"C:\\src\\a.txt", "C:\\out\\Docs\\", 58,
       "Cannot copy C:\\src\\a.txt: A file of that name is in the way."},
      {"C:\\src\\a.txt", "C:\\src\\a.txt", 75,
       "Cannot copy C:\\src\\a.txt: The source and the target are the same file."},
      {"C:\\", "C:\\out", 52, "Cannot copy C:\\: A whole drive cannot be copied as one item."},
      {"", "C:\\out", 52, "Cannot copy : Bad file name or number."},
      {"C:\\src\\a.txt", "", 52, "Cannot copy C:\\src\\a.txt: Bad file name or number."},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.source + " -> " + test.target);
    dialogs.shell_errors.clear();
    copy(test.source, test.target);
    ASSERT_EQ(dialogs.shell_errors.size(), 1u) << texts(dialogs.shell_errors);
    EXPECT_EQ(dialogs.shell_errors[0].number, test.number);
    EXPECT_EQ(dialogs.shell_errors[0].description, Error::description_of(test.number));
    EXPECT_EQ(dialogs.shell_errors[0].text, test.text);
  }
  EXPECT_EQ(read_file(c("src/a.txt")), "A");
  EXPECT_EQ(read_file(c("out/Docs")), "a file where the folder would go");
  EXPECT_TRUE(fs::is_directory(c("out/a.txt")));
}

TEST_F(ShellCopyTest, SkipsUnreadableItemsAndGoesOn) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  write_file(c("src/Docs/a.txt"), "A");
  write_file(c("src/Docs/secret.txt"), "S");
  write_file(c("src/Docs/Locked/b.txt"), "B");
  write_file(c("src/Docs/z.txt"), "Z");
  fs::permissions(c("src/Docs/secret.txt"), fs::perms::none);
  fs::permissions(c("src/Docs/Locked"), fs::perms::none);

  copy("C:\\src\\Docs", "C:\\out\\Docs");

  std::vector<std::string> items;
  for (const auto& e : dialogs.shell_errors) {
    items.push_back(e.item);
    EXPECT_EQ(e.number, 70) << e.text;
  }
  std::sort(items.begin(), items.end());
  EXPECT_EQ(items, (std::vector<std::string>{"C:\\src\\Docs\\Locked", "C:\\src\\Docs\\secret.txt"}));
  EXPECT_EQ(tree_of(c("out/Docs")), (std::map<std::string, std::string>{{"a.txt", "A"}, {"z.txt", "Z"}}));
  fs::permissions(c("src/Docs/Locked"), fs::perms::owner_all);
}

// --- Failures while writing --------------------------------------------------------------------

TEST_F(ShellCopyTest, AFullDiskEndsTheCopyWithOneWindowAndLosesNothing) {
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) write_file(c("src/Docs") / name, name);
  write_file(c("out/Docs/b.txt"), "old b");
  fs::permissions(c("out/Docs/b.txt"), fs::perms::owner_read);
  ShellCopyOptions options;
  int writes = 0;
  std::vector<fs::path> failed;
  options.fail_write = [&](const fs::path& file) {
    if (++writes < 2) return 0;
    failed.push_back(file);
    return ENOSPC;
  };

  copy("C:\\src\\Docs", "C:\\out", options);

  ASSERT_EQ(dialogs.shell_errors.size(), 1u) << texts(dialogs.shell_errors);
  EXPECT_EQ(dialogs.shell_errors[0].number, 61);
  EXPECT_EQ(dialogs.shell_errors[0].description, "Disk full");
  EXPECT_EQ(failed.size(), 1u);  // nothing was tried after the failure
  // Of the files after the first, none is torn: each is either missing or complete, and the
  // file that was there before is either kept or replaced whole.
  const auto out = tree_of(c("out/Docs"));
  EXPECT_TRUE(out.contains("b.txt"));
  EXPECT_LE(out.size(), 2u);
  for (const auto& [name, contents] : out) {
    EXPECT_TRUE(contents == name || (name == "b.txt" && contents == "old b")) << name << ": " << contents;
  }
  EXPECT_EQ(leftovers(tp.drive_c), std::vector<std::string>{});
  EXPECT_EQ(tree_of(c("src/Docs")).size(), 4u);
}

TEST_F(ShellCopyTest, RemovesWhatKilledWritersLeftInTheFoldersItWritesInto) {
  write_file(c("src/Docs/a.txt"), "new A");
  write_file(c("src/Docs/sub/b.txt"), "B");
  write_file(c("src/one.txt"), "1");
  write_file(c("out/Docs/a.txt"), "old A");
  // Left by copies killed half-way: a replacement and a link's folder.
  write_file(c("out/Docs/.keldara-4242-1-abc.tmp"), "half of A");
  fs::create_directories(c("out/Docs/sub/.keldara-4242-2-abc.tmp"));
  fs::create_symlink("a.txt", c("out/Docs/sub/.keldara-4242-2-abc.tmp/link"));
  write_file(c("single/.keldara-4242-3-abc.tmp"), "half of one");
  // Not ours: stays.
  write_file(c("out/Docs/.keldara-notes.tmp"), "N");

  copy("C:\\src\\Docs", "C:\\out");
  copy("C:\\src\\one.txt", "C:\\single");

  EXPECT_EQ(texts(dialogs.shell_errors), "");
  EXPECT_EQ(tree_of(c("out")), (std::map<std::string, std::string>{{"Docs/", ""},
                                                                   {"Docs/a.txt", "new A"},
                                                                   {"Docs/.keldara-notes.tmp", "N"},
                                                                   {"Docs/sub/", ""},
                                                                   {"Docs/sub/b.txt", "B"}}));
  EXPECT_EQ(tree_of(c("single")), (std::map<std::string, std::string>{{"one.txt", "1"}}));
}

TEST_F(ShellCopyTest, AnotherWriteFailureSkipsOnlyThatFile) {
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) write_file(c("src/Docs") / name, name);
  ShellCopyOptions options;
  options.fail_write = [](const fs::path& file) { return file.filename() == "b.txt" ? EIO : 0; };

  copy("C:\\src\\Docs", "C:\\out\\Docs", options);

  ASSERT_EQ(dialogs.shell_errors.size(), 1u) << texts(dialogs.shell_errors);
  EXPECT_EQ(dialogs.shell_errors[0].item, "C:\\src\\Docs\\b.txt");
  EXPECT_EQ(dialogs.shell_errors[0].text, "Cannot copy C:\\src\\Docs\\b.txt: Device I/O error.");
  EXPECT_EQ(tree_of(c("out/Docs")),
            (std::map<std::string, std::string>{{"a.txt", "a.txt"}, {"c.txt", "c.txt"}}));
}

// --- Progress and Cancel -----------------------------------------------------------------------

// Answers Cancel at the given update; records like ScriptedDialogs otherwise.
class CancellingDialogs final : public DialogPort {
 public:
  explicit CancellingDialogs(int cancel_at) : cancel_at_(cancel_at) {}
  Answer message_box(const MessageBox& box) override { return box.default_answer(); }
  void shell_error(const ShellError& error) override { errors.push_back(error); }
  void progress_begin(const std::string& title) override { titles.push_back(title); }
  bool progress_update(const CopyProgress& progress) override {
    updates.push_back(progress);
    return static_cast<int>(updates.size()) < cancel_at_;
  }
  void progress_end() override { ++ends; }
  void set_busy_cursor(bool) override {}

  std::vector<ShellError> errors;
  std::vector<std::string> titles;
  std::vector<CopyProgress> updates;
  int ends = 0;

 private:
  int cancel_at_;
};

class ShellCopyProgressTest : public ShellCopyTest {
 protected:
  void SetUp() override {
    for (int i = 0; i < 20; ++i)
      write_file(c("src/Docs/sub") / ("f" + std::to_string(i)), std::string(1000, 'x'));
    write_file(c("src/Docs/big.bin"), std::string(DataMover::kBufferSize * 2, 'b'));
    // Shown from the start and at every chance, so the test needs no long copy.
    options.progress_delay = std::chrono::steady_clock::duration::zero();
    options.progress_interval = std::chrono::steady_clock::duration::zero();
    options.data_ways = {false, false};
  }
  ShellCopyOptions options;
};

TEST_F(ShellCopyProgressTest, ShowsCountsOfTheWholeCopyWhileItRuns) {
  copy("C:\\src\\Docs", "C:\\out\\Docs", options);

  EXPECT_EQ(dialogs.progress_titles, std::vector<std::string>{"Copying..."});
  EXPECT_EQ(dialogs.progress_ends, 1);
  ASSERT_GT(dialogs.progress_updates.size(), 20u);
  const CopyProgress& last = dialogs.progress_updates.back();
  EXPECT_TRUE(last.totals_known);
  EXPECT_EQ(last.items_total, 23u);  // two folders, 21 files
  EXPECT_EQ(last.bytes_total, 20000u + DataMover::kBufferSize * 2);
  // The window opens before the count: until it is done, no totals and no estimate.
  EXPECT_FALSE(dialogs.progress_updates.front().totals_known);
  std::uint64_t items = 0;
  std::uint64_t bytes = 0;
  bool estimated = false;
  bool known = false;
  for (const CopyProgress& update : dialogs.progress_updates) {
    EXPECT_TRUE(update.totals_known || !known) << "the totals went unknown again";
    known = update.totals_known;
    if (!known) {
      EXPECT_EQ(update.items_total, 0u);
      EXPECT_EQ(update.bytes_total, 0u);
      EXPECT_EQ(update.seconds_left, 0);
    }
    EXPECT_GE(update.seconds_left, 0);
    estimated = estimated || update.seconds_left > 0;
    EXPECT_GE(update.items_done, items);
    EXPECT_GE(update.bytes_done, bytes);
    items = update.items_done;
    bytes = update.bytes_done;
    EXPECT_TRUE(update.current_item.starts_with("C:\\src\\Docs")) << update.current_item;
  }
  EXPECT_TRUE(estimated);
  EXPECT_EQ(tree_of(c("out/Docs")).size(), 22u);  // the folder itself is not listed
}

TEST_F(ShellCopyProgressTest, ShortCopiesShowNoProgress) {
  copy("C:\\src\\Docs", "C:\\out\\Docs");
  EXPECT_EQ(dialogs.progress_titles.size(), 0u);
  EXPECT_EQ(dialogs.progress_ends, 0);
}

TEST_F(ShellCopyProgressTest, CancelEndsTheCopyCleanly) {
  for (int cancel_at : {1, 2, 6, 15}) {
    SCOPED_TRACE(cancel_at);
    fs::remove_all(c("out"));
    CancellingDialogs cancelling(cancel_at);
    ASSERT_HOST_OK(shell_copy(tp.host(), "C:\\src\\Docs", "C:\\out\\Docs", cancelling, options));
    EXPECT_EQ(cancelling.updates.size(), static_cast<std::size_t>(cancel_at));
    EXPECT_EQ(cancelling.ends, 1);
    EXPECT_EQ(cancelling.errors.size(), 0u);
    EXPECT_EQ(leftovers(tp.drive_c), std::vector<std::string>{});
    if (fs::exists(c("out/Docs"))) {
      // What was copied is whole; the file in work when Cancel came is gone.
      const auto copied = tree_of(c("out/Docs"));
      EXPECT_LT(copied.size(), 22u);
      for (const auto& [name, contents] : copied) {
        if (name.ends_with('/')) continue;
        EXPECT_EQ(contents, read_file(c("src/Docs") / name)) << name;
      }
    }
  }
}

}  // namespace
}  // namespace keldara

/*
 * Tests the temporary-file writer and its sweep: which names count as temporary, that a written
 * file replaces its target while an unfinished one is removed on destruction, and that a sweep
 * removes only unlocked leftovers. Writers still at work are kept alive during the sweep in this
 * process and in a forked child, which the test holds mid-write through two pipes. A hook fires a
 * sweep between an entry's creation and its lock to force a restart under a new name, and the
 * per-process sweep is checked to look into a folder only once.
 */
#include "platform/copy/temp_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/test_prefix.h"

namespace keldara {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, std::string_view contents) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
}

// The names of a folder's entries.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

std::set<std::string> temporary_names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const std::string& name : names_in(folder)) {
    if (is_temporary_name(name)) names.insert(name);
  }
  return names;
}

// Writes `text` whole to a pipe, reads it on the other side.
void send(int fd, const std::string& text) {
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// A single read: this relies on the child's one short write of its entry name arriving whole, and
// returns "" on end of file or error.
std::string receive(int fd) {
  char buffer[4096];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

class TempFileTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(folder); }

  test_support::TestPrefix tp;
  // A fresh folder under the test prefix, created in SetUp, so that each test starts with no
  // leftovers.
  fs::path folder = tp.root / "work";
};

TEST(TemporaryNames, OnlyTheWritersOwnFormCounts) {
  struct Case {
    std::string name;
    bool ours;
  } cases[] = {
      {".keldara-4242-7-1a2b3c.tmp", true},
      {".keldara-1.tmp", true},
      {".keldara-.tmp", false},
      {".keldara-4242-7-1A2B3C.tmp", false},  // the writers write lower case
      {".keldara-notes.tmp", false},          // a user's name of that shape
      {".keldara-1-2-3.tmp.bak", false},
      {"x.keldara-1-2-3.tmp", false},
      {".keldara.reg.Ab12Cd", false},    // the registry store's own
      {".keldara-entry.Ab12Cd", false},  // the login entries' own
      {"keldara-1-2-3.tmp", false},
      {"settings.tmp", false},
  };
  for (const Case& test : cases) EXPECT_EQ(is_temporary_name(test.name), test.ours) << test.name;
}

TEST_F(TempFileTest, AWrittenFileReplacesItsTargetAndAnUnfinishedOneGoes) {
  write_file(folder / "settings.ini", "old");
  {
    TemporaryFile temporary;
    ASSERT_EQ(temporary.create_in(folder.string(), 0644), 0);
    EXPECT_TRUE(is_temporary_name(fs::path(temporary.path()).filename().string()));
    ASSERT_EQ(::write(temporary.fd(), "new", 3), 3);
    ASSERT_EQ(temporary.close_checked(), 0);
    ASSERT_EQ(temporary.rename_to((folder / "settings.ini").string()), 0);
  }
  EXPECT_EQ(read_file(folder / "settings.ini"), "new");
  {
    TemporaryFile abandoned;
    ASSERT_EQ(abandoned.create_in(folder.string(), 0644), 0);
    ASSERT_EQ(::write(abandoned.fd(), "half", 4), 4);
  }
  EXPECT_EQ(names_in(folder), std::set<std::string>{"settings.ini"});

  write_file(folder / "target", "old");
  ASSERT_EQ(replace_with_link(AT_FDCWD, (folder / "target").string(), "elsewhere"), 0);
  EXPECT_EQ(fs::read_symlink(folder / "target"), "elsewhere");
  // The temporary folder that held the link while it was made is gone as well.
  EXPECT_EQ(names_in(folder), (std::set<std::string>{"settings.ini", "target"}));
}

TEST_F(TempFileTest, ASweepRemovesWhatKilledWritersLeftAndNothingElse) {
  // Two writers killed half-way, one of them after making its file read-only.
  for (const mode_t mode : {mode_t{0600}, mode_t{0400}}) {
    const pid_t child = ::fork();
    if (child == 0) {
      TemporaryFile temporary;
      // The file is made writable and then turned read-only with fchmod, because the sweep opens
      // it O_RDONLY and can still lock it as its owner.
      if (temporary.create_in(folder.string(), 0600) != 0) ::_exit(1);
      (void)!::write(temporary.fd(), "half", 4);
      ::fchmod(temporary.fd(), mode);
      ::raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
  }
  ASSERT_EQ(temporary_names_in(folder).size(), 2u);
  // A link writer killed before its rename leaves a folder holding the link.
  fs::create_directory(folder / ".keldara-99-1-ff.tmp");
  fs::create_symlink("target", folder / ".keldara-99-1-ff.tmp" / "link");

  // Entries the sweep must leave: other names, and a folder of our name holding something
  // that no writer of ours puts there.
  for (const char* name :
       {".keldara.reg.Ab12Cd", ".keldara-entry.Ab12Cd", "notes.tmp", ".keldara-1-2-3.tmp.bak"}) {
    write_file(folder / name, name);
  }
  // This folder holds another file, so the removal of the folder fails and it stays.
  fs::create_directory(folder / ".keldara-98-1-ff.tmp");
  write_file(folder / ".keldara-98-1-ff.tmp" / "keep.txt", "K");

  // A writer at work in this process...
  TemporaryFile own;
  // Held by a separate open file in this process, so the sweep's non-blocking flock fails on it.
  ASSERT_EQ(own.create_in(folder.string(), 0644), 0);
  // ...and one in another process, which finishes once the sweep is done.
  int to_child[2];
  int from_child[2];
  ASSERT_EQ(::pipe(to_child), 0);
  ASSERT_EQ(::pipe(from_child), 0);
  const pid_t writer = ::fork();
  if (writer == 0) {
    TemporaryFile temporary;
    if (temporary.create_in(folder.string(), 0644) != 0) ::_exit(1);
    const std::string name = fs::path(temporary.path()).filename().string();
    if (::write(from_child[1], name.data(), name.size()) != static_cast<ssize_t>(name.size())) ::_exit(2);
    char go = 0;
    if (::read(to_child[0], &go, 1) != 1) ::_exit(3);
    if (::write(temporary.fd(), "other", 5) != 5 || temporary.close_checked() != 0) ::_exit(4);
    ::_exit(temporary.rename_to((folder / "other.txt").string()) == 0 ? 0 : 5);
  }
  // Once the name arrives, the child has made and locked its entry, so the sweep below cannot race
  // its creation.
  const std::string writers_name = receive(from_child[0]);
  ASSERT_TRUE(is_temporary_name(writers_name)) << writers_name;

  const auto before = names_in(folder);
  // 3 = the two killed writers' files plus the link folder.
  EXPECT_EQ(sweep_leftovers(folder.string()), 3);

  std::set<std::string> expected = before;
  for (const std::string& name : before) {
    if (is_temporary_name(name) && name != fs::path(own.path()).filename().string() && name != writers_name &&
        name != ".keldara-98-1-ff.tmp") {
      expected.erase(name);
    }
  }
  EXPECT_EQ(names_in(folder), expected);
  EXPECT_EQ(read_file(folder / ".keldara-98-1-ff.tmp" / "keep.txt"), "K");

  // Both writers finish as if no sweep had come.
  send(to_child[1], "g");
  int status = 0;
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(read_file(folder / "other.txt"), "other");
  ASSERT_EQ(::write(own.fd(), "own", 3), 3);
  ASSERT_EQ(own.close_checked(), 0);
  ASSERT_EQ(own.rename_to((folder / "own.txt").string()), 0);
  EXPECT_EQ(read_file(folder / "own.txt"), "own");
  for (const int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) ::close(fd);
}

// A sweep may come between a writer's making of its entry and its lock, and take the entry:
// the writer must notice and start again under a new name, never lose its rename.
TEST_F(TempFileTest, AWriterWhoseNewEntryASweepTookStartsAgain) {
  std::vector<std::string> made;
  // The first call sweeps while the new entry is still unlocked and removes it (count 1).
  // still_named then fails, so the writer retries and the hook runs a second time without
  // sweeping.
  const BeforeLock sweep_at_first = [&](const std::string& path) {
    made.push_back(path);
    if (made.size() == 1) {
      EXPECT_EQ(sweep_leftovers(folder.string()), 1);
    }
  };

  TemporaryFile temporary;
  ASSERT_EQ(temporary.create_in(folder.string(), 0644, sweep_at_first), 0);
  ASSERT_EQ(made.size(), 2u);
  // The entry kept is the second name made, not the swept one.
  EXPECT_EQ(temporary.path(), made[1]);
  ASSERT_EQ(::write(temporary.fd(), "whole", 5), 5);
  ASSERT_EQ(temporary.close_checked(), 0);
  ASSERT_EQ(temporary.rename_to((folder / "target").string()), 0);
  EXPECT_EQ(read_file(folder / "target"), "whole");

  made.clear();
  ASSERT_EQ(replace_with_link(AT_FDCWD, (folder / "target").string(), "elsewhere", sweep_at_first), 0);
  // replace_with_link takes the same restart path as the file writer, with its temporary folder in
  // place of a file.
  EXPECT_EQ(made.size(), 2u);
  EXPECT_EQ(fs::read_symlink(folder / "target"), "elsewhere");
  EXPECT_EQ(names_in(folder), std::set<std::string>{"target"});
}

TEST_F(TempFileTest, TheWritersSweepLooksIntoAFolderOncePerProcess) {
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  write_file(folder / ".keldara-1-1-1.tmp", "left by a killed writer");
  // The first call for this folder sweeps and is remembered by device, inode and path hash.
  sweep_leftovers_once(folder.string(), st.st_dev, st.st_ino);
  EXPECT_EQ(temporary_names_in(folder), std::set<std::string>{});

  write_file(folder / ".keldara-1-1-2.tmp", "left while this process ran");
  // A second call for the same folder is a no-op, so the new leftover stays until a plain
  // sweep_leftovers removes it.
  sweep_leftovers_once(folder.string(), st.st_dev, st.st_ino);
  EXPECT_EQ(temporary_names_in(folder), std::set<std::string>{".keldara-1-1-2.tmp"});
  EXPECT_EQ(sweep_leftovers(folder.string()), 1);
}

}  // namespace
}  // namespace keldara

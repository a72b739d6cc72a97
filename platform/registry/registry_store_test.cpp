/*
 * Checks the registry store and its text. The text tests build trees, write them with
 * registry_text, parse them back and compare, and feed damaged text that must be refused on the
 * line it names. The store tests drive a RegistryStore in a fresh test prefix through keys,
 * values, enumeration, damaged, read-only and full files, a held lock and forked writers. The last
 * test covers expand_environment_strings. The fixture's put and get wrap create-and-set and
 * open-probe-read, so most store tests read as one value in and one value out.
 */
#include "platform/registry/registry_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry/environment_strings.h"
#include "platform/registry/registry_store_text.h"
#include "tests/support/test_prefix.h"

namespace keldara {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Text as a value holds it: the bytes of `text`, plus a terminating zero unless `with_zero` is
// false, so "abc" gives four bytes and the store reports size 4.
std::vector<std::uint8_t> bytes_of(std::string_view text, bool with_zero = true) {
  std::vector<std::uint8_t> out(text.begin(), text.end());
  if (with_zero) out.push_back(0);
  return out;
}

// "\\k\\k..." of `depth` names.
std::string deep(std::size_t depth) {
  std::string path;
  for (std::size_t i = 0; i < depth; ++i) path += "\\k";
  return path;
}

// The file's bytes exactly, read in binary so "\r\n" survives, for comparing with the text the
// store should have written.
std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces the file's whole content directly, outside the store and its lock, as a hand edit or
// another program would.
void write_text(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Files left in the prefix besides the store, its lock and the drives.
std::vector<std::string> stray_files(const fs::path& prefix) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(prefix)) {
    const std::string name = entry.path().filename().string();
    // The drives and the store's own two files are expected; anything else, such as a temporary
    // file a failed write left behind, is reported.
    if (name != "keldara.reg" && name != "keldara.reg.lock" && name != "dosdevices" && name != "drive_c") {
      names.push_back(name);
    }
  }
  return names;
}

// --- The file's text ---------------------------------------------------------------------------

TEST(RegistryTextTest, WritesReadableTextAndReadsItBack) {
  StoredTree tree;
  // roots[2] is HKEY_LOCAL_MACHINE, roots[1] HKEY_CURRENT_USER and roots[0] HKEY_CLASSES_ROOT, as
  // the key lines checked below show.
  StoredKey& run = tree.roots[2].add_subkey("Software").add_subkey("Microsoft").add_subkey("Windows");
  StoredKey& current = run.add_subkey("CurrentVersion").add_subkey("Run");
  current.put_value("Keldara", reg::kSz, bytes_of("C:\\Program Files\\Keldara\\Keldara.exe /s"));
  // Quotes and backslashes in a name and in data must come out escaped with a backslash.
  current.put_value("Quote \"and\" \\", reg::kSz, bytes_of("say \"hi\""));
  current.put_value("", reg::kSz, bytes_of("default"));
  // Four little-endian bytes, written as dword:0000000a.
  current.put_value("Count", reg::kDword, {0x0a, 0, 0, 0});
  current.put_value("Blob", reg::kBinary, {1, 2, 3});
  current.put_value("Path", reg::kExpandSz, bytes_of("%HOME%"));
  // None of these can be written as quoted text or dword: a line break, no trailing zero, no bytes
  // at all, a dword of two bytes, and an unknown type number. Each goes out as hex of its type.
  current.put_value("Lines", reg::kSz, bytes_of("one\ntwo"));
  current.put_value("NoZero", reg::kSz, bytes_of("abc", false));
  current.put_value("Empty", reg::kSz, {});
  current.put_value("Short", reg::kDword, {1, 2});
  current.put_value("Odd", 0x1234, {9});
  tree.roots[1].add_subkey("Empty Key");
  tree.roots[0].put_value("", reg::kSz, bytes_of("root value"));

  const std::string text = registry_text(tree);
  EXPECT_THAT(text, HasSubstr("REGEDIT4\n\n"));
  EXPECT_THAT(text, HasSubstr("[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Run]\n"
                              "\"Keldara\"=\"C:\\\\Program Files\\\\Keldara\\\\Keldara.exe /s\"\n"));
  EXPECT_THAT(text, HasSubstr("\"Quote \\\"and\\\" \\\\\"=\"say \\\"hi\\\"\"\n"));
  EXPECT_THAT(text, HasSubstr("@=\"default\"\n"));
  EXPECT_THAT(text, HasSubstr("\"Count\"=dword:0000000a\n"));
  EXPECT_THAT(text, HasSubstr("\"Blob\"=hex:01,02,03\n"));
  // Expandable text goes as hex(2) even without a line break, its trailing zero included.
  EXPECT_THAT(text, HasSubstr("\"Path\"=hex(2):25,48,4f,4d,45,25,00\n"));
  // Texts that quoted text could not carry byte for byte go as hex of their type.
  EXPECT_THAT(text, HasSubstr("\"Lines\"=hex(1):6f,6e,65,0a,74,77,6f,00\n"));
  EXPECT_THAT(text, HasSubstr("\"NoZero\"=hex(1):61,62,63\n"));
  EXPECT_THAT(text, HasSubstr("\"Empty\"=hex(1):\n"));
  EXPECT_THAT(text, HasSubstr("\"Short\"=hex(4):01,02\n"));
  EXPECT_THAT(text, HasSubstr("\"Odd\"=hex(1234):09\n"));
  EXPECT_THAT(text, HasSubstr("[HKEY_CURRENT_USER\\Empty Key]\n"));
  EXPECT_THAT(text, HasSubstr("[HKEY_CLASSES_ROOT]\n@=\"root value\"\n"));
  // Keys above a key with values are implied, not written.
  EXPECT_THAT(text, ::testing::Not(HasSubstr("[HKEY_LOCAL_MACHINE\\Software]")));

  // Read back and written again, the text must be identical, and lookups ignore case: "SOFTWARE"
  // and "microsoft" find keys spelled otherwise.
  StoredTree back;
  RegistryTextProblem problem;
  ASSERT_TRUE(parse_registry_text(text, back, &problem)) << problem.reason;
  EXPECT_EQ(registry_text(back), text);
  const StoredKey* read_run = back.roots[2].find_subkey("SOFTWARE")->find_subkey("microsoft");
  ASSERT_NE(read_run, nullptr);
  // Without a trailing zero the type and bytes come back unchanged, so hex(1) carries what quoted
  // text could not.
  const StoredValue* no_zero = read_run->find_subkey("Windows")
                                   ->find_subkey("CurrentVersion")
                                   ->find_subkey("Run")
                                   ->find_value("nozero");
  ASSERT_NE(no_zero, nullptr);
  EXPECT_EQ(no_zero->type, reg::kSz);
  EXPECT_EQ(no_zero->data, bytes_of("abc", false));
}

// One MiB of binary data must wrap into lines of at most 80 characters and parse back byte for
// byte.
TEST(RegistryTextTest, LargeValuesWrapAndComeBackWhole) {
  StoredTree tree;
  std::vector<std::uint8_t> data(1 << 20);
  // i * 7 + 3 cut to a byte gives a varied pattern, so a dropped or shifted byte would show in the
  // comparison.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 3);
  tree.roots[2].add_subkey("Big").put_value("Data", reg::kBinary, data);
  const std::string text = registry_text(tree);
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) ASSERT_LE(line.size(), 80u) << line;
  StoredTree back;
  ASSERT_TRUE(parse_registry_text(text, back));
  EXPECT_EQ(back.roots[2].find_subkey("big")->find_value("data")->data, data);
}

TEST(RegistryTextTest, AcceptsWhatTheExportAndAnEditorWrite) {
  // A byte order mark, CRLF line ends, a comment, a lower-case root name, spaces around "=",
  // upper-case DWORD, hex with spaces and backslash continuations, a value name given twice and
  // the same key spelled again.
  const std::string text =
      "\xEF\xBB\xBFREGEDIT4\r\n"
      "\r\n"
      "; a comment\r\n"
      "[hkey_local_machine\\Software\\Tool]\r\n"
      "\"A\" = \"x\"\r\n"
      "\"B\"=DWORD:1f\r\n"
      "\"C\"=hex:01, 02,\\\r\n"
      "    03,\\\r\n"
      "  04\r\n"
      "\"D\"=hex(7):61,00,62,00,00\r\n"
      "\"A\"=\"replaced\"\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\tool]\r\n"
      "\"E\"=hex:\r\n";
  StoredTree tree;
  RegistryTextProblem problem;
  ASSERT_TRUE(parse_registry_text(text, tree, &problem)) << problem.reason;
  const StoredKey* tool = tree.roots[2].find_subkey("software")->find_subkey("TOOL");
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(tool->name, "Tool");  // the first spelling stays
  // A, B, C, D and E: the second "A" replaces the first instead of adding one, and E comes from
  // the second spelling of the key.
  ASSERT_EQ(tool->values().size(), 5u);
  EXPECT_EQ(tool->find_value("a")->data, bytes_of("replaced"));
  // dword:1f becomes four little-endian bytes.
  EXPECT_EQ(tool->find_value("b")->data, (std::vector<std::uint8_t>{0x1f, 0, 0, 0}));
  EXPECT_EQ(tool->find_value("c")->data, (std::vector<std::uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(tool->find_value("d")->type, reg::kMultiSz);
  EXPECT_TRUE(tool->find_value("e")->data.empty());

  // An empty text parses as an empty registry, which the store relies on for an empty file.
  EXPECT_TRUE(parse_registry_text("", tree));
}

TEST(RegistryTextTest, RejectsDamagedText) {
  const std::string key = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\K]\n";
  struct Case {
    std::string text;
    std::size_t line;
  };
  const Case cases[] = {
      {"REGEDIT5\n", 1},
      {"\n", 1},
      {"REGEDIT4\n\"a\"=\"b\"\n", 2},              // a value before any key
      {key + "\"a\"=\"b\"", 4},                    // cut short: no closing line break
      {key + "\"a\"=\"C:\\Program Files\"\n", 4},  // a lone backslash
      {key + "\"a\"=\"unterminated\n", 4},
      {key + "\"a\"=\"b\" more\n", 4},
      {key + "\"a\"=dword:123456789\n", 4},
      {key + "\"a\"=dword:\n", 4},
      {key + "\"a\"=hex:01,zz\n", 4},
      {key + "\"a\"=hex:01,\n", 4},
      {key + "\"a\"=hex:001\n", 4},
      {key + "\"a\"=hex(2x):00\n", 4},
      {key + "\"a\"=hex:01,\\\n", 4},  // continued past the end
      {key + "\"a\"=\n", 4},
      {key + "\"\"=\"b\"\n", 4},  // the default value is written @
      {key + "a=\"b\"\n", 4},
      {key + "\"a\"=-\n", 4},
      {"REGEDIT4\n[HKEY_NOWHERE\\K]\n", 2},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\\\K]\n", 2},  // an empty name
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\K\n", 2},
      {"REGEDIT4\n[-HKEY_LOCAL_MACHINE\\K]\n", 2},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\" + std::string(256, 'k') + "]\n", 2},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE" + deep(kMaxKeyDepth + 1) + "]\n", 2},
  };
  for (const Case& c : cases) {
    StoredTree tree;
    RegistryTextProblem problem;
    EXPECT_FALSE(parse_registry_text(c.text, tree, &problem)) << c.text;
    EXPECT_EQ(problem.line, c.line) << c.text;
    EXPECT_THAT(problem.reason, HasSubstr(problem.line == 1 ? "REGEDIT4" : "line " + std::to_string(c.line)));
  }
  StoredTree tree;
  // kMaxKeyDepth names is the deepest path accepted; one more was refused above.
  EXPECT_TRUE(parse_registry_text("REGEDIT4\n[HKEY_LOCAL_MACHINE" + deep(kMaxKeyDepth) + "]\n", tree));
}

// A hand-edited file may name keys out of order and name one key twice; the store's order and
// one key per name come out all the same.
TEST(RegistryTextTest, KeysOutOfOrderOrNamedTwiceBecomeOneSortedTree) {
  const std::string text =
      "REGEDIT4\n"
      "[HKEY_LOCAL_MACHINE\\Zeta\\Inner]\n\"z\"=\"1\"\n"
      "[HKEY_LOCAL_MACHINE\\alpha]\n\"a\"=\"1\"\n"
      "[HKEY_LOCAL_MACHINE\\Mid]\n"
      "[HKEY_LOCAL_MACHINE\\ZETA]\n\"y\"=\"2\"\n"
      "[HKEY_LOCAL_MACHINE\\Alpha\\Sub]\n"
      "[HKEY_LOCAL_MACHINE\\ALPHA]\n\"A\"=\"2\"\n\"b\"=\"3\"\n"
      "[HKEY_LOCAL_MACHINE\\zeta\\inner]\n\"Z\"=\"4\"\n";
  StoredTree tree;
  RegistryTextProblem problem;
  ASSERT_TRUE(parse_registry_text(text, tree, &problem)) << problem.reason;
  const StoredKey& machine = tree.roots[2];
  // Three keys at the top: alpha, Alpha and ALPHA are one, Zeta, ZETA and zeta another, and Mid.
  // Sorted without case they come as alpha, Mid, Zeta.
  ASSERT_EQ(machine.subkeys.size(), 3u);
  EXPECT_EQ(machine.subkeys[0].name, "alpha");  // the first spelling stays
  EXPECT_EQ(machine.subkeys[1].name, "Mid");
  EXPECT_EQ(machine.subkeys[2].name, "Zeta");
  const StoredKey& alpha = machine.subkeys[0];
  // "a" and "A" merge into one value that keeps its first place and spelling but takes the later
  // data "2"; "b" follows it.
  ASSERT_EQ(alpha.values().size(), 2u);
  EXPECT_EQ(alpha.values()[0].name, "a");
  EXPECT_EQ(alpha.values()[0].data, bytes_of("2"));
  EXPECT_EQ(alpha.values()[1].name, "b");
  ASSERT_EQ(alpha.subkeys.size(), 1u);
  // Zeta\Inner and zeta\inner are one key, whose "z" is replaced by the "4" of "Z".
  const StoredKey* inner = machine.find_subkey("ZETA")->find_subkey("INNER");
  ASSERT_NE(inner, nullptr);
  ASSERT_EQ(inner->values().size(), 1u);
  EXPECT_EQ(inner->values()[0].data, bytes_of("4"));
  // ZETA's "y" lands in the one Zeta key.
  EXPECT_EQ(machine.find_subkey("zeta")->values().size(), 1u);
  // Written back, it is the store's own text, which reads back the same.
  StoredTree back;
  ASSERT_TRUE(parse_registry_text(registry_text(tree), back));
  EXPECT_EQ(registry_text(back), registry_text(tree));

  // Many values of one name in one key merge as well.
  std::string many = "REGEDIT4\n[HKEY_CURRENT_USER\\K]\n";
  // Fifty lines cycle through twenty names by i % 20, so v0 is set at i = 0, 20 and 40 and keeps
  // the last. dword reads hex digits, so the decimal text "40" becomes 0x40.
  for (int i = 0; i < 50; ++i)
    many += "\"v" + std::to_string(i % 20) + "\"=dword:" + std::to_string(i) + "\n";
  ASSERT_TRUE(parse_registry_text(many, tree));
  const StoredKey& k = tree.roots[1].subkeys.at(0);
  ASSERT_EQ(k.values().size(), 20u);
  EXPECT_EQ(k.values()[0].name, "v0");
  EXPECT_EQ(k.values()[0].data, (std::vector<std::uint8_t>{0x40, 0, 0, 0}));
}

// --- The store ----------------------------------------------------------------------------------

class RegistryStoreTest : public ::testing::Test {
 protected:
  // Creates the key under HKEY_LOCAL_MACHINE with all six access bits (0x3F) and sets the value,
  // returning the first status that is not success.
  RegStatus put(std::string_view sub_key, std::string_view name, std::uint32_t type,
                const std::vector<std::uint8_t>& data) {
    RegKey key;
    const RegStatus status = store.create_key(reg::kLocalMachine, sub_key, 0x3F, key);
    if (status != reg::kSuccess) return status;
    return store.set_value(key, name, type, data);
  }
  // Probes with an empty buffer for the size, then reads into a buffer of exactly that size;
  // nullopt when the key or value is missing or the read fails.
  std::optional<std::vector<std::uint8_t>> get(std::string_view sub_key, std::string_view name) {
    RegKey key;
    if (store.open_key(reg::kLocalMachine, sub_key, reg::kQueryValue, key) != reg::kSuccess)
      return std::nullopt;
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    if (store.query_value(key, name, &type, {}, &size) == reg::kFileNotFound) return std::nullopt;
    std::vector<std::uint8_t> data(size);
    if (store.query_value(key, name, &type, data, &size) != reg::kSuccess) return std::nullopt;
    return data;
  }

  // `store` is declared after `tp`, so it is built from the prefix and destroyed before it.
  test_support::TestPrefix tp;
  RegistryStore store{tp.host()};
};

TEST_F(RegistryStoreTest, KeysCompareWithoutCaseAndKeepTheSpellingOfCreation) {
  RegKey key;
  bool created = false;
  ASSERT_EQ(store.create_key(reg::kLocalMachine, "Software\\MyCo\\Tool", 0x3F, key, &created), reg::kSuccess);
  EXPECT_TRUE(created);
  ASSERT_EQ(store.open_key(reg::kLocalMachine, "SOFTWARE\\myco\\TOOL", reg::kQueryValue, key), reg::kSuccess);
  EXPECT_THAT(key.path, ElementsAre("Software", "MyCo", "Tool"));
  // Another spelling of an existing path makes nothing, so `created` is false.
  ASSERT_EQ(store.create_key(reg::kLocalMachine, "software\\MYCO\\tool", 0x3F, key, &created), reg::kSuccess);
  EXPECT_FALSE(created);
  // A new subkey takes its own spelling, while the keys above keep theirs.
  ASSERT_EQ(store.create_key(reg::kLocalMachine, "software\\myco\\tool\\Sub", 0x3F, key, &created),
            reg::kSuccess);
  EXPECT_THAT(key.path, ElementsAre("Software", "MyCo", "Tool", "Sub"));
  ASSERT_EQ(store.set_value(key, "Name", reg::kSz, bytes_of("v")), reg::kSuccess);
  // "NAME" replaces the data of "Name", but the stored name keeps its first spelling, as the file
  // text shows.
  ASSERT_EQ(store.set_value(key, "NAME", reg::kSz, bytes_of("w")), reg::kSuccess);
  EXPECT_EQ(file_text(store.file()),
            "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\MyCo\\Tool\\Sub]\n\"Name\"=\"w\"\n\n");
  // One tree per root: the same path under another root is another key.
  EXPECT_EQ(store.open_key(reg::kCurrentUser, "Software\\MyCo", reg::kQueryValue, key), reg::kFileNotFound);
  // No temporary file outlives the writes.
  EXPECT_EQ(stray_files(tp.prefix), std::vector<std::string>{});
}

TEST_F(RegistryStoreTest, KeyPathsSkipEmptyNamesAndRefuseWhatTheFileCannotHold) {
  RegKey key;
  // The C++ text is "\a\\b\": the empty names are skipped, leaving a and b.
  ASSERT_EQ(store.create_key(reg::kLocalMachine, "\\a\\\\b\\", 0x3F, key), reg::kSuccess);
  EXPECT_THAT(key.path, ElementsAre("a", "b"));
  EXPECT_EQ(store.open_key(reg::kLocalMachine, "a\\b", reg::kQueryValue, key), reg::kSuccess);
  // An empty path opens the root key itself, with no names in the handle.
  EXPECT_EQ(store.open_key(reg::kLocalMachine, "", reg::kQueryValue, key), reg::kSuccess);
  EXPECT_TRUE(key.path.empty());

  struct Case {
    std::uint32_t root;
    std::string sub_key;
    RegStatus status;
  };
  // 255 bytes is the longest key name. 256 bytes, a line break or a zero byte gives 87, and a root
  // such as 0x80000005 or 0 gives 6.
  const Case cases[] = {
      {reg::kLocalMachine, std::string(255, 'k'), reg::kSuccess},
      {reg::kLocalMachine, "a\\" + std::string(256, 'k'), reg::kInvalidParameter},
      {reg::kLocalMachine, "line\nbreak", reg::kInvalidParameter},
      {reg::kLocalMachine, std::string("zero\0byte", 9), reg::kInvalidParameter},
      {0x80000005u, "a", reg::kInvalidHandle},
      {0, "a", reg::kInvalidHandle},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(store.create_key(c.root, c.sub_key, 0x3F, key), c.status) << c.sub_key;
  }
  ASSERT_EQ(store.create_key(reg::kLocalMachine, "a", 0x3F, key), reg::kSuccess);
  // 16383 bytes is the longest value name; one more gives 87.
  EXPECT_EQ(store.set_value(key, std::string(16383, 'v'), reg::kSz, bytes_of("x")), reg::kSuccess);
  EXPECT_EQ(store.set_value(key, std::string(16384, 'v'), reg::kSz, bytes_of("x")), reg::kInvalidParameter);
  EXPECT_EQ(store.set_value(key, "two\nlines", reg::kSz, bytes_of("x")), reg::kInvalidParameter);
}

TEST_F(RegistryStoreTest, QueryValueProbesThenReads) {
  ASSERT_EQ(put("K", "Text", reg::kSz, bytes_of("abc")), reg::kSuccess);
  ASSERT_EQ(put("K", "Nothing", reg::kBinary, {}), reg::kSuccess);
  RegKey key;
  ASSERT_EQ(store.open_key(reg::kLocalMachine, "K", reg::kQueryValue, key), reg::kSuccess);

  std::uint32_t type = 0;
  std::uint32_t size = 0;
  // An empty buffer is the probe: 234 with type and size set. "text" finds "Text" because names
  // ignore case.
  EXPECT_EQ(store.query_value(key, "text", &type, {}, &size), reg::kMoreData);
  EXPECT_EQ(type, reg::kSz);
  // Size 4 is "abc" and its zero.
  EXPECT_EQ(size, 4u);
  std::vector<std::uint8_t> small(3);
  // Three bytes is one short of the four needed, so this is still 234.
  EXPECT_EQ(store.query_value(key, "Text", &type, small, &size), reg::kMoreData);
  std::vector<std::uint8_t> room(10, 0xEE);
  EXPECT_EQ(store.query_value(key, "Text", &type, room, &size), reg::kSuccess);
  EXPECT_EQ(size, 4u);
  // Only the four data bytes are written; the fifth keeps its 0xEE.
  EXPECT_EQ(std::vector<std::uint8_t>(room.begin(), room.begin() + 5),
            (std::vector<std::uint8_t>{'a', 'b', 'c', 0, 0xEE}));

  // A value with no data answers the probe with success and size 0, not 234.
  EXPECT_EQ(store.query_value(key, "Nothing", &type, {}, &size), reg::kSuccess);
  EXPECT_EQ(type, reg::kBinary);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(store.query_value(key, "Missing", &type, {}, &size), reg::kFileNotFound);

  // A handle only does what it was opened for.
  RegKey enumerate_only;
  ASSERT_EQ(store.open_key(reg::kLocalMachine, "K", reg::kEnumerateSubKeys, enumerate_only), reg::kSuccess);
  // Opened only for enumeration, the handle lacks query access: 5.
  EXPECT_EQ(store.query_value(enumerate_only, "Text", &type, {}, &size), reg::kAccessDenied);
  // `key` was opened with query access alone, so set and delete get 5 as well.
  EXPECT_EQ(store.set_value(key, "Text", reg::kSz, bytes_of("new")), reg::kAccessDenied);
  EXPECT_EQ(store.delete_value(key, "Text"), reg::kAccessDenied);
  store.close_key(key);
  // After close_key the handle is no longer open: 6.
  EXPECT_EQ(store.query_value(key, "Text", &type, {}, &size), reg::kInvalidHandle);
}

TEST_F(RegistryStoreTest, ValuesKeepAnyTypeAndLargeData) {
  std::vector<std::uint8_t> big(1 << 20);
  // i % 251 repeats with a period that is not a power of two, so a misplaced block of bytes shows.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i % 251);
  ASSERT_EQ(put("Big", "Data", reg::kBinary, big), reg::kSuccess);
  // Types 0, 6 and 8 and an unknown 11 are all stored as given.
  for (std::uint32_t type : {reg::kNone, reg::kLink, reg::kResourceList, 11u}) {
    ASSERT_EQ(put("Types", "T" + std::to_string(type), type, {1, 2}), reg::kSuccess);
  }
  // A second store object starts with no cached parse and must read the file, so this checks what
  // the file itself kept.
  RegistryStore again(tp.host());
  RegKey key;
  ASSERT_EQ(again.open_key(reg::kLocalMachine, "types", reg::kQueryValue, key), reg::kSuccess);
  std::uint32_t type = 99;
  std::uint32_t size = 0;
  // T8 holds two bytes, so the empty probe gives 234 and sets the type from 99 to 8.
  EXPECT_EQ(again.query_value(key, "T8", &type, {}, &size), reg::kMoreData);
  EXPECT_EQ(type, reg::kResourceList);
  EXPECT_EQ(get("BIG", "data"), big);
}

TEST_F(RegistryStoreTest, DeletionsFollowThePlatformRules) {
  ASSERT_EQ(put("Parent\\Child", "v", reg::kSz, bytes_of("x")), reg::kSuccess);
  // Parent has a subkey, so it cannot be deleted: 5, and the child's value stays.
  EXPECT_EQ(store.delete_key(reg::kLocalMachine, "Parent"), reg::kAccessDenied);
  EXPECT_TRUE(get("parent\\child", "v").has_value());
  // The root key itself cannot be deleted: 5.
  EXPECT_EQ(store.delete_key(reg::kLocalMachine, ""), reg::kAccessDenied);
  EXPECT_EQ(store.delete_key(reg::kLocalMachine, "Parent\\Missing"), reg::kFileNotFound);

  RegKey child;
  ASSERT_EQ(store.open_key(reg::kLocalMachine, "Parent\\Child", 0x3F, child), reg::kSuccess);
  EXPECT_EQ(store.delete_value(child, "missing"), reg::kFileNotFound);
  EXPECT_EQ(store.delete_value(child, "V"), reg::kSuccess);
  EXPECT_FALSE(get("parent\\child", "v").has_value());

  EXPECT_EQ(store.delete_key(reg::kLocalMachine, "PARENT\\child"), reg::kSuccess);
  std::uint32_t size = 0;
  // Once its key is deleted, the still-open handle `child` gets 1018 for reads and writes.
  EXPECT_EQ(store.query_value(child, "v", nullptr, {}, &size), reg::kKeyDeleted);
  EXPECT_EQ(store.set_value(child, "v", reg::kSz, bytes_of("x")), reg::kKeyDeleted);
  // With no subkeys left, Parent can go, and with every key gone only the header and a blank line
  // remain.
  EXPECT_EQ(store.delete_key(reg::kLocalMachine, "Parent"), reg::kSuccess);
  EXPECT_EQ(file_text(store.file()), "REGEDIT4\n\n");
}

TEST_F(RegistryStoreTest, EnumerationsListSubkeysSortedAndValuesInOrderOfCreation) {
  for (const char* name : {"beta", "Alpha", "gamma"})
    ASSERT_EQ(put(std::string("E\\") + name, "", reg::kSz, {}), 0);
  for (const char* name : {"zeta", "Eta", "theta"}) ASSERT_EQ(put("E", name, reg::kSz, bytes_of("x")), 0);
  RegKey key;
  ASSERT_EQ(store.open_key(reg::kLocalMachine, "E", 0x3F, key), reg::kSuccess);

  std::vector<std::string> subkeys;
  std::array<char, 16> buffer{};
  // The loop runs until any status but success; 259 past the last ends it.
  for (std::uint32_t index = 0; store.enum_key(key, index, buffer) == reg::kSuccess; ++index) {
    subkeys.emplace_back(buffer.data());
  }
  // Sorted without case, "Alpha" comes before "beta".
  EXPECT_THAT(subkeys, ElementsAre("Alpha", "beta", "gamma"));
  EXPECT_EQ(store.enum_key(key, 3, buffer), reg::kNoMoreItems);
  std::array<char, 5> tight{};
  EXPECT_EQ(store.enum_key(key, 0, tight), reg::kMoreData);  // "Alpha" and its zero need 6

  std::vector<std::string> values;
  std::uint32_t length = 0;
  for (std::uint32_t index = 0; store.enum_value(key, index, buffer, &length) == reg::kSuccess; ++index) {
    values.emplace_back(buffer.data(), length);
  }
  EXPECT_THAT(values, ElementsAre("zeta", "Eta", "theta"));
  // Value "zeta" and its zero need five bytes and fit the five-byte buffer; "theta" needs six, so
  // it gets 234.
  EXPECT_EQ(store.enum_value(key, 0, tight, &length), reg::kSuccess);
  EXPECT_EQ(store.enum_value(key, 2, tight, &length), reg::kMoreData);

  RegKeyInfo info;
  ASSERT_EQ(store.query_info_key(key, info), reg::kSuccess);
  EXPECT_EQ(info.subkey_count, 3u);
  // The longest subkey names, Alpha and gamma, have five bytes, as does the longest value name,
  // theta. The longest data is "x" and its zero: two bytes.
  EXPECT_EQ(info.max_subkey_name_length, 5u);
  EXPECT_EQ(info.value_count, 3u);
  EXPECT_EQ(info.max_value_name_length, 5u);
  EXPECT_EQ(info.max_value_data_length, 2u);
}

// --- A store file that cannot be used -----------------------------------------------------------

// Lines of keys that no call asked about go back to the file as they stood, comments and a
// hand-written form included; a key that changes is written in the store's own form.
TEST_F(RegistryStoreTest, AWriteKeepsTheLinesOfOtherKeysAsTheyStand) {
  const std::string untouched =
      "\"A\" = DWORD:1f\r\n"
      "; kept with its key\r\n"
      "\"B\"=hex:01,  02\r\n";
  write_text(store.file(), "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Hand]\r\n" + untouched +
                               "\r\n[HKEY_LOCAL_MACHINE\\Other]\r\n\"x\"=\"1\"\r\n");
  // Only Other changes, so Hand's lines go back byte for byte, CRLF and comment included, while
  // the header, blank lines and Other are written with "\n".
  ASSERT_EQ(put("Other", "x", reg::kSz, bytes_of("2")), reg::kSuccess);
  EXPECT_EQ(file_text(store.file()), "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Hand]\n" + untouched +
                                         "\n[HKEY_LOCAL_MACHINE\\Other]\n\"x\"=\"2\"\n\n");
  // The hand-written forms still decode: DWORD:1f and hex with spaces.
  EXPECT_EQ(get("Hand", "a"), (std::vector<std::uint8_t>{0x1f, 0, 0, 0}));
  EXPECT_EQ(get("Hand", "b"), (std::vector<std::uint8_t>{1, 2}));

  // A fresh store object (another process) reads the same, and a change to the key itself
  // puts it in the store's form.
  RegistryStore other(tp.host());
  RegKey key;
  ASSERT_EQ(other.open_key(reg::kLocalMachine, "Hand", 0x3F, key), reg::kSuccess);
  ASSERT_EQ(other.set_value(key, "C", reg::kSz, bytes_of("new")), reg::kSuccess);
  // Hand is now written whole in the store's form: dword in lower case and zero-padded, hex
  // without spaces, and the comment gone.
  EXPECT_EQ(file_text(store.file()),
            "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Hand]\n\"A\"=dword:0000001f\n\"B\"=hex:01,02\n\"C\"=\"new\"\n\n"
            "[HKEY_LOCAL_MACHINE\\Other]\n\"x\"=\"2\"\n\n");
}

TEST_F(RegistryStoreTest, AnEmptyFileIsAnEmptyRegistry) {
  write_text(store.file(), "");
  RegKey key;
  // The empty file parses as no keys, so open_key gives 2 rather than 1009, and a write then fills
  // the file.
  EXPECT_EQ(store.open_key(reg::kLocalMachine, "K", reg::kQueryValue, key), reg::kFileNotFound);
  ASSERT_EQ(put("K", "v", reg::kSz, bytes_of("x")), reg::kSuccess);
  EXPECT_EQ(get("K", "v"), bytes_of("x"));
}

TEST_F(RegistryStoreTest, ADamagedFileFailsEveryCallAndIsNeverReplaced) {
  ASSERT_EQ(put("Keep", "v", reg::kSz, bytes_of("precious")), reg::kSuccess);
  RegKey opened;
  ASSERT_EQ(store.open_key(reg::kLocalMachine, "Keep", 0x3F, opened), reg::kSuccess);
  const std::string good = file_text(store.file());
  struct Case {
    std::string text;
    std::string reason;
  };
  const Case damaged[] = {
      {good.substr(0, good.size() - 6), "cut short"},
      {good + "[HKEY_LOCAL_MACHINE\\Other]\n\"a\"=\"C:\\x\"\n", "line 7 is not a value"},  // a lone backslash
      {"garbage\n", "does not begin with the line REGEDIT4"},
      {std::string("\x7f"
                   "ELF\x02\x01\x01\0\0\0\n\xff\xfe",
                   14),
       "does not begin with the line REGEDIT4"},
      {std::string(3 << 20, 'x') + "\n", "does not begin with the line REGEDIT4"},
      {good.substr(good.find('\n') + 1), "does not begin with the line REGEDIT4"},
  };
  for (const auto& [text, reason] : damaged) {
    write_text(store.file(), text);
    RegKey key;
    std::uint32_t size = 0;
    EXPECT_EQ(store.open_key(reg::kLocalMachine, "Keep", reg::kQueryValue, key), reg::kBadDatabase);
    // The reason names the file and says what is wrong with it.
    const Status failure = store.last_failure();
    ASSERT_FALSE(failure.ok());
    EXPECT_EQ(failure.error().source(), store.file().string());
    EXPECT_THAT(failure.error().description(), HasSubstr("the file is damaged"));
    EXPECT_THAT(failure.error().description(), HasSubstr(reason));
    EXPECT_THAT(failure.error().description(), HasSubstr("left as it is"));
    // A handle opened before the damage fails the same way, and none of the writes may replace the
    // file.
    EXPECT_EQ(store.query_value(opened, "v", nullptr, {}, &size), reg::kBadDatabase);
    EXPECT_EQ(store.create_key(reg::kLocalMachine, "New", 0x3F, key), reg::kBadDatabase);
    EXPECT_EQ(store.set_value(opened, "v", reg::kSz, bytes_of("lost")), reg::kBadDatabase);
    EXPECT_EQ(store.delete_value(opened, "v"), reg::kBadDatabase);
    EXPECT_EQ(store.delete_key(reg::kLocalMachine, "Keep"), reg::kBadDatabase);
    // The damaged text is left byte for byte, and no temporary file stays behind.
    EXPECT_EQ(file_text(store.file()), text);
    EXPECT_EQ(stray_files(tp.prefix), std::vector<std::string>{});
  }
}

TEST_F(RegistryStoreTest, AStoreThatCannotBeWrittenKeepsItsValuesReadable) {
  ASSERT_EQ(put("K", "v", reg::kSz, bytes_of("x")), reg::kSuccess);
  const std::string before = file_text(store.file());
  // Without the owner write bit, the store refuses writes itself, whatever the file system would
  // allow.
  fs::permissions(store.file(), fs::perms::owner_read | fs::perms::group_read);
  EXPECT_EQ(put("K", "v", reg::kSz, bytes_of("y")), reg::kAccessDenied);
  EXPECT_THAT(store.last_failure().error().description(), HasSubstr("read-only"));
  // Creating a missing key is a write too and fails the same way.
  EXPECT_EQ(put("K\\New", "v", reg::kSz, bytes_of("y")), reg::kAccessDenied);
  EXPECT_EQ(get("K", "v"), bytes_of("x"));
  // After get's successful reads, last_failure() is success again.
  EXPECT_TRUE(store.last_failure().ok());
  EXPECT_EQ(file_text(store.file()), before);
  EXPECT_EQ(stray_files(tp.prefix), std::vector<std::string>{});

  // A lock that cannot be taken stops writes, not reads.
  fs::permissions(store.file(), fs::perms::owner_write, fs::perm_options::add);
  fs::remove(store.lock_file());
  // A folder where the lock file should be makes its open fail, which maps to 5 and names the lock
  // file as the source.
  fs::create_directory(store.lock_file());
  EXPECT_EQ(put("K", "v", reg::kSz, bytes_of("y")), reg::kAccessDenied);
  EXPECT_EQ(store.last_failure().error().source(), store.lock_file().string());
  // Reads take no lock, so they still succeed.
  EXPECT_EQ(get("K", "v"), bytes_of("x"));

  // A store that is a folder can be neither read nor written.
  fs::remove(store.file());
  // A folder opens for reading, but load finds it is no regular file and fails with 5 and "it is a
  // folder".
  fs::create_directory(store.file());
  RegKey key;
  EXPECT_EQ(store.open_key(reg::kLocalMachine, "K", reg::kQueryValue, key), reg::kAccessDenied);
  EXPECT_THAT(store.last_failure().error().description(), HasSubstr("a folder"));
  EXPECT_EQ(store.last_failure().error().source(), store.file().string());
}

// A full disk: the file size limit of the process makes every write past it fail as a full
// disk does (EFBIG, "Disk full"); the old file stays whole.
TEST_F(RegistryStoreTest, AFullDiskFailsTheWriteAndKeepsTheOldFile) {
  ASSERT_EQ(put("K", "v", reg::kSz, bytes_of("x")), reg::kSuccess);
  const std::string before = file_text(store.file());
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // Past the limit the kernel raises SIGXFSZ, which would end the process; with it ignored, the
  // write fails with EFBIG instead.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // The limit is 16 bytes above the current file, so a new file holding a 4096-byte value cannot
  // be written.
  small.rlim_cur = before.size() + 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const RegStatus status = put("K", "big", reg::kBinary, std::vector<std::uint8_t>(4096, 1));
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(status, reg::kDiskFull);
  // EFBIG maps to kDiskFull, which fail() records under error_number::kDiskFull.
  EXPECT_EQ(store.last_failure().error().number(), 61);
  EXPECT_THAT(store.last_failure().error().description(), HasSubstr("Disk full"));
  // The temporary file goes with the failed write and the rename never happens, so the old file
  // stays and nothing is left beside it.
  EXPECT_EQ(file_text(store.file()), before);
  EXPECT_EQ(stray_files(tp.prefix), std::vector<std::string>{});
}

// A caller's Lock makes the calls inside one change: another process waits for all of them.
TEST_F(RegistryStoreTest, AHeldLockKeepsOtherWritersOutUntilItGoes) {
  RegistryStore::Lock lock(store);
  ASSERT_TRUE(lock.status().ok());
  {
    RegistryStore::Lock nested(store);  // nests, and calls inside take no lock of their own
    ASSERT_EQ(put("K", "v", reg::kSz, bytes_of("mine")), reg::kSuccess);
  }
  // A second object stands for another process. Its flock on its own descriptor of the lock file
  // conflicts with the one held here even within one process, and 100 ms keeps the wait short.
  RegistryStore other(tp.host(),
                      RegistryStoreOptions{.autostart_folder = std::nullopt, .lock_timeout_ms = 100});
  RegKey key;
  ASSERT_EQ(other.open_key(reg::kLocalMachine, "K", 0x3F, key), reg::kSuccess);  // readers take no lock
  // The lock is held past the timeout, giving 33 with the lock file named as the source.
  EXPECT_EQ(other.set_value(key, "v", reg::kSz, bytes_of("theirs")), reg::kLockViolation);
  EXPECT_EQ(other.last_failure().error().source(), other.lock_file().string());
  EXPECT_THAT(other.last_failure().error().description(), HasSubstr("lock"));
  RegistryStore::Lock refused(other);
  // A Lock on the other store fails the same way and holds nothing.
  EXPECT_FALSE(refused.status().ok());
}

TEST_F(RegistryStoreTest, ConcurrentWritersLoseNothingAndReadersNeverSeeHalfAFile) {
  constexpr int kWriters = 4;
  constexpr int kValuesEach = 25;
  // Shared exists before the children start, so every read in the parent should find it; any other
  // status counts as a damaged read.
  ASSERT_EQ(put("Shared", "seed", reg::kSz, bytes_of("x")), reg::kSuccess);
  std::vector<pid_t> children;
  for (int writer = 0; writer < kWriters; ++writer) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Each process has its own store object, as the window and an unattended run do.
      RegistryStore own(tp.host());
      int failures = 0;
      for (int i = 0; i < kValuesEach; ++i) {
        RegKey key;
        const std::string name = "w" + std::to_string(writer) + "-" + std::to_string(i);
        if (own.create_key(reg::kLocalMachine, "Shared", 0x3F, key) != reg::kSuccess ||
            own.set_value(key, name, reg::kSz, bytes_of(name)) != reg::kSuccess) {
          ++failures;
        }
      }
      ::_exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  int damaged_reads = 0;
  // The parent reads while the children write. Because the file is only ever replaced by rename,
  // each read parses a whole old or new file.
  for (int round = 0; round < 200; ++round) {
    RegKey key;
    if (store.open_key(reg::kLocalMachine, "Shared", reg::kQueryValue, key) != reg::kSuccess) ++damaged_reads;
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(damaged_reads, 0);
  RegKey key;
  ASSERT_EQ(store.open_key(reg::kLocalMachine, "Shared", reg::kQueryValue, key), reg::kSuccess);
  RegKeyInfo info;
  ASSERT_EQ(store.query_info_key(key, info), reg::kSuccess);
  // Every value is present: 4 × 25 + 1 seed = 101, so no writer's read-change-write lost another's
  // change.
  EXPECT_EQ(info.value_count, static_cast<std::uint32_t>(kWriters * kValuesEach + 1));
  for (int writer = 0; writer < kWriters; ++writer) {
    const std::string name = "w" + std::to_string(writer) + "-" + std::to_string(kValuesEach - 1);
    EXPECT_EQ(get("Shared", name), bytes_of(name));
  }
  // No temporary file survives the concurrent writes.
  EXPECT_EQ(stray_files(tp.prefix), std::vector<std::string>{});
}

// --- Environment references --------------------------------------------------------------------

TEST(ExpandEnvironmentStringsTest, ExpandsSetVariablesAndKeepsTheRest) {
  ::setenv("KELDARA_TEST_PLACE", "/home/tester", 1);
  ::setenv("KELDARA_TEST_EMPTY", "", 1);
  ::unsetenv("KELDARA_TEST_UNSET");
  // An unset name keeps its "%" text, and its closing "%" then opens the next reference, as the
  // fifth case shows. "%%" and a lone or trailing "%" stay as they are.
  const std::pair<std::string, std::string> cases[] = {
      {"%KELDARA_TEST_PLACE%\\bin", "/home/tester\\bin"},
      {"a%keldara_test_place%b", "a/home/testerb"},  // names ignore case, as on the platform
      {"[%KELDARA_TEST_EMPTY%]", "[]"},
      {"%KELDARA_TEST_UNSET%", "%KELDARA_TEST_UNSET%"},
      {"%KELDARA_TEST_UNSET%KELDARA_TEST_PLACE%", "%KELDARA_TEST_UNSET/home/tester"},
      {"50% of %KELDARA_TEST_PLACE%", "50% of /home/tester"},
      {"%%", "%%"},
      {"100%", "100%"},
      {"%", "%"},
      {"plain", "plain"},
      {"", ""},
  };
  for (const auto& [text, expanded] : cases) EXPECT_EQ(expand_environment_strings(text), expanded) << text;
  ::unsetenv("KELDARA_TEST_PLACE");
  ::unsetenv("KELDARA_TEST_EMPTY");
}

}  // namespace
}  // namespace keldara

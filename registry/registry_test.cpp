/*
 * Tests for Registry, each run against a fresh store in a temporary prefix. The fixture hands the
 * component its own RegistryStore, so calls go through the same store object that the helpers use
 * to plant raw values and to read back exactly what was written. The tests cover several areas.
 * GetValue is checked for each stored type and for the default it falls back on. SetValue is
 * checked for how it picks a type by the asked type and the Variant's kind. The remaining tests
 * cover keys, deletion, the order of listings, and a store file that is damaged or read-only.
 */
#include "registry/registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry/registry_store.h"
#include "tests/support/test_prefix.h"

namespace keldara {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t HKLM = reg::kLocalMachine;
const std::string kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Members are built in declaration order, so the prefix exists before the store that uses its
// host, and the store exists before the registry that refers to it.
class RegistryTest : public ::testing::Test {
 protected:
  // Puts a value into the store as another program would, bypassing the component's rules.
  void store_raw(const std::string& sub_key, const std::string& name, std::uint32_t type, const Bytes& data) {
    RegKey key;
    // 0x3F is the same change access the component asks for; ASSERT_EQ in a void helper ends only
    // this helper, not the test.
    ASSERT_EQ(store.create_key(HKLM, sub_key, 0x3F, key), reg::kSuccess);
    ASSERT_EQ(store.set_value(key, name, type, data), reg::kSuccess);
  }
  // The stored type and data of a value; type 0xFFFFFFFF when it is missing.
  std::pair<std::uint32_t, Bytes> stored(const std::string& sub_key, const std::string& name) {
    RegKey key;
    // A key that cannot be opened and a value the query reports as not found both give the marker
    // type, so a test can assert that nothing was written.
    if (store.open_key(HKLM, sub_key, reg::kQueryValue, key) != reg::kSuccess) return {0xFFFFFFFFu, {}};
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    if (store.query_value(key, name, &type, {}, &size) == reg::kFileNotFound) return {0xFFFFFFFFu, {}};
    // The first query with an empty span only learns the size; the second fills a buffer of
    // exactly that size.
    Bytes data(size);
    EXPECT_EQ(store.query_value(key, name, &type, data, &size), reg::kSuccess);
    return {type, data};
  }

  test_support::TestPrefix tp;
  RegistryStore store{tp.host()};
  Registry registry{store};
};

// --- GetValue -----------------------------------------------------------------------------------

TEST_F(RegistryTest, GetValueReadsEachTypeByWhatIsStored) {
  ::setenv("KELDARA_TEST_HOME", "/home/tester", 1);
  store_raw("T", "sz", reg::kSz, {'a', 'b', 'c', 0});
  store_raw("T", "empty sz", reg::kSz, {});
  store_raw("T", "zero only", reg::kSz, {0});
  store_raw("T", "unterminated", reg::kSz, {'a', 'b', 'c'});
  // KELDARA_TEST_HOME is set just above, so the expansion gives "/home/tester\\x".
  store_raw("T", "expand", reg::kExpandSz, {'%', 'K', 'E', 'L', 'D', 'A', 'R', 'A', '_',  'T', 'E',
                                            'S', 'T', '_', 'H', 'O', 'M', 'E', '%', '\\', 'x', 0});
  // The six bytes lose only their final zero, which leaves the five-character text "a\0bc\0" with
  // its inner zeros intact.
  store_raw("T", "multi", reg::kMultiSz, {'a', 0, 'b', 'c', 0, 0});
  store_raw("T", "dword", reg::kDword, {0x78, 0x56, 0x34, 0x12});
  store_raw("T", "negative", reg::kDword, {0xFF, 0xFF, 0xFF, 0xFF});
  // The bytes read little-endian give 0x00010000 (65536), and swapping them gives 0x00000100,
  // which is 256.
  store_raw("T", "big endian", reg::kDwordBigEndian, {0x00, 0x00, 0x01, 0x00});
  store_raw("T", "binary", reg::kBinary, {7, 8, 9});
  // An empty binary value still comes back as one byte, because GetValue always appends a zero.
  store_raw("T", "empty binary", reg::kBinary, {});
  store_raw("T", "link", reg::kLink, {1, 2});

  struct Case {
    std::string name;
    Variant expected;
  };
  const Case cases[] = {
      {"sz", std::string("abc")},
      {"empty sz", std::string()},
      {"zero only", std::string()},
      // Data written without its terminating zero keeps its last character.
      {"unterminated", std::string("abc")},
      {"expand", std::string("/home/tester\\x")},
      {"multi", std::string("a\0bc\0", 5)},
      {"dword", std::int32_t{0x12345678}},
      {"negative", std::int32_t{-1}},
      {"big endian", std::int32_t{256}},
      {"binary", Bytes{7, 8, 9, 0}},
      {"empty binary", Bytes{0}},
      {"link", Bytes{1, 2, 0}},
  };
  // The key was stored as "T" and is read here as "t", so key names compare without case.
  for (const Case& c : cases) {
    // ValueType is not consulted: 3 asks for binary, the stored type decides.
    Variant ret = std::string("untouched");
    // Every case is read twice, once asking for type 3 with RetVal and once asking for type 1
    // without it, and both reads must give the same result.
    EXPECT_EQ(registry.GetValue(HKLM, "t", c.name, 3, std::string("default"), &ret), c.expected) << c.name;
    EXPECT_EQ(registry.GetValue(HKLM, "t", c.name, 1, Variant{}), c.expected) << c.name;
    // RetVal holds a string here, so for byte results there is no array to copy into and it stays
    // untouched.
    if (std::holds_alternative<Bytes>(c.expected)) {
      EXPECT_EQ(ret, Variant(std::string("untouched"))) << c.name;
    } else {
      EXPECT_EQ(ret, c.expected) << c.name;
    }
  }
  ::unsetenv("KELDARA_TEST_HOME");
}

TEST_F(RegistryTest, GetValueGivesTheDefaultWhenNothingCanBeRead) {
  store_raw("T", "present", reg::kSz, {'x', 0});
  const Variant defaults[] = {std::string(""), std::int16_t{7}, Variant{}, Bytes{1}};
  for (const Variant& fallback : defaults) {
    Variant ret = std::int32_t{42};
    EXPECT_EQ(registry.GetValue(HKLM, "T", "missing", 1, fallback, &ret), fallback);
    EXPECT_EQ(registry.GetValue(HKLM, "No\\Such\\Key", "present", 1, fallback, &ret), fallback);
    // 0x12345678 is not a root the store knows, so opening fails like a missing key.
    EXPECT_EQ(registry.GetValue(0x12345678u, "T", "present", 1, fallback, &ret), fallback);
    // After all three failed reads, RetVal still holds 42.
    EXPECT_EQ(ret, Variant(std::int32_t{42}));
  }
}

TEST_F(RegistryTest, GetValueCopiesBinaryDataIntoTheElementsRetValHas) {
  store_raw("T", "binary", reg::kBinary, {7, 8, 9});
  Variant shorter = Bytes{0xEE, 0xEE};
  Variant longer = Bytes{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(registry.GetValue(HKLM, "T", "binary", 3, Variant{}, &shorter), Variant(Bytes{7, 8, 9, 0}));
  EXPECT_EQ(registry.GetValue(HKLM, "T", "binary", 3, Variant{}, &longer), Variant(Bytes{7, 8, 9, 0}));
  // The copy stops at the shorter of the two arrays. The two-element target takes 7 and 8, while
  // the six-element one takes all four result bytes and keeps its last two 0xEE.
  EXPECT_EQ(shorter, Variant(Bytes{7, 8}));
  EXPECT_EQ(longer, Variant(Bytes{7, 8, 9, 0, 0xEE, 0xEE}));
}

// --- SetValue -----------------------------------------------------------------------------------

TEST_F(RegistryTest, SetValueWritesTextsAsExpandableOnlyWhenTwoPercentSignsEncloseSomething) {
  struct Case {
    std::string text;
    std::int32_t asked;
    std::uint32_t written;
  };
  const Case cases[] = {
      {"C:\\Program Files\\Keldara\\Keldara.exe /s", 1, reg::kSz},
      {"100%", 1, reg::kSz},
      {"a %% b", 1, reg::kSz},
      {"%%x", 1, reg::kSz},
      {"%%%", 1, reg::kExpandSz},  // the third "%" stands two after the first
      {"%a%", 1, reg::kExpandSz},
      {"%TEMP%\\x", 1, reg::kExpandSz},
      {"50% and 20%", 1, reg::kExpandSz},
      {"plain", 2, reg::kSz},  // asking for type 2 does not make a plain text expandable
      {"", 2, reg::kSz},
      {"é%é%", 1, reg::kExpandSz},
  };
  int index = 0;
  for (const Case& c : cases) {
    const std::string name = "v" + std::to_string(index++);
    EXPECT_TRUE(registry.SetValue(HKLM, "S", name, c.text, c.asked)) << c.text;
    Bytes data(c.text.begin(), c.text.end());
    data.push_back(0);
    // Whatever type is asked for, the stored data is the text's bytes plus one terminating zero.
    EXPECT_EQ(stored("S", name), std::make_pair(c.written, data)) << c.text;
  }
}

TEST_F(RegistryTest, SetValueConvertsOrRefusesByTypeAndKind) {
  struct Case {
    Variant value;
    std::int32_t type;
    bool result;
    std::uint32_t stored_type;  // 0xFFFFFFFF: nothing written
    Bytes stored_data;
  };
  const Bytes none;
  const Case cases[] = {
      {std::int16_t{258}, 4, true, reg::kDword, {2, 1, 0, 0}},
      {std::int16_t{-2}, 4, true, reg::kDword, {0xFE, 0xFF, 0xFF, 0xFF}},
      {std::int32_t{0x01020304}, 5, true, reg::kDword, {4, 3, 2, 1}},  // type 5 is written as a dword
      {std::string("12"), 4, true, 0xFFFFFFFFu, none},                 // wrong kind: nothing, but True
      {Bytes{1, 2}, 5, true, 0xFFFFFFFFu, none},
      {Bytes{1, 2, 3}, 3, true, reg::kBinary, {1, 2, 3}},
      {Bytes{}, 3, true, reg::kBinary, {}},
      {std::string("abc"), 3, true, 0xFFFFFFFFu, none},
      {std::int32_t{-5}, 1, true, reg::kSz, {'-', '5', 0}},
      {std::int16_t{7}, 2, true, reg::kSz, {'7', 0}},
      {Variant{}, 1, true, reg::kSz, {0}},
      {Bytes{'h', 'i'}, 1, true, reg::kSz, {'h', 'i', 0}},
      {std::string("x"), 0, false, 0xFFFFFFFFu, none},
      {std::string("x"), 6, false, 0xFFFFFFFFu, none},
      {std::int32_t{1}, 7, false, 0xFFFFFFFFu, none},
      {std::string("x"), 8, false, 0xFFFFFFFFu, none},
      {std::string("x"), -1, false, 0xFFFFFFFFu, none},
  };
  int index = 0;
  for (const Case& c : cases) {
    const std::string name = "v" + std::to_string(index++);
    EXPECT_EQ(registry.SetValue(HKLM, "Kinds", name, c.value, c.type), c.result) << name;
    EXPECT_EQ(stored("Kinds", name), std::make_pair(c.stored_type, c.stored_data)) << name;
  }
}

TEST_F(RegistryTest, SetValueCreatesTheKeyAndReplacesTheValue) {
  EXPECT_FALSE(registry.KeyExists(HKLM, kRun));
  EXPECT_TRUE(registry.SetValue(HKLM, kRun, "Keldara", std::string("C:\\A\\Keldara.exe /s"), 1));
  EXPECT_TRUE(registry.KeyExists(HKLM, "software\\microsoft\\windows\\currentversion\\run"));
  // The name differs only in case, so this write replaces the first value rather than adding a
  // second one.
  EXPECT_TRUE(registry.SetValue(HKLM, kRun, "KELDARA", std::string("C:\\B\\Keldara.exe /s"), 1));
  EXPECT_EQ(registry.GetValue(HKLM, kRun, "Keldara", 1, std::string("")),
            Variant(std::string("C:\\B\\Keldara.exe /s")));
  std::vector<std::string> names;
  std::int32_t count = -1;
  EXPECT_TRUE(registry.EnumerateValues(HKLM, kRun, names, count));
  // Only one name is listed, and it keeps the spelling of the first write.
  EXPECT_THAT(names, ElementsAre("Keldara"));

  // A value of 1 MiB goes in and comes back whole.
  Bytes big(1 << 20);
  // The multiplication is cut to a byte, which gives a pattern that varies across the whole
  // megabyte.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 13);
  EXPECT_TRUE(registry.SetValue(HKLM, "Big", "Data", big, 3));
  Bytes expected = big;
  // GetValue returns the bytes with one more zero at the end.
  expected.push_back(0);
  EXPECT_EQ(registry.GetValue(HKLM, "Big", "Data", 3, Variant{}), Variant(expected));
}

// --- Keys and deletion --------------------------------------------------------------------------

TEST_F(RegistryTest, KeysAndValuesAreCreatedTestedAndDeleted) {
  EXPECT_TRUE(registry.CreateKey(HKLM, "Software\\Tool\\Sub"));
  EXPECT_TRUE(registry.CreateKey(HKLM, "SOFTWARE\\tool"));  // already there
  EXPECT_TRUE(registry.KeyExists(HKLM, "software\\TOOL\\sub"));
  // The doubled and trailing backslashes yield empty names, which the store ignores.
  EXPECT_TRUE(registry.KeyExists(HKLM, "Software\\\\Tool\\"));  // empty names are skipped
  EXPECT_TRUE(registry.KeyExists(HKLM, ""));
  EXPECT_FALSE(registry.KeyExists(HKLM, "Software\\Other"));
  EXPECT_FALSE(registry.KeyExists(reg::kCurrentUser, "Software\\Tool"));
  // A key name of 256 characters is refused, while 255 characters is accepted, the same limit the
  // enumeration buffer is sized for.
  EXPECT_FALSE(registry.CreateKey(HKLM, "Software\\" + std::string(256, 'k')));
  EXPECT_TRUE(registry.CreateKey(HKLM, "Software\\" + std::string(255, 'k')));
  EXPECT_FALSE(registry.CreateKey(0x80000009u, "x"));

  EXPECT_TRUE(registry.SetValue(HKLM, "Software\\Tool", "v", std::string("x"), 1));
  EXPECT_FALSE(registry.DeleteValue(HKLM, "Software\\Tool", "missing"));
  EXPECT_FALSE(registry.DeleteValue(HKLM, "Software\\Missing", "v"));
  // "V" deletes "v" because value names compare without case; the second delete then finds
  // nothing.
  EXPECT_TRUE(registry.DeleteValue(HKLM, "Software\\Tool", "V"));
  EXPECT_FALSE(registry.DeleteValue(HKLM, "Software\\Tool", "v"));

  EXPECT_FALSE(registry.DeleteKey(HKLM, "Software\\Tool"));  // it has a subkey
  EXPECT_TRUE(registry.DeleteKey(HKLM, "Software\\Tool\\Sub"));
  EXPECT_TRUE(registry.DeleteKey(HKLM, "Software\\Tool"));
  EXPECT_FALSE(registry.DeleteKey(HKLM, "Software\\Tool"));
  // The empty path stands for the root itself, which cannot be deleted.
  EXPECT_FALSE(registry.DeleteKey(HKLM, ""));
  EXPECT_FALSE(registry.KeyExists(HKLM, "Software\\Tool"));
}

// --- Enumerations -------------------------------------------------------------------------------

TEST_F(RegistryTest, EnumerateKeysListsSubkeysInTheStoresOrder) {
  const std::string longest(255, 'z');
  // The keys are created out of order, but the listing below gives them sorted without case.
  for (const std::string& name : {std::string("beta"), std::string("Alpha"), longest, std::string("gamma")}) {
    ASSERT_TRUE(registry.CreateKey(HKLM, "Parent\\" + name));
  }
  ASSERT_TRUE(registry.CreateKey(HKLM, "Parent\\beta\\deeper"));
  // The stale entry checks that EnumerateKeys clears its output first.
  std::vector<std::string> keys = {"stale"};
  std::int32_t count = -1;
  EXPECT_TRUE(registry.EnumerateKeys(HKLM, "PARENT", keys, count));
  EXPECT_EQ(count, 4);
  // Only direct subkeys are listed: "deeper" under "beta" does not appear, and the count is 4.
  EXPECT_THAT(keys, ElementsAre("Alpha", "beta", "gamma", longest));

  keys = {"stale"};
  count = -1;
  EXPECT_TRUE(registry.EnumerateKeys(HKLM, "Parent\\Missing", keys, count));
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(registry.EnumerateKeys(HKLM, "Parent\\Alpha", keys, count));
  EXPECT_EQ(count, 0);
}

TEST_F(RegistryTest, EnumerateValuesSizesItsBufferByTheLongestName) {
  // The long name is 300 characters, more than key names may hold, so the buffer has to come from
  // the key's own longest value name.
  const std::string long_name(300, 'n');
  for (const std::string& name : {std::string("zeta"), long_name, std::string(""), std::string("Eta")}) {
    ASSERT_TRUE(registry.SetValue(HKLM, "Values", name, std::string("x"), 1));
  }
  std::vector<std::string> names;
  std::int32_t count = -1;
  EXPECT_TRUE(registry.EnumerateValues(HKLM, "values", names, count));
  EXPECT_EQ(count, 4);
  // Value names come back in the order they were written, including the empty name, which differs
  // from how keys are listed.
  EXPECT_THAT(names, ElementsAre("zeta", long_name, "", "Eta"));

  // A missing key still gives true, along with an empty list and a count of zero.
  EXPECT_TRUE(registry.EnumerateValues(HKLM, "Missing", names, count));
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(names.empty());
}

// --- A store that cannot be used ----------------------------------------------------------------

TEST_F(RegistryTest, ADamagedOrReadOnlyStoreGivesDefaultsAndFailedWrites) {
  ASSERT_TRUE(registry.SetValue(HKLM, kRun, "Keldara", std::string("C:\\A\\Keldara.exe /s"), 1));
  const fs::path file = store.file();
  {
    std::ofstream out(file, std::ios::app);
    // Appending an unterminated quoted line makes the whole file unreadable to the store.
    out << "\"broken\"=\"no end\n";
  }
  std::ifstream in(file);
  std::ostringstream damaged;
  damaged << in.rdbuf();

  std::vector<std::string> names;
  std::int32_t count = -1;
  // With the damaged file, reads give the default and KeyExists is false.
  EXPECT_EQ(registry.GetValue(HKLM, kRun, "Keldara", 1, std::string("")), Variant(std::string("")));
  EXPECT_FALSE(registry.KeyExists(HKLM, kRun));
  // The key cannot be opened here, and that case gives true with zero names.
  EXPECT_TRUE(registry.EnumerateValues(HKLM, kRun, names, count));
  EXPECT_EQ(count, 0);
  EXPECT_FALSE(registry.SetValue(HKLM, kRun, "Keldara", std::string("C:\\B\\Keldara.exe /s"), 1));
  EXPECT_FALSE(registry.DeleteValue(HKLM, kRun, "Keldara"));
  EXPECT_FALSE(registry.CreateKey(HKLM, "New"));
  EXPECT_FALSE(registry.DeleteKey(HKLM, kRun));
  std::ifstream after(file);
  std::ostringstream now;
  now << after.rdbuf();
  // Every failed write and delete left the damaged file exactly as it was.
  EXPECT_EQ(now.str(), damaged.str());

  fs::remove(file);
  // With the file removed, the first write creates it anew.
  ASSERT_TRUE(registry.SetValue(HKLM, kRun, "Keldara", std::string("C:\\A\\Keldara.exe /s"), 1));
  fs::permissions(file, fs::perms::owner_read);
  EXPECT_FALSE(registry.SetValue(HKLM, kRun, "Keldara", std::string("C:\\B\\Keldara.exe /s"), 1));
  EXPECT_FALSE(registry.DeleteValue(HKLM, kRun, "Keldara"));
  // On a read-only file, writes fail but reading still returns the earlier value.
  EXPECT_EQ(registry.GetValue(HKLM, kRun, "Keldara", 1, std::string("")),
            Variant(std::string("C:\\A\\Keldara.exe /s")));
}

}  // namespace
}  // namespace keldara

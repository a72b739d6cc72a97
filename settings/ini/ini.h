#pragma once
// INI: the one way the program reads and writes initialisation files (the settings file, the
// application profile and the index files of a backup set), in the Windows format:
//
//   [Section]
//   Key=Value
//
// Rules the program relies on:
//   1. A value is found by file, section and key; section and key names match without case.
//   2. A missing file, section or key reads as the default ("" or 0); reading never throws.
//   3. Writing a key makes the file, the section and the key as needed and replaces the value
//      of a key that is there; the key keeps its one line.
//   4. Blanks around a value are not part of it when read (" 12" reads as 12).
//   5. Deleting a section removes its heading and its keys; deleting a key removes its line.
// Text values read back with at most 259 characters. Lines the program does not change are
// kept byte for byte; files the program creates get CRLF line ends.
//
// Every write reaches the disk atomically (Host::write_file_atomic) before the call returns,
// unless a Batch is open: then the writes are held and each changed file is written once when
// the outermost batch ends. A write that cannot be made is lost without notice.
//
// A parse is reused between calls only while the file's identity and times are unchanged, so a
// change made by another program is seen by the next call. One thread.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace keldara {

class Host;

class Ini {
 public:
  explicit Ini(Host& host);
  ~Ini();
  Ini(const Ini&) = delete;
  Ini& operator=(const Ini&) = delete;

  std::string GetKeyStr(std::string_view strFile, std::string_view strSection, std::string_view strKey);
  std::int32_t GetKeyInt(std::string_view strFile, std::string_view strSection, std::string_view strKey);
  void SetKeyString(std::string_view strFile, std::string_view strSection, std::string_view strKey,
                    std::string_view strData);
  void DeleteSection(std::string_view strFile, std::string_view strSection);
  void DeleteKey(std::string_view strFile, std::string_view strSection, std::string_view strKey);

  // Holds writes until the outermost batch ends; batches nest.
  class Batch {
   public:
    explicit Batch(Ini& ini);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

   private:
    Ini& ini_;
  };

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace keldara

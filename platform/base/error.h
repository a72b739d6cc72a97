#pragma once
// The one error value of the program: a run-time error number, its description and the
// procedure or object that raised it. The numbers are the classic run-time numbers the
// program's messages show ("Error number is 53"), so they are part of what users see.
//
// Engine procedures throw an Error where a step "raises" and catch it where a procedure
// handles its failures; host calls that fail often and expectedly return it (see result.h).

#include <exception>
#include <string>
#include <string_view>

namespace keldara {

namespace error_number {
inline constexpr int kInvalidProcedureCall = 5;
inline constexpr int kOverflow = 6;
inline constexpr int kOutOfMemory = 7;
inline constexpr int kTypeMismatch = 13;
inline constexpr int kBadFileName = 52;
inline constexpr int kFileNotFound = 53;
inline constexpr int kDeviceIo = 57;
inline constexpr int kFileAlreadyExists = 58;
inline constexpr int kDiskFull = 61;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kDiskNotReady = 71;
inline constexpr int kPathFileAccess = 75;
inline constexpr int kPathNotFound = 76;
// Raised by FilenameFromPath when a position does not fit its 16-bit counter.
inline constexpr int kFilenameFromPath = 999;
}  // namespace error_number

class [[nodiscard]] Error final : public std::exception {
 public:
  // The description defaults to the classic text of the number ("" for numbers without one).
  explicit Error(int number, std::string source = "Keldara");
  Error(int number, std::string description, std::string source);

  int number() const noexcept { return number_; }
  const std::string& description() const noexcept { return description_; }
  const std::string& source() const noexcept { return source_; }
  // "53 File not found", for logs of tests and console output.
  const char* what() const noexcept override { return what_.c_str(); }

  // Named factories for the numbers the host layer reports.
  static Error invalid_procedure_call(std::string source = "Keldara");
  static Error overflow(std::string source = "Keldara");
  static Error out_of_memory(std::string source = "Keldara");
  static Error type_mismatch(std::string source = "Keldara");
  static Error bad_file_name(std::string source = "Keldara");
  static Error file_not_found(std::string source = "Keldara");
  static Error device_io(std::string source = "Keldara");
  static Error file_already_exists(std::string source = "Keldara");
  static Error disk_full(std::string source = "Keldara");
  static Error permission_denied(std::string source = "Keldara");
  static Error path_file_access(std::string source = "Keldara");
  static Error path_not_found(std::string source = "Keldara");

  // The one errno table: every errno the program meets becomes one of the numbers above.
  static Error from_errno(int errnum, std::string source = "Keldara");
  static int number_for_errno(int errnum) noexcept;

  // The classic description of a number, "" when it has none.
  static std::string_view description_of(int number) noexcept;

 private:
  int number_;
  std::string description_;
  std::string source_;
  std::string what_;
};

}  // namespace keldara

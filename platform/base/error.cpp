/*
 * Builds the program's Error values: each holds a run-time number, a description and a source, and
 * the what() text is put together once, when the value is made. The one-argument constructor hands
 * the classic text from description_of to the three-argument one, and every named factory goes
 * through that path, so their descriptions are always the classic ones. from_errno turns a system
 * errno into one of the program's numbers through number_for_errno. EROFS is the one exception: it
 * keeps number 70 but gets a longer description.
 */
#include "platform/base/error.h"

#include <cerrno>

namespace keldara {

// A number with no classic text gets an empty description, so its what() ends in a blank: 999
// gives "999 ".
Error::Error(int number, std::string source)
    : Error(number, std::string(description_of(number)), std::move(source)) {}

// what_ is stored rather than built inside what(), so the pointer that what() returns stays valid
// as long as the Error does. For example, 53 becomes "53 File not found".
Error::Error(int number, std::string description, std::string source)
    : number_(number),
      description_(std::move(description)),
      source_(std::move(source)),
      what_(std::to_string(number_) + " " + description_) {}

// Only the thirteen listed numbers have a text; kFilenameFromPath and any other number fall to the
// default and get "".
std::string_view Error::description_of(int number) noexcept {
  namespace n = error_number;
  switch (number) {
    case n::kInvalidProcedureCall:
      return "Invalid procedure call or argument";
    case n::kOverflow:
      return "Overflow";
    case n::kOutOfMemory:
      return "Out of memory";
    case n::kTypeMismatch:
      return "Type mismatch";
    case n::kBadFileName:
      return "Bad file name or number";
    case n::kFileNotFound:
      return "File not found";
    case n::kDeviceIo:
      return "Device I/O error";
    case n::kFileAlreadyExists:
      return "File already exists";
    case n::kDiskFull:
      return "Disk full";
    case n::kPermissionDenied:
      return "Permission denied";
    case n::kDiskNotReady:
      return "Disk not ready";
    case n::kPathFileAccess:
      return "Path/File access error";
    case n::kPathNotFound:
      return "Path not found";
    default:
      return "";
  }
}

// Many errnos fold onto one number, and any errno not listed takes the default, so the result is
// always one of the program's numbers, never the raw errno.
int Error::number_for_errno(int errnum) noexcept {
  namespace n = error_number;
  switch (errnum) {
    case ENOENT:
      return n::kFileNotFound;
    case ENOTDIR:
    case ELOOP:
      return n::kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
      return n::kPermissionDenied;
    case EEXIST:
    case ENOTEMPTY:
      return n::kFileAlreadyExists;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return n::kDiskFull;
    case ENOMEM:
      return n::kOutOfMemory;
    case ENAMETOOLONG:
    case EILSEQ:
      return n::kBadFileName;
    case EINVAL:
      return n::kInvalidProcedureCall;
    case EOVERFLOW:
    case ERANGE:
      return n::kOverflow;
    case ENODEV:
    case ENXIO:
    case ENOMEDIUM:
      return n::kDiskNotReady;
    case EIO:
      return n::kDeviceIo;
    // This group returns the same number as the default, so removing these cases would change no
    // result.
    case EBUSY:
    case EISDIR:
    case EXDEV:
    case EMLINK:
    case ESPIPE:
      return n::kPathFileAccess;
    default:
      return n::kPathFileAccess;
  }
}

Error Error::from_errno(int errnum, std::string source) {
  // "Permission denied" alone would send the user after the file's rights: the kernel makes a
  // disk read-only of its own accord when it finds it damaged.
  if (errnum == EROFS) {
    // The number is still 70, so code that tests the number treats a read-only disk like EACCES;
    // only the text the user reads differs.
    return Error(error_number::kPermissionDenied,
                 "Permission denied: the disk is read-only (unless it was mounted so, the system found it "
                 "damaged, and it needs checking)",
                 std::move(source));
  }
  return Error(number_for_errno(errnum), std::move(source));
}

// Each factory passes its number to the one-argument constructor, so the description is the
// classic text for that number.
Error Error::invalid_procedure_call(std::string s) {
  return Error(error_number::kInvalidProcedureCall, std::move(s));
}
Error Error::overflow(std::string s) {
  return Error(error_number::kOverflow, std::move(s));
}
Error Error::out_of_memory(std::string s) {
  return Error(error_number::kOutOfMemory, std::move(s));
}
Error Error::type_mismatch(std::string s) {
  return Error(error_number::kTypeMismatch, std::move(s));
}
Error Error::bad_file_name(std::string s) {
  return Error(error_number::kBadFileName, std::move(s));
}
Error Error::file_not_found(std::string s) {
  return Error(error_number::kFileNotFound, std::move(s));
}
Error Error::device_io(std::string s) {
  return Error(error_number::kDeviceIo, std::move(s));
}
Error Error::file_already_exists(std::string s) {
  return Error(error_number::kFileAlreadyExists, std::move(s));
}
Error Error::disk_full(std::string s) {
  return Error(error_number::kDiskFull, std::move(s));
}
Error Error::permission_denied(std::string s) {
  return Error(error_number::kPermissionDenied, std::move(s));
}
Error Error::path_file_access(std::string s) {
  return Error(error_number::kPathFileAccess, std::move(s));
}
Error Error::path_not_found(std::string s) {
  return Error(error_number::kPathNotFound, std::move(s));
}

}  // namespace keldara

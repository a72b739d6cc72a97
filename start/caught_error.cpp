/*
 * Turns the exception currently being handled into an Error and formats the start procedure's
 * message. Errors of the program pass through unchanged. Running out of memory and errno-style
 * system errors get their own numbers. Everything else becomes error 51, "Internal error".
 */
#include "start/caught_error.h"

#include <exception>
#include <new>
#include <system_error>

#include "platform/base/text.h"

namespace keldara {

Error CaughtError() {
  try {
    // Rethrowing the exception being handled lets the catch clauses sort it by type; the order
    // matters, because std::system_error must be caught before std::exception.
    throw;
  } catch (const Error& error) {
    return error;
  } catch (const std::bad_alloc&) {
    return Error::out_of_memory();
  } catch (const std::system_error& error) {
    // Only codes in the generic or system category are errno values; a code of any other category
    // would be misread by from_errno.
    if (error.code().category() == std::generic_category() ||
        error.code().category() == std::system_category()) {
      return Error::from_errno(error.code().value());
    }
    return Error(51, "Internal error", error.what());
  } catch (const std::exception& error) {
    // 51 is the classic number of an error inside the program itself.
    return Error(51, "Internal error", error.what());
  } catch (...) {
    // An exception of unknown type carries no text, so "Keldara" serves as its description.
    return Error(51, "Internal error", "Keldara");
  }
}

std::string StartErrorText(std::string_view lead, const Error& error) {
  std::string text(lead);
  text += signed_number_text(error.number());
  text += "Error description is ";
  text += error.description();
  return text;
}

}  // namespace keldara

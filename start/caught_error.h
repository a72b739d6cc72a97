#pragma once
// The start procedure catches every error that reaches it and reports it with its number and
// description. Errors of the program arrive as Error; anything else thrown below (running out
// of memory, a failure of the standard library) is given a number here so that it can be
// reported the same way.

#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace keldara {

// The error being handled. REQUIRES: called inside a catch block.
Error CaughtError();

// `lead` followed by the error number in signed-number form (one leading blank when it is not
// negative), then "Error description is " and the description, with nothing between the
// number and "Error": "... Errornumber is  53Error description is File not found".
std::string StartErrorText(std::string_view lead, const Error& error);

}  // namespace keldara

#pragma once
// The platform's environment-variable expansion, which the Run list applies to a value of
// type 2 at login and the Registry component offers as ExpandEnvString.

#include <string>
#include <string_view>

namespace keldara {

// Every %NAME% whose NAME is set in the process's environment (exactly, else without regard to
// case) becomes its value; a reference to a variable that is not set, "%%" and a lone "%" stay
// as they are.
std::string expand_environment_strings(std::string_view text);

}  // namespace keldara

#pragma once
// ScopedEnv: sets (or unsets) one environment variable for a scope and puts the old value
// back, so that a test can stand in a login session of its own without leaking it into the
// tests that run after it in the same process.

#include <stdlib.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace keldara::test_support {

class ScopedEnv {
 public:
  // `value` nullptr unsets the variable for the scope.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value == nullptr) {
      ::unsetenv(name);
    } else {
      ::setenv(name, value, 1);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace keldara::test_support

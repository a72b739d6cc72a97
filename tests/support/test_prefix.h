#pragma once
// TestPrefix: a fresh host prefix in its own temporary folder, removed afterwards (read-only
// entries included). Drive C: is <prefix>/drive_c; the program lives in
// C:\Program Files\Keldara; today is 1 February 2024 unless a test sets another date.
//
// EngineFixture (engine_fixture.h) adds the form, the INI component and a Context.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/dialogs/scripted_dialogs.h"
#include "platform/fs/host.h"
#include "platform/fs/linux_host.h"

namespace keldara::test_support {

namespace fs = std::filesystem;

class TestPrefix {
 public:
  // `configure` may change the options before the host is made.
  TestPrefix();
  explicit TestPrefix(const std::function<void(HostOptions&)>& configure);
  ~TestPrefix();
  TestPrefix(const TestPrefix&) = delete;
  TestPrefix& operator=(const TestPrefix&) = delete;

  Host& host() { return *host_; }
  const HostOptions& options() const { return options_; }

  fs::path root;     // the temporary folder
  fs::path prefix;   // root/prefix
  fs::path drive_c;  // prefix/drive_c

  // The host path of a Windows path (fails the test when it does not resolve).
  fs::path host_path(std::string_view windows_path) const;
  // Writes a file at a Windows path, making its folders.
  void write(std::string_view windows_path, std::string_view contents);
  // The contents of the file at a Windows path ("" when missing).
  std::string read(std::string_view windows_path) const;
  bool exists(std::string_view windows_path) const;
  // Points drive `letter` at a host folder (made when missing).
  void map_drive(char letter, const fs::path& target);

 private:
  HostOptions options_;
  std::unique_ptr<Host> host_;
};

// "number description" of a failed Status or Result, for assertion messages.
template <class R>
std::string describe(const R& result) {
  return result.ok() ? std::string("ok") : std::string(result.error().what());
}

}  // namespace keldara::test_support

#define ASSERT_HOST_OK(expr)                                                              \
  do {                                                                                    \
    const auto& keldara_result_ = (expr);                                                 \
    ASSERT_TRUE(keldara_result_.ok()) << #expr << ": " << keldara_result_.error().what(); \
  } while (0)
#define EXPECT_HOST_OK(expr)                                                              \
  do {                                                                                    \
    const auto& keldara_result_ = (expr);                                                 \
    EXPECT_TRUE(keldara_result_.ok()) << #expr << ": " << keldara_result_.error().what(); \
  } while (0)

#pragma once
// The Run key's login entries: the values of the Run key of HKEY_LOCAL_MACHINE (reg::kRunKey)
// that start programs (types 1 and 2), made real as the desktop's autostart entries
// (autostart.h) in the autostart folder of a registry store.
//
// A store made with with_autostart() brings the entries in line with the Run key after every
// write that changed those values, still under its lock, so two processes never interleave
// their entries. The registry write has succeeded by then and stays: an entry that cannot be
// written does not fail it, and login_entry() tells whoever needs the entry.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/freedesktop/autostart.h"
#include "platform/registry/registry_store.h"

namespace keldara {

// The desktop entry that starts a Run value at login, and what it runs.
struct LoginEntry {
  std::filesystem::path file;
  std::filesystem::path program;
  std::vector<std::string> arguments;
};

// `options` with the autostart folder `folder` (nullopt keeps none: tests, and every process
// that must not touch the user's login) and the hook that keeps its entries in line.
RegistryStoreOptions with_autostart(std::optional<std::filesystem::path> folder,
                                    RegistryStoreOptions options = {});

// The values of the Run key of HKEY_LOCAL_MACHINE that start programs: types 1 and 2, the
// latter with its environment references expanded. None when the store cannot be read.
std::vector<RunValue> run_values(const RegistryStore& store);

// Brings the autostart entries of `store` in line with its Run key now (a write does it by
// itself). Fails when the store cannot be read or an entry cannot be written or removed.
// Without an autostart folder there is nothing to do.
Status sync_autostart(RegistryStore& store);

// The entry that starts the Run value `value_name` of HKEY_LOCAL_MACHINE at login, after
// bringing the entries in line with the Run key. Fails, saying why, when the store cannot be
// read, the value is missing or names no program the entry can start, or the entry cannot
// be written. Without an autostart folder, the file is empty and the program and arguments
// are those an entry would run.
Result<LoginEntry> login_entry(RegistryStore& store, std::string_view value_name);

}  // namespace keldara

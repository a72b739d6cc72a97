#pragma once
// Registry: the program's access to the registry, in eight methods. The program keeps one
// instance, and its one user is the window's Exit command, which writes, reads and deletes
// the autostart value "Keldara" of HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Run.
//
// The component holds no data between calls: each method opens (or creates) the key it
// needs in the store, does its work and closes the key before it returns. No method raises
// or shows a message; failures end in the results below. Calls come from one thread.
//
// Arguments are only read, except the ones named ret... and RetVal, which receive results.
// Root keys are the predefined handles of platform/registry/registry_store.h (reg::kLocalMachine =
// 0x80000002). Name lists are returned with the name at position i (1 to n) at index i - 1.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "registry/variant.h"

namespace keldara {

class Host;
class RegistryStore;

class Registry {
 public:
  // Works on the store of the host's prefix, and keeps the login session's autostart entries
  // ($XDG_CONFIG_HOME/autostart) in line with the Run key: the program's own instance. Tests
  // that use it set XDG_CONFIG_HOME to a folder of their own. `host` must outlive it.
  explicit Registry(const Host& host);
  // Works on `store`, which must outlive the component.
  explicit Registry(RegistryStore& store);
  ~Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // True when the key can be opened for query.
  bool KeyExists(std::uint32_t MainKey, const std::string& SubKey);
  // True when the key was created or already existed and could be opened.
  bool CreateKey(std::uint32_t MainKey, const std::string& SubKey);
  // True when the store deleted the key; a key with subkeys is not deleted.
  bool DeleteKey(std::uint32_t MainKey, const std::string& SubKey);
  // True when the value was deleted.
  bool DeleteValue(std::uint32_t MainKey, const std::string& SubKey, const std::string& ValueName);
  // The value read, by its stored type (ValueType is not consulted): type 4 an integer, type
  // 5 the integer read most significant byte first, types 1 and 7 the text (7: each text
  // followed by one zero), type 2 the text with its environment references expanded, any
  // other type the bytes with one more 0 at the end. When nothing can be read, Default, and
  // RetVal untouched. For types 1, 2, 4, 5 and 7 RetVal receives the value too; for the others,
  // an array in RetVal receives the bytes where it has elements for them.
  Variant GetValue(std::uint32_t MainKey, const std::string& SubKey, const std::string& ValueName,
                   std::int32_t ValueType, const Variant& Default, Variant* RetVal = nullptr);
  // Writes Value as ValueType: 1 or 2 as text (type 2 exactly when two "%" enclose at least
  // one character), 3 an array of bytes, 4 or 5 an integer as a least-significant-first
  // dword. A Value of the wrong kind for 3, 4 and 5 writes nothing and gives True; any other
  // type writes nothing and gives False. The key is created when missing.
  bool SetValue(std::uint32_t MainKey, const std::string& SubKey, const std::string& ValueName, Variant Value,
                std::int32_t ValueType);
  // The value names of the key. False only when the listing broke off with a failure; the
  // names stored until then stay. A key that cannot be opened gives no names and True.
  bool EnumerateValues(std::uint32_t MainKey, const std::string& SubKey,
                       std::vector<std::string>& retValueNames, std::int32_t& retValueCount);
  // The subkey names of the key, as EnumerateValues.
  bool EnumerateKeys(std::uint32_t MainKey, const std::string& SubKey, std::vector<std::string>& retKeys,
                     std::int32_t& retKeyCount);

  // The store the component works on, for callers that need to know more than the eight methods
  // tell: why a call failed, the login entry of a Run value, the store's lock held across
  // several calls (start/autostart_value.h).
  RegistryStore& store() const { return store_; }

 private:
  // The same four bytes in reverse order.
  static std::int32_t SwapByteOrder(std::int32_t Value);
  // The text with its environment references (%NAME%) expanded.
  static std::string ExpandEnvString(const std::string& Text);

  std::unique_ptr<RegistryStore> owned_store_;
  RegistryStore& store_;
};

}  // namespace keldara

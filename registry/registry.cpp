#include "registry/registry.h"

#include <array>
#include <exception>
#include <optional>

#include "platform/freedesktop/autostart.h"
#include "platform/freedesktop/run_key_sync.h"
#include "platform/registry/environment_strings.h"
#include "platform/registry/registry_store.h"

namespace keldara {
namespace {

// What CreateKey, DeleteValue and SetValue ask for: query, set value, create subkey,
// enumerate subkeys, notify and create link.
constexpr std::uint32_t kChangeAccess = 0x3F;
// Key names go up to 255 bytes; the buffer holds that and the terminating zero, so no
// legal name stops a listing.
constexpr std::size_t kKeyNameBuffer = 256;

// Closes the key on every way out of a method.
class OpenKey {
 public:
  explicit OpenKey(const RegistryStore& store) : store_(store) {}
  ~OpenKey() {
    if (key.open) store_.close_key(key);
  }
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;
  RegKey key;

 private:
  const RegistryStore& store_;
};

std::string to_text(const Variant& value) {
  struct Visitor {
    std::string operator()(std::monostate) const { return ""; }
    std::string operator()(std::int16_t number) const { return std::to_string(number); }
    std::string operator()(std::int32_t number) const { return std::to_string(number); }
    std::string operator()(const std::string& text) const { return text; }
    std::string operator()(const std::vector<std::uint8_t>& bytes) const {
      return std::string(bytes.begin(), bytes.end());
    }
  };
  return std::visit(Visitor{}, value);
}

// A text is written for expansion when a "%" stands two or more characters after the
// first one, so that at least one character lies between them. Bytes serve as characters
// here: a "%" is never part of a longer UTF-8 sequence.
bool holds_environment_reference(const std::string& text) {
  const std::size_t first = text.find('%');
  return first != std::string::npos && text.find('%', first + 2) != std::string::npos;
}

std::int32_t little_endian(const std::array<std::uint8_t, 4>& bytes) {
  return static_cast<std::int32_t>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
                                   (static_cast<std::uint32_t>(bytes[3]) << 24));
}

}  // namespace

Registry::Registry(const Host& host)
    : owned_store_(
          std::make_unique<RegistryStore>(host, with_autostart(autostart_folder_from_environment()))),
      store_(*owned_store_) {}

Registry::Registry(RegistryStore& store) : store_(store) {}

Registry::~Registry() = default;

bool Registry::KeyExists(std::uint32_t MainKey, const std::string& SubKey) {
  OpenKey opened(store_);
  return store_.open_key(MainKey, SubKey, reg::kQueryValue, opened.key) == reg::kSuccess;
}

bool Registry::CreateKey(std::uint32_t MainKey, const std::string& SubKey) {
  OpenKey opened(store_);
  return store_.create_key(MainKey, SubKey, kChangeAccess, opened.key) == reg::kSuccess;
}

bool Registry::DeleteKey(std::uint32_t MainKey, const std::string& SubKey) {
  return store_.delete_key(MainKey, SubKey) == reg::kSuccess;
}

bool Registry::DeleteValue(std::uint32_t MainKey, const std::string& SubKey, const std::string& ValueName) {
  OpenKey opened(store_);
  if (store_.open_key(MainKey, SubKey, kChangeAccess, opened.key) != reg::kSuccess) return false;
  return store_.delete_value(opened.key, ValueName) == reg::kSuccess;
}

Variant Registry::GetValue(std::uint32_t MainKey, const std::string& SubKey, const std::string& ValueName,
                           std::int32_t ValueType, const Variant& Default, Variant* RetVal) {
  (void)ValueType;  // the stored type decides, whatever the caller expects
  OpenKey opened(store_);
  if (store_.open_key(MainKey, SubKey, reg::kQueryValue, opened.key) != reg::kSuccess) return Default;
  std::uint32_t type = 0;
  std::uint32_t size = 0;
  const RegStatus probe = store_.query_value(opened.key, ValueName, &type, {}, &size);
  if (probe != reg::kSuccess && probe != reg::kMoreData) return Default;

  // The second read can fail when another process changed the value after the probe; then
  // nothing was read, and the caller gets its default rather than a buffer of zeros.
  std::uint32_t read_size = size;
  switch (type) {
    case reg::kDword:
    case reg::kDwordBigEndian: {
      std::array<std::uint8_t, 4> bytes{};
      if (store_.query_value(opened.key, ValueName, nullptr, bytes, &read_size) != reg::kSuccess)
        return Default;
      std::int32_t number = little_endian(bytes);
      if (type == reg::kDwordBigEndian) number = SwapByteOrder(number);
      if (RetVal != nullptr) *RetVal = number;
      return number;
    }
    case reg::kSz:
    case reg::kExpandSz:
    case reg::kMultiSz: {
      std::string text(size, '\0');
      if (store_.query_value(opened.key, ValueName, nullptr,
                             std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()),
                             &read_size) != reg::kSuccess) {
        return Default;
      }
      text.resize(read_size);
      // The data ends with its terminating zero, which is not part of the text; data written
      // without one keeps its last character.
      if (!text.empty() && text.back() == '\0') text.pop_back();
      if (type == reg::kExpandSz) text = ExpandEnvString(text);
      if (RetVal != nullptr) *RetVal = text;
      return text;
    }
    default: {
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size) + 1, 0);
      if (store_.query_value(opened.key, ValueName, nullptr, std::span(bytes.data(), size), &read_size) !=
          reg::kSuccess) {
        return Default;
      }
      if (auto* target = RetVal == nullptr ? nullptr : std::get_if<std::vector<std::uint8_t>>(RetVal)) {
        for (std::size_t i = 0; i < bytes.size() && i < target->size(); ++i) (*target)[i] = bytes[i];
      }
      return bytes;
    }
  }
}

bool Registry::SetValue(std::uint32_t MainKey, const std::string& SubKey, const std::string& ValueName,
                        Variant Value, std::int32_t ValueType) {
  OpenKey opened(store_);
  if (store_.create_key(MainKey, SubKey, kChangeAccess, opened.key) != reg::kSuccess) return false;
  RegStatus status = reg::kSuccess;
  switch (ValueType) {
    case 1:
    case 2: {
      const std::string text = to_text(Value);
      const std::uint32_t type = holds_environment_reference(text) ? reg::kExpandSz : reg::kSz;
      std::vector<std::uint8_t> data(text.begin(), text.end());
      data.push_back(0);
      status = store_.set_value(opened.key, ValueName, type, data);
      break;
    }
    case 3:
      if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&Value)) {
        status = store_.set_value(opened.key, ValueName, reg::kBinary, *bytes);
      }
      break;
    case 4:
    case 5: {
      std::optional<std::int32_t> number;
      if (const auto* small = std::get_if<std::int16_t>(&Value)) number = *small;
      if (const auto* large = std::get_if<std::int32_t>(&Value)) number = *large;
      if (number) {
        const auto bits = static_cast<std::uint32_t>(*number);
        const std::array<std::uint8_t, 4> data = {
            static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
            static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
        // Type 5 is written as a plain dword as well; only reading reverses bytes.
        status = store_.set_value(opened.key, ValueName, reg::kDword, data);
      }
      break;
    }
    default:
      status = reg::kInvalidData;
  }
  return status == reg::kSuccess;
}

bool Registry::EnumerateValues(std::uint32_t MainKey, const std::string& SubKey,
                               std::vector<std::string>& retValueNames, std::int32_t& retValueCount) {
  retValueCount = 0;
  retValueNames.clear();
  OpenKey opened(store_);
  if (store_.open_key(MainKey, SubKey, reg::kQueryValue, opened.key) != reg::kSuccess) return true;
  try {
    RegKeyInfo info;
    if (store_.query_info_key(opened.key, info) != reg::kSuccess) return true;
    std::string buffer(static_cast<std::size_t>(info.max_value_name_length) + 1, '\0');
    for (std::uint32_t index = 0;; ++index) {
      std::uint32_t length = 0;
      const RegStatus status = store_.enum_value(opened.key, index, buffer, &length);
      if (status == reg::kNoMoreItems) return true;
      // Any other failure (the key deleted or the store damaged meanwhile, a longer name
      // added since the size was taken) breaks the listing off.
      if (status != reg::kSuccess) return false;
      retValueNames.emplace_back(buffer.data(), length);
      ++retValueCount;
    }
  } catch (const std::exception&) {
    return false;
  }
}

bool Registry::EnumerateKeys(std::uint32_t MainKey, const std::string& SubKey,
                             std::vector<std::string>& retKeys, std::int32_t& retKeyCount) {
  retKeyCount = 0;
  retKeys.clear();
  OpenKey opened(store_);
  if (store_.open_key(MainKey, SubKey, reg::kEnumerateSubKeys, opened.key) != reg::kSuccess) return true;
  try {
    std::array<char, kKeyNameBuffer> buffer{};
    for (std::uint32_t index = 0;; ++index) {
      const RegStatus status = store_.enum_key(opened.key, index, buffer);
      if (status == reg::kNoMoreItems) return true;
      if (status != reg::kSuccess) return false;
      retKeys.emplace_back(buffer.data());
      ++retKeyCount;
    }
  } catch (const std::exception&) {
    return false;
  }
}

std::int32_t Registry::SwapByteOrder(std::int32_t Value) {
  const auto bits = static_cast<std::uint32_t>(Value);
  return static_cast<std::int32_t>((bits >> 24) | ((bits >> 8) & 0x0000FF00u) | ((bits << 8) & 0x00FF0000u) |
                                   (bits << 24));
}

std::string Registry::ExpandEnvString(const std::string& Text) {
  return expand_environment_strings(Text);
}

}  // namespace keldara

/*
 * Stores a control's properties as name and value pairs in write order, writing only values that
 * differ from their defaults and falling back to the default when a name is missing on reading.
 * Each read is also logged, in order.
 */
#include "ui/window/property_bag.h"

#include <algorithm>

namespace keldara::view {

QVariant PropertyBag::ReadProperty(const QString& name, const QVariant& default_value) const {
  // Every name asked for is logged, whether held or not; reads_ is mutable so a const read can
  // still log.
  reads_.push_back(name);
  const auto stored = std::find_if(properties_.begin(), properties_.end(),
                                   [&](const auto& property) { return property.first == name; });
  return stored == properties_.end() ? default_value : stored->second;
}

void PropertyBag::WriteProperty(const QString& name, const QVariant& value, const QVariant& default_value) {
  auto stored = std::find_if(properties_.begin(), properties_.end(),
                             [&](const auto& property) { return property.first == name; });
  // A value equal to its default removes any earlier entry, and erase keeps the others in their
  // written order.
  if (value == default_value) {
    if (stored != properties_.end()) properties_.erase(stored);
    return;
  }
  if (stored != properties_.end()) {
    stored->second = value;
  } else {
    properties_.emplace_back(name, value);
  }
}

}  // namespace keldara::view

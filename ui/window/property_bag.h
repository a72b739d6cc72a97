#pragma once
// PropertyBag: the stored form of a control, its properties by name as the form that holds it
// keeps them. A property equal to its default is not written, and one missing on reading
// takes its default, so a stored form names only what differs from a new control.
//
// The bag keeps the order of writing, and remembers the order of reading, so that a control's
// stored form reads and writes its properties in one fixed order.

#include <QString>
#include <QVariant>
#include <utility>
#include <vector>

namespace keldara::view {

class PropertyBag {
 public:
  // `name`'s stored value, or `default_value` when the bag does not hold it.
  QVariant ReadProperty(const QString& name, const QVariant& default_value) const;
  // Stores `value` under `name` unless it equals `default_value` (then nothing is stored).
  void WriteProperty(const QString& name, const QVariant& value, const QVariant& default_value);

  // What the bag holds, in the order written.
  const std::vector<std::pair<QString, QVariant>>& Properties() const { return properties_; }
  // The names read so far, in order, held or not.
  const std::vector<QString>& Reads() const { return reads_; }

 private:
  std::vector<std::pair<QString, QVariant>> properties_;
  mutable std::vector<QString> reads_;
};

}  // namespace keldara::view

/*
 * Change-notifying controls: each setter stores its state and emits a Signal, most only on a real
 * change. OptionGroup keeps at most one button selected; CheckList keeps entries ordered by their
 * folded sort keys and keeps list_index_ on the same entry across inserts and removals.
 */
#include "ui/form/controls.h"

#include <algorithm>

#include "platform/base/text.h"

namespace keldara {

void TextBox::set_text(std::string text) {
  if (text == text_) return;
  text_ = std::move(text);
  changed.emit();
}

void TextBox::set_enabled(bool enabled) {
  // Emits even when the state is unchanged.
  enabled_ = enabled;
  looks_changed.emit();
}

bool CheckBox::set_value(int value) {
  if (value < 0 || value > 2) return false;
  if (value != value_) {
    value_ = value;
    changed.emit();
  }
  return true;
}

void CheckBox::set_enabled(bool enabled) {
  enabled_ = enabled;
  // Unlike TextBox, the enabled change is reported through `changed`.
  changed.emit();
}

void Label::set_caption(std::string text) {
  if (text == caption) return;
  caption = std::move(text);
  changed.emit();
}

OptionButton::OptionButton(OptionGroup& group, bool selected) : group_(group), selected_(selected) {
  // The group keeps a raw pointer to each button built on it.
  group_.buttons_.push_back(this);
}

void OptionButton::set_value(bool selected) {
  if (selected) {
    group_.select(*this);
  } else if (selected_) {
    selected_ = false;
    changed.emit();
  }
}

void OptionButton::set_enabled(bool enabled) {
  enabled_ = enabled;
  changed.emit();
}

void OptionGroup::select(OptionButton& button) {
  // Only buttons whose state differs emit, so selecting the already selected button emits nothing.
  for (OptionButton* other : buttons_) {
    const bool selected = other == &button;
    if (other->selected_ != selected) {
      other->selected_ = selected;
      other->changed.emit();
    }
  }
}

int CheckList::add_item(std::string text) {
  std::string key = fold_case(text);
  // Lists come back from the settings file in their sorted order, so an entry that belongs at
  // the end is the common case; it needs no search through the whole list.
  const auto at = entries_.empty() || !(key < entries_.back().sort_key)
                      ? entries_.end()
                      : std::upper_bound(entries_.begin(), entries_.end(), key,
                                         [](const std::string& k, const Entry& e) { return k < e.sort_key; });
  const int index = static_cast<int>(at - entries_.begin());
  entries_.insert(at, Entry{std::move(text), false, std::move(key)});
  // An insert at or before the current entry shifts it: current 1, insert at 1, current becomes 2;
  // -1 is never shifted since index is never negative.
  if (list_index_ >= index) ++list_index_;
  changed.emit();
  return index;
}

void CheckList::add_items(std::vector<std::string> texts) {
  // An empty batch emits nothing.
  if (texts.empty()) return;
  std::vector<Entry> added;
  added.reserve(texts.size());
  for (std::string& text : texts) {
    std::string key = fold_case(text);
    added.push_back(Entry{std::move(text), false, std::move(key)});
  }
  // One by one, each entry lands after every entry equal to it, old or new; a stable sort of
  // the new ones and a merge that puts old entries first among equals gives the same list.
  const auto by_key = [](const Entry& a, const Entry& b) { return a.sort_key < b.sort_key; };
  std::stable_sort(added.begin(), added.end(), by_key);
  std::vector<Entry> merged;
  merged.reserve(entries_.size() + added.size());
  int current = -1;
  auto old_entry = entries_.begin();
  auto new_entry = added.begin();
  while (old_entry != entries_.end() || new_entry != added.end()) {
    // Old is taken unless the new key is strictly smaller, which puts old entries first among
    // equals.
    const bool take_old =
        new_entry == added.end() || (old_entry != entries_.end() && !by_key(*new_entry, *old_entry));
    if (take_old) {
      // Records where the current entry lands; with list_index_ -1 no position matches and current
      // stays -1.
      if (old_entry - entries_.begin() == list_index_) current = static_cast<int>(merged.size());
      merged.push_back(std::move(*old_entry++));
    } else {
      merged.push_back(std::move(*new_entry++));
    }
  }
  entries_ = std::move(merged);
  list_index_ = current;
  changed.emit();
}

void CheckList::remove_item(int index) {
  // The index is not checked here; callers must keep the REQUIRES range.
  entries_.erase(entries_.begin() + index);
  if (list_index_ == index) {
    list_index_ = -1;
  } else if (list_index_ > index) {
    --list_index_;
  }
  changed.emit();
}

void CheckList::clear() {
  entries_.clear();
  list_index_ = -1;
  changed.emit();
}

void CheckList::set_selected(int index, bool checked) {
  // at() throws std::out_of_range for a bad index.
  Entry& entry = entries_.at(static_cast<std::size_t>(index));
  if (entry.checked == checked) return;
  entry.checked = checked;
  changed.emit();
}

void CheckList::set_list_index(int index) {
  // Any index out of range, such as 5 in a three-entry list, becomes -1.
  if (index < -1 || index >= list_count()) index = -1;
  if (index == list_index_) return;
  list_index_ = index;
  changed.emit();
}

std::string CheckList::text() const {
  return list_index_ < 0 ? std::string() : item(list_index_);
}

}  // namespace keldara

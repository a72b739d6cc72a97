#pragma once
// The controls of the working state as plain objects. Each reports its changes through plain
// callbacks, so the Qt view (and the engine's own handlers, such as the change handler of
// txtRestore) can follow it; none of them knows about any view.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace keldara {

// A list of observers; connect() returns nothing: observers live as long as the form.
class Signal {
 public:
  void connect(std::function<void()> slot) { slots_.push_back(std::move(slot)); }
  void emit() const {
    for (const auto& slot : slots_) slot();
  }

 private:
  std::vector<std::function<void()>> slots_;
};

class TextBox {
 public:
  explicit TextBox(std::string text = {}) : text_(std::move(text)) {}
  const std::string& text() const { return text_; }
  // Fires `changed` when the text differs from what the box holds, as the Change event does.
  void set_text(std::string text);
  bool enabled() const { return enabled_; }
  void set_enabled(bool enabled);

  Signal changed;                         // the text changed
  Signal looks_changed;                   // enabled state or colours changed (for the view)
  std::uint32_t back_color = 0x80000005;  // window colour
  std::uint32_t fore_color = 0x80000008;  // window text colour

 private:
  std::string text_;
  bool enabled_ = true;
};

// A check box: 0 cleared, 1 checked, 2 greyed. Every engine test compares with 1.
class CheckBox {
 public:
  explicit CheckBox(int value = 0) : value_(value) {}
  int value() const { return value_; }
  // Takes 0, 1 and 2; any other value is refused and the box keeps its state (returns false).
  bool set_value(int value);
  bool enabled() const { return enabled_; }
  void set_enabled(bool enabled);

  Signal changed;

 private:
  int value_;
  bool enabled_ = true;
};

class OptionGroup;

// One option button of a group: selecting it clears the others.
class OptionButton {
 public:
  OptionButton(OptionGroup& group, bool selected);
  bool value() const { return selected_; }
  void set_value(bool selected);
  bool enabled() const { return enabled_; }
  void set_enabled(bool enabled);

  Signal changed;

 private:
  friend class OptionGroup;
  OptionGroup& group_;
  bool selected_;
  bool enabled_ = true;
};

class OptionGroup {
 public:
  void select(OptionButton& button);

 private:
  friend class OptionButton;
  std::vector<OptionButton*> buttons_;
};

// A label: the engine greys it inside a switched-off frame, and writes the caption of a label
// that tells the user about what they chose (the restore page's note on the chosen set).
class Label {
 public:
  explicit Label(std::string text) : caption(std::move(text)) {}
  // Fires `changed` when the caption differs from the one shown.
  void set_caption(std::string text);

  std::string caption;
  bool enabled = true;
  std::uint32_t fore_color = 0x80000012;  // button text colour
  Signal changed;                         // the caption changed
  Signal looks_changed;
};

// A sorted list with a check mark per entry and a current index (-1 for none). Entries are
// kept in alphabetical order without regard to case; a new entry takes its sorted place after
// any entries that compare equal; the same text may stand more than once.
class CheckList {
 public:
  struct Entry {
    std::string text;
    bool checked = false;
    std::string sort_key;  // the text folded to one case, kept so inserts fold only the new text
  };

  int list_count() const { return static_cast<int>(entries_.size()); }
  // Adds unchecked at its sorted place and returns that index. The current index is kept on
  // the entry it was on.
  int add_item(std::string text);
  // Adds many entries at once, ending with the very list that adding them one by one in this
  // order would give, in one merge instead of one shift of the list per entry.
  void add_items(std::vector<std::string> texts);
  // REQUIRES: 0 <= index < list_count(). The current index becomes -1 when it was on `index`.
  void remove_item(int index);
  void clear();

  const std::string& item(int index) const { return entries_.at(static_cast<std::size_t>(index)).text; }
  bool selected(int index) const { return entries_.at(static_cast<std::size_t>(index)).checked; }
  void set_selected(int index, bool checked);

  int list_index() const { return list_index_; }
  // -1 or a valid index.
  void set_list_index(int index);
  // The text of the current entry, "" when there is none.
  std::string text() const;

  const std::vector<Entry>& entries() const { return entries_; }

  Signal changed;  // entries, marks or current index changed

 private:
  std::vector<Entry> entries_;
  int list_index_ = -1;
};

}  // namespace keldara

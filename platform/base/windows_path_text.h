#pragma once
// Splitting a Windows path text: the part after its last separator and the text before it, and
// its parts in order. Pure text: nothing is resolved, so a drive "C:" is a part like any other,
// and "." and ".." are parts too, for the caller to apply.
//
// The host resolves a path with both `\` and `/` between its parts (kEither, the default). The
// program's own string routines and the texts it builds itself (saved names, paths below a
// set) know only `\` (kBackslash): there a `/` belongs to the name it stands in.

#include <cstddef>
#include <iterator>
#include <optional>
#include <string_view>

namespace keldara {

enum class PathSeparators { kEither, kBackslash };

constexpr bool is_path_separator(char c, PathSeparators separators = PathSeparators::kEither) {
  return c == '\\' || (c == '/' && separators == PathSeparators::kEither);
}

struct PathSplit {
  std::string_view parent;  // before the last separator: "C:\Docs" of "C:\Docs\a.txt", "" of "\a.txt"
  std::string_view last;    // after it: "a.txt"; "" when the path ends in a separator
};

// `path` split at its last separator; nullopt when it holds none.
std::optional<PathSplit> split_at_last_separator(std::string_view path,
                                                 PathSeparators separators = PathSeparators::kEither);

// The text after the last separator of `path`; all of it when it holds none.
std::string_view last_part(std::string_view path, PathSeparators separators = PathSeparators::kEither);

// The parts of a path in order, each a view into the text, empty parts skipped: "C:\\A\B\"
// gives "C:", "A", "B". A forward range for a range-for or a container's constructor; nothing
// is copied.
class PathParts {
 public:
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string_view*;
    using reference = const std::string_view&;

    Iterator() = default;
    reference operator*() const { return part_; }
    pointer operator->() const { return &part_; }
    Iterator& operator++() {
      find_part(part_.data() - text_.data() + part_.size());
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    // Iterators of one range compare by where their part starts; the end has none.
    bool operator==(const Iterator& other) const { return part_.data() == other.part_.data(); }

   private:
    friend class PathParts;
    Iterator(std::string_view text, PathSeparators separators, std::size_t from)
        : text_(text), separators_(separators) {
      find_part(from);
    }
    void find_part(std::size_t from);

    std::string_view text_;
    PathSeparators separators_ = PathSeparators::kEither;
    std::string_view part_;  // data() is null at the end
  };

  explicit PathParts(std::string_view path, PathSeparators separators = PathSeparators::kEither)
      : path_(path), separators_(separators) {}
  Iterator begin() const { return Iterator(path_, separators_, 0); }
  Iterator end() const { return Iterator(); }

 private:
  std::string_view path_;
  PathSeparators separators_;
};

}  // namespace keldara

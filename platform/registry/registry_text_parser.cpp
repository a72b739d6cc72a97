#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

#include "platform/base/text.h"
#include "platform/registry/registry_lines.h"
#include "platform/registry/registry_store_text.h"
#include "platform/registry/registry_value_codec.h"

namespace keldara {
namespace {

// The header's key path "ROOT\a\b": the index of its root, and its names below the root.
bool split_header(std::string_view path, int& root, std::vector<std::string_view>& names) {
  const std::size_t slash = path.find('\\');
  const std::string_view root_name = path.substr(0, slash);
  root = -1;
  for (std::size_t i = 0; i < kRootKeys.size(); ++i) {
    if (equal_ignoring_case(root_name, kRootKeys[i].name)) root = static_cast<int>(i);
  }
  names.clear();
  if (root < 0) return false;
  if (slash == std::string_view::npos) return true;
  std::string_view rest = path.substr(slash + 1);
  while (true) {
    const std::size_t next = rest.find('\\');
    const std::string_view component = rest.substr(0, next);
    // An empty component (a doubled or closing "\") is not something the store writes.
    if (component.empty() || component.size() > kMaxKeyNameLength || !name_is_storable(component)) {
      return false;
    }
    names.push_back(component);
    if (names.size() > kMaxKeyDepth) return false;
    if (next == std::string_view::npos) return true;
    rest.remove_prefix(next + 1);
  }
}

// The keys of the last header read, root first. A file in the store's own order names each
// key right after its parent and its earlier siblings, so each header finds the keys above it
// here instead of searching. Keys are only appended while parsing; normalize() then sorts them
// and merges a key that the file names twice.
class HeaderChain {
 public:
  StoredKey* key_of(StoredTree& tree, int root, const std::vector<std::string_view>& names) {
    std::size_t common = 0;
    if (root == root_) {
      while (common < names.size() && common < names_.size() &&
             equal_ignoring_case(names[common], names_[common])) {
        ++common;
      }
    } else {
      root_ = root;
      keys_.assign(1, &tree.roots[static_cast<std::size_t>(root)]);
      names_.clear();
    }
    // Appending to a key's subkeys may move them, but only those past `common` are held here,
    // and they are replaced.
    keys_.resize(common + 1);
    names_.resize(common);
    for (std::size_t i = common; i < names.size(); ++i) {
      StoredKey& parent = *keys_.back();
      parent.subkeys.emplace_back();
      parent.subkeys.back().name.assign(names[i]);
      keys_.push_back(&parent.subkeys.back());
      names_.emplace_back(names[i]);
    }
    return keys_.back();
  }

 private:
  int root_ = -1;
  std::vector<StoredKey*> keys_;
  std::vector<std::string> names_;  // copies: the line they came from is gone by the next header
};

// Sorts the subkeys of `key` and of every key below it, merging subkeys of one name (the
// first spelling stays; their value lines and subkeys are pooled in file order).
void normalize(StoredKey& key) {
  std::vector<StoredKey>& subkeys = key.subkeys;
  bool sorted = true;
  for (std::size_t i = 1; i < subkeys.size() && sorted; ++i) {
    sorted = compare_ignoring_case(subkeys[i - 1].name, subkeys[i].name) < 0;
  }
  if (!sorted) {
    std::vector<std::string> folded;
    folded.reserve(subkeys.size());
    for (const StoredKey& subkey : subkeys) folded.push_back(fold_case(subkey.name));
    std::vector<std::size_t> order(subkeys.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return folded[a] < folded[b]; });
    std::vector<StoredKey> merged;
    merged.reserve(subkeys.size());
    const std::string* last = nullptr;
    for (const std::size_t i : order) {
      if (last != nullptr && *last == folded[i]) {
        StoredKey& into = merged.back();
        for (const SourceRun run : subkeys[i].raw_values()) into.add_raw_values(subkeys[i].raw_source(), run);
        std::move(subkeys[i].subkeys.begin(), subkeys[i].subkeys.end(), std::back_inserter(into.subkeys));
        continue;
      }
      merged.push_back(std::move(subkeys[i]));
      last = &folded[i];
    }
    subkeys = std::move(merged);
  }
  for (StoredKey& subkey : subkeys) normalize(subkey);
}

// One parse of a source into a tree, line by line. A failure fills the caller's problem and
// makes every step return false; value lines are not decoded but handed to their key as runs
// of the source (StoredKey::raw_values).
class Parser {
 public:
  Parser(std::shared_ptr<const RegistrySource> source, StoredTree& tree, RegistryTextProblem* problem)
      : source_(std::move(source)), tree_(tree), problem_(problem), lines_(*source_) {}

  bool parse() {
    // A file of something else (a large file of junk, say) is refused by its first bytes,
    // before more of it is read.
    std::string_view head = lines_.peek(3 + kRegistryTextHeader.size());
    if (lines_.failed()) return unreadable();
    if (head.empty()) return finish();
    if (head.starts_with("\xEF\xBB\xBF")) {
      lines_.skip(3);
      head.remove_prefix(3);
    }
    const std::size_t compared = std::min(head.size(), kRegistryTextHeader.size());
    if (head.substr(0, compared) != kRegistryTextHeader.substr(0, compared)) {
      return fail(1, "it does not begin with the line REGEDIT4");
    }
    const std::optional<std::string_view> first = lines_.next();
    if (!first || trim_whitespace(*first) != kRegistryTextHeader) {
      if (lines_.failed()) return unreadable();
      return fail(1, "it does not begin with the line REGEDIT4");
    }

    while (const std::optional<std::string_view> next_line = lines_.next()) {
      const std::size_t line_number = lines_.number();
      const std::string_view line = trim_whitespace(*next_line);
      const LineKind kind = kind_of(line);
      if (kind == LineKind::kHeader && !read_key_header(line, line_number)) return false;
      if (kind == LineKind::kValue && !read_value(line, line_number)) return false;
    }
    if (lines_.failed()) return unreadable();
    // A file cut short mid-line lacks the closing line break that every written file has.
    if (lines_.unterminated()) return cut_short(lines_.number());
    return finish();
  }

 private:
  static constexpr std::uint64_t kNoRun = ~std::uint64_t{0};

  bool read_key_header(std::string_view line, std::size_t line_number) {
    int root = -1;
    if (line.size() < 3 || line.back() != ']' ||
        !split_header(line.substr(1, line.size() - 2), root, names_)) {
      return bad_line(
          line_number,
          " is not a key header ([HKEY_...\\name\\...], names of 1 to 255 characters, at most 512 deep)");
    }
    hand_over();
    key_ = chain_.key_of(tree_, root, names_);
    return true;
  }

  // Checks the value line (and the lines it goes on over) and adds it to the run of the key.
  bool read_value(std::string_view line, std::size_t line_number) {
    if (key_ == nullptr) return bad_line(line_number, " holds a value before any key header");
    const std::uint64_t start = lines_.line_start();
    Count name;
    Count data;
    std::uint32_t type = 0;
    switch (parse_value_line(line, lines_, name, type, data, joined_)) {
      case ValueLine::kGood:
        break;
      case ValueLine::kBad:
        return bad_line(line_number, " is not a value (\"name\"=data or @=data)");
      case ValueLine::kPastEnd:
        if (lines_.failed()) return unreadable();
        return bad_line(line_number, " goes on past the end of the file");
    }
    if (run_start_ == kNoRun) run_start_ = start;
    run_end_ = lines_.position();
    return true;
  }

  // Gives the value lines since the last header to its key: from the first one's start to the
  // last one's end.
  void hand_over() {
    if (key_ != nullptr && run_start_ != kNoRun)
      key_->add_raw_values(source_.get(), {run_start_, run_end_ - run_start_});
    run_start_ = kNoRun;
  }

  bool finish() {
    hand_over();
    for (StoredKey& root : tree_.roots) normalize(root);
    tree_.source = std::move(source_);
    return true;
  }

  bool fail(std::size_t line_number, std::string reason) {
    if (problem_ != nullptr) *problem_ = RegistryTextProblem{line_number, std::move(reason)};
    return false;
  }
  static std::string line_text(std::size_t line_number) { return "line " + std::to_string(line_number); }
  bool cut_short(std::size_t line_number) {
    return fail(line_number,
                "it ends in the middle of " + line_text(line_number) + ", as a file cut short does");
  }
  bool unreadable() { return fail(lines_.number() + 1, "it cannot be read to its end"); }
  // A syntax error on the last line of a text without its closing line break is the cut.
  bool bad_line(std::size_t line_number, std::string reason) {
    if (lines_.unterminated()) return cut_short(lines_.number());
    return fail(line_number, line_text(line_number) + std::move(reason));
  }

  std::shared_ptr<const RegistrySource> source_;
  StoredTree& tree_;
  RegistryTextProblem* problem_;
  SourceLines lines_;
  HeaderChain chain_;
  std::vector<std::string_view> names_;  // room for the names of a key header
  StoredKey* key_ = nullptr;             // the key of the last key header
  std::string joined_;
  std::uint64_t run_start_ = kNoRun;
  std::uint64_t run_end_ = 0;
};

}  // namespace

bool parse_registry_source(std::shared_ptr<const RegistrySource> source, StoredTree& tree,
                           RegistryTextProblem* problem) {
  tree = StoredTree{};
  return Parser(std::move(source), tree, problem).parse();
}

bool parse_registry_text(std::string_view text, StoredTree& tree, RegistryTextProblem* problem) {
  return parse_registry_source(std::make_shared<const TextSource>(std::string(text)), tree, problem);
}

}  // namespace keldara

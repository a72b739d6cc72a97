/*
 * Holds an initialisation file as a list of sections, each owning its raw lines and their line
 * ends, so serialize writes back exactly what parse read except for lines an edit touched. parse
 * splits the text at CR, LF or CRLF, starts a new section at each heading, and indexes the first
 * key line of each folded name. first_section_ maps each folded section name to the first section
 * with that name. find and set go through those indexes; set rewrites one line, inserts one key
 * line, or appends a two-line section, and updates the indexes as it goes. The deletes remove
 * lines and then drop or rebuild the indexes they affect.
 */
#include "settings/ini/ini_document.h"

#include <algorithm>
#include <utility>

#include "platform/base/text.h"
#include "settings/ini/ini_text.h"

namespace keldara::ini {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// kNone yields no text, which is how a last line without a line end is written back.
std::string_view line_end_text(LineEnd end) {
  switch (end) {
    case LineEnd::kLf:
      return "\n";
    case LineEnd::kCrLf:
      return "\r\n";
    case LineEnd::kCr:
      return "\r";
    case LineEnd::kNone:
      break;
  }
  return {};
}

std::string concat(std::string_view a, std::string_view b, std::string_view c) {
  std::string out;
  // One reservation for the exact total, so the three appends never reallocate.
  out.reserve(a.size() + b.size() + c.size());
  out.append(a).append(b).append(c);
  return out;
}

}  // namespace

// A run of lines starting at a heading, or for sections_[0] the lines before the first heading.
// Its key index lets find and set reach a line without scanning.
struct IniDocument::Section {
  // False only for the section the constructor creates; parse and set mark every section they add
  // as headed.
  bool has_heading = false;
  std::string folded_name;
  std::vector<Line> lines;  // lines[0] is the heading when there is one
  // Folded key name -> index in `lines` of the first key line of that name.
  std::unordered_map<std::string, std::size_t> keys;
  // The last key line, where a new key goes after; the heading (0) while there is none.
  std::size_t last_key = 0;

  // try_emplace keeps the first line of a name, so duplicates never replace it and find reads the
  // first. last_key always moves, which is correct because callers index lines in ascending order
  // or at the new end.
  void index_key(std::string_view name, std::size_t index) {
    keys.try_emplace(fold_case(name), index);
    last_key = index;
  }

  // Index 0 is skipped because it is the heading; with no key lines left, last_key stays 0 and a
  // new key goes right after the heading.
  void rebuild_keys() {
    keys.clear();
    last_key = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      const ParsedLine parsed = parse_line(lines[i].text);
      if (parsed.kind == LineKind::kKey) index_key(parsed.name, i);
    }
  }
};

// sections_[0] exists from the start, so front(), has_lines and parse's first current section
// never meet an empty vector.
IniDocument::IniDocument() {
  sections_.push_back(std::make_unique<Section>());
}
IniDocument::~IniDocument() = default;
IniDocument::IniDocument(IniDocument&&) noexcept = default;
IniDocument& IniDocument::operator=(IniDocument&&) noexcept = default;

IniDocument IniDocument::parse(std::string_view text) {
  IniDocument doc;
  if (text.starts_with(kBom)) {
    doc.bom_ = true;
    text.remove_prefix(kBom.size());
  }
  bool style_found = false;
  Section* current = doc.sections_.front().get();
  std::size_t pos = 0;
  while (pos < text.size()) {
    // A CR followed by LF counts as one CRLF end; any other CR is a lone end. For example,
    // "\r\r\n" gives an empty line ending in CR, then an empty line ending in CRLF.
    const std::size_t brk = text.find_first_of("\r\n", pos);
    Line line;
    if (brk == std::string_view::npos) {
      line.text.assign(text.substr(pos));
      pos = text.size();
    } else {
      line.text.assign(text.substr(pos, brk - pos));
      if (text[brk] == '\n') {
        line.end = LineEnd::kLf;
        pos = brk + 1;
      } else if (brk + 1 < text.size() && text[brk + 1] == '\n') {
        line.end = LineEnd::kCrLf;
        pos = brk + 2;
      } else {
        line.end = LineEnd::kCr;
        pos = brk + 1;
      }
      // Only the first line end found sets the style. Text with no line break keeps the default,
      // CRLF.
      if (!style_found) {
        doc.style_ = line.end;
        style_found = true;
      }
    }

    const ParsedLine parsed = parse_line(line.text);
    // current switches before the push below, so the heading line becomes lines[0] of its own
    // section.
    if (parsed.kind == LineKind::kHeading) {
      auto section = std::make_unique<Section>();
      section->has_heading = true;
      section->folded_name = fold_case(parsed.name);
      current = section.get();
      doc.first_section_.try_emplace(section->folded_name, current);
      doc.sections_.push_back(std::move(section));
    } else if (parsed.kind == LineKind::kKey && current->has_heading) {
      // The size before the push is the index this line is about to get.
      current->index_key(parsed.name, current->lines.size());
    }
    current->lines.push_back(std::move(line));
  }
  return doc;
}

std::string IniDocument::serialize() const {
  std::size_t size = bom_ ? kBom.size() : 0;
  for (const auto& section : sections_) {
    // Adding 2 bytes per line covers the longest line end (CRLF), so the reservation is an upper
    // bound.
    for (const Line& line : section->lines) size += line.text.size() + 2;
  }
  std::string out;
  out.reserve(size);
  if (bom_) out.append(kBom);
  for (const auto& section : sections_) {
    for (const Line& line : section->lines) out.append(line.text).append(line_end_text(line.end));
  }
  return out;
}

std::size_t IniDocument::line_count() const {
  std::size_t count = 0;
  for (const auto& section : sections_) count += section->lines.size();
  return count;
}

IniDocument::Section* IniDocument::find_section(const std::string& folded_name) const {
  const auto it = first_section_.find(folded_name);
  return it == first_section_.end() ? nullptr : it->second;
}

bool IniDocument::has_lines() const {
  // True when there is at least one line; last_line requires that.
  return sections_.size() > 1 || !sections_.front()->lines.empty();
}

IniDocument::Line& IniDocument::last_line() {
  // A headed section always keeps its heading line, so when has_lines holds, the back section is
  // not empty.
  return sections_.back()->lines.back();
}

std::optional<std::string_view> IniDocument::find(std::string_view section, std::string_view key) const {
  const Section* found = find_section(fold_case(lookup_name(section)));
  if (found == nullptr) return std::nullopt;
  const auto it = found->keys.find(fold_case(lookup_name(key)));
  if (it == found->keys.end()) return std::nullopt;
  const std::string_view line = found->lines[it->second].text;
  // The view points into the stored line and stays valid only while that line and the document are
  // unchanged.
  return line.substr(parse_line(line).equals + 1);
}

bool IniDocument::set(std::string_view section, std::string_view key, std::string_view value) {
  const std::optional<std::string_view> section_name = storable_section(section);
  const std::optional<std::string_view> key_name = storable_key(key);
  if (!section_name || !key_name) return false;
  value = storable_value(value);

  std::string folded_section = fold_case(*section_name);
  Section* target = find_section(folded_section);
  if (target == nullptr) {
    // A new section goes at the end, on a line of its own.
    if (has_lines() && last_line().end == LineEnd::kNone) last_line().end = style_;
    auto added = std::make_unique<Section>();
    added->has_heading = true;
    added->folded_name = std::move(folded_section);
    added->lines.push_back({concat("[", *section_name, "]"), style_});
    added->lines.push_back({concat(*key_name, "=", value), style_});
    added->index_key(*key_name, 1);
    first_section_.emplace(added->folded_name, added.get());
    sections_.push_back(std::move(added));
    return true;
  }

  std::string folded_key = fold_case(*key_name);
  const auto existing = target->keys.find(folded_key);
  if (existing != target->keys.end()) {
    // The key keeps its line and its spelling; only the text behind '=' changes.
    Line& line = target->lines[existing->second];
    // head runs up to and including '='. For "Mode = 1" with value " 2", head is "Mode =" and the
    // line becomes "Mode = 2".
    const std::string_view head = std::string_view(line.text).substr(0, parse_line(line.text).equals + 1);
    // Returning false here means an unchanged value reports no change.
    if (std::string_view(line.text).substr(head.size()) == value) return false;
    line.text = concat(head, value, "");
    return true;
  }

  // A new key goes right after the last key line, so blank lines and comments that close the
  // section stay behind it. Only non-key lines follow that point, so no indexed line moves.
  const std::size_t at = target->last_key + 1;
  // The line before the insertion point is the last key line, or the heading if there are no keys.
  // It needs a line end so the new line starts on its own line.
  Line& before = target->lines[target->last_key];
  if (before.end == LineEnd::kNone) before.end = style_;
  target->lines.insert(target->lines.begin() + static_cast<std::ptrdiff_t>(at),
                       Line{concat(*key_name, "=", value), style_});
  target->keys.emplace(std::move(folded_key), at);
  target->last_key = at;
  return true;
}

bool IniDocument::delete_section(std::string_view section) {
  const std::string folded = fold_case(lookup_name(section));
  if (find_section(folded) == nullptr) return false;
  // Every section of that name goes: were only the first removed, a later duplicate would
  // surface and the deleted keys would read back.
  std::erase_if(sections_, [&](const std::unique_ptr<Section>& s) {
    // The unnamed sections_[0] has no heading, so it can never match.
    return s->has_heading && s->folded_name == folded;
  });
  first_section_.erase(folded);
  return true;
}

bool IniDocument::delete_key(std::string_view section, std::string_view key) {
  // Only the first section with this name is searched, the same one find reads.
  Section* target = find_section(fold_case(lookup_name(section)));
  if (target == nullptr) return false;
  const std::string folded = fold_case(lookup_name(key));
  if (!target->keys.contains(folded)) return false;
  // Duplicate lines of the key go too, for the same reason as duplicate sections above.
  std::vector<Line>& lines = target->lines;
  // Starting after lines[0] keeps the heading, which last_line and rebuild_keys rely on.
  const auto first_body_line = lines.begin() + 1;
  lines.erase(std::remove_if(first_body_line, lines.end(),
                             [&](const Line& line) {
                               const ParsedLine parsed = parse_line(line.text);
                               return parsed.kind == LineKind::kKey && fold_case(parsed.name) == folded;
                             }),
              lines.end());
  // Erasing shifts the indexes of later key lines, so the index is rebuilt from the remaining
  // lines.
  target->rebuild_keys();
  return true;
}

}  // namespace keldara::ini

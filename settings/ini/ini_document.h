#pragma once
// IniDocument: one initialisation file held as its lines, so that an edit rewrites only the
// lines it changes and every other byte of the file (comments, blank lines, junk, odd line
// ends, a BOM) goes back to disk as it came. The format rules are documented in ini.h; this
// class carries them out on text and knows nothing of files or hosts.
//
// Lookups are by name without case and cost one hash lookup each, so a file of many keys
// answers as fast as a small one; edits keep the indexes up to date without a re-parse.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace keldara::ini {

enum class LineEnd : unsigned char { kNone, kLf, kCrLf, kCr };

class IniDocument {
 public:
  // An empty document, as for a file that does not exist.
  IniDocument();
  ~IniDocument();
  IniDocument(IniDocument&&) noexcept;
  IniDocument& operator=(IniDocument&&) noexcept;

  // Parses any bytes; never fails. A UTF-8 BOM at the start is kept aside and written back.
  static IniDocument parse(std::string_view text);
  // The file's bytes: unchanged lines exactly as parsed.
  std::string serialize() const;
  std::size_t line_count() const;

  // The raw text behind '=' of the first key `key` in the first section `section` (names
  // trimmed, compared without case); nullopt when either is missing.
  std::optional<std::string_view> find(std::string_view section, std::string_view key) const;

  // Each returns whether the document changed. Names that cannot be stored so that they read
  // back as themselves are refused (see ini.h); the value is cut at its first line break.
  bool set(std::string_view section, std::string_view key, std::string_view value);
  bool delete_section(std::string_view section);
  bool delete_key(std::string_view section, std::string_view key);

 private:
  struct Line {
    std::string text;  // without its line end
    LineEnd end = LineEnd::kNone;
  };
  struct Section;

  Section* find_section(const std::string& folded_name) const;
  Line& last_line();
  bool has_lines() const;
  void add_section_index(Section& section);
  void rebuild_section_index();

  bool bom_ = false;
  LineEnd style_ = LineEnd::kCrLf;  // the file's own line end, for lines the program adds
  // sections_[0] holds the lines before the first heading; it has no name and is never found.
  std::vector<std::unique_ptr<Section>> sections_;
  std::unordered_map<std::string, Section*> first_section_;  // folded name -> first of that name
};

}  // namespace keldara::ini

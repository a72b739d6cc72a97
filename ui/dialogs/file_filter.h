#pragma once
// The filter of a file dialog in its Windows form: descriptions and patterns alternating,
// separated by "|", several patterns of one entry separated by ";", a closing "|" allowed:
// "All Files|*.*|" or "Settings|*.ini|Text|*.txt;*.log".

#include <string>
#include <string_view>
#include <vector>

namespace keldara {

struct FileFilter {
  std::string description;            // shown as it stands, as the dialog's type list shows it
  std::vector<std::string> patterns;  // "*.*", "*.txt"
};

// The entries of a filter text. A description without patterns is left out; a filter with no
// entry at all gives the one entry "All Files" with "*.*", so the dialog always lists files.
std::vector<FileFilter> parse_file_filter(std::string_view filter);

}  // namespace keldara

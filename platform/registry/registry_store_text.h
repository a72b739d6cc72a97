#pragma once
// The registry store's file: the text of a tree (registry_tree.h), read by
// registry_text_parser.cpp and written by registry_text_writer.cpp. The file is the REGEDIT4
// export syntax, so a person can read it and fix it with a text editor:
//
//   REGEDIT4
//
//   [HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Run]
//   "Keldara"="C:\\Program Files\\Keldara\\Keldara.exe /s"
//   "Count"=dword:0000000a
//   "Blob"=hex:01,02,03
//   @="the key's default value"
//
// Texts of type 1 that end with their one terminating zero and hold no line break are written
// as quoted text ("\\" and "\"" are the only escapes); dwords of four bytes as dword:; every
// other value as hex(type):bytes, wrapped with "\" at the end of the line as the export does.
// A key is written when it has values or no subkeys; the keys above it are implied.
//
// Reading is strict, because a damaged file must never be taken for a smaller registry and
// then written back without what it lost: a file that is not empty must start with the line
// REGEDIT4 and end with a line break (a file cut short mid-line has none), and every other
// line must be blank, a comment (";"), a key header or a value of the syntax above.
//
// Size: parsing, writing and looking up cost O(n log n) or less in the number of keys and
// values, whatever their order in the file (a hand-edited file may repeat a key or list it out
// of order), so a store of a hundred thousand keys still answers in a fraction of a second.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/registry/registry_source.h"
#include "platform/registry/registry_tree.h"

namespace keldara {

// The first line of every registry file.
inline constexpr std::string_view kRegistryTextHeader = "REGEDIT4";

// Where and why a text is not a registry file.
struct RegistryTextProblem {
  std::size_t line = 0;  // 1-based
  std::string reason;    // "line 7 is not a key, a value or a comment"
};

// Parses the text of `source`, every line of it, so that a damaged file is always refused; the
// text is read a piece at a time, so a large file never sits in memory whole. An empty text is
// an empty registry. On a syntax error (or a source that cannot be read), returns false and
// fills `problem` when given; `tree` is then unspecified. The tree keeps `source`.
bool parse_registry_source(std::shared_ptr<const RegistrySource> source, StoredTree& tree,
                           RegistryTextProblem* problem = nullptr);
// The same for a text in memory; the tree keeps a copy.
bool parse_registry_text(std::string_view text, StoredTree& tree, RegistryTextProblem* problem = nullptr);

// The file's text for a tree; parse_registry_text gives the same tree back. Decoded values are
// written in the form above; raw value lines are copied as they stand. The text goes to `out`
// in pieces, in order; a piece lives only for the call. Stops when `out` returns false.
bool write_registry_text(const StoredTree& tree, const std::function<bool(std::string_view)>& out);
// The whole text at once.
std::string registry_text(const StoredTree& tree);

}  // namespace keldara

// Key store of ini-style files (the run information file and the control file).
//
// A file is a list of sections, each a name and a list of keys. Section and key names compare
// without regard to ASCII letter case and keep the case under which they were first written.
//
// Two forms live here. IniFile holds one file in memory and applies every change there, in
// constant time per change; the caller writes render() to the file when it wants to. The
// functions ini_load, ini_save, ini_set and ini_get below are the reference form the store is
// tested against: they keep nothing between operations, and every ini_set reads, changes and
// rewrites the whole file.
//
// How a file changes under ini_set: both lists hold the newest entry first (element 0 of a list
// is its front). Entries read from a file or newly added go to the front, and the file is
// written from the front, so every rewrite reverses the order of the sections and of the keys
// within each section. IniFile gives the same bytes.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zemo {

struct IniKey {
  std::string name;
  std::string value;
};

struct IniSection {
  std::string name;
  std::vector<IniKey> keys;  // keys[0] is the front (newest)
};

using IniSections = std::vector<IniSection>;  // [0] is the front (newest)

// One ini file in memory. After load or load_text it holds what ini_load gives for the file;
// each set then has the effect ini_set has on the file, and render() gives the bytes ini_set
// would have left in it. Loading is linear in the file's size, set takes constant time
// (amortised, plus the length of its texts), get constant time, render linear in the size of
// the text. A leading UTF-8 byte-order mark is kept aside: the store then works as ini_set
// does on the file without it, and render() writes it back first.
//
// Running out of memory throws std::bad_alloc; the store must then be loaded again before it
// is used.
class IniFile {
 public:
  IniFile() = default;
  // The store holds pointers into its own lists: it can be moved, not copied.
  IniFile(const IniFile&) = delete;
  IniFile& operator=(const IniFile&) = delete;
  IniFile(IniFile&&) = default;
  IniFile& operator=(IniFile&&) = default;
  ~IniFile() = default;

  // Replaces the content with a file's bytes, read as ini_load reads them: a CR LF pair is one
  // line feed, a lone CR an ordinary character; a section line opens a section, a line with
  // "=" in a section is a key, every other line is dropped. A leading EF BB BF is skipped.
  void load_text(std::string_view bytes);

  // load_text of the file at path (symbolic links followed). A missing file is an empty store;
  // anything but a regular file or a directory (a device, a pipe) reads as empty. Result: 0,
  // EISDIR for a directory, or the errno of a failed open or read, the store then being empty.
  // The file is only read: never created, never changed.
  [[nodiscard]] int load(const std::string& path);

  // What ini_set(section, key, value, path) does to a file holding the current content. The
  // value is kept as it is written, on one line (see ini_save). A set whose names or value
  // would read back as other lines (a section name holding "]", a key name holding "=", a line
  // feed in a name, a key line that starts with "[" and holds "]") costs a pass over the
  // content, which is then read again as ini_load would read the written file.
  void set(std::string_view section, std::string_view key, std::string_view value);

  // What ini_get(section, key, value, path) gives on a file holding the current content: the
  // value (cut to 31 characters) of the first key of that name in the first section of that
  // name, and its length; 0 and the empty text when there is none.
  std::size_t get(std::string_view section, std::string_view key, std::string& value) const;

  // The whole file text, the byte-order mark first when the loaded file had one. It is
  // meaningful after at least one set, when it is the file as ini_set would have left it, and
  // for a store loaded from nothing (the empty text). Right after loading a file it is what
  // ini_save writes of ini_load's lists: the file's sections and keys in reverse order, which
  // is not the file as it was, so it is written back only after a set.
  std::string render() const;

  // Facts of the bytes loaded last, for a caller that must not rewrite some files.
  bool has_bom() const { return has_bom_; }    // they began with EF BB BF
  bool has_nul() const { return has_nul_; }    // one of them is NUL (as in any UTF-16 text)
  bool is_utf16() const { return is_utf16_; }  // they begin with FF FE or FE FF
  // After the byte-order mark, they hold a character other than blank, tab, CR and LF, but
  // not one section line: a rewrite would drop all of it.
  bool has_content_without_section() const { return has_content_without_section_; }

 private:
  struct Key {
    std::string name;
    std::string value;
  };
  // Name hashing and comparison without regard to ASCII letter case.
  struct NameHash {
    std::size_t operator()(std::string_view name) const;
  };
  struct NameEqual {
    bool operator()(std::string_view a, std::string_view b) const;
  };
  // The first and the last entry of one name, in the order the lists are held.
  template <typename Entry>
  struct Ends {
    Entry* first;
    Entry* last;
  };
  // An index from a name (a view of the name of one of its entries) to its ends.
  template <typename Entry>
  using NameIndex = std::unordered_map<std::string_view, Ends<Entry>, NameHash, NameEqual>;

  struct Section {
    std::string name;
    std::deque<Key> keys;  // elements never move, so the index may point at them
    NameIndex<Key> index;
  };

  // Reads text as ini_load does into the lists, replacing them.
  void parse(std::string_view text);
  Section& add_section(std::string_view name, bool at_back);
  static Key& add_key(Section& section, std::string_view name, std::string value, bool at_back);
  // The entry of name that ini_load would put first, or nullptr.
  template <typename Entry>
  Entry* first_named(const NameIndex<Entry>& index, std::string_view name) const;
  // Appends the sections and keys, from the physical front when forward, else from the back.
  void append_lists(std::string& text, bool forward) const;

  // The current content as ini_load gives it (its "load order"), held with one parity so that
  // the reversal of every rewrite costs nothing: load order runs from the physical back of
  // every list to its front when front_at_back_, else from front to back. The same holds for
  // the keys of every section.
  std::deque<Section> sections_;
  NameIndex<Section> section_index_;
  bool front_at_back_ = true;
  // A set has been made: the current content is the file it wrote.
  bool written_ = false;
  // Some value holds a CR as read from a file; writing folds it (one_line_value).
  bool values_need_folding_ = false;
  // The file the last set wrote, when the lists (read back from it) would not write it again.
  std::optional<std::string> written_text_;

  bool has_bom_ = false;
  bool has_nul_ = false;
  bool is_utf16_ = false;
  bool has_content_without_section_ = false;
};

// The reference form the store is tested against: ini_load, ini_save, ini_set and ini_get.

// Reads path into sections (which is cleared first). The file is opened for reading and
// writing and created empty when missing. Only a regular file's content is read: anything
// else (a device such as /dev/full, whose reads never end, or a pipe) reads as empty. False
// when it can neither be opened nor created, or a read failed (errno tells why); sections is
// then empty.
bool ini_load(const std::string& path, IniSections& sections);

// Writes sections to path, replacing its content: "[%s]\n", then "%s=%s\n" per key, then
// "\n", front first. A value holding CR or LF characters is written on one line: each run of
// them becomes one blank and the value is trimmed of blanks at both ends. False when the file
// cannot be opened or written completely, its close included (errno tells why).
bool ini_save(const std::string& path, const IniSections& sections);

// Frees the section list and every copy it holds.
void ini_free(IniSections& sections);

// Sets one value: load, find or add the section and the key (added at the front), replace the
// value, save, free. Sets nothing when the file can neither be opened nor created. Result: 0
// when the file was read and written back completely, otherwise the errno of the step that
// failed (ENOMEM when memory ran out before anything was written).
[[nodiscard]] int ini_set(std::string_view section, std::string_view key, std::string_view value,
                          const std::string& path);

// Reads one value of path (created empty when missing), cut to 31 characters, into value.
// Result: the length of the value found, or 0 with the empty text when the section (the first
// of that name) or the key in it is not there.
std::size_t ini_get(std::string_view section, std::string_view key, std::string& value,
                    const std::string& path);

}  // namespace zemo

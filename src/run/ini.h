// Key store of ini-style files (the run information file and the control file).
//
// A file is a list of sections, each a name and a list of keys. In memory both lists hold the
// newest entry first: element 0 of a list is its front. Entries read from a file or newly added
// go to the front, and the file is written from the front, so every rewrite reverses the order
// of the sections and of the keys within each section. Section and key names compare without
// regard to letter case and keep the case under which they were first written. Nothing is kept
// between operations: every ini_set reads, changes and rewrites the whole file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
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

// Key store of ini-style files: reading, writing and the one-value operations built on them.
//
// Files are read whole and handled as text: a CR LF pair counts as one line feed, a lone CR is
// an ordinary character. Everything written ends its lines with a bare LF. ini_load and
// ini_save let std::bad_alloc pass; ini_set and ini_get catch it and then behave as for a file
// that cannot be opened, leaving the file as it was.
//
// Failures keep their errno: the helpers below return it (0 for success) so that no later
// close can overwrite it before the caller sees it.
#include "run/ini.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>

namespace zemo {
namespace {

// The longest value ini_get hands back.
constexpr std::size_t kMaxGetLength = 31;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Names match when they differ at most in the case of ASCII letters.
bool same_name(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// Opens path for reading and writing; a missing file is created empty. Other failures (a
// directory, no permission) are not retried, so an existing file is never truncated here.
FilePtr open_for_update(const std::string& path) {
  FilePtr file(std::fopen(path.c_str(), "r+"));
  if (!file && errno == ENOENT) file.reset(std::fopen(path.c_str(), "w+"));
  return file;
}

bool is_regular_file(std::FILE* file) {
  struct stat info {};
  return fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode);
}

// Reads the whole of file, turning each CR LF pair into one LF. Result: 0, or the errno of a
// failed read. Anything but a regular file reads as empty: a device may never end.
int read_text(std::FILE* file, std::string& text) {
  text.clear();
  if (!is_regular_file(file)) return 0;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  if (std::ferror(file)) return errno != 0 ? errno : EIO;
  // A CR is dropped only when an LF follows it; reading everything first means a pair split
  // across two reads is still seen as a pair.
  std::size_t out = 0;
  for (std::size_t in = 0; in < text.size(); ++in) {
    if (text[in] == '\r' && in + 1 < text.size() && text[in + 1] == '\n') continue;
    text[out++] = text[in];
  }
  text.resize(out);
  return 0;
}

// Adds one line (without its line feed) to sections: a section line opens a new front section,
// a line holding "=" inside a section becomes a key at the front of the front section, any
// other line is dropped.
void take_line(std::string_view line, IniSections& sections) {
  if (!line.empty() && line.front() == '[') {
    const std::size_t close = line.find(']', 1);
    if (close != std::string_view::npos) {
      sections.insert(sections.begin(), IniSection{std::string(line.substr(1, close - 1)), {}});
      return;
    }
  }
  if (sections.empty()) return;
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return;
  auto& keys = sections.front().keys;
  keys.insert(keys.begin(),
              IniKey{std::string(line.substr(0, equals)), std::string(line.substr(equals + 1))});
}

// A value is written on a single line: each run of CR/LF characters becomes one blank and the
// result loses its leading and trailing blanks. A value without CR or LF is kept as it is.
std::string one_line_value(std::string_view value) {
  if (value.find_first_of("\r\n") == std::string_view::npos) return std::string(value);
  std::string folded;
  folded.reserve(value.size());
  bool in_break = false;
  for (const char c : value) {
    if (c == '\r' || c == '\n') {
      if (!in_break) folded.push_back(' ');
      in_break = true;
    } else {
      folded.push_back(c);
      in_break = false;
    }
  }
  const std::size_t first = folded.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const std::size_t last = folded.find_last_not_of(' ');
  return folded.substr(first, last - first + 1);
}

// The whole file text for sections, front first.
std::string render(const IniSections& sections) {
  std::string text;
  for (const auto& section : sections) {
    text += '[';
    text += section.name;
    text += "]\n";
    for (const auto& key : section.keys) {
      text += key.name;
      text += '=';
      text += one_line_value(key.value);
      text += '\n';
    }
    text += '\n';
  }
  return text;
}

IniSection* find_section(IniSections& sections, std::string_view name) {
  const auto it = std::find_if(sections.begin(), sections.end(),
                               [name](const IniSection& s) { return same_name(s.name, name); });
  return it == sections.end() ? nullptr : &*it;
}

IniKey* find_key(IniSection& section, std::string_view name) {
  const auto it = std::find_if(section.keys.begin(), section.keys.end(),
                               [name](const IniKey& k) { return same_name(k.name, name); });
  return it == section.keys.end() ? nullptr : &*it;
}

// ini_load with its errno: 0 when the file was read.
int load_sections(const std::string& path, IniSections& sections) {
  ini_free(sections);
  std::string text;
  {
    const FilePtr file = open_for_update(path);
    if (!file) return errno != 0 ? errno : EIO;
    if (const int error = read_text(file.get(), text); error != 0) return error;
  }
  std::string_view rest(text);
  while (!rest.empty()) {
    // A last line without a line feed is taken whole.
    const std::size_t end = rest.find('\n');
    take_line(rest.substr(0, end), sections);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  return 0;
}

// ini_save with its errno: 0 when the whole text was written and the file closed.
int save_sections(const std::string& path, const IniSections& sections) {
  // The text is built before the file is opened, so running out of memory cannot leave a
  // truncated file behind.
  const std::string text = render(sections);
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return errno != 0 ? errno : EIO;
  int error = 0;
  if (std::fwrite(text.data(), 1, text.size(), file) != text.size()) {
    error = errno != 0 ? errno : EIO;
  }
  // A buffered write fails only when the stream is flushed, so a full disk may show only here.
  errno = 0;
  if (std::fclose(file) != 0 && error == 0) error = errno != 0 ? errno : EIO;
  return error;
}

}  // namespace

bool ini_load(const std::string& path, IniSections& sections) {
  const int error = load_sections(path, sections);
  if (error != 0) {
    ini_free(sections);
    errno = error;
  }
  return error == 0;
}

bool ini_save(const std::string& path, const IniSections& sections) {
  const int error = save_sections(path, sections);
  if (error != 0) errno = error;
  return error == 0;
}

void ini_free(IniSections& sections) {
  IniSections().swap(sections);
}

int ini_set(std::string_view section, std::string_view key, std::string_view value,
            const std::string& path) {
  try {
    IniSections sections;
    if (const int error = load_sections(path, sections); error != 0) return error;
    IniSection* found = find_section(sections, section);
    if (found == nullptr) {
      sections.insert(sections.begin(), IniSection{std::string(section), {}});
      found = &sections.front();
    }
    if (IniKey* existing = find_key(*found, key)) {
      existing->value.assign(value);
    } else {
      found->keys.insert(found->keys.begin(), IniKey{std::string(key), std::string(value)});
    }
    return save_sections(path, sections);
  } catch (const std::bad_alloc&) {
    // Nothing has been written yet (the save builds its text first), so the file is unchanged.
    return ENOMEM;
  }
}

std::size_t ini_get(std::string_view section, std::string_view key, std::string& value,
                    const std::string& path) {
  value.clear();
  try {
    IniSections sections;
    if (!ini_load(path, sections)) return 0;
    // Only the first section of that name is searched, even when the file holds it twice.
    IniSection* found = find_section(sections, section);
    if (found == nullptr) return 0;
    const IniKey* entry = find_key(*found, key);
    if (entry == nullptr) return 0;
    value.assign(entry->value, 0, kMaxGetLength);
    return value.size();
  } catch (const std::bad_alloc&) {
    value.clear();
    return 0;
  }
}

}  // namespace zemo

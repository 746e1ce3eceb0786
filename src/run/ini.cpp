// Key store of ini-style files: the store in memory (IniFile), and the reference form of
// reading, writing and the one-value operations built on them.
//
// Files are read whole and handled as text: a CR LF pair counts as one line feed, a lone CR is
// an ordinary character. Everything written ends its lines with a bare LF. ini_load and
// ini_save let std::bad_alloc pass; ini_set and ini_get catch it and then behave as for a file
// that cannot be opened, leaving the file as it was.
//
// Failures keep their errno: the helpers below return it (0 for success) so that no later
// close can overwrite it before the caller sees it.
#include "run/ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <utility>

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

// ---- The store in memory ----
//
// The lists are held in "physical" order in deques, whose elements never move, so the name
// indexes point straight at them. The load order (what ini_load would give for the current
// file) runs from the physical back when front_at_back_, else from the front. After load_text
// the physical order is the file's order, so the load order runs from the back.
//
// What a set does, in load order L of the current file: find the first section and key of the
// names or add them at the front of L, change the value; ini_save writes the result L' from its
// front, and reading that file gives L' reversed, every value folded onto one line. So a set
// adds at the load-order front and then flips front_at_back_; the values read from the file
// are folded once, on the first set, and every value set is kept folded.
//
// That holds while every line written reads back as the entry it was written from. Lines that
// came from reading a file always do; a set checks the lines it adds or changes, and when one
// would not (see IniFile::set), it writes the text and reads it back instead.

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

struct FdCloser {
  explicit FdCloser(int descriptor) : fd(descriptor) {}
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;
  ~FdCloser() { ::close(fd); }
  int fd;
};

// The whole of a regular file at path into bytes. A missing file, and anything but a regular
// file or a directory, read as empty. Result: 0, EISDIR for a directory, or an errno.
int read_bytes(const std::string& path, std::string& bytes) {
  bytes.clear();
  // Without O_NONBLOCK, opening a pipe for reading would wait for a writer. Reading a regular
  // file is not affected by it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 0 : errno;
  const FdCloser closer(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return errno;
  if (S_ISDIR(info.st_mode)) return EISDIR;
  if (!S_ISREG(info.st_mode)) return 0;
  // Room for the size the file has now and one more block, so that a file grown since the
  // fstat still ends the loop by a read of nothing.
  std::size_t used = 0;
  bytes.resize(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)) + 4096);
  for (;;) {
    if (used == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t got = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      bytes.clear();
      return error;
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  bytes.resize(used);
  return 0;
}

// The line "[name]" is read back as the section name.
bool section_line_reads_back(std::string_view name) {
  return name.find_first_of("]\n") == std::string_view::npos;
}

// The line "name=value" (value already on one line) is read back as that key and value: the
// name holds no "=" and no line feed, and a line that starts with "[" holds no "]", which would
// make it a section line.
bool key_line_reads_back(std::string_view name, std::string_view value) {
  if (name.find_first_of("=\n") != std::string_view::npos) return false;
  if (name.empty() || name.front() != '[') return true;
  return name.find(']') == std::string_view::npos && value.find(']') == std::string_view::npos;
}

// Appends value as ini_save writes it: on one line.
void append_value(std::string& text, std::string_view value) {
  if (value.find_first_of("\r\n") == std::string_view::npos) {
    text += value;
  } else {
    text += one_line_value(value);
  }
}

}  // namespace

std::size_t IniFile::NameHash::operator()(std::string_view name) const {
  // FNV-1a over the lower-cased bytes.
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(ascii_lower(c));
    hash *= 1099511628211ULL;
  }
  return static_cast<std::size_t>(hash);
}

bool IniFile::NameEqual::operator()(std::string_view a, std::string_view b) const {
  return same_name(a, b);
}

void IniFile::load_text(std::string_view bytes) {
  has_nul_ = bytes.find('\0') != std::string_view::npos;
  is_utf16_ = bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
  has_bom_ = bytes.starts_with(kByteOrderMark);
  if (has_bom_) bytes.remove_prefix(kByteOrderMark.size());
  written_ = false;
  parse(bytes);
  has_content_without_section_ =
      sections_.empty() && bytes.find_first_not_of(" \t\r\n") != std::string_view::npos;
}

int IniFile::load(const std::string& path) {
  std::string bytes;
  const int error = read_bytes(path, bytes);
  load_text(bytes);
  return error;
}

void IniFile::parse(std::string_view text) {
  sections_.clear();
  section_index_.clear();
  front_at_back_ = true;
  values_need_folding_ = false;
  written_text_.reset();
  Section* current = nullptr;
  while (!text.empty()) {
    // A last line without a line feed is taken whole, its CR included; a CR before a line
    // feed belongs to the line end.
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

    if (line.starts_with('[')) {
      if (const std::size_t close = line.find(']', 1); close != std::string_view::npos) {
        current = &add_section(line.substr(1, close - 1), true);
        continue;
      }
    }
    if (current == nullptr) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view value = line.substr(equals + 1);
    if (value.find('\r') != std::string_view::npos) values_need_folding_ = true;
    add_key(*current, line.substr(0, equals), std::string(value), true);
  }
}

IniFile::Section& IniFile::add_section(std::string_view name, bool at_back) {
  Section& section = at_back ? sections_.emplace_back() : sections_.emplace_front();
  try {
    section.name.assign(name);
    const auto [it, added] =
        section_index_.try_emplace(section.name, Ends<Section>{&section, &section});
    if (!added) (at_back ? it->second.last : it->second.first) = &section;
  } catch (...) {
    at_back ? sections_.pop_back() : sections_.pop_front();
    throw;
  }
  return section;
}

IniFile::Key& IniFile::add_key(Section& section, std::string_view name, std::string value,
                               bool at_back) {
  Key& key = at_back ? section.keys.emplace_back() : section.keys.emplace_front();
  try {
    key.name.assign(name);
    key.value = std::move(value);
    const auto [it, added] = section.index.try_emplace(key.name, Ends<Key>{&key, &key});
    if (!added) (at_back ? it->second.last : it->second.first) = &key;
  } catch (...) {
    at_back ? section.keys.pop_back() : section.keys.pop_front();
    throw;
  }
  return key;
}

template <typename Entry>
Entry* IniFile::first_named(const NameIndex<Entry>& index, std::string_view name) const {
  const auto it = index.find(name);
  if (it == index.end()) return nullptr;
  return front_at_back_ ? it->second.last : it->second.first;
}

void IniFile::set(std::string_view section, std::string_view key, std::string_view value) {
  std::string folded = one_line_value(value);
  if (values_need_folding_) {
    // The rewrite writes every value read from a file on one line, and the file is read back
    // with those values.
    for (Section& s : sections_) {
      for (Key& k : s.keys) {
        if (k.value.find('\r') != std::string::npos) k.value = one_line_value(k.value);
      }
    }
    values_need_folding_ = false;
  }
  // New entries go to the front of the load order.
  const bool at_back = front_at_back_;
  bool reads_back = true;
  Section* found = first_named(section_index_, section);
  if (found == nullptr) {
    found = &add_section(section, at_back);
    reads_back = section_line_reads_back(section);
  }
  Key* entry = first_named(found->index, key);
  if (entry != nullptr) {
    entry->value = std::move(folded);
  } else {
    entry = &add_key(*found, key, std::move(folded), at_back);
  }
  reads_back = reads_back && key_line_reads_back(entry->name, entry->value);

  // The file is written from the load-order front, and read back reversed.
  front_at_back_ = !front_at_back_;
  written_ = true;
  written_text_.reset();
  if (!reads_back) {
    std::string text;
    append_lists(text, front_at_back_);
    parse(text);
    written_text_ = std::move(text);
  }
}

std::size_t IniFile::get(std::string_view section, std::string_view key, std::string& value) const {
  value.clear();
  const Section* found = first_named(section_index_, section);
  if (found == nullptr) return 0;
  const Key* entry = first_named(found->index, key);
  if (entry == nullptr) return 0;
  value.assign(entry->value, 0, kMaxGetLength);
  return value.size();
}

std::string IniFile::render() const {
  std::string text;
  if (has_bom_) text += kByteOrderMark;
  if (written_text_) {
    text += *written_text_;
  } else {
    // The file a set wrote is the load order reversed; ini_save of the loaded lists writes
    // them in load order.
    append_lists(text, written_ ? front_at_back_ : !front_at_back_);
  }
  return text;
}

void IniFile::append_lists(std::string& text, bool forward) const {
  const auto append_section = [&text, forward](const Section& section) {
    text += '[';
    text += section.name;
    text += "]\n";
    const auto append_key = [&text](const Key& key) {
      text += key.name;
      text += '=';
      append_value(text, key.value);
      text += '\n';
    };
    if (forward) {
      std::for_each(section.keys.begin(), section.keys.end(), append_key);
    } else {
      std::for_each(section.keys.rbegin(), section.keys.rend(), append_key);
    }
    text += '\n';
  };
  if (forward) {
    std::for_each(sections_.begin(), sections_.end(), append_section);
  } else {
    std::for_each(sections_.rbegin(), sections_.rend(), append_section);
  }
}

}  // namespace zemo

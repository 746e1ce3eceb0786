// Fuzz body: the ini key store loading, saving and updating a fuzzed file, and the store in
// memory against the reference chain of ini_set and ini_get.
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "fuzz_targets.h"
#include "run/ini.h"

namespace zemo {

namespace {

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

// A value as it is written: when it holds CR or LF characters, each run of them becomes one
// blank and the blanks at both ends go.
std::string written_value(std::string_view value) {
  if (value.find_first_of("\r\n") == std::string_view::npos) return std::string(value);
  std::string folded;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const bool line_end = value[i] == '\r' || value[i] == '\n';
    if (!line_end) {
      folded.push_back(value[i]);
    } else if (i == 0 || (value[i - 1] != '\r' && value[i - 1] != '\n')) {
      folded.push_back(' ');
    }
  }
  const std::size_t first = folded.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return folded.substr(first, folded.find_last_not_of(' ') - first + 1);
}

// What loading the saved sections gives: both orders reversed, every value as written.
IniSections saved_and_loaded(const IniSections& sections) {
  IniSections result(sections.rbegin(), sections.rend());
  for (IniSection& s : result) {
    std::reverse(s.keys.begin(), s.keys.end());
    for (IniKey& k : s.keys) k.value = written_value(k.value);
  }
  return result;
}

bool same_sections(const IniSections& a, const IniSections& b) {
  return std::equal(
      a.begin(), a.end(), b.begin(), b.end(), [](const IniSection& x, const IniSection& y) {
        return x.name == y.name && std::equal(x.keys.begin(), x.keys.end(), y.keys.begin(),
                                              y.keys.end(), [](const IniKey& p, const IniKey& q) {
                                                return p.name == q.name && p.value == q.value;
                                              });
      });
}

std::string describe(const IniSections& sections) {
  std::string text;
  for (const IniSection& s : sections) {
    text += "[" + escaped(s.name) + "]";
    for (const IniKey& k : s.keys) text += " " + escaped(k.name) + "=" + escaped(k.value);
    text += "\n";
  }
  return text;
}

// A name of the file in another letter case (it must find the same entry), or a new one.
std::string name_to_set(std::string_view existing, unsigned choice) {
  std::string name(existing);
  if (choice % 2 == 0) {
    std::transform(name.begin(), name.end(), name.begin(), upper);
  } else {
    std::transform(name.begin(), name.end(), name.begin(), lower);
  }
  return name;
}

void check_set_and_get(FuzzChecks& checks, const TempFolder& folder, std::string_view content,
                       const IniSections& loaded) {
  // The section and key to set: one of the file's in another letter case, or new ones.
  const std::size_t pick = content.size();
  std::string section = "Fuzz";
  std::string key = "Value";
  if (!loaded.empty() && pick % 3 != 0) {
    const IniSection& s = loaded[pick % loaded.size()];
    section = name_to_set(s.name, static_cast<unsigned>(pick / 3));
    if (!s.keys.empty() && pick % 5 != 0) {
      key = name_to_set(s.keys[pick % s.keys.size()].name, static_cast<unsigned>(pick / 5));
    }
  }
  // A value on one line; a "]" after a key name that begins with "[" would make the line a
  // section line, which the format cannot tell apart, so it is left out there.
  std::string value;
  for (const char c : content.substr(0, 40)) {
    if (c == '\r' || c == '\n' || (c == ']' && !key.empty() && key[0] == '[')) continue;
    value.push_back(c);
  }

  // The update as the store describes it: the first section and key of that name, or new
  // ones at the front.
  IniSections expected = loaded;
  auto s = std::find_if(expected.begin(), expected.end(),
                        [&](const IniSection& x) { return same_name(x.name, section); });
  if (s == expected.end()) s = expected.insert(expected.begin(), IniSection{section, {}});
  auto k = std::find_if(s->keys.begin(), s->keys.end(),
                        [&](const IniKey& x) { return same_name(x.name, key); });
  if (k == s->keys.end()) {
    s->keys.insert(s->keys.begin(), IniKey{key, value});
  } else {
    k->value = value;
  }

  const std::string path = folder.file("set.ini");
  write_file(path, content);
  checks.expect(ini_set(section, key, value, path) == 0, "ini_set reports a failed write");
  IniSections after;
  ini_load(path, after);
  if (!same_sections(after, saved_and_loaded(expected))) {
    checks.fail("setting [%s] %s=%s gives\n%s", escaped(section).c_str(), escaped(key).c_str(),
                escaped(value).c_str(), describe(after).c_str());
  }

  // ini_get finds the value when the name leads to one section and one key only.
  const auto sections_named =
      std::count_if(expected.begin(), expected.end(),
                    [&](const IniSection& x) { return same_name(x.name, section); });
  const auto keys_named = std::count_if(s->keys.begin(), s->keys.end(),
                                        [&](const IniKey& x) { return same_name(x.name, key); });
  if (sections_named == 1 && keys_named == 1) {
    std::string got;
    const std::size_t length = ini_get(section, key, got, path);
    const std::string want = value.substr(0, 31);
    if (got != want || length != want.size()) {
      checks.fail("ini_get gives \"%s\", expected \"%s\"", escaped(got).c_str(),
                  escaped(want).c_str());
    }
  }
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The facts IniFile reports, worked out from the bytes and the reference loader.
void check_facts(FuzzChecks& checks, const IniFile& store, std::string_view content,
                 const IniSections& loaded) {
  const bool bom = content.starts_with(kByteOrderMark);
  const std::string_view rest = content.substr(bom ? kByteOrderMark.size() : 0);
  const bool visible = std::any_of(rest.begin(), rest.end(), [](char c) {
    return c != ' ' && c != '\t' && c != '\r' && c != '\n';
  });
  checks.expect(store.has_bom() == bom, "has_bom() is %d", store.has_bom());
  checks.expect(store.has_nul() == (content.find('\0') != std::string_view::npos),
                "has_nul() is %d", store.has_nul());
  const bool utf16 = content.size() >= 2 && ((content[0] == '\xFF' && content[1] == '\xFE') ||
                                             (content[0] == '\xFE' && content[1] == '\xFF'));
  checks.expect(store.is_utf16() == utf16, "is_utf16() is %d", store.is_utf16());
  checks.expect(store.has_content_without_section() == (visible && loaded.empty()),
                "has_content_without_section() is %d", store.has_content_without_section());
}

// The script of sets and gets, read from the fuzzed bytes themselves: a kind byte, then the
// bytes that pick the names and the value.
class ScriptReader {
 public:
  explicit ScriptReader(std::string_view content)
      : input_(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()),
        content_(content) {}

  bool done(int steps) const { return steps >= 32 || (steps > 0 && input_.rest().empty()); }
  std::uint8_t byte() { return input_.take_byte(); }

  // A name: one known already (a name of the file or of a set before) in its own case or in
  // another, a short new one, or a piece of the fuzzed bytes, which may hold anything.
  std::string name(std::uint8_t choice, const std::vector<std::string>& known, const char* fresh) {
    switch (choice % 4) {
      case 0:
      case 1:
        if (!known.empty()) {
          const std::string& name = known[byte() % known.size()];
          return choice % 4 == 0 ? name : name_to_set(name, byte());
        }
        return fresh;
      case 2:
        return std::string(fresh) + std::to_string(byte() % 4);
      default:
        return piece(byte() % 6);
    }
  }
  // A value: a piece of the fuzzed bytes (line ends, "]" and "=" included), or a long one.
  std::string value() {
    const std::uint8_t length = byte();
    return length == 255 ? std::string(40, 'v') : piece(length % 48);
  }

 private:
  std::string piece(std::size_t length) {
    const std::size_t start = content_.empty() ? 0 : byte() % content_.size();
    return std::string(content_.substr(start, length));
  }

  FuzzInput input_;
  std::string_view content_;
};

// The content loaded into an IniFile, and written to a file without a leading byte-order mark
// (the store keeps it aside and works as the reference does on the rest). A script of sets and
// gets is applied to both: after every set the store renders the bytes ini_set left in the
// file, every get gives what ini_get reads from it. Before any set, render() is ini_save of
// ini_load's lists; load() of the original file gives the same as load_text().
void check_store_against_chain(FuzzChecks& checks, const TempFolder& folder,
                               std::string_view content, const std::string& original) {
  const bool bom = content.starts_with(kByteOrderMark);
  const std::string prefix = bom ? std::string(kByteOrderMark) : std::string();
  const std::string chain = folder.file("chain.ini");
  write_file(chain, content.substr(prefix.size()));

  IniSections loaded;
  if (!checks.expect(ini_load(chain, loaded), "cannot load the file without its mark")) return;
  IniFile store;
  store.load_text(content);
  check_facts(checks, store, content, loaded);
  const std::string saved = folder.file("saved.ini");
  checks.expect(ini_save(saved, loaded), "cannot save the sections");
  if (store.render() != prefix + read_file(saved).value_or("")) {
    checks.fail("before any set, render() gives \"%s\"", escaped(store.render()).c_str());
  }
  IniFile from_path;
  checks.expect(from_path.load(original) == 0, "load() of the file fails");
  checks.expect(from_path.render() == store.render() && from_path.has_bom() == store.has_bom() &&
                    from_path.has_nul() == store.has_nul() &&
                    from_path.is_utf16() == store.is_utf16() &&
                    from_path.has_content_without_section() == store.has_content_without_section(),
                "load() and load_text() differ");

  std::vector<std::string> sections;
  std::vector<std::string> keys;
  for (const IniSection& s : loaded) {
    sections.push_back(s.name);
    for (const IniKey& k : s.keys) keys.push_back(k.name);
  }
  ScriptReader script(content);
  for (int step = 0; !script.done(step) && !checks.failed(); ++step) {
    const std::uint8_t kind = script.byte();
    const std::string section = script.name(kind >> 2, sections, "S");
    const std::string key = script.name(kind >> 4, keys, "K");
    if (kind % 4 == 3) {
      std::string want;
      std::string got;
      const std::size_t want_length = ini_get(section, key, want, chain);
      const std::size_t got_length = store.get(section, key, got);
      if (got != want || got_length != want_length) {
        checks.fail("get [%s] %s gives \"%s\", ini_get \"%s\"", escaped(section).c_str(),
                    escaped(key).c_str(), escaped(got).c_str(), escaped(want).c_str());
      }
      continue;
    }
    const std::string value = script.value();
    checks.expect(ini_set(section, key, value, chain) == 0, "ini_set reports a failed write");
    store.set(section, key, value);
    const std::string file = prefix + read_file(chain).value_or("");
    if (store.render() != file) {
      checks.fail("set [%s] %s=%s renders\n\"%s\"\nini_set wrote\n\"%s\"", escaped(section).c_str(),
                  escaped(key).c_str(), escaped(value).c_str(), escaped(store.render()).c_str(),
                  escaped(file).c_str());
    }
    sections.push_back(section);
    keys.push_back(key);
  }
}

}  // namespace

int fuzz_ini(const std::uint8_t* data, std::size_t size) {
  FuzzChecks checks("ini");
  const std::string_view content = FuzzInput(data, size).rest();
  static const TempFolder kFolder("zemo-fuzz-ini");
  const std::string original = kFolder.file("original.ini");
  const std::string first = kFolder.file("first.ini");
  const std::string second = kFolder.file("second.ini");
  const std::string third = kFolder.file("third.ini");
  write_file(original, content);

  IniSections loaded;
  if (!checks.expect(ini_load(original, loaded), "cannot load the file")) return checks.result();
  checks.expect(ini_save(first, loaded), "cannot save the sections");
  IniSections reloaded;
  checks.expect(ini_load(first, reloaded), "cannot load the saved file");
  if (!same_sections(reloaded, saved_and_loaded(loaded))) {
    checks.fail("save then load changes the sections:\n%s-- became --\n%s",
                describe(loaded).c_str(), describe(reloaded).c_str());
  }

  // Saving reverses the order, so two round trips give the first file's bytes again.
  IniSections twice;
  checks.expect(ini_save(second, reloaded) && ini_load(second, twice) && ini_save(third, twice),
                "the second round trip failed");
  checks.expect(read_file(first) == read_file(third), "two round trips change the bytes");

  check_set_and_get(checks, kFolder, content, loaded);
  check_store_against_chain(checks, kFolder, content, original);
  return checks.result();
}

}  // namespace zemo

// Working folder names and the batch manifest.
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "batch.h"

namespace zemo::batch {

namespace {

constexpr std::string_view kManifestFirstLine = "zemo-batch manifest 1";
constexpr std::size_t kMaxNameBytes = 255;
constexpr char kHexDigits[] = "0123456789abcdef";

bool is_name_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

// Takes what follows the last slash, at most kMaxFolderBase bytes of it, and turns each byte that
// is_name_byte refuses into '_': "in/a b.csv" gives "a_b.csv". Different paths can therefore give
// the same name, which folder_names sorts out.
std::string sanitized_base(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::string name;
  for (const char c : base.substr(0, kMaxFolderBase)) {
    name += is_name_byte(static_cast<unsigned char>(c)) ? c : '_';
  }
  // The base is empty for an empty path or one that ends in a slash.
  if (name.empty()) return "file";
  // is_folder_name refuses a leading dot, so a name that kept it could not be read back from the
  // manifest.
  if (name[0] == '.') name[0] = '_';
  return name;
}

// FNV-1a, 64 bits, folded to 32: the same on every machine for the same path.
std::string path_hash(std::string_view path) {
  std::uint64_t h = 14695981039346656037ULL;
  for (const char c : path) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ULL;
  }
  const auto folded = static_cast<std::uint32_t>(h ^ (h >> 32));
  std::string hex(8, '0');
  // The highest four bits come first: i = 0 shifts by 28, i = 7 by 0.
  for (std::size_t i = 0; i < hex.size(); ++i) hex[i] = kHexDigits[(folded >> (28 - 4 * i)) & 0xF];
  return hex;
}

bool is_reserved(std::string_view name) {
  for (const std::string_view own :
       {kManifestName, kJobLogName, kParallelLogName, kIndexName, kCsvName}) {
    if (name == own) return true;
  }
  return false;
}

// Escapes blanks, control bytes, bytes from 0x7F up and '%' itself, so that a value cannot contain
// the blank or the newline that separate the parts of a manifest: "a b" becomes "a%20b".
void append_encoded(std::string& out, std::string_view value) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || byte == '%') {
      out += '%';
      out += kHexDigits[byte >> 4];
      out += kHexDigits[byte & 0xF];
    } else {
      out += c;
    }
  }
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reverses append_encoded. A raw byte that append_encoded would have escaped makes the whole text
// invalid, as does a '%' without two hex digits after it.
std::optional<std::string> decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte <= 0x20 || byte >= 0x7F) return std::nullopt;
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must lie inside the text: for "%4", i + 2 is 2, which equals the size, so it is
    // refused.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_value(text[i + 1]);
    const int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

}  // namespace

// Result i is the folder of paths[i]. The uses are all counted before a name changes, so each file
// of a clash gets its hash, the first one too: "a/x.csv" and "b/x.csv" both become "x.csv-" and
// eight hex digits.
std::vector<std::string> folder_names(std::span<const std::string> paths) {
  std::vector<std::string> names;
  names.reserve(paths.size());
  std::map<std::string, std::size_t> uses;
  for (const std::string& path : paths) {
    names.push_back(sanitized_base(path));
    ++uses[names.back()];
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (uses[names[i]] > 1 || is_reserved(names[i])) names[i] += "-" + path_hash(paths[i]);
  }
  // A clash left (two hashes alike, or a file whose own name ends like a hashed one).
  std::set<std::string> taken;
  // The first holder of a name keeps it and later ones get "-2", "-3" and so on. The same path
  // given twice ends here, since its hashes are equal.
  for (std::string& name : names) {
    if (taken.insert(name).second) continue;
    for (unsigned n = 2;; ++n) {
      const std::string other = name + "-" + std::to_string(n);
      if (!is_reserved(other) && taken.insert(other).second) {
        name = other;
        break;
      }
    }
  }
  return names;
}

// With no slash allowed and no dot in front, "." and ".." included, a name that passes stays
// directly below the folder it is joined to.
bool is_folder_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameBytes || name[0] == '.') return false;
  for (const char c : name) {
    if (!is_name_byte(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Each line brings the newline before it, and the last newline closes the text, as parse_manifest
// requires. Folder names are written unescaped, so they must be free of blanks, which the names
// from folder_names are.
std::string render_manifest(const Manifest& manifest) {
  std::string out(kManifestFirstLine);
  out += "\nreference ";
  append_encoded(out, manifest.reference);
  if (!manifest.store.empty()) {
    out += "\nstore ";
    append_encoded(out, manifest.store);
  }
  for (const std::string& s : manifest.switches) {
    out += "\nswitch ";
    append_encoded(out, s);
  }
  for (const ManifestEntry& e : manifest.entries) {
    out += "\nfile " + e.folder + ' ';
    append_encoded(out, e.path);
  }
  out += '\n';
  return out;
}

// Accepts the whole text or nothing: an unknown key, an empty line or a repeated folder gives
// nullopt. Entries keep their order, since run_one picks one by its position.
std::optional<Manifest> parse_manifest(std::string_view text) {
  // A text cut off in the middle of a line is refused here, before a shortened path could pass for
  // a whole one.
  if (text.empty() || text.back() != '\n') return std::nullopt;
  text.remove_suffix(1);
  Manifest manifest;
  bool first = true;
  bool has_reference = false;
  std::set<std::string, std::less<>> folders;
  while (true) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (first) {
      if (line != kManifestFirstLine) return std::nullopt;
      first = false;
    } else {
      const std::size_t blank = line.find(' ');
      if (blank == std::string_view::npos) return std::nullopt;
      const std::string_view key = line.substr(0, blank);
      std::string_view rest = line.substr(blank + 1);
      if (key == "file") {
        const std::size_t second = rest.find(' ');
        if (second == std::string_view::npos) return std::nullopt;
        const std::string_view folder = rest.substr(0, second);
        const auto path = decoded(rest.substr(second + 1));
        if (!is_folder_name(folder) || is_reserved(folder) || !path || path->empty() ||
            !folders.insert(std::string(folder)).second) {
          return std::nullopt;
        }
        manifest.entries.push_back({std::string(folder), *path});
      } else {
        auto value = decoded(rest);
        if (!value) return std::nullopt;
        // The flag, not the value, tells whether a reference was seen, because an empty one is
        // accepted. A second reference line falls through to the refusal below.
        if (key == "reference" && !has_reference) {
          manifest.reference = std::move(*value);
          has_reference = true;
        } else if (key == "store" && manifest.store.empty()) {
          manifest.store = std::move(*value);
        } else if (key == "switch") {
          manifest.switches.push_back(std::move(*value));
        } else {
          return std::nullopt;
        }
      }
    }
    // On the last line find gave npos, and substr(0, npos) above took all that was left.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  if (!has_reference) return std::nullopt;
  return manifest;
}

}  // namespace zemo::batch

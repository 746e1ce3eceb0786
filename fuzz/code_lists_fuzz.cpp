// Fuzz body: the code-list loaders on a fuzzed reference file.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/message.h"
#include "fuzz_support.h"
#include "fuzz_targets.h"
#include "record/field_table.h"
#include "refdata/code_lists.h"

namespace zemo {

namespace {

enum class FileKind { kPostcodes, kVurnCodes, kValidEntries };
constexpr std::array<const char*, 3> kFileNames = {"postcode.csv", "vurncode.csv", "57204va.csv"};
// Allocation units: the smallest, ones below and above the lengths of most codes, the default,
// the largest (whose figures name far more memory than the codes take).
constexpr std::array<int, 9> kUnits = {1, 2, 3, 5, 8, 16, 64, 128, 1073741823};

// The rows of a reference file as the loader reads them: whole lines, a CR LF pair read as LF,
// the line feed put back at the end of the row.
std::vector<std::string> model_rows(std::string_view content) {
  std::vector<std::string> rows;
  while (!content.empty()) {
    const std::size_t end = content.find('\n');
    std::string row(content.substr(0, end));
    if (end != std::string_view::npos) {
      if (!row.empty() && row.back() == '\r') row.pop_back();
      row.push_back('\n');
    }
    content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
    rows.push_back(std::move(row));
  }
  return rows;
}

// The codes that the rows give each list, where no row holds a quote: column 1 up to the first
// comma, column 2 up to the second comma or the end of the row (its line end included). A row
// without a comma gives no code. False when a row holds a quote (then only the invariants are
// checked).
bool model_codes(const std::vector<std::string>& rows, FileKind kind,
                 std::array<std::vector<std::string>, kFieldCount + 1>& codes) {
  for (const std::string& whole : rows) {
    // The split stops at the first NUL.
    const std::string_view row(whole.c_str());
    if (row.find('"') != std::string_view::npos) return false;
    const std::size_t first = row.find(',');
    if (first == std::string_view::npos) continue;
    const std::string_view after = row.substr(first + 1);
    const std::string_view code = after.substr(0, after.find(','));
    std::size_t list = kFieldCount;  // the one list of postcode.csv or vurncode.csv
    if (kind == FileKind::kValidEntries) {
      const std::string_view name = row.substr(0, first);
      list = 0;
      for (std::size_t f = 0; f < kFieldCount; ++f) {
        if (kFieldTable[f].name == name) list = f;
      }
    }
    codes[list].emplace_back(code);
  }
  return true;
}

// The look-up set answers as a search through the codes does: for every code and for texts
// near the codes.
void check_look_ups(FuzzChecks& checks, const CodeList& list, const char* name,
                    std::string_view content) {
  const auto codes = list.codes();
  std::vector<std::string> probes = {"", "A", std::string(content.substr(0, 8))};
  for (const std::string_view code : codes) {
    std::string probe(code);
    probes.push_back(probe);
    if (!probe.empty()) {
      probes.push_back(probe.substr(0, probe.size() - 1));
      probe.back() = static_cast<char>(probe.back() ^ 1);
      probes.push_back(probe);
    }
    probes.push_back(std::string(code) + "0");
  }
  for (const std::string& probe : probes) {
    const bool searched = std::find(codes.begin(), codes.end(), probe) != codes.end();
    if (in_code_list(list, probe) != searched) {
      checks.fail("%s: look-up of \"%s\" gives %d", name, escaped(probe).c_str(), !searched);
    }
  }
}

// The figures of the fuzzed file's loading: one entry per code, its length plus 4 bytes, one
// growth for every unit of codes after the first.
void check_statistics(FuzzChecks& checks, const ReferenceLoad& load, const ReferenceData& data,
                      FileKind kind) {
  std::vector<const CodeList*> lists;
  if (kind == FileKind::kValidEntries) {
    for (const CodeList& list : data.field_codes) lists.push_back(&list);
  } else {
    lists.push_back(kind == FileKind::kPostcodes ? &data.postcodes : &data.vurn_codes);
  }
  const std::size_t unit = load.allocation_unit;
  unsigned long entries = 0;
  unsigned long bytes = 0;
  unsigned long growths = 0;
  for (const CodeList* list : lists) {
    entries += list->count();
    for (const std::string_view code : list->codes()) bytes += code.size() + 4;
    if (list->count() == 0) continue;
    growths += (list->count() - 1) / unit;
    checks.expect(list->capacity() >= list->count() && list->capacity() % unit == 0,
                  "capacity %zu for %zu codes", list->capacity(), list->count());
  }
  const LoadStatistics& s = load.statistics;
  checks.expect(s.entries == entries && s.bytes == bytes && s.reallocations == growths,
                "statistics %lu/%lu/%lu, expected %lu/%lu/%lu", s.entries, s.bytes, s.reallocations,
                entries, bytes, growths);
}

// The memory of the loaded lists follows their codes whatever the unit: each array fitted to its
// codes, the pool within four times the texts' bytes and a first chunk.
void check_memory(FuzzChecks& checks, const ReferenceData& data) {
  std::size_t text_bytes = 0;
  const auto check_list = [&](const CodeList& list, const char* name) {
    checks.expect(list.reserved_slots() == list.count(), "%s: %zu slots for %zu codes", name,
                  list.reserved_slots(), list.count());
    for (const std::string_view code : list.codes()) text_bytes += code.size() + 1;
  };
  for (std::size_t f = 0; f < kFieldCount; ++f) {
    check_list(data.field_codes[f], kFieldTable[f].name.data());
  }
  check_list(data.postcodes, "postcodes");
  check_list(data.vurn_codes, "subject codes");
  checks.expect(data.pool.physical_bytes() <= 4 * text_bytes + StringPool::kFirstChunk,
                "pool of %zu bytes for texts of %zu", data.pool.physical_bytes(), text_bytes);
}

}  // namespace

int fuzz_code_lists(const std::uint8_t* data, std::size_t size) {
  FuzzChecks checks("code_lists");
  FuzzInput input(data, size);
  const std::uint8_t selector = input.take_byte();
  const auto kind = static_cast<FileKind>(selector % 3);
  const int unit = kUnits[(selector / 3) % kUnits.size()];
  const bool echo = (selector / (3 * kUnits.size())) % 2 == 1;
  const std::string_view content = input.rest();

  static const TempFolder kFolder("zemo-fuzz-code-lists");
  for (std::size_t i = 0; i < kFileNames.size(); ++i) {
    write_file(kFolder.file(kFileNames[i]),
               i == static_cast<std::size_t>(kind) ? content : std::string_view{});
  }

  RunSettings settings;
  settings.allocation_unit = unit;
  settings.debug_level = echo ? 9 : 0;
  settings.reference_directory = "/nonexistent/";  // every file is in the working folder
  ReferenceData reference;
  MessageBuffer message;
  const DiscardingConsole discarding;
  const Console console = discarding.console();  // the load keeps a reference to it
  {
    const InWorkingFolder in_folder(kFolder.path());
    ReferenceLoad load(reference, settings, console, message);
    // Each file is checked right after its loading, while the statistics are its own.
    const std::array<void (*)(ReferenceLoad&), 3> loaders = {load_postcodes, load_vurn_codes,
                                                             load_valid_entries};
    for (std::size_t i = 0; i < loaders.size(); ++i) {
      try {
        loaders[i](load);
      } catch (const InternalErrorRaised& e) {
        checks.expect(false, "loading %s ends with internal error %u", kFileNames[i],
                      static_cast<unsigned>(e.code));
        return checks.result();
      }
      if (i == static_cast<std::size_t>(kind)) check_statistics(checks, load, reference, kind);
    }
  }

  const CodeList& single =
      kind == FileKind::kPostcodes ? reference.postcodes : reference.vurn_codes;
  std::array<std::vector<std::string>, kFieldCount + 1> expected;
  if (model_codes(model_rows(content), kind, expected)) {
    for (std::size_t list = 0; list <= kFieldCount; ++list) {
      const CodeList& loaded = list < kFieldCount ? reference.field_codes[list] : single;
      if ((list < kFieldCount) != (kind == FileKind::kValidEntries)) continue;
      const auto codes = loaded.codes();
      checks.expect(
          std::equal(codes.begin(), codes.end(), expected[list].begin(), expected[list].end()),
          "list %zu holds %zu codes, expected %zu", list, codes.size(), expected[list].size());
    }
  }
  checks.expect(kind == FileKind::kPostcodes || reference.postcodes.count() == 0,
                "postcodes from another file");
  checks.expect(kind == FileKind::kVurnCodes || reference.vurn_codes.count() == 0,
                "subject codes from another file");
  for (std::size_t f = 0; f < kFieldCount; ++f) {
    check_look_ups(checks, reference.field_codes[f], kFieldTable[f].name.data(), content);
  }
  check_look_ups(checks, reference.postcodes, "postcodes", content);
  check_look_ups(checks, reference.vurn_codes, "subject codes", content);
  check_memory(checks, reference);
  return checks.result();
}

}  // namespace zemo

#include "refdata/code_lists.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "base/errors.h"
#include "base/paths.h"
#include "record/field_table.h"
#include "record/line_prep.h"
#include "record/line_reader.h"
#include "record/record.h"

namespace zemo {

namespace {

// The memory figures count 4 bytes per slot of a codes array, whatever the size of the
// machine's pointers, so that they read the same everywhere.
constexpr std::size_t kBytesPerSlot = 4;

// A slot count as the "%u" figure of a memory message.
unsigned slot_bytes(std::size_t slots) {
  return static_cast<unsigned>(slots * kBytesPerSlot);
}

// Writes a message of loading to the error stream; a database job's console stays silent.
__attribute__((format(printf, 2, 3))) void error_message(const ReferenceLoad& load,
                                                         const char* format, ...) {
  if (load.settings.database_mode) {
    return;
  }
  std::va_list args;
  va_start(args, format);
  std::vfprintf(load.console.err, format, args);
  va_end(args);
}

constexpr char kAllocationUnitOutOfRange[] = "Allocation unit must be from 1 to %d: %d\n";

constexpr char kPoolAllocationFailed[] = "stralloc Failed allocating %u bytes.\n";
constexpr char kStoredEcho[] = "stralloc: %s";
constexpr char kEchoLine[] = "%s\n";
// Debug level from which every stored text is echoed.
constexpr int kEchoDebugLevel = 9;

constexpr char kAllocationFailed[] = "Failed allocating %u bytes.\n";
constexpr char kReallocationFailed[] = "Failed reallocating %u bytes.\n";
constexpr char kCleanupFailed[] = "Failed reallocating %u bytes on Cleanup.\n";

// The three columns of a reference row: Abbrev, Code and Desc.
constexpr std::size_t kColumnCount = 3;
constexpr std::size_t kNameColumn = 0;
constexpr std::size_t kCodeColumn = 1;

// One reference row: column 1, and column 2 when the row has one of its own.
struct Row {
  std::string_view name;
  std::string_view code;
  bool has_code = false;
};

// Splits the row in line (NUL-terminated) like a data line, into three columns. A row without
// a comma, or one the splitter rejects for a misplaced quote before column 2 begins, has no
// column 2 of its own and so no code: the starts are reset before the split so that an
// untouched column 2 shows.
Row split_row(char* line, std::array<std::uint32_t, kColumnCount>& starts) {
  // Rows are read whole, so any position can be a real start: the mark of an unset column is
  // one no line reaches.
  constexpr std::uint32_t kUnset = UINT32_MAX;
  starts.fill(kUnset);
  const int columns = split_comma_line(line, starts);
  Row row;
  if (starts[kNameColumn] != kUnset) {
    row.name = line + starts[kNameColumn];
  }
  row.has_code = columns >= 2 || (columns == -1 && starts[kCodeColumn] != kUnset);
  if (row.has_code) {
    row.code = line + starts[kCodeColumn];
  }
  return row;
}

// A reference file and the texts its loading writes.
struct ReferenceFile {
  const char* name;
  bool in_reference_directory;  // looked for in -p's directory when the bare name fails
  const char* loading;          // no arguments
  const char* finished;         // entries, bytes, reallocations
};

constexpr char kLoadingPostcodes[] = "Loading POSTCODEs\n";
constexpr char kFinishedPostcodes[] =
    "Finished Reading %lu POSTCODEs.\nPOSTCODEs need %lu bytes of memory. %lu Reallocations "
    "were made\n\n";
constexpr char kLoadingVurnCodes[] = "Loading VURNCODEs\n";
constexpr char kFinishedVurnCodes[] =
    "Finished Reading %lu VURNCODEs.\nVURNCODEs need %lu bytes of memory. %lu Reallocations "
    "were made\n\n";
constexpr char kLoadingValidEntries[] = "Loading Valid Entries\n";
constexpr char kFinishedValidEntries[] =
    "Finished Reading %lu Valid Entries.\nValid Entries need %lu bytes of memory. %lu "
    "Reallocations were made\n\n";

constexpr ReferenceFile kPostcodeFile{kPostcodeFileName, true, kLoadingPostcodes,
                                      kFinishedPostcodes};
constexpr ReferenceFile kVurnCodeFile{kVurnCodeFileName, true, kLoadingVurnCodes,
                                      kFinishedVurnCodes};
constexpr ReferenceFile kValidEntriesFile{kValidEntriesFileName, false, kLoadingValidEntries,
                                          kFinishedValidEntries};

constexpr char kCantOpen[] = "Can't open: %s\n";

// Where the file is read. With --reference: in that folder, and nowhere else. Otherwise by its
// bare name when it is there, else, where the file may live there, the reference directory
// followed by the name (no separator is added, so -p needs its own). A file that is there but
// cannot be read (no permission) is not replaced by another one of the same name: the run
// would check against data it was not given.
std::string locate_reference_file(const ReferenceFile& file, const RunSettings& settings) {
  if (!settings.reference_folder.empty()) return reference_path(settings, file.name);
  struct stat info {};
  const bool here = stat(file.name, &info) == 0 || errno != ENOENT;
  return here || !file.in_reference_directory ? std::string(file.name)
                                              : settings.reference_directory + file.name;
}

// Opens the file and returns the name its messages show: the bare name, as the run has always
// shown it, unless --reference says where to look; then the path that was tried.
std::string open_reference_file(ReferenceLoad& load, const ReferenceFile& file,
                                LineReader& reader) {
  const std::string path = locate_reference_file(file, load.settings);
  std::string shown = load.settings.reference_folder.empty() ? std::string(file.name) : path;
  if (reader.open(path)) return shown;
  error_message(load, kCantOpen, shown.c_str());
  throw InternalErrorRaised{InternalError::kFinput};
}

constexpr char kReadFailed[] = "Reading the reference file %s failed: %s\n";

// Loads one reference file: its rows go to add_row, then lists are shrunk and the statistics
// printed.
template <typename AddRow>
void load_file(ReferenceLoad& load, const ReferenceFile& file, std::span<CodeList> lists,
               AddRow add_row) {
  // A file that cannot be opened shows its "Can't open" line with no "Loading" line before it.
  LineReader reader;
  const std::string shown = open_reference_file(load, file, reader);
  const bool console_on = !load.settings.database_mode;
  if (console_on) {
    std::fputs(file.loading, load.console.out);  // no conversions: the bytes of the format
  }
  load.statistics = LoadStatistics{};

  // Rows are read whole, however long: the tail of a long row never becomes a row of its own.
  std::string line;
  std::array<std::uint32_t, kColumnCount> starts{};
  LineReader::Line read;
  LineReader::Status status;
  while ((status = reader.next_whole(line, read)) == LineReader::Status::kLine) {
    // The line end stays in the last column of the row, as the splitter expects: the reader
    // took the line feed (a CR LF pair arrives as one), so it is put back. A row without a
    // third column thus has its code followed by the line end, which no field text matches.
    if (read.had_line_feed) line.push_back('\n');
    const Row row = split_row(line.data(), starts);
    if (row.has_code) {
      add_row(row);
    }
  }
  if (status == LineReader::Status::kError) {
    error_message(load, kReadFailed, shown.c_str(), std::strerror(reader.error()));
    throw InternalErrorRaised{InternalError::kFinput};
  }
  reader.close();

  for (CodeList& list : lists) {
    if (list.count() != 0) {
      shrink_code_list(load, list);
    }
  }
  if (console_on) {
    const LoadStatistics& s = load.statistics;
    std::fprintf(load.console.out, file.finished, s.entries, s.bytes, s.reallocations);
  }
}

}  // namespace

std::size_t StringPool::block_needed(std::size_t length, std::size_t unit) const {
  const std::size_t needed = length + 1;
  if (needed > unit) {
    return needed;  // a block of its own
  }
  // A new block is opened when the text and its NUL would reach the end of the current one.
  if (current_size_ == 0 || used_ + needed >= current_size_) {
    return unit;
  }
  return 0;
}

char* StringPool::own_chunk(std::size_t size) {
  // Room first, doubling, so that the push below cannot throw once the chunk is allocated.
  if (chunks_.size() == chunks_.capacity()) {
    chunks_.reserve(std::max<std::size_t>(16, 2 * chunks_.capacity()));
  }
  chunks_.push_back(std::make_unique_for_overwrite<char[]>(size));
  physical_bytes_ += size;
  return chunks_.back().get();
}

const char* StringPool::store(std::string_view text, std::size_t unit) {
  const std::size_t needed = text.size() + 1;
  const std::size_t block = block_needed(text.size(), unit);
  char* copy = nullptr;
  if (needed > unit) {
    copy = own_chunk(needed);  // the chunk that texts share stays as it is
  } else {
    if (needed > free_size_) {
      // The rest of the shared chunk is left: the next one doubles, up to the unit, and holds
      // the text whatever its length.
      const std::size_t size =
          std::min(unit, std::max({needed, kFirstChunk, 2 * shared_chunk_size_}));
      free_ = own_chunk(size);
      free_size_ = size;
      shared_chunk_size_ = size;
    }
    copy = free_;
    free_ += needed;
    free_size_ -= needed;
  }
  // The bookkeeping of the blocks, once the memory is there.
  if (block != 0) {
    ++block_count_;
    if (needed <= unit) {
      // A new current block; the old one keeps the texts it holds.
      current_size_ = block;
      used_ = needed;
    }
  } else {
    used_ += needed;
  }
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

namespace {

// A table size for n entries, at most an eighth full: nearly every look-up then ends at its
// first or second slot, so that the end of the probe is foreseen, and a probe always meets a
// free slot. The lists are short: their tables stay a few KB.
std::size_t table_size(std::size_t n) {
  std::size_t size = 2;
  while (size < 8 * n) size *= 2;
  return size;
}

// The hash key of a code longer than a packed number: its first eight bytes.
std::uint64_t long_code_key(std::string_view code) {
  std::uint64_t key = 0;
  std::memcpy(&key, code.data(), std::min(code.size(), sizeof key));
  return key;
}

}  // namespace

void CodeSet::build(std::span<const std::string_view> codes) {
  std::size_t packed_count = 0;
  std::size_t long_count = 0;
  for (const std::string_view code : codes) {
    if (code.size() > kMaxPackedLength) {
      ++long_count;
    } else if (code.size() > 1) {
      ++packed_count;
    }
  }
  std::vector<std::uint64_t> packed(packed_count == 0 ? 0 : table_size(packed_count));
  std::vector<std::string_view> long_codes(long_count == 0 ? 0 : table_size(long_count));
  const std::size_t packed_mask = packed.empty() ? 0 : packed.size() - 1;
  const std::size_t long_mask = long_codes.empty() ? 0 : long_codes.size() - 1;
  std::array<std::uint8_t, 256> single{};
  bool has_empty = false;
  for (const std::string_view code : codes) {
    if (code.empty()) {
      has_empty = true;
    } else if (code.size() == 1) {
      single[static_cast<unsigned char>(code[0])] =
          code[0] == 'X' ? kSingleCode | kSingleCodeX : kSingleCode;
    } else if (code.size() <= kMaxPackedLength) {
      const std::uint64_t key = packed_text(code);
      std::size_t i = slot_of(key, packed_mask);
      while (packed[i] != 0 && packed[i] != key) i = (i + 1) & packed_mask;
      packed[i] = key;
    } else {
      // Pool copies always have data, so they never look like free slots.
      std::size_t i = slot_of(long_code_key(code), long_mask);
      while (long_codes[i].data() != nullptr && long_codes[i] != code) i = (i + 1) & long_mask;
      long_codes[i] = code;
    }
  }
  single_ = single;
  has_empty_ = has_empty;
  packed_.swap(packed);
  packed_mask_ = packed_mask;
  long_.swap(long_codes);
  long_mask_ = long_mask;
}

bool CodeSet::contains_long(std::string_view text) const {
  if (long_.empty()) return false;
  for (std::size_t i = slot_of(long_code_key(text), long_mask_);; i = (i + 1) & long_mask_) {
    const std::string_view slot = long_[i];
    if (slot.data() == nullptr) return false;
    if (slot == text) return true;
  }
}

bool in_code_list(const CodeList& list, std::string_view text) {
  if (list.indexed_) {
    return list.index_.contains(text);
  }
  return std::find(list.codes_.begin(), list.codes_.end(), text) != list.codes_.end();
}

// A unit below 1 would make no block at all, and one whose "times 4" figures would wrap
// could not be reported.
std::size_t checked_allocation_unit(const RunSettings& settings, std::FILE* err) {
  const int unit = settings.allocation_unit;
  if (unit < 1 || unit > kMaxAllocationUnit) {
    if (!settings.database_mode) {
      std::fprintf(err, kAllocationUnitOutOfRange, kMaxAllocationUnit, unit);
    }
    throw InternalErrorRaised{InternalError::kSwitch};
  }
  return static_cast<std::size_t>(unit);
}

ReferenceLoad::ReferenceLoad(ReferenceData& data_to_fill, const RunSettings& run_settings,
                             const Console& run_console, MessageBuffer& run_message)
    : data(data_to_fill),
      settings(run_settings),
      console(run_console),
      message(run_message),
      allocation_unit(checked_allocation_unit(run_settings, run_console.err)),
      statistics() {}

std::array<std::string, 3> reference_file_paths(const RunSettings& settings) {
  return {locate_reference_file(kPostcodeFile, settings),
          locate_reference_file(kVurnCodeFile, settings),
          locate_reference_file(kValidEntriesFile, settings)};
}

void load_reference_data(ReferenceData& data, const RunSettings& settings, const Console& console,
                         MessageBuffer& message) {
  ReferenceLoad load(data, settings, console, message);
  load_postcodes(load);
  load_vurn_codes(load);
  load_valid_entries(load);
}

void load_postcodes(ReferenceLoad& load) {
  CodeList& list = load.data.postcodes;
  load_file(load, kPostcodeFile, std::span(&list, 1),
            [&](const Row& row) { add_code(load, list, row.code); });
}

void load_vurn_codes(ReferenceLoad& load) {
  CodeList& list = load.data.vurn_codes;
  load_file(load, kVurnCodeFile, std::span(&list, 1),
            [&](const Row& row) { add_code(load, list, row.code); });
}

void load_valid_entries(ReferenceLoad& load) {
  auto& lists = load.data.field_codes;
  // A name that no field has gives RECID's list, whose validator uses no codes; so does the
  // header row "Abbrev,Code,Desc" when a file has one.
  load_file(load, kValidEntriesFile, lists, [&](const Row& row) {
    add_code(load, lists[field_index_by_name(row.name)], row.code);
  });
}

namespace {

// The slots of a codes array after the next growth: twice as many, from a first few, so that
// filling a list costs O(n) copies whatever the unit.
constexpr std::size_t kFirstSlots = 16;

std::size_t grown_slots(const std::vector<std::string_view>& codes) {
  const std::size_t slots = codes.capacity();
  if (slots == 0) return kFirstSlots;
  return slots > codes.max_size() / 2 ? codes.max_size() : 2 * slots;
}

}  // namespace

bool add_code(ReferenceLoad& load, CodeList& list, std::string_view text) {
  const std::size_t unit = load.allocation_unit;
  const bool first = list.codes_.empty();
  const bool grows = !first && list.codes_.size() >= list.capacity_;
  if (first) {
    list.capacity_ = unit;
  } else if (grows) {
    list.capacity_ += unit;
  }
  if (list.codes_.size() == list.codes_.capacity()) {
    try {
      list.codes_.reserve(grown_slots(list.codes_));
    } catch (const std::bad_alloc&) {
      // The figure is that of the slots the list has now, whichever growth of the array
      // failed.
      error_message(load, first ? kAllocationFailed : kReallocationFailed,
                    slot_bytes(list.capacity_));
      throw InternalErrorRaised{InternalError::kMemory};
    }
  }
  if (grows) ++load.statistics.reallocations;
  ++load.statistics.entries;
  load.statistics.bytes += text.size() + kBytesPerSlot;
  list.codes_.push_back(store_string(load, text));  // within the slots just made: no throw
  list.indexed_ = false;
  return true;
}

std::string_view store_string(ReferenceLoad& load, std::string_view text) {
  const std::size_t unit = load.allocation_unit;
  const char* copy = nullptr;
  try {
    copy = load.data.pool.store(text, unit);
  } catch (const std::bad_alloc&) {
    // The figure is the block asked for: the unit, or the text's own size when it is longer. A
    // text for the current block names that block, whose memory comes as its texts do.
    const std::size_t block = load.data.pool.block_needed(text.size(), unit);
    error_message(load, kPoolAllocationFailed, static_cast<unsigned>(block != 0 ? block : unit));
    throw InternalErrorRaised{InternalError::kMemory};
  }
  load.message.format(kStoredEcho, copy);
  if (load.settings.debug_level >= kEchoDebugLevel) {
    std::fprintf(load.console.out, kEchoLine, load.message.c_str());
  }
  return {copy, text.size()};
}

void shrink_code_list(ReferenceLoad& load, CodeList& list) {
  try {
    std::vector<std::string_view> exact(list.codes_.begin(), list.codes_.end());
    list.codes_.swap(exact);
    list.index_.build(list.codes_);
    list.indexed_ = true;
  } catch (const std::bad_alloc&) {
    // The look-up set is part of fitting the list for the record loop; its failure is the
    // failure of this step.
    error_message(load, kCleanupFailed, slot_bytes(list.codes_.size()));
    throw InternalErrorRaised{InternalError::kMemory};
  }
}

}  // namespace zemo

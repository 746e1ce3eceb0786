// The code lists of the reference files: the permitted codes of each field ("57204va.csv"),
// the outward parts of postcodes ("postcode.csv") and the subject codes ("vurncode.csv"), the
// string pool that holds their texts, and the loading that fills them once before the first
// record is read. Afterwards the lists are read-only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/console.h"
#include "base/message.h"
#include "base/settings.h"
#include "record/packed_text.h"

namespace zemo {

// The reference files. The permitted codes are read from the current directory only; the
// postcode and subject lists from there or, when missing there, from the reference directory.
// With --reference every one is read from that folder and nowhere else.
inline constexpr const char* kValidEntriesFileName = "57204va.csv";
inline constexpr const char* kPostcodeFileName = "postcode.csv";
inline constexpr const char* kVurnCodeFileName = "vurncode.csv";

// The largest allocation unit (-a<n>): the one whose figure in the loading messages, the unit
// times 4, still fits 32 bits.
inline constexpr int kMaxAllocationUnit = 1073741823;

// The run's allocation unit, refused outside 1 to kMaxAllocationUnit: blocks of the pool and
// slots of the codes arrays come in steps of it. A refusal writes "Allocation unit must be
// from 1 to %d: %d\n" to err (not in database mode) and throws InternalErrorRaised{kSwitch}.
// parse_switches applies it, so that a run refuses the unit before it touches any file; the
// loading applies it again for callers that fill the settings themselves.
std::size_t checked_allocation_unit(const RunSettings& settings, std::FILE* err);

// Every code text of the run. The pool keeps the block bookkeeping of the allocation unit: texts
// share a block of the unit's size, and a text that needs more than a whole block (with its
// terminating NUL) gets a block of its own size. The memory behind the blocks is taken as the
// texts need it, so that a large unit costs nothing up front: chunks that double from a small
// size up to the unit, a text never split across two, and a text longer than the unit in a
// chunk of its own size. Chunks are never released while the pool lives: a copy stays valid
// until the end of the run.
class StringPool {
 public:
  // The size of the block that storing a text of length characters would open with blocks of
  // unit bytes, or 0 when the text goes into the current block.
  std::size_t block_needed(std::size_t length, std::size_t unit) const;
  // Copies text and a terminating NUL into the pool, opening the block block_needed names.
  // Throws std::bad_alloc, with the pool unchanged, when the memory cannot be allocated.
  const char* store(std::string_view text, std::size_t unit);

  std::size_t block_count() const { return block_count_; }
  // Bytes allocated for the texts: at most four times the bytes they take with their NULs,
  // plus one first chunk, whatever the unit.
  std::size_t physical_bytes() const { return physical_bytes_; }

  // The size of the first chunk shared by texts, where the unit is larger.
  static constexpr std::size_t kFirstChunk = 256;

 private:
  // Allocates a chunk of size bytes, kept until the pool ends.
  char* own_chunk(std::size_t size);

  // The blocks, as figures only.
  std::size_t block_count_ = 0;
  std::size_t current_size_ = 0;  // of the block that takes the texts that fit it; 0: none yet
  std::size_t used_ = 0;

  // The memory: every chunk, and the rest of the one that shared texts are taken from.
  std::vector<std::unique_ptr<char[]>> chunks_;
  char* free_ = nullptr;
  std::size_t free_size_ = 0;
  std::size_t shared_chunk_size_ = 0;  // of the last chunk for shared texts; 0: none yet
  std::size_t physical_bytes_ = 0;
};

struct ReferenceLoad;

// The look-up set of a loaded list, exact like a comparison with every code. Codes are a few
// characters long, so each is kept as one number where it can be: a flag per byte value for
// one-character codes, an open-addressing table of packed numbers for codes of 2 to 7
// characters, and a table of the texts themselves for longer codes.
class CodeSet {
 public:
  // Builds the set of codes (each view must stay valid); throws std::bad_alloc.
  void build(std::span<const std::string_view> codes);
  bool contains(std::string_view text) const { return contains(text, packed_text(text)); }
  // contains for a text whose packed_text is known already.
  bool contains(std::string_view text, std::uint64_t packed) const {
    return contains_packed(packed, [text] { return text; });
  }
  // contains for the packed_text of a text that long_text() gives. The packed form alone
  // decides for texts of up to seven characters (its top byte is the length); long_text is
  // called only for a longer text, so that the text itself is not even looked up for short
  // ones.
  // What the set says of the one-character text byte: kSingleCode when it is a code, with
  // kSingleCodeX as well when that code is "X"; 0 when it is no code. The checks that need a
  // field to be a code, and "X" under some conditions, test both with one load.
  static constexpr std::uint8_t kSingleCode = 1;
  static constexpr std::uint8_t kSingleCodeX = 2;
  std::uint8_t single_flags(unsigned char byte) const { return single_[byte]; }

  template <typename LongText>
  bool contains_packed(std::uint64_t packed, const LongText& long_text) const {
    const auto length = static_cast<unsigned>(packed >> 56);
    // Most codes are one character long: the character is the lowest byte.
    if (length == 1) [[likely]] {
      return single_[static_cast<unsigned char>(packed)] != 0;
    }
    if (packed == 0) return has_empty_;
    if (length <= kMaxPackedLength) {
      if (packed_.empty()) return false;
      for (std::size_t i = slot_of(packed, packed_mask_);; i = (i + 1) & packed_mask_) {
        if (packed_[i] == packed) return true;
        if (packed_[i] == 0) return false;  // a free slot ends the probe
      }
    }
    return contains_long(long_text());
  }

 private:
  // Texts longer than a packed number, which few fields have: out of line.
  [[gnu::noinline]] bool contains_long(std::string_view text) const;
  static std::size_t slot_of(std::uint64_t key, std::size_t mask) {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
  }

  // One entry per byte value: its single_flags. A byte each rather than a bit, so that the
  // look-up is a single load.
  std::array<std::uint8_t, 256> single_{};
  bool has_empty_ = false;
  std::vector<std::uint64_t> packed_;  // 0 marks a free slot
  std::size_t packed_mask_ = 0;
  std::vector<std::string_view> long_;  // a view without data marks a free slot
  std::size_t long_mask_ = 0;
};

// One list of codes: the texts in the order of the rows that supplied them, duplicates kept,
// as views into the string pool. While loading, the list keeps the slot bookkeeping that the
// memory figures report; after loading, a hash set of its codes answers look-ups.
class CodeList {
 public:
  std::span<const std::string_view> codes() const { return codes_; }
  std::size_t count() const { return codes_.size(); }
  // Slots of the load bookkeeping, which the memory figures report: created with the
  // allocation unit and grown by it. The array itself grows with the codes, doubling, whatever
  // the unit. The final shrink fits the array to the codes but leaves this figure as it was.
  std::size_t capacity() const { return capacity_; }
  // Slots the array has room for: at most twice the codes, or a first few.
  std::size_t reserved_slots() const { return codes_.capacity(); }
  // True when look_up() answers as in_code_list: the list is loaded (or has no codes, which
  // an empty set answers as well).
  bool ready() const { return indexed_ || codes_.empty(); }
  // The look-up set of a ready list.
  const CodeSet& look_up() const { return index_; }

 private:
  friend bool add_code(ReferenceLoad& load, CodeList& list, std::string_view text);
  friend void shrink_code_list(ReferenceLoad& load, CodeList& list);
  friend bool in_code_list(const CodeList& list, std::string_view text);

  std::vector<std::string_view> codes_;
  std::size_t capacity_ = 0;
  CodeSet index_;
  bool indexed_ = false;  // index_ holds every code of codes_
};

// True when some code of the list equals text exactly: the same length and the same bytes.
// An empty text matches only an empty code; an empty list gives false. O(1) once the list is
// loaded; a list still being filled is searched code by code, with the same answer.
bool in_code_list(const CodeList& list, std::string_view text);

// The lists a run validates with, filled by load_reference_data.
struct ReferenceData {
  StringPool pool;                                // the texts of every list below
  std::array<CodeList, kFieldCount> field_codes;  // by field index, from "57204va.csv"
  CodeList postcodes;                             // outward parts, from "postcode.csv"
  CodeList vurn_codes;                            // subject codes, from "vurncode.csv"
};

// The figures printed after each file: codes stored, bytes they need (length + 4 each) and
// growths of a codes array.
struct LoadStatistics {
  unsigned long entries = 0;
  unsigned long bytes = 0;
  unsigned long reallocations = 0;
};

// What loading works with: the data it fills, the run's settings, console and message buffer,
// and the statistics of the file being loaded.
struct ReferenceLoad {
  // Refuses an allocation unit out of range with checked_allocation_unit, on the console's
  // error stream.
  ReferenceLoad(ReferenceData& data, const RunSettings& settings, const Console& console,
                MessageBuffer& message);

  ReferenceData& data;
  const RunSettings& settings;
  const Console& console;
  MessageBuffer& message;
  std::size_t allocation_unit;
  LoadStatistics statistics;
};

// The paths the loading reads the postcode, VURN code and permitted-code files from, in that
// order: with --reference each in that folder; otherwise each by its bare name when it is
// there, the first two else in the reference directory. A file that cannot be opened or read
// is named in its message by its bare name, or with --reference by this path.
std::array<std::string, 3> reference_file_paths(const RunSettings& settings);

// Loads the postcode list, the VURN code list and the fields' code lists, in that order, with
// their console messages. With -x the caller loads the rule-text index of "57204.bin" (its own
// module) first, then calls this. Throws InternalErrorRaised: kSwitch for an allocation unit
// out of range, kFinput for a file that cannot be opened or read, kMemory when memory runs out;
// the message has been written by then.
void load_reference_data(ReferenceData& data, const RunSettings& settings, const Console& console,
                         MessageBuffer& message);

// Fill one list each: "postcode.csv" and "vurncode.csv" (by bare name, else in the reference
// directory) and "57204va.csv" (current directory only).
void load_postcodes(ReferenceLoad& load);
void load_vurn_codes(ReferenceLoad& load);
void load_valid_entries(ReferenceLoad& load);

// Appends a pool copy of text to list, creating or growing its slots by the allocation unit
// (and its array by doubling when it is full). Always true: a memory failure ends the run by
// throwing InternalErrorRaised{kMemory}.
bool add_code(ReferenceLoad& load, CodeList& list, std::string_view text);

// Copies text into the string pool and echoes it ("stralloc: %s") with -d9 and above.
std::string_view store_string(ReferenceLoad& load, std::string_view text);

// The end of a list's loading: fits its array to its codes and builds its look-up set.
void shrink_code_list(ReferenceLoad& load, CodeList& list);

}  // namespace zemo

// The block pipeline: the data file's lines in blocks of whole lines, validated by worker
// threads into events of their own, and handed back one line at a time in file order. The
// consumer is the caller's thread, which writes every output in order, as a run without
// workers writes it; the workers only read, prepare and validate.
//
// A regular file is shared out by position: each worker reads its own range of bytes and takes
// the lines that begin in it, so that reading is spread over the workers too. A pipe, FIFO or
// device is read by the caller's thread, a line at a time, into blocks that it hands out.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "base/settings.h"
#include "events/events.h"
#include "record/line_reader.h"
#include "refdata/code_lists.h"
#include "rules/check_runner.h"

namespace zemo {

// Most worker threads a run may ask for, and most it takes by default.
inline constexpr std::uint32_t kMaxThreads = 64;
inline constexpr std::uint32_t kMaxDefaultThreads = 16;
// Bounds of --block-size, and the size a block has at least when it is not given.
inline constexpr std::uint32_t kMaxBlockSize = 16 * 1024 * 1024;
inline constexpr std::uint32_t kDefaultBlockSize = 256 * 1024;
// A regular file is shared out in at most this many ranges: a larger file gets larger ones,
// up to kMaxGrownRange bytes (or the block size, when that is larger).
inline constexpr std::uint64_t kMaxRanges = 65536;
inline constexpr std::uint64_t kMaxGrownRange = 1024 * 1024;

// The threads of --threads (0 when not given): the cores this process may run on, at most
// kMaxDefaultThreads.
std::uint32_t threads_to_use(std::uint32_t asked);

// A line of the file, validated: what the consumer needs to replay it.
struct ValidatedLine {
  std::span<const char> text;  // the characters as read (without the line feed)
  LineReader::Line line;
  // Field 1's start before the line is prepared (line preparation carries it from line to
  // line).
  std::uint32_t field_one_start = 0;
  // The worker prepared the line with another start of field 1 than the lines before it
  // leave: its verdicts and checksum are not this line's, and it must be prepared and
  // validated again.
  bool redo = false;
  // Line preparation met a data structure error: the line is to be prepared again with the
  // run's own handler, which reports it (and the checksum as it stands then).
  bool structure_error = false;
  std::uint8_t checksum = 0;  // the XOR the whole line adds to the checksum
  // The verdicts of the fields that have one, in field order.
  std::span<const std::uint8_t> fields;
  std::span<const Verdict> verdicts;
  // With plain lines built (plain_lines_suffice): whether the worker built the lines of the
  // verdicts; those lines, each beginning with room for its line number (kLineNumberRoom, for
  // write_numbered_lines to fill); and where each line begins in them.
  bool lines_built = false;
  std::span<char> built_lines;
  std::span<const std::uint32_t> built_line_starts;

  void events(LineNumber line_number, RecordEvents& events) const {
    events.line = line_number;
    events.clear();
    for (std::size_t i = 0; i < fields.size(); ++i) events.add(fields[i], verdicts[i]);
  }
};

class BlockPipeline {
 public:
  // Reads from reader (opened, at the start of the file), with the settings and code lists of
  // the run (both outlive the pipeline) and workers threads; field_one_start is field 1's
  // start in the run's record before its first line. With build_plain_lines (for settings of
  // which plain_lines_suffice holds) the workers build the error lines of the hits as well.
  BlockPipeline(LineReader& reader, const RunSettings& settings, const CodeLists& lists,
                std::uint32_t workers, std::uint32_t block_size, std::uint32_t field_one_start,
                bool build_plain_lines);
  BlockPipeline(const BlockPipeline&) = delete;
  BlockPipeline& operator=(const BlockPipeline&) = delete;
  // Stops the workers (a block being validated is finished first) and waits for them.
  ~BlockPipeline();

  // The next line in file order, once validated: false after the last one, when status()
  // tells why (kEnd, or kError for a failed read, with error()). A worker's failure (out of
  // memory) is thrown here, at the first line of its block. out is valid until the next call.
  bool next(ValidatedLine& out);
  LineReader::Status status() const { return status_; }

  // The lines of the next block, when none has been handed out yet and not one of them needs
  // the consumer (no verdict, no data structure error, nothing to redo): they count as handed
  // out, and the result gives their number and the checksum they add. A count of 0 when the
  // next block is not such a block (next() then hands its lines out), or there is none.
  struct CleanLines {
    LineNumber count = 0;
    std::uint8_t checksum = 0;
  };
  CleanLines take_clean_block();
  int error() const { return error_; }

  // Leaves the reader where a run without workers would stand: right after the last line
  // handed out, with nothing read ahead. Result: the lines read but not handed out that the
  // reader cannot read again (those of a pipe); 0 for a regular file.
  LineNumber give_back_reader();

  struct Block;  // the lines of one block and what the workers found in them

 private:
  void work();
  void fill(Block& block);
  void submit_free_blocks();
  bool take_next_block();
  void finish_current_block();

  LineReader& reader_;
  const RunSettings& settings_;
  const CodeLists& lists_;
  const bool by_range_;  // a regular file: the workers read ranges of it
  const bool build_plain_lines_;
  std::uint32_t block_size_;
  std::uint64_t range_size_ = 0;
  std::vector<std::unique_ptr<Block>> blocks_;
  // Blocks in file order: [taken_, submitted_) are with the workers or done; while current_,
  // blocks_[taken_] is being handed out. Indexes into blocks_ modulo its size.
  std::size_t submitted_ = 0;
  std::size_t taken_ = 0;
  bool current_ = false;
  std::size_t position_ = 0;
  // Field 1's start that every block is prepared from, and the one the lines handed out
  // leave.
  std::uint32_t assumed_field_one_start_;
  std::uint32_t field_one_start_;
  bool redo_prefix_ = false;      // the current block's first lines are to be redone
  std::uint64_t next_range_ = 0;  // where the next range begins
  std::uint64_t resume_at_ = 0;   // the position after the last line handed out
  bool reader_done_ = false;
  LineReader::Status status_ = LineReader::Status::kLine;
  int error_ = 0;

  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable work_done_;
  std::vector<Block*> queue_;  // submitted blocks no worker has taken, oldest first
  bool stopping_ = false;
  // Who waits, so that a wake-up is sent only to a thread that sleeps.
  std::size_t idle_workers_ = 0;
  const Block* awaited_ = nullptr;  // the block the consumer waits for
  std::vector<std::jthread> workers_;
};

}  // namespace zemo

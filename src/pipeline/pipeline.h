// The block pipeline: the data file's lines, read in blocks of whole lines, validated by worker
// threads into events of their own, and handed back one line at a time in file order. The
// reader and the consumer are the caller's thread; the workers only prepare and validate, so
// that every output is written in order by one thread, as a run without workers writes it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <string>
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
inline constexpr std::uint32_t kDefaultBlockSize = 64 * 1024;

// The threads of --threads (0 when not given): the cores this process may run on, at most
// kMaxDefaultThreads.
std::uint32_t threads_to_use(std::uint32_t asked);

// A data structure error found while a worker prepared a line: its message, and the checksum
// of the line's characters up to it (the XOR that one thread has added to the run's checksum
// when it meets the error).
struct FoundStructureError {
  std::string_view message;
  std::uint8_t checksum = 0;
};

// A line of the file, validated: what the consumer needs to replay it.
struct ValidatedLine {
  std::span<const char> text;  // the characters as read (without the line feed)
  LineReader::Line line;
  // Field 1's start before the line was prepared (line preparation carries it).
  std::uint32_t field_one_start = 0;
  std::uint8_t checksum = 0;  // the XOR the whole line adds to the checksum
  std::span<const FoundStructureError> structure_errors;
  // The verdicts of the fields that have one, in field order.
  std::span<const std::uint8_t> fields;
  std::span<const Verdict> verdicts;

  void events(LineNumber line_number, RecordEvents& events) const {
    events.line = line_number;
    events.clear();
    for (std::size_t i = 0; i < fields.size(); ++i) events.add(fields[i], verdicts[i]);
  }
};

class BlockPipeline {
 public:
  // Reads from reader (opened, at the line numbered 1), with the settings and code lists of
  // the run (both outlive the pipeline) and workers threads; field_one_start is field 1's
  // start in the run's record before its first line.
  BlockPipeline(LineReader& reader, const RunSettings& settings, const CodeLists& lists,
                std::uint32_t workers, std::uint32_t block_size, std::uint32_t field_one_start);
  BlockPipeline(const BlockPipeline&) = delete;
  BlockPipeline& operator=(const BlockPipeline&) = delete;
  // Stops the workers (a block being validated is finished first) and waits for them.
  ~BlockPipeline();

  // The next line in file order, once validated: false after the last one, when status()
  // tells why (kEnd, or kError for a failed read; the reader keeps its errno). A worker's
  // failure (out of memory) is thrown here, at the first line of its block. out is valid
  // until the next call.
  bool next(ValidatedLine& out);
  LineReader::Status status() const { return status_; }

  // Lines read from the file but not yet handed out by next().
  LineNumber lines_read_ahead() const;

  struct Block;  // the lines of one block and what the workers found in them

 private:
  void work();
  void fill(Block& block);
  void submit_free_blocks();

  LineReader& reader_;
  const RunSettings& settings_;
  const CodeLists& lists_;
  std::uint32_t block_size_;
  std::vector<std::unique_ptr<Block>> blocks_;
  // Blocks in file order: [taken_, submitted_) are with the workers or done, taken_ is being
  // handed out; indexes into blocks_ modulo its size.
  std::size_t submitted_ = 0;
  std::size_t taken_ = 0;
  bool current_ = false;  // blocks_[taken_] is being handed out
  std::size_t position_ = 0;
  LineNumber next_line_ = 1;
  std::uint32_t field_one_start_ = 0;
  bool reader_done_ = false;
  LineReader::Status status_ = LineReader::Status::kLine;

  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable work_done_;
  std::vector<Block*> queue_;  // submitted blocks no worker has taken, oldest first
  bool stopping_ = false;
  std::vector<std::jthread> workers_;
};

}  // namespace zemo

#include "pipeline/pipeline.h"

#include <sched.h>

#include <algorithm>
#include <cstring>

#include "base/message.h"
#include "record/line_prep.h"
#include "record/record.h"
#include "report/report.h"

namespace zemo {

namespace {

// Blocks a worker has at once: one it validates while the next waits for it, so that no
// worker idles while the reader fills or the consumer empties a block.
constexpr std::size_t kBlocksPerWorker = 2;

}  // namespace

std::uint32_t threads_to_use(std::uint32_t asked) {
  if (asked != 0) return asked;
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (sched_getaffinity(0, sizeof cores, &cores) != 0) return 1;
  const int count = CPU_COUNT(&cores);
  return static_cast<std::uint32_t>(std::clamp(count, 1, static_cast<int>(kMaxDefaultThreads)));
}

struct BlockPipeline::Block {
  struct Entry {
    std::uint32_t offset;  // of the line's characters in text
    LineReader::Line line;
    std::uint32_t field_one_start;
    // What the worker found: the line's verdicts and data structure errors, by place in the
    // block's columns, and its checksum.
    std::uint32_t first_verdict = 0;
    std::uint32_t verdict_count = 0;
    std::uint32_t first_note = 0;
    std::uint32_t note_count = 0;
    std::uint8_t checksum = 0;
  };
  struct NotePlace {
    std::uint32_t begin;
    std::uint32_t end;
    std::uint8_t checksum;
  };

  explicit Block(std::uint32_t block_size) : text(std::size_t{block_size} + kMaxLineChars) {}

  LineNumber first_line = 0;
  std::vector<char> text;
  std::vector<Entry> lines;
  std::vector<std::uint8_t> fields;
  std::vector<Verdict> verdicts;
  // The messages of the block's data structure errors, back to back, with their places; notes
  // views them once the block is done (messages may move while it grows).
  std::string messages;
  std::vector<NotePlace> note_places;
  std::vector<FoundStructureError> notes;
  // Set by the worker under the pipeline's mutex once everything above is written.
  bool done = false;
  std::exception_ptr failure;
};

namespace {

// A worker's own record and message buffer.
struct Worker {
  explicit Worker(InputMode mode) { record.mode = mode; }
  Record record;
  MessageBuffer message;
  RecordEvents events;
};

// Keeps each data structure error of a line in the block, with the checksum at that moment;
// it always returns, as the consumer decides later whether the error ends the run.
class NoteTaker final : public StructureErrorHandler {
 public:
  NoteTaker(BlockPipeline::Block& block, const std::uint8_t& checksum)
      : block_(block), checksum_(checksum) {}
  void structure_error(const MessageBuffer& message) override {
    const auto begin = static_cast<std::uint32_t>(block_.messages.size());
    block_.messages.append(message.view());
    block_.note_places.push_back(
        {begin, static_cast<std::uint32_t>(block_.messages.size()), checksum_});
  }

 private:
  BlockPipeline::Block& block_;
  const std::uint8_t& checksum_;
};

void validate_block(BlockPipeline::Block& block, Worker& worker, const RunSettings& settings,
                    const CodeLists& lists) {
  block.fields.clear();
  block.verdicts.clear();
  block.messages.clear();
  block.note_places.clear();
  block.notes.clear();
  Record& record = worker.record;
  LineNumber line_number = block.first_line;
  for (BlockPipeline::Block::Entry& entry : block.lines) {
    std::memcpy(record.line.data(), block.text.data() + entry.offset, entry.line.length);
    record.starts[0] = entry.field_one_start;
    entry.checksum = 0;
    entry.first_note = static_cast<std::uint32_t>(block.note_places.size());
    NoteTaker notes(block, entry.checksum);
    prepare_line(record, entry.line, line_number, entry.checksum, worker.message, notes);
    entry.note_count = static_cast<std::uint32_t>(block.note_places.size()) - entry.first_note;
    record.ensure_fields_indexed();
    find_record_events(record, lists, line_number, settings, worker.events);
    entry.first_verdict = static_cast<std::uint32_t>(block.fields.size());
    worker.events.for_each([&](std::size_t field, const Verdict& verdict) {
      block.fields.push_back(static_cast<std::uint8_t>(field));
      block.verdicts.push_back(verdict);
    });
    entry.verdict_count = static_cast<std::uint32_t>(block.fields.size()) - entry.first_verdict;
    ++line_number;
  }
  for (const BlockPipeline::Block::NotePlace& place : block.note_places) {
    block.notes.push_back(
        {std::string_view(block.messages).substr(place.begin, place.end - place.begin),
         place.checksum});
  }
}

}  // namespace

BlockPipeline::BlockPipeline(LineReader& reader, const RunSettings& settings,
                             const CodeLists& lists, std::uint32_t workers,
                             std::uint32_t block_size, std::uint32_t field_one_start)
    : reader_(reader),
      settings_(settings),
      lists_(lists),
      block_size_(std::max<std::uint32_t>(block_size, 1)),
      field_one_start_(field_one_start) {
  workers = std::max<std::uint32_t>(workers, 1);
  blocks_.reserve(std::size_t{workers} * kBlocksPerWorker);
  for (std::size_t i = 0; i < std::size_t{workers} * kBlocksPerWorker; ++i) {
    blocks_.push_back(std::make_unique<Block>(block_size_));
  }
  queue_.reserve(blocks_.size());
  workers_.reserve(workers);
  for (std::uint32_t i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
}

BlockPipeline::~BlockPipeline() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  workers_.clear();  // joins each
}

void BlockPipeline::work() {
  Worker worker(settings_.input_mode);
  for (;;) {
    Block* block = nullptr;
    {
      std::unique_lock lock(mutex_);
      work_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      block = queue_.front();
      queue_.erase(queue_.begin());
    }
    try {
      validate_block(*block, worker, settings_, lists_);
    } catch (...) {
      block->failure = std::current_exception();
    }
    {
      const std::lock_guard lock(mutex_);
      block->done = true;
    }
    work_done_.notify_all();
  }
}

void BlockPipeline::fill(Block& block) {
  block.first_line = next_line_;
  block.lines.clear();
  block.failure = nullptr;
  std::size_t used = 0;   // characters stored in text
  std::size_t bytes = 0;  // of the lines taken, each with its line feed
  while (bytes < block_size_) {
    // From a pipe, a block ends where the reader would wait for its writer: the lines so far
    // are validated meanwhile, as a run without workers would have them.
    if (!block.lines.empty() && !reader_.line_ready()) return;
    LineReader::Line line;
    const LineReader::Status status =
        reader_.next(std::span<char>(block.text.data() + used, kMaxLineChars), line);
    if (status != LineReader::Status::kLine) {
      reader_done_ = true;
      status_ = status;
      return;
    }
    block.lines.push_back({static_cast<std::uint32_t>(used), line, field_one_start_});
    field_one_start_ = field_one_start_after(block.text.data() + used, line.length,
                                             settings_.input_mode, field_one_start_);
    used += line.length;
    bytes += std::size_t{line.length} + 1;
    ++next_line_;
  }
}

void BlockPipeline::submit_free_blocks() {
  while (!reader_done_ && submitted_ - taken_ < blocks_.size()) {
    // A read that would wait is left until every block read so far is handed out.
    if (submitted_ != taken_ && !reader_.line_ready()) return;
    Block& block = *blocks_[submitted_ % blocks_.size()];
    fill(block);
    if (block.lines.empty()) return;
    {
      const std::lock_guard lock(mutex_);
      block.done = false;
      queue_.push_back(&block);
    }
    work_ready_.notify_one();
    ++submitted_;
  }
}

bool BlockPipeline::next(ValidatedLine& out) {
  for (;;) {
    if (current_) {
      const Block& block = *blocks_[taken_ % blocks_.size()];
      if (position_ < block.lines.size()) {
        const Block::Entry& entry = block.lines[position_++];
        out.text = std::span<const char>(block.text.data() + entry.offset, entry.line.length);
        out.line = entry.line;
        out.field_one_start = entry.field_one_start;
        out.checksum = entry.checksum;
        out.structure_errors = std::span<const FoundStructureError>(block.notes)
                                   .subspan(entry.first_note, entry.note_count);
        out.fields = std::span<const std::uint8_t>(block.fields)
                         .subspan(entry.first_verdict, entry.verdict_count);
        out.verdicts = std::span<const Verdict>(block.verdicts)
                           .subspan(entry.first_verdict, entry.verdict_count);
        return true;
      }
      current_ = false;
      ++taken_;
    }
    submit_free_blocks();
    if (taken_ == submitted_) return false;
    Block& block = *blocks_[taken_ % blocks_.size()];
    {
      std::unique_lock lock(mutex_);
      work_done_.wait(lock, [&block] { return block.done; });
    }
    if (block.failure) std::rethrow_exception(block.failure);
    current_ = true;
    position_ = 0;
  }
}

LineNumber BlockPipeline::lines_read_ahead() const {
  LineNumber count = 0;
  for (std::size_t b = taken_; b < submitted_; ++b) {
    count += blocks_[b % blocks_.size()]->lines.size();
  }
  if (current_) count -= position_;
  return count;
}

}  // namespace zemo

#include "pipeline/pipeline.h"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "base/message.h"
#include "record/line_prep.h"
#include "record/record.h"
#include "report/report.h"

namespace zemo {

namespace {

// Blocks a worker has at once: one it validates while the next waits for it, so that no
// worker idles while the consumer empties a block.
constexpr std::size_t kBlocksPerWorker = 2;
// Bytes read past a range: a line that begins in the range and has no line feed within them
// is longer than the reader's room (kMaxLineChars, and a CR that may precede its line feed),
// so it is overlong, and its first kMaxLineChars characters are read.
constexpr std::size_t kRangeSlack = kMaxLineChars + 2;
// Bytes read at a time while looking for the end of an overlong line.
constexpr std::size_t kScanChunk = 64 * 1024;
constexpr std::size_t kNoLine = static_cast<std::size_t>(-1);
// A start of field 1 that no line sets (line preparation sets 0 or 1).
constexpr std::uint32_t kNoStartSet = static_cast<std::uint32_t>(-1);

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
    std::uint32_t offset = 0;  // of the line's characters in text
    LineReader::Line line;
    // The file position after the line (ranges only).
    std::uint64_t next = 0;
    // What the worker found: field 1's start before the line, the line's verdicts (by place in
    // fields and verdicts), whether it met a data structure error, and its checksum.
    std::uint32_t field_one_start = 0;
    std::uint32_t first_verdict = 0;
    std::uint32_t verdict_count = 0;
    std::uint32_t first_built = 0;
    std::uint32_t built_size = 0;
    std::uint32_t first_built_line = 0;
    std::uint32_t built_line_count = 0;
    bool lines_built = false;
    bool structure_error = false;
    std::uint8_t checksum = 0;
  };

  explicit Block(std::size_t text_size) : text(text_size) {}

  std::vector<char> text;
  std::vector<Entry> lines;
  // Ranges: the bytes [range_begin, range_end) whose lines are the block's; at_end once the
  // file ends before range_end, error for a failed read (the lines before it stay).
  std::uint64_t range_begin = 0;
  std::uint64_t range_end = 0;
  bool at_end = false;
  int error = 0;
  // Field 1's start the worker began with, the first line that sets it (kNoLine for none),
  // and what the block's lines leave when one does.
  std::uint32_t assumed_field_one_start = 0;
  std::size_t first_setting_line = kNoLine;
  std::uint32_t field_one_start_after = 0;
  std::vector<std::uint8_t> fields;
  std::vector<Verdict> verdicts;
  // No line has a verdict or a data structure error; checksum: the XOR of every line's.
  bool clean = false;
  std::uint8_t checksum = 0;
  std::string built_lines;
  std::vector<std::uint32_t> built_line_starts;  // from the first built byte of the line's
  // Set by the worker under the pipeline's mutex once everything above is written.
  bool done = false;
  std::exception_ptr failure;
};

namespace {

using Block = BlockPipeline::Block;

// A worker's own record, and its room for the end of an overlong line.
struct Worker {
  explicit Worker(InputMode mode) { record.mode = mode; }
  Record record;
  MessageBuffer message;
  RecordEvents events;
  std::vector<char> scan;
};

// Marks the line it prepares as having met a data structure error, and returns: the consumer
// prepares the line again with the run's own handler, which decides what the error does.
class StructureErrorMark final : public StructureErrorHandler {
 public:
  explicit StructureErrorMark(bool& met) : met_(met) {}
  void structure_error(const MessageBuffer& /*message*/) override { met_ = true; }

 private:
  bool& met_;
};

// Reads count bytes at position into dest, as far as the file goes. Result: the bytes read,
// or nothing when a read failed (errno saying why).
std::optional<std::size_t> read_at(int fd, char* dest, std::size_t count, std::uint64_t position) {
  std::size_t have = 0;
  while (have < count) {
    const ssize_t n = pread(fd, dest + have, count - have, static_cast<off_t>(position + have));
    if (n > 0) {
      have += static_cast<std::size_t>(n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      return std::nullopt;
    }
  }
  return have;
}

// The end of an overlong line whose bytes go on at position: the position after its line
// feed (true), or the end of the file (false). Nothing when a read failed.
std::optional<std::pair<std::uint64_t, bool>> find_line_end(int fd, std::uint64_t position,
                                                            std::vector<char>& scan) {
  scan.resize(kScanChunk);
  for (;;) {
    const std::optional<std::size_t> got = read_at(fd, scan.data(), scan.size(), position);
    if (!got) return std::nullopt;
    if (*got == 0) return std::pair{position, false};
    const void* lf = std::memchr(scan.data(), '\n', *got);
    if (lf != nullptr) {
      return std::pair{
          position + static_cast<std::size_t>(static_cast<const char*>(lf) - scan.data()) + 1,
          true};
    }
    position += *got;
  }
}

// Reads the lines that begin in the block's range, as LineReader delivers them: a line feed
// ends a line, a CR right before it is dropped, a line of more than kMaxLineChars characters
// keeps that many and is overlong, and a last line without a line feed is a line.
void read_range(Block& block, int fd, Worker& worker) {
  block.lines.clear();
  block.at_end = false;
  block.error = 0;
  // From the byte before the range, which tells whether a line begins at its start.
  const std::uint64_t from = block.range_begin == 0 ? 0 : block.range_begin - 1;
  const std::size_t limit = static_cast<std::size_t>(block.range_end - from);
  const std::optional<std::size_t> got = read_at(fd, block.text.data(), limit + kRangeSlack, from);
  if (!got) {
    block.error = errno;
    return;
  }
  const std::size_t have = *got;
  const bool eof = have < limit + kRangeSlack;
  block.at_end = eof && have <= limit;
  const char* text = block.text.data();
  std::size_t start = 0;
  if (block.range_begin > 0) {
    // The line under way at the range's start is the block before's.
    const void* lf = std::memchr(text, '\n', std::min(have, limit));
    if (lf == nullptr) return;
    start = static_cast<std::size_t>(static_cast<const char*>(lf) - text) + 1;
  }
  while (start < limit && start < have) {
    Block::Entry entry;
    entry.offset = static_cast<std::uint32_t>(start);
    const char* line = text + start;
    const void* lf = std::memchr(line, '\n', have - start);
    std::size_t characters = 0;
    if (lf != nullptr) {
      const auto count = static_cast<std::size_t>(static_cast<const char*>(lf) - line);
      characters = count > 0 && line[count - 1] == '\r' ? count - 1 : count;
      entry.line.had_line_feed = true;
      entry.next = from + start + count + 1;
    } else if (eof) {
      characters = have - start;  // a lone CR at the end of the file stays
      entry.next = from + have;
    } else {
      // Overlong: its end lies beyond what was read.
      characters = have - start;
      const auto end = find_line_end(fd, from + have, worker.scan);
      if (!end) {
        block.error = errno;
        return;
      }
      entry.next = end->first;
      entry.line.had_line_feed = end->second;
      block.at_end = !end->second;
    }
    entry.line.length = static_cast<std::uint32_t>(std::min(characters, kMaxLineChars));
    entry.line.overlong = characters > kMaxLineChars;
    block.lines.push_back(entry);
    if (entry.next >= from + have) break;
    start = static_cast<std::size_t>(entry.next - from);
  }
}

// The lines of the line's verdicts, built into the block's; false when one is too long to be
// built so (the consumer then writes them).
bool build_lines(Block& block, Block::Entry& entry, const Record& record,
                 const RunSettings& settings, const RecordEvents& events) {
  std::string& lines = block.built_lines;
  bool built = true;
  events.for_each([&](std::size_t field, const Verdict& verdict) {
    if (!built) return;
    const std::size_t start = lines.size();
    lines.append(kLineNumberRoom, '0');
    built = write_plain_line_rest(field, verdict, record, settings, lines);
    if (lines.size() == start + kLineNumberRoom) {
      lines.resize(start);  // no line: a hit below the warning level, or one too long
    } else {
      block.built_line_starts.push_back(static_cast<std::uint32_t>(start - entry.first_built));
    }
  });
  if (!built) {
    lines.resize(entry.first_built);
    block.built_line_starts.resize(entry.first_built_line);
  }
  return built;
}

void validate_block(Block& block, Worker& worker, const RunSettings& settings,
                    const CodeLists& lists, bool build_plain_lines) {
  block.fields.clear();
  block.verdicts.clear();
  block.built_lines.clear();
  block.built_line_starts.clear();
  Record& record = worker.record;
  std::uint32_t field_one_start = block.assumed_field_one_start;
  block.first_setting_line = kNoLine;
  for (std::size_t i = 0; i < block.lines.size(); ++i) {
    Block::Entry& entry = block.lines[i];
    const char* text = block.text.data() + entry.offset;
    std::memcpy(record.line.data(), text, entry.line.length);
    entry.field_one_start = field_one_start;
    record.starts[0] = field_one_start;
    // Given a start that no line sets, the result tells whether this line sets one, whatever
    // the start before it (a line may set the very start it was given).
    const std::uint32_t set =
        field_one_start_after(text, entry.line.length, settings.input_mode, kNoStartSet);
    if (set != kNoStartSet) {
      if (block.first_setting_line == kNoLine) block.first_setting_line = i;
      field_one_start = set;
    }
    entry.checksum = 0;
    entry.structure_error = false;
    StructureErrorMark mark(entry.structure_error);
    // The line numbers are the consumer's: the events and messages that show one are its.
    prepare_line(record, entry.line, 0, LineNeeds::kTexts, entry.checksum, worker.message, mark);
    find_record_events(record, lists, 0, settings, worker.events);
    entry.first_verdict = static_cast<std::uint32_t>(block.fields.size());
    worker.events.for_each([&](std::size_t field, const Verdict& verdict) {
      block.fields.push_back(static_cast<std::uint8_t>(field));
      block.verdicts.push_back(verdict);
    });
    entry.verdict_count = static_cast<std::uint32_t>(block.fields.size()) - entry.first_verdict;
    entry.first_built = static_cast<std::uint32_t>(block.built_lines.size());
    entry.first_built_line = static_cast<std::uint32_t>(block.built_line_starts.size());
    entry.lines_built =
        build_plain_lines && build_lines(block, entry, record, settings, worker.events);
    entry.built_size = static_cast<std::uint32_t>(block.built_lines.size()) - entry.first_built;
    entry.built_line_count =
        static_cast<std::uint32_t>(block.built_line_starts.size()) - entry.first_built_line;
  }
  block.field_one_start_after = field_one_start;
  block.clean = block.fields.empty();
  block.checksum = 0;
  for (const Block::Entry& entry : block.lines) {
    block.clean = block.clean && !entry.structure_error;
    block.checksum ^= entry.checksum;
  }
}

}  // namespace

BlockPipeline::BlockPipeline(LineReader& reader, const RunSettings& settings,
                             const CodeLists& lists, std::uint32_t workers,
                             std::uint32_t block_size, std::uint32_t field_one_start,
                             bool build_plain_lines)
    : reader_(reader),
      settings_(settings),
      lists_(lists),
      by_range_(reader.is_regular_file()),
      build_plain_lines_(build_plain_lines),
      block_size_(std::max<std::uint32_t>(block_size, 1)),
      assumed_field_one_start_(field_one_start),
      field_one_start_(field_one_start) {
  workers = std::max<std::uint32_t>(workers, 1);
  std::size_t text_size = std::size_t{block_size_} + kMaxLineChars;
  if (by_range_) {
    struct stat info {};
    const std::uint64_t size =
        fstat(reader.descriptor(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    // Larger ranges for a large file, but never larger than kMaxGrownRange unless asked for,
    // so that the blocks' memory stays bounded whatever the file's size.
    const std::uint64_t grown =
        std::min<std::uint64_t>((size + kMaxRanges - 1) / kMaxRanges, kMaxGrownRange);
    range_size_ = std::max<std::uint64_t>(block_size_, grown);
    text_size = static_cast<std::size_t>(range_size_) + 1 + kRangeSlack;
  }
  const std::size_t count = std::size_t{workers} * kBlocksPerWorker;
  blocks_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) blocks_.push_back(std::make_unique<Block>(text_size));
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
      ++idle_workers_;
      work_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      --idle_workers_;
      if (stopping_) return;
      block = queue_.front();
      queue_.erase(queue_.begin());
    }
    try {
      if (by_range_) read_range(*block, reader_.descriptor(), worker);
      validate_block(*block, worker, settings_, lists_, build_plain_lines_);
    } catch (...) {
      block->failure = std::current_exception();
    }
    bool awaited = false;
    {
      const std::lock_guard lock(mutex_);
      block->done = true;
      awaited = awaited_ == block;
    }
    if (awaited) work_done_.notify_one();
  }
}

void BlockPipeline::fill(Block& block) {
  block.lines.clear();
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
      error_ = reader_.error();
      return;
    }
    Block::Entry entry;
    entry.offset = static_cast<std::uint32_t>(used);
    entry.line = line;
    block.lines.push_back(entry);
    used += line.length;
    bytes += std::size_t{line.length} + 1;
  }
}

void BlockPipeline::submit_free_blocks() {
  while (!reader_done_ && submitted_ - taken_ < blocks_.size()) {
    Block& block = *blocks_[submitted_ % blocks_.size()];
    block.failure = nullptr;
    block.assumed_field_one_start = assumed_field_one_start_;
    if (by_range_) {
      block.range_begin = next_range_;
      block.range_end = next_range_ + range_size_;
      next_range_ = block.range_end;
    } else {
      // A read that would wait is left until every block read so far is handed out.
      if (submitted_ != taken_ && !reader_.line_ready()) return;
      fill(block);
      if (block.lines.empty()) return;
    }
    bool idle = false;
    {
      const std::lock_guard lock(mutex_);
      block.done = false;
      queue_.push_back(&block);
      idle = idle_workers_ > queue_.size() - 1;
    }
    if (idle) work_ready_.notify_one();
    ++submitted_;
  }
}

bool BlockPipeline::take_next_block() {
  submit_free_blocks();
  if (taken_ == submitted_) return false;
  Block& block = *blocks_[taken_ % blocks_.size()];
  {
    std::unique_lock lock(mutex_);
    awaited_ = &block;
    work_done_.wait(lock, [&block] { return block.done; });
    awaited_ = nullptr;
  }
  if (block.failure) std::rethrow_exception(block.failure);
  current_ = true;
  position_ = 0;
  redo_prefix_ = block.assumed_field_one_start != field_one_start_;
  return true;
}

bool BlockPipeline::next(ValidatedLine& out) {
  for (;;) {
    if (current_) {
      Block& block = *blocks_[taken_ % blocks_.size()];
      if (position_ < block.lines.size()) {
        const Block::Entry& entry = block.lines[position_];
        // Up to the first line that sets field 1's start, the lines depend on the one the
        // lines before leave, which the worker could only assume.
        const bool redo = redo_prefix_ && (block.first_setting_line == kNoLine ||
                                           position_ <= block.first_setting_line);
        out.text = std::span<const char>(block.text.data() + entry.offset, entry.line.length);
        out.line = entry.line;
        out.field_one_start = redo ? field_one_start_ : entry.field_one_start;
        out.redo = redo;
        out.structure_error = entry.structure_error;
        out.checksum = entry.checksum;
        out.fields = std::span<const std::uint8_t>(block.fields)
                         .subspan(entry.first_verdict, entry.verdict_count);
        out.verdicts = std::span<const Verdict>(block.verdicts)
                           .subspan(entry.first_verdict, entry.verdict_count);
        out.lines_built = entry.lines_built && !redo;
        out.built_lines =
            std::span<char>(block.built_lines).subspan(entry.first_built, entry.built_size);
        out.built_line_starts = std::span<const std::uint32_t>(block.built_line_starts)
                                    .subspan(entry.first_built_line, entry.built_line_count);
        resume_at_ = entry.next;
        ++position_;
        return true;
      }
      finish_current_block();
    }
    if (by_range_ && reader_done_) return false;
    if (!take_next_block()) return false;
  }
}

void BlockPipeline::finish_current_block() {
  const Block& block = *blocks_[taken_ % blocks_.size()];
  if (block.first_setting_line != kNoLine) field_one_start_ = block.field_one_start_after;
  current_ = false;
  ++taken_;
  if (by_range_ && (block.at_end || block.error != 0)) {
    reader_done_ = true;
    status_ = block.error != 0 ? LineReader::Status::kError : LineReader::Status::kEnd;
    error_ = block.error;
  }
}

BlockPipeline::CleanLines BlockPipeline::take_clean_block() {
  if (current_ && position_ == blocks_[taken_ % blocks_.size()]->lines.size()) {
    finish_current_block();
  }
  if (!current_) {
    if (by_range_ && reader_done_) return {};
    if (!take_next_block()) return {};
  }
  const Block& block = *blocks_[taken_ % blocks_.size()];
  if (position_ != 0 || redo_prefix_ || !block.clean || block.lines.empty()) return {};
  position_ = block.lines.size();
  resume_at_ = block.lines.back().next;
  return {block.lines.size(), block.checksum};
}

LineNumber BlockPipeline::give_back_reader() {
  if (by_range_) {
    reader_.restart_at(resume_at_);
    return 0;
  }
  LineNumber count = 0;
  for (std::size_t b = taken_; b < submitted_; ++b) {
    count += blocks_[b % blocks_.size()]->lines.size();
  }
  if (current_) count -= position_;
  return count;
}

}  // namespace zemo

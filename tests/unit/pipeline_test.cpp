#include "pipeline/pipeline.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "record/line_reader.h"
#include "rules_test_support.h"
#include "test_folder.h"

namespace zemo {
namespace {

// A line as the record loop sees it.
struct SeenLine {
  std::string text;
  bool had_line_feed;
  bool overlong;
  bool operator==(const SeenLine&) const = default;
};

std::vector<SeenLine> read_with_line_reader(const std::string& path) {
  LineReader reader;
  EXPECT_TRUE(reader.open(path));
  std::vector<char> room(kMaxLineChars);
  std::vector<SeenLine> lines;
  LineReader::Line line;
  while (reader.next(room, line) == LineReader::Status::kLine) {
    lines.push_back({std::string(room.data(), line.length), line.had_line_feed, line.overlong});
  }
  return lines;
}

const CodeLists& coverage_lists() {
  static const testing::TestCodeLists lists(std::filesystem::path(ZEMO_SOURCE_DIR) /
                                            "tests/fixtures/rule_coverage");
  return lists;
}

// The lines of the pipeline, and where it leaves the reader.
struct PipelineResult {
  std::vector<SeenLine> lines;
  LineReader::Status status;
  std::string rest;  // what the reader reads after the pipeline gave it back
};

PipelineResult read_with_pipeline(const std::string& path, std::uint32_t workers,
                                  std::uint32_t block_size, std::size_t stop_after) {
  LineReader reader;
  EXPECT_TRUE(reader.open(path));
  const RunSettings settings;
  PipelineResult result;
  {
    BlockPipeline pipeline(reader, settings, coverage_lists(), workers, block_size, 0, true);
    ValidatedLine line;
    while (result.lines.size() < stop_after && pipeline.next(line)) {
      result.lines.push_back({std::string(line.text.data(), line.text.size()),
                              line.line.had_line_feed, line.line.overlong});
    }
    result.status = pipeline.status();
    pipeline.give_back_reader();
  }
  std::vector<char> room(kMaxLineChars);
  LineReader::Line line;
  while (reader.next(room, line) == LineReader::Status::kLine) {
    result.rest += std::string(room.data(), line.length) + "|";
  }
  return result;
}

// Files whose line ends fall on every side of the blocks' edges: CR LF pairs, lone CRs, empty
// lines, a last line without a line feed, and lines longer than the reader's room (one of
// them ending at the file's end, one longer than a block and its slack together).
std::vector<std::string> contents() {
  const std::string record = "57204,0001,6037382847150,1,01,2,Audit";
  std::vector<std::string> files = {
      "",
      "\n",
      "a",
      "\r",
      "a\nb",
      "a\r\nb\r\n\r\n\n\rc\r",
      std::string(kMaxLineChars, 'x') + "\r\n" + record + "\n",
      std::string(kMaxLineChars + 1, 'x') + "\r\nnext\n",
      record + "\n" + std::string(3 * kMaxLineChars, 'y') + "\n" + record,
      record + "\n" + std::string(200000, 'z'),
  };
  std::string many;
  for (int i = 0; i < 300; ++i) many += record.substr(0, static_cast<std::size_t>(i % 40)) + "\r\n";
  files.push_back(many);
  return files;
}

TEST(BlockPipeline, ReadsTheLinesOfTheLineReaderWhateverTheBlocks) {
  TempFolder folder;
  ASSERT_TRUE(folder.made());
  const std::string path = folder.path("data");
  for (const std::string& content : contents()) {
    write_text(path, content);
    const std::vector<SeenLine> expected = read_with_line_reader(path);
    for (const std::uint32_t block_size : {1u, 2u, 7u, 300u, 65536u}) {
      for (const std::uint32_t workers : {1u, 3u}) {
        const PipelineResult got = read_with_pipeline(path, workers, block_size, SIZE_MAX);
        EXPECT_EQ(got.lines, expected) << content.size() << " bytes, blocks of " << block_size;
        EXPECT_EQ(got.status, LineReader::Status::kEnd);
        EXPECT_EQ(got.rest, "") << content.size() << " bytes, blocks of " << block_size;
      }
    }
  }
}

// Stopped after some lines, as at the error maximum, the reader reads on from the next one.
TEST(BlockPipeline, GivesTheReaderBackAfterTheLastLineHandedOut) {
  TempFolder folder;
  const std::string path = folder.path("data");
  write_text(path, "one\r\ntwo\n\nfour\nfive");
  for (const std::uint32_t block_size : {1u, 5u, 65536u}) {
    const PipelineResult got = read_with_pipeline(path, 2, block_size, 2);
    ASSERT_EQ(got.lines.size(), 2u);
    EXPECT_EQ(got.rest, "|four|five|") << block_size;
  }
}

// From a FIFO the caller's thread reads: the same lines, and a block ends where the writer has
// not yet written, so that a line is handed out before the writer goes on.
TEST(BlockPipeline, HandsOutTheLinesOfAFifoAsTheyCome) {
  TempFolder folder;
  const std::string path = folder.path("fifo");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  std::FILE* writer = nullptr;
  std::thread opener([&] { writer = std::fopen(path.c_str(), "w"); });
  LineReader reader;
  ASSERT_TRUE(reader.open(path));
  opener.join();
  ASSERT_NE(writer, nullptr);
  const RunSettings settings;
  BlockPipeline pipeline(reader, settings, coverage_lists(), 2, 65536, 0, true);
  ValidatedLine line;
  std::fputs("first\n", writer);
  std::fflush(writer);
  ASSERT_TRUE(pipeline.next(line));  // does not wait for a whole block
  EXPECT_EQ(std::string(line.text.data(), line.text.size()), "first");
  std::fputs("second", writer);
  std::fclose(writer);
  ASSERT_TRUE(pipeline.next(line));
  EXPECT_EQ(std::string(line.text.data(), line.text.size()), "second");
  EXPECT_FALSE(line.line.had_line_feed);
  EXPECT_FALSE(pipeline.next(line));
  EXPECT_EQ(pipeline.status(), LineReader::Status::kEnd);
}

}  // namespace
}  // namespace zemo

#include "record/line_reader.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "record/record.h"

namespace zemo {
namespace {

struct ReadLine {
  std::string text;
  bool had_line_feed;
  bool overlong;

  bool operator==(const ReadLine&) const = default;
};

void PrintTo(const ReadLine& line, std::ostream* os) {
  *os << "{" << line.text.size() << " chars \"" << line.text.substr(0, 20) << "\", lf "
      << line.had_line_feed << ", overlong " << line.overlong << "}";
}

// A file holding content, removed again at the end of the test.
class TempFile {
 public:
  explicit TempFile(const std::string& content)
      : path_((std::filesystem::temp_directory_path() / "line_reader_test_XXXXXX").string()) {
    const int fd = ::mkstemp(path_.data());
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    ::close(fd);
  }
  ~TempFile() { std::filesystem::remove(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Reads every line of content with the room the record loop gives.
std::vector<ReadLine> read_all(const std::string& content) {
  TempFile file(content);
  LineReader reader;
  EXPECT_TRUE(reader.open(file.path()));
  std::array<char, kLineBufferSize> buffer{};
  std::vector<ReadLine> lines;
  LineReader::Line line;
  LineReader::Status status;
  while ((status = reader.next(std::span(buffer.data(), kMaxLineChars), line)) ==
         LineReader::Status::kLine) {
    lines.push_back({std::string(buffer.data(), line.length), line.had_line_feed, line.overlong});
  }
  EXPECT_EQ(status, LineReader::Status::kEnd);
  EXPECT_EQ(reader.error(), 0);
  return lines;
}

struct ReaderCase {
  const char* name;
  std::string content;
  std::vector<ReadLine> lines;
};

const std::string k4094(kMaxLineChars, 'a');

const ReaderCase kReaderCases[] = {
    {"Empty", "", {}},
    {"EmptyLine", "\n", {{"", true, false}}},
    {"CrLfBecomesLf", "ab\r\ncd\r\n", {{"ab", true, false}, {"cd", true, false}}},
    {"OnlyLastCrBeforeLfDropped", "ab\r\r\n", {{"ab\r", true, false}}},
    {"LoneCrStays",
     "a\rb\n\r\n\r",
     {{"a\rb", true, false}, {"", true, false}, {"\r", false, false}}},
    {"NoFinalLineFeed", "one\ntwo", {{"one", true, false}, {"two", false, false}}},
    {"EmbeddedNul", std::string("a\0b\n", 4), {{std::string("a\0b", 3), true, false}}},
    {"Exactly4094", k4094 + "\nnext\n", {{k4094, true, false}, {"next", true, false}}},
    {"Exactly4094WithCrLf", k4094 + "\r\n", {{k4094, true, false}}},
    {"Overlong4095", k4094 + "b\nnext\n", {{k4094, true, true}, {"next", true, false}}},
    {"OverlongByCr", k4094 + "\rx\n", {{k4094, true, true}}},
    {"OverlongWithoutLineFeed", k4094 + "bbbb", {{k4094, false, true}}},
    {"VeryLong",
     std::string(600000, 'c') + "\nz",
     {{std::string(kMaxLineChars, 'c'), true, true}, {"z", false, false}}},
};

void PrintTo(const ReaderCase& c, std::ostream* os) {
  *os << c.name;
}

class LineReaderCases : public testing::TestWithParam<ReaderCase> {};

TEST_P(LineReaderCases, Lines) {
  EXPECT_EQ(read_all(GetParam().content), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(LineReader, LineReaderCases, testing::ValuesIn(kReaderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A CR LF pair split between two buffer fills is still one line end: put a pair across every
// power-of-two offset a read buffer might end at.
TEST(LineReader, CrLfAcrossReadBoundaries) {
  std::string content;
  std::vector<ReadLine> expected;
  for (std::size_t boundary = 4096; boundary <= 1024 * 1024; boundary *= 2) {
    while (content.size() + 200 < boundary) {
      content += std::string(100, 'b') + "\r\n";
      expected.push_back({std::string(100, 'b'), true, false});
    }
    const std::size_t fill = boundary - 1 - content.size();
    content += std::string(fill, 'c') + "\r\n";  // the CR ends at boundary - 1
    expected.push_back({std::string(fill, 'c'), true, false});
  }
  EXPECT_EQ(read_all(content), expected);
}

TEST(LineReader, OpenFailsForMissingFile) {
  LineReader reader;
  EXPECT_FALSE(reader.open("/nonexistent/dir/data.csv"));
  EXPECT_FALSE(reader.is_open());
}

TEST(LineReader, DirectoryGivesReadError) {
  LineReader reader;
  ASSERT_TRUE(reader.open(std::filesystem::temp_directory_path().string()));
  std::array<char, kLineBufferSize> buffer{};
  LineReader::Line line;
  EXPECT_EQ(reader.next(std::span(buffer.data(), kMaxLineChars), line), LineReader::Status::kError);
  EXPECT_EQ(reader.error(), EISDIR);
  reader.close();
  EXPECT_FALSE(reader.is_open());
}

}  // namespace
}  // namespace zemo

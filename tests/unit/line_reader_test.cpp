#include "record/line_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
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

// The forms of the copy of each line that this machine runs.
std::vector<KernelForm> running_forms() {
  std::vector<KernelForm> forms;
  for (const KernelForm form : kKernelForms) {
    if (kernel_form_runs(form)) forms.push_back(form);
  }
  return forms;
}

// Collects the raw bytes of every line.
class RawBytes final : public LineReader::RawLineSink {
 public:
  void append_raw(const char* bytes, std::size_t count) override { bytes_.append(bytes, count); }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// Reads every line of content with the room the record loop gives, with each form of the line
// copy and with and without a raw sink: all give the same lines, and the raw sink gets every
// byte of the file.
std::vector<ReadLine> read_all(const std::string& content) {
  TempFile file(content);
  std::vector<ReadLine> first;
  bool have_first = false;
  for (const KernelForm form : running_forms()) {
    for (const bool with_raw : {false, true}) {
      LineReader reader(form);
      EXPECT_TRUE(reader.open(file.path()));
      std::array<char, kLineBufferSize> buffer{};
      RawBytes raw;
      std::vector<ReadLine> lines;
      LineReader::Line line;
      LineReader::Status status;
      while ((status = reader.next(std::span(buffer.data(), kMaxLineChars), line,
                                   with_raw ? &raw : nullptr)) == LineReader::Status::kLine) {
        lines.push_back(
            {std::string(buffer.data(), line.length), line.had_line_feed, line.overlong});
      }
      EXPECT_EQ(status, LineReader::Status::kEnd);
      EXPECT_EQ(reader.error(), 0);
      if (with_raw) {
        EXPECT_EQ(raw.bytes(), content) << "form " << static_cast<int>(form);
      }
      if (!have_first) {
        first = lines;
        have_first = true;
      } else {
        EXPECT_EQ(lines, first) << "form " << static_cast<int>(form) << ", raw " << with_raw;
      }
    }
  }
  return first;
}

struct ReaderCase {
  const char* name;
  std::string content;
  std::vector<ReadLine> lines;
};

const std::string k4094(kMaxLineChars, 'a');
const std::string k4093(kMaxLineChars - 1, 'a');

// Lines of every length up to 70, so that a line feed falls in every place of a 32-byte block
// and right after one; with CR LF, so that the CR does too.
ReaderCase lines_of_every_length(const char* name, const std::string& line_end) {
  ReaderCase c{name, "", {}};
  for (std::size_t length = 0; length <= 70; ++length) {
    c.content += std::string(length, 'x') + line_end;
    c.lines.push_back({std::string(length, 'x'), true, false});
  }
  return c;
}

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
    // The line feed in the last place of the room, and the CR there with its line feed after.
    {"LineFeedLastInTheRoom", k4093 + "\nnext\n", {{k4093, true, false}, {"next", true, false}}},
    {"CrLastInTheRoom", k4093 + "\r\n", {{k4093, true, false}}},
    lines_of_every_length("EveryLengthUpTo70", "\n"),
    lines_of_every_length("EveryLengthUpTo70WithCrLf", "\r\n"),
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

// peek gives what the next() after it gives and leaves the line to it. Each case peeks twice
// before every line, so that a peek after a line already read (the buffer partly used, its rest
// moved to the front) is covered too, and the lines next() reads are those of a reader that
// never peeks.
struct PeekCase {
  const char* name;
  std::string content;
};

// The reader's own buffer: a line longer than this cannot be held whole by a peek.
constexpr std::size_t kReaderBufferSize = LineReader::kBufferSize;

// Lines whose CR LF pairs sit across every power-of-two offset a read buffer might end at.
std::string crlf_across_boundaries() {
  std::string content;
  for (std::size_t boundary = 4096; boundary <= 1024 * 1024; boundary *= 2) {
    while (content.size() + 200 < boundary) content += std::string(100, 'b') + "\r\n";
    content += std::string(boundary - 1 - content.size(), 'c') + "\r\n";
  }
  return content;
}

const PeekCase kPeekCases[] = {
    {"CrLf", "ab\r\ncd\r\n"},
    {"LoneCr", "a\rb\n\rc\n"},
    {"CrAtEndOfFile", "ab\r"},
    {"CrLfThenCrAtEnd", "ab\r\n\r"},
    {"NoFinalLineFeed", "one\ntwo"},
    {"Empty", ""},
    {"EmptyFirstLine", "\nnext\n"},
    {"OnlyLineFeeds", "\n\n\n"},
    {"EmbeddedNul", std::string("a\0b\nc\0\n", 7)},
    {"Exactly4094WithCrLf", k4094 + "\r\nnext\n"},
    {"LongerThanTheRoom", k4094 + "bb\nnext\n"},
    {"LongerThanTheRoomByACr", k4094 + "\rx\nnext\n"},
    {"LongerThanTheRoomWithoutLineFeed", k4094 + "bbbb"},
    {"LongerThanTheBuffer", std::string(kReaderBufferSize + 100, 'c') + "\nz\n"},
    {"LongerThanTheBufferWithoutLineFeed", std::string(kReaderBufferSize + 100, 'c')},
    // The CR ends the buffer and its line feed is the first byte the buffer cannot hold.
    {"CrLfAtTheBufferEnd", std::string(kReaderBufferSize - 1, 'c') + "\r\nz\n"},
    {"LineFeedJustPastTheBuffer", std::string(kReaderBufferSize, 'c') + "\nz\n"},
    {"LineFeedLastInTheBuffer", std::string(kReaderBufferSize - 1, 'c') + "\nz\n"},
    {"SeveralBuffersLong", std::string(3 * kReaderBufferSize + 5, 'c') + "\r\nz\n"},
    // A CR right after the room and the line feed right after the first full buffer: a peek
    // that kept only the room and one more character would make this line fit.
    {"CrAfterTheRoomLineFeedAfterTheBuffer",
     k4094 + "\r" + std::string(kReaderBufferSize - kMaxLineChars - 1, 'c') + "\nz\n"},
    {"SecondLineLongerThanTheBuffer", "a\n" + std::string(kReaderBufferSize + 1, 'c') + "\nz"},
    {"CrLfAcrossReadBoundaries", crlf_across_boundaries()},
};

void PrintTo(const PeekCase& c, std::ostream* os) {
  *os << c.name;
}

// Reads every line of an open reader with next(), peeking twice before each; every peek must
// give what the next() after it gives.
std::vector<ReadLine> read_all_peeking(LineReader& reader) {
  std::array<char, kLineBufferSize> peeked{};
  std::array<char, kLineBufferSize> buffer{};
  const std::span room(buffer.data(), kMaxLineChars);
  std::vector<ReadLine> lines;
  for (;;) {
    LineReader::Line first_peek;
    LineReader::Line second_peek;
    const auto first_status = reader.peek(room, first_peek);
    const std::string first_text(buffer.data(), first_peek.length);
    const auto peek_status = reader.peek(std::span(peeked.data(), kMaxLineChars), second_peek);
    const ReadLine seen{std::string(peeked.data(), second_peek.length), second_peek.had_line_feed,
                        second_peek.overlong};
    EXPECT_EQ(first_status, peek_status) << "line " << lines.size() + 1;
    EXPECT_EQ((ReadLine{first_text, first_peek.had_line_feed, first_peek.overlong}), seen)
        << "line " << lines.size() + 1;

    buffer.fill('\0');
    LineReader::Line line;
    const auto status = reader.next(room, line);
    EXPECT_EQ(peek_status, status) << "line " << lines.size() + 1;
    if (status != LineReader::Status::kLine) break;
    lines.push_back({std::string(buffer.data(), line.length), line.had_line_feed, line.overlong});
    EXPECT_EQ(seen, lines.back()) << "line " << lines.size();
  }
  EXPECT_EQ(reader.error(), 0);
  return lines;
}

class LineReaderPeekCases : public testing::TestWithParam<PeekCase> {};

TEST_P(LineReaderPeekCases, PeekGivesTheNextLineAndLeavesIt) {
  TempFile file(GetParam().content);
  LineReader reader;
  ASSERT_TRUE(reader.open(file.path()));
  EXPECT_EQ(read_all_peeking(reader), read_all(GetParam().content));
}

INSTANTIATE_TEST_SUITE_P(LineReader, LineReaderPeekCases, testing::ValuesIn(kPeekCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A FIFO hands over what has been written so far: the first line arrives in pieces, its CR LF
// split between two of them, and the peek must wait for its line end. Each piece is written
// only once the pipe is empty, that is once the reader has taken the piece before.
TEST(LineReader, PeekOnAFifoWaitsForTheLineEnd) {
  const std::string fifo =
      (std::filesystem::temp_directory_path() / ("line_reader_fifo_" + std::to_string(getpid())))
          .string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  const std::vector<std::string> pieces = {"57204", ",0001,", "x\r", "\n", "second\n", "third"};
  std::thread writer([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    for (const std::string& piece : pieces) {
      // A bounded wait: a reader that no longer reads must not hang the test.
      for (int waits = 0; waits < 10000; ++waits) {
        int pending = 0;
        if (ioctl(fd, FIONREAD, &pending) != 0 || pending == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (::write(fd, piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) break;
    }
    ::close(fd);
  });
  LineReader reader;
  if (reader.open(fifo)) {
    const std::vector<ReadLine> expected = {
        {"57204,0001,x", true, false}, {"second", true, false}, {"third", false, false}};
    EXPECT_EQ(read_all_peeking(reader), expected);
    writer.join();
  } else {
    ADD_FAILURE() << "opening the FIFO failed: " << std::strerror(errno);
    // A reader of our own lets the writer's open return, and takes its pieces.
    const int fd = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    writer.join();
    if (fd >= 0) ::close(fd);
  }
  std::filesystem::remove(fifo);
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

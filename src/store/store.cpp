/*
 * Carries a run's hits from StoreWriter::add to the store that finish writes, and prepares the
 * texts, times and file digest that go with them. HitSpool packs each hit into a buffer as a fixed
 * header and two texts. A full buffer goes either to a temporary file, read back with next, or
 * through a HitBlockChannel to another thread, which can unpack it with take_spooled_hit. Adding
 * must be over before rewind, and rewind must come before next. The channel's queues and flags are
 * shared under one mutex, while the digest's result is handed over by joining its thread.
 */
#include "store/store.h"

// The one-call SHA-256 of libcrypto: its EVP interface would load the provider machinery,
// which costs a run some 3 MB of its memory for one digest.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <fcntl.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

#include "base/utf8.h"

namespace zemo {

namespace {

// A spooled hit: line (8 bytes), rule (4), field (1), severity (1), the lengths of the ZUSID
// and the value (2 each), then their bytes.
constexpr std::size_t kHitHeaderBytes = 18;
// Each text is cut to fit, so that a hit always fits a buffer (a line is far shorter).
constexpr std::size_t kMaxSpooledText = (HitSpool::kBufferSize - kHitHeaderBytes) / 2;
// The lengths are spooled as 16-bit numbers: (65536 - 18) / 2 = 32759 fits.
static_assert(kMaxSpooledText <= std::numeric_limits<std::uint16_t>::max());
// The digest thread's reads.
constexpr std::size_t kDigestReadBytes = 128 * 1024;

void append_replacement_character(std::string& out) {
  out += "\xEF\xBF\xBD";
}

// Copies with memcpy because hits follow each other without padding, so a number may start at an
// unaligned address. The pointer is taken by reference and moves past the value, ready for the
// next call.
template <typename T>
void put(char*& at, T value) {
  std::memcpy(at, &value, sizeof value);
  at += sizeof value;
}

template <typename T>
T take(const char*& at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  at += sizeof value;
  return value;
}

}  // namespace

// ---- Targets --------------------------------------------------------------------------------

bool is_postgres_target(std::string_view target) {
  return target.starts_with("postgresql://") || target.starts_with("postgres://");
}

std::string masked_store_target(std::string_view target) {
  if (!is_postgres_target(target)) return std::string(target);
  constexpr std::string_view kMask = "***";
  const std::size_t authority = target.find("://") + 3;
  // The user part ends at the last '@' before the parameters: a password holding '/' or an
  // unescaped '@' is masked whole too.
  const std::size_t query = std::min(target.find('?', authority), target.size());
  const std::size_t at = target.substr(0, query).rfind('@');
  std::string out(target.substr(0, authority));
  std::size_t rest = authority;
  // Without an '@' there is no user part, and rest stays at the authority, so that everything up
  // to the parameters is copied unchanged.
  if (at != std::string_view::npos && at >= authority) {
    const std::string_view user = target.substr(authority, at - authority);
    const std::size_t colon = user.find(':');
    out += user.substr(0, colon);
    if (colon != std::string_view::npos) {
      out += ':';
      out += kMask;
    }
    rest = at;
  }
  out += target.substr(rest, query - rest);
  // Parameters: "password=..." loses its value; the others stay.
  std::size_t from = query;
  while (from < target.size()) {
    // The search starts one past the parameter's own '?' or '&', which would otherwise be found
    // again and leave the loop standing still.
    const std::size_t end = std::min(target.find('&', from + 1), target.size());
    const std::string_view parameter = target.substr(from, end - from);  // with its '?' or '&'
    if (parameter.substr(1).starts_with("password=")) {
      // Ten characters: the separator and the nine of "password=".
      out += parameter.substr(0, 10);
      out += kMask;
    } else {
      out += parameter;
    }
    from = end;
  }
  return out;
}

std::string masked_argument(std::string_view argument) {
  constexpr std::string_view kStoreOption = "--store=";
  if (argument.starts_with(kStoreOption)) {
    return std::string(kStoreOption) + masked_store_target(argument.substr(kStoreOption.size()));
  }
  return masked_store_target(argument);
}

// ---- Texts ----------------------------------------------------------------------------------

bool is_plain_stored_text(std::string_view bytes) {
  // An empty text counts as plain.
  return std::all_of(bytes.begin(), bytes.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte != 0 && byte < 0x80;
  });
}

void append_stored_text(std::string& out, std::string_view bytes) {
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0) {
      append_replacement_character(out);
    } else if (byte < 0x80) {
      out += c;
    } else {
      // Two bytes hold the upper two and the lower six bits: 0xE9 gives 0xC3 (0xC0 | 3) and 0xA9
      // (0x80 | 0x29).
      out += static_cast<char>(0xC0 | (byte >> 6));
      out += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
}

void append_argument_text(std::string& out, std::string_view text) {
  // NUL is valid UTF-8, so it needs a test of its own. One NUL or invalid sequence sends the whole
  // text through the Latin-1 reading, its valid multi-byte characters included.
  if (is_valid_utf8(text) && text.find('\0') == std::string_view::npos) {
    out += text;
  } else {
    append_stored_text(out, text);
  }
}

std::string utc_timestamp(std::int64_t seconds) {
  const auto time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  // The reentrant form, as gmtime's shared result could be overwritten by another thread.
  gmtime_r(&time, &parts);
  std::array<char, 32> text{};
  std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text.data();
}

// ---- The hit spool --------------------------------------------------------------------------

HitBlockChannel::HitBlockChannel(std::size_t block_bytes, std::size_t blocks) {
  // Left untouched until written: a block costs memory once the run has filled it.
  for (std::size_t i = 0; i < blocks; ++i) {
    free_.push_back(std::make_unique_for_overwrite<char[]>(block_bytes));
  }
}

std::unique_ptr<char[]> HitBlockChannel::take_free() {
  std::unique_lock lock(mutex_);
  // Only free_ ends this wait, not closed_ or abandoned_: send, give_back and abandon must put
  // blocks back, or the run would hang here.
  changed_.wait(lock, [&] { return !free_.empty(); });
  std::unique_ptr<char[]> bytes = std::move(free_.front());
  free_.pop_front();
  return bytes;
}

void HitBlockChannel::send(Block block) {
  {
    const std::lock_guard lock(mutex_);
    if (abandoned_) {
      // Nobody receives after abandon, so a queued block would be lost to the run, and take_free
      // would soon wait forever.
      free_.push_back(std::move(block.bytes));
    } else {
      full_.push_back(std::move(block));
    }
  }
  // Both sides wait on the same condition variable for different things, so waking a single thread
  // could pick one that cannot go on.
  changed_.notify_all();
}

void HitBlockChannel::close() {
  {
    const std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

bool HitBlockChannel::receive(Block& block) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return abandoned_ || closed_ || !full_.empty(); });
  // After close the queued blocks are still handed out, and false comes only when none is left.
  // After abandon the queue no longer counts.
  if (abandoned_ || full_.empty()) return false;
  block = std::move(full_.front());
  full_.pop_front();
  return true;
}

void HitBlockChannel::give_back(std::unique_ptr<char[]> bytes) {
  {
    const std::lock_guard lock(mutex_);
    free_.push_back(std::move(bytes));
  }
  changed_.notify_all();
}

void HitBlockChannel::abandon() {
  {
    const std::lock_guard lock(mutex_);
    abandoned_ = true;
    // The queued blocks go back as well, which frees a run already waiting in take_free.
    for (Block& block : full_) free_.push_back(std::move(block.bytes));
    full_.clear();
  }
  changed_.notify_all();
}

HitSpool::~HitSpool() {
  if (fd_ >= 0) ::close(fd_);
}

int HitSpool::open(const std::string& folder) {
  // An unnamed file where the file system allows it; otherwise a named one, unlinked at once.
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  // These errors are taken to mean that unnamed files are not supported here; another one, such as
  // a missing folder, is returned to the caller.
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    std::string name = folder + "/zemo-store-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    // The open descriptor keeps the file usable without its name, and the space is freed when it
    // is closed.
    if (fd >= 0) ::unlink(name.c_str());
  }
  if (fd < 0) return errno;
  fd_ = fd;
  buffer_ = std::make_unique<char[]>(kBufferSize);
  return 0;
}

// Must come before the first add, which needs the block taken here. The spool keeps only a
// pointer, so the channel has to outlive its use.
void HitSpool::stream_into(HitBlockChannel& channel) {
  channel_ = &channel;
  buffer_ = channel.take_free();
}

bool HitSpool::flush() {
  if (channel_ != nullptr) {
    if (used_ > 0) {
      // Sending gives the buffer away, so another block is taken at once for the next hits. This
      // is where the run waits for a slow writer, even on the last flush from rewind.
      channel_->send({std::move(buffer_), used_});
      buffer_ = channel_->take_free();
      used_ = 0;
    }
    return true;
  }
  std::size_t done = 0;
  while (done < used_) {
    // A write may take fewer bytes than asked, so the loop goes on from done.
    const ssize_t wrote = ::write(fd_, buffer_.get() + done, used_ - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      write_error_ = errno;
      return false;
    }
    done += static_cast<std::size_t>(wrote);
  }
  used_ = 0;
  return true;
}

void HitSpool::add(const SpooledHit& hit) {
  if (!is_open() || write_error_ != 0) return;
  const std::string_view zusid = hit.zusid.substr(0, kMaxSpooledText);
  const std::string_view value = hit.value.substr(0, kMaxSpooledText);
  const std::size_t size = kHitHeaderBytes + zusid.size() + value.size();
  // After a flush the hit is sure to fit: the largest takes 18 + 2 * 32759 = 65536 bytes, exactly
  // one buffer. Hits are therefore never split between two blocks, which take_spooled_hit relies
  // on.
  if (used_ + size > kBufferSize && !flush()) return;
  char* at = buffer_.get() + used_;
  // Order and widths must match take_spooled_hit, and next expects the two lengths to be the last
  // four bytes of the header. Numbers are in the machine's own byte order, since the same process
  // reads them back.
  put<std::uint64_t>(at, hit.line);
  put<std::uint32_t>(at, hit.rule);
  put<std::uint8_t>(at, static_cast<std::uint8_t>(hit.field));
  put<std::uint8_t>(at, static_cast<std::uint8_t>(hit.severity));
  put<std::uint16_t>(at, static_cast<std::uint16_t>(zusid.size()));
  put<std::uint16_t>(at, static_cast<std::uint16_t>(value.size()));
  std::memcpy(at, zusid.data(), zusid.size());
  std::memcpy(at + zusid.size(), value.data(), value.size());
  used_ += size;
  ++count_;
}

int HitSpool::rewind() {
  if (channel_ != nullptr) {
    // Flushed before closing: a receiver that finds the channel closed and empty stops, and would
    // miss a block sent later.
    flush();
    channel_->close();
    return 0;
  }
  if (fd_ < 0) return EBADF;
  if (write_error_ == 0) flush();
  if (write_error_ != 0) return write_error_;
  if (::lseek(fd_, 0, SEEK_SET) < 0) return errno;
  // From here the buffer holds bytes read ahead instead of hits to be written.
  used_ = 0;
  at_ = 0;
  read_ = 0;
  read_error_ = 0;
  at_end_of_file_ = false;
  return 0;
}

// Makes at least needed unread bytes available from at_, which must not be more than kBufferSize.
// The unread rest is moved to the front first, so pointers into the buffer, including the texts of
// the previous hit, are no longer valid afterwards.
bool HitSpool::fill(std::size_t needed) {
  if (used_ - at_ >= needed) return true;
  std::memmove(buffer_.get(), buffer_.get() + at_, used_ - at_);
  used_ -= at_;
  at_ = 0;
  while (used_ < needed && !at_end_of_file_) {
    // Asks for as much as the buffer has room for, so one read usually serves many hits.
    const ssize_t got = ::read(fd_, buffer_.get() + used_, kBufferSize - used_);
    if (got < 0) {
      if (errno == EINTR) continue;
      read_error_ = errno;
      return false;
    }
    if (got == 0) at_end_of_file_ = true;
    used_ += static_cast<std::size_t>(got);
  }
  return used_ >= needed;
}

bool take_spooled_hit(std::string_view& bytes, SpooledHit& hit) {
  if (bytes.size() < kHitHeaderBytes) return false;
  const char* at = bytes.data();
  hit.line = take<std::uint64_t>(at);
  hit.rule = take<std::uint32_t>(at);
  hit.field = take<std::uint8_t>(at);
  hit.severity = take<std::uint8_t>(at);
  const std::size_t zusid_size = take<std::uint16_t>(at);
  const std::size_t value_size = take<std::uint16_t>(at);
  // On this return bytes is unchanged, but the numbers of hit are already overwritten; hit is
  // usable only after true.
  if (bytes.size() < kHitHeaderBytes + zusid_size + value_size) return false;
  hit.zusid = {at, zusid_size};
  hit.value = {at + zusid_size, value_size};
  bytes.remove_prefix(kHitHeaderBytes + zusid_size + value_size);
  return true;
}

bool HitSpool::next(SpooledHit& hit) {
  if (read_ >= count_) return false;
  // The file holds exactly the hits counted: running short of bytes is a failed read.
  const auto short_read = [&] {
    if (read_error_ == 0) read_error_ = EIO;
    return false;
  };
  if (!fill(kHitHeaderBytes)) return short_read();
  // Looks ahead at the lengths, at byte 14 of the header (18 - 4), without moving at_, to learn
  // how much the whole hit needs.
  const char* sizes = buffer_.get() + at_ + kHitHeaderBytes - 2 * sizeof(std::uint16_t);
  const std::size_t zusid_size = take<std::uint16_t>(sizes);
  const std::size_t value_size = take<std::uint16_t>(sizes);
  if (!fill(kHitHeaderBytes + zusid_size + value_size)) return short_read();
  // The address is worked out anew because the second fill may have moved the data and set at_ to
  // 0.
  std::string_view bytes(buffer_.get() + at_, used_ - at_);
  take_spooled_hit(bytes, hit);
  // What is left of bytes tells where the next hit starts: with used_ at 100 and 60 bytes left,
  // at_ becomes 40.
  at_ = used_ - bytes.size();
  ++read_;
  return true;
}

// ---- The data file's digest -----------------------------------------------------------------

std::optional<std::string> sha256_of_descriptor(int fd, std::stop_token stop,
                                                std::uint64_t& bytes) {
  bytes = 0;
  SHA256_CTX context;
  if (SHA256_Init(&context) != 1) return std::nullopt;
  const auto buffer = std::make_unique<char[]>(kDigestReadBytes);
  for (;;) {
    // Asked between reads, so a stop waits for one read of 128 KiB at most.
    if (stop.stop_requested()) return std::nullopt;
    const ssize_t got = ::read(fd, buffer.get(), kDigestReadBytes);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) break;
    bytes += static_cast<std::uint64_t>(got);
    if (SHA256_Update(&context, buffer.get(), static_cast<std::size_t>(got)) != 1) {
      return std::nullopt;
    }
  }
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  if (SHA256_Final(digest.data(), &context) != 1) return std::nullopt;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (std::size_t i = 0; i < digest.size(); ++i) {
    // The high half of the byte comes first: 0xAF gives "af".
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0F];
  }
  return hex;
}

void DataFileDigest::start(int reader_fd, const std::string& name) {
  struct stat reader_info {};
  if (reader_fd < 0 || ::fstat(reader_fd, &reader_info) != 0 || !S_ISREG(reader_info.st_mode)) {
    return;
  }
  // A descriptor of its own, with an offset of its own: the file the run has open, found
  // through /proc, or else by its name when that still leads to the same file.
  const std::string own = "/proc/self/fd/" + std::to_string(reader_fd);
  // Opening the /proc entry gives a separate file offset; a dup of the descriptor would share the
  // run's, and each reader would take bytes from the other.
  int fd = ::open(own.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat info {};
  // Device and inode together identify the file, as the name may by now lead to a different one.
  if (::fstat(fd, &info) != 0 || info.st_dev != reader_info.st_dev ||
      info.st_ino != reader_info.st_ino) {
    ::close(fd);
    return;
  }
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  // The thread takes over fd and closes it. Since thread_ is declared after found_, it is
  // destroyed first: its destructor asks for a stop and joins, so the thread never writes to a
  // found_ that is gone.
  thread_ = std::jthread([this, fd](std::stop_token stop) {
    std::uint64_t bytes = 0;
    const std::optional<std::string> sha256 = sha256_of_descriptor(fd, stop, bytes);
    struct stat after {};
    // A file whose size changed while it was read has neither size nor digest.
    const bool same_size =
        ::fstat(fd, &after) == 0 && static_cast<std::uint64_t>(after.st_size) == bytes;
    ::close(fd);
    // Both values are set or neither is.
    if (!sha256 || !same_size) return;
    found_.size = bytes;
    found_.sha256 = sha256;
  });
}

DataFileDigest::Result DataFileDigest::result() {
  // found_ has no lock; the join is what makes reading it here correct. A second call finds
  // nothing to join and returns the same result.
  if (thread_.joinable()) thread_.join();
  return found_;
}

// ---- The store ------------------------------------------------------------------------------

void refuse_newer(std::int64_t version) {
  // An equal or older version passes: with the program at 1, a store at 1 is accepted and one at 2
  // throws.
  if (version > kStoreSchemaVersion) {
    throw StoreFailure{"the store's schema version is " + std::to_string(version) +
                       ", newer than this program's " + std::to_string(kStoreSchemaVersion) +
                       "; the store is left as it is"};
  }
}

int StoreWriter::open(std::string_view target, const std::string& folder, std::size_t lanes) {
  target_ = target;
  if (is_postgres_target(target)) return spool_.open(folder);
  sqlite_ = std::make_unique<SqliteRunWriter>();
  // The writer gets the spool itself, so that the hits added later stream to its threads; for
  // PostgreSQL the spool has a file instead.
  return sqlite_->open(target_, folder, lanes, spool_);
}

// The rewind comes first for either kind of store. With SQLite it sends the last block and closes
// the channel, without which the threads that finish waits for would not reach the end of the
// hits.
std::string StoreWriter::finish(const StoredRun& run) {
  // A run whose hits were not all kept is not stored: the store would hold part of it.
  if (const int error = spool_.rewind(); error != 0) {
    return std::string("the hits could not be kept in a temporary file: ") + std::strerror(error);
  }
  if (sqlite_ != nullptr) return sqlite_->finish(run);
  return store_run_postgres(target_, run, spool_);
}

}  // namespace zemo

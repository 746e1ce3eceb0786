// Unit tests of rewriting a file in one step: the new text or the old one, never a mixture;
// the rewritten file keeps its mode, its links and its folder; targets that may not be
// rewritten are refused with nothing created; no temporary is left behind by any failure.
#include "base/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>  // NAME_MAX
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "test_files.h"
#include "test_folder.h"

namespace zemo {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNewText = "new text\n";

void list_below(const std::string& folder, const std::string& prefix,
                std::vector<std::string>& names) {
  for (const std::string& name : folder_entries(folder)) {
    names.push_back(prefix + name);
    if (fs::is_directory(fs::symlink_status(folder + "/" + name))) {
      list_below(folder + "/" + name, prefix + name + "/", names);
    }
  }
}

// Everything below folder, links not followed, as sorted paths relative to it.
std::vector<std::string> everything_below(const std::string& folder) {
  std::vector<std::string> names;
  list_below(folder, "", names);
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> temporaries_in(const std::string& folder) {
  std::vector<std::string> found;
  for (const std::string& name : folder_entries(folder)) {
    if (is_temporary_name(name)) found.push_back(name);
  }
  return found;
}

// The umask is the process's: each test that sets it puts the old one back.
class UmaskGuard {
 public:
  explicit UmaskGuard(mode_t mask) : old_(umask(mask)) {}
  UmaskGuard(const UmaskGuard&) = delete;
  UmaskGuard& operator=(const UmaskGuard&) = delete;
  ~UmaskGuard() { umask(old_); }

 private:
  mode_t old_;
};

bool make_socket_file(const std::string& path) {
  sockaddr_un address{};
  if (path.size() >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return bound;
}

TEST(AtomicFile, ANewFileGetsTheModeTheUmaskLeaves) {
  const struct {
    mode_t umask;
    mode_t mode;
  } kCases[] = {{022, 0644}, {027, 0640}, {077, 0600}, {0, 0666}};
  for (const auto& c : kCases) {
    TempFolder folder;
    ASSERT_TRUE(folder.made());
    const UmaskGuard mask(c.umask);
    ASSERT_EQ(write_file_atomically(folder.path("new.txt"), kNewText), 0);
    EXPECT_EQ(read_file(folder.path("new.txt")), kNewText);
    EXPECT_EQ(mode_of(folder.path("new.txt")), c.mode) << std::oct << "umask " << c.umask;
    EXPECT_EQ(folder_entries(folder.dir()), std::vector<std::string>{"new.txt"});
  }
}

// Under a umask that would take every bit but the owner's, so that a mode made afresh shows.
TEST(AtomicFile, AnOldFileKeepsItsModeAndGetsOnlyTheNewText) {
  const UmaskGuard mask(077);
  for (const mode_t mode : {0604, 0640, 0755, 02750, 01644}) {
    TempFolder folder;
    ASSERT_TRUE(folder.made());
    const std::string path = folder.path("old.txt");
    write_text(path, "a longer old text than the new one\n");
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    const mode_t before = mode_of(path);  // as the system set it: it may drop a set-group bit
    ASSERT_EQ(write_file_atomically(path, kNewText), 0);
    EXPECT_EQ(read_file(path), kNewText);
    EXPECT_EQ(mode_of(path), before) << std::oct << mode;
    EXPECT_EQ(folder_entries(folder.dir()), std::vector<std::string>{"old.txt"});
  }
}

// Root rewriting another user's file leaves it that user's, with its set-user bit, as
// fopen("w") would.
TEST(AtomicFile, RootKeepsTheOwnerOfTheFileItRewrites) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  TempFolder folder;
  ASSERT_TRUE(folder.made());
  const std::string path = folder.path("theirs.txt");
  write_text(path, "old\n");
  ASSERT_EQ(chown(path.c_str(), 4242, 4343), 0);
  ASSERT_EQ(chmod(path.c_str(), 04755), 0);
  ASSERT_EQ(write_file_atomically(path, kNewText), 0);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 4242U);
  EXPECT_EQ(info.st_gid, 4343U);
  EXPECT_EQ(info.st_mode & 07777, 04755U);
}

// Link texts starting with "@" lead from the test's folder by an absolute path.
struct LinkCase {
  const char* label;
  std::vector<const char*> folders;                        // made first
  std::vector<std::pair<const char*, const char*>> links;  // link, its text
  const char* name;                                        // the name rewritten
  const char* written;                                     // the file that gets the text
  bool exists;                                             // whether it does beforehand
};

const LinkCase kLinkCases[] = {
    {"in the same folder", {}, {{"out.txt", "real.txt"}}, "out.txt", "real.txt", true},
    {"relative, into another folder",
     {"a", "b"},
     {{"a/out.txt", "../b/real.txt"}},
     "a/out.txt",
     "b/real.txt",
     true},
    {"absolute", {"b"}, {{"out.txt", "@/b/real.txt"}}, "out.txt", "b/real.txt", true},
    {"a chain, each relative to its own folder",
     {"a", "b"},
     {{"out.txt", "a/one"}, {"a/one", "../b/two"}, {"b/two", "real.txt"}},
     "out.txt",
     "b/real.txt",
     true},
    {"to a file not there yet", {"b"}, {{"out.txt", "b/new.txt"}}, "out.txt", "b/new.txt", false},
    {"in a linked folder",
     {"b"},
     {{"via", "b"}, {"b/out.txt", "real.txt"}},
     "via/out.txt",
     "b/real.txt",
     true},
};

TEST(AtomicFile, ALinkStaysALinkAndTheFileItLeadsToIsRewrittenInItsOwnFolder) {
  for (const LinkCase& c : kLinkCases) {
    SCOPED_TRACE(c.label);
    TempFolder folder;
    ASSERT_TRUE(folder.made());
    for (const char* sub : c.folders) ASSERT_TRUE(fs::create_directory(folder.path(sub)));
    for (const auto& [link, text] : c.links) {
      const std::string target = text[0] == '@' ? folder.dir() + (text + 1) : text;
      fs::create_symlink(target, folder.path(link));
    }
    const std::string name = folder.path(c.name);
    const std::string written = folder.path(c.written);
    if (c.exists) write_text(written, "old\n");

    const RewriteTarget target = resolve_rewrite_target(name);
    EXPECT_EQ(target.status,
              c.exists ? RewriteTarget::Status::kRegular : RewriteTarget::Status::kMissing);
    EXPECT_EQ(target.error, 0);
    {
      FileReplacement replacement;
      ASSERT_EQ(replacement.begin(name), 0);
      EXPECT_TRUE(fs::equivalent(fs::path(replacement.temporary()).parent_path(),
                                 fs::path(written).parent_path()));
    }
    ASSERT_EQ(write_file_atomically(name, kNewText), 0);
    EXPECT_EQ(read_file(written), kNewText);
    EXPECT_TRUE(fs::equivalent(target.path, written));
    for (const auto& [link, text] : c.links) {
      EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder.path(link)))) << link;
    }
    for (const std::string& entry : everything_below(folder.dir())) {
      EXPECT_FALSE(is_temporary_name(fs::path(entry).filename().string())) << entry;
    }
  }
}

// Links are followed as far as the kernel follows them, and no further.
TEST(AtomicFile, LinksInALoopOrTooManyAreRefusedWithELOOP) {
  const struct {
    const char* label;
    int chain;  // a chain of that many links to a file, when not 0
    std::vector<std::pair<const char*, const char*>> links;
    int error;
  } kCases[] = {
      {"a link to itself", 0, {{"out.txt", "out.txt"}}, ELOOP},
      {"two links leading to each other", 0, {{"out.txt", "other"}, {"other", "out.txt"}}, ELOOP},
      {"as many links as the kernel follows", kMaxLinks, {}, 0},
      {"one more", kMaxLinks + 1, {}, ELOOP},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    TempFolder folder;
    ASSERT_TRUE(folder.made());
    for (const auto& [link, text] : c.links) fs::create_symlink(text, folder.path(link));
    if (c.chain > 0) {  // out.txt -> link<chain-1> -> ... -> link1 -> real.txt
      write_text(folder.path("real.txt"), "old\n");
      std::string previous = "real.txt";
      for (int i = 1; i < c.chain; ++i) {
        const std::string link = "link" + std::to_string(i);
        fs::create_symlink(previous, folder.path(link));
        previous = link;
      }
      fs::create_symlink(previous, folder.path("out.txt"));
    }
    const std::string name = folder.path("out.txt");
    const auto before = everything_below(folder.dir());
    // The kernel's own verdict on the name, for comparison.
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(fd < 0 ? errno : 0, c.error);
    if (fd >= 0) close(fd);

    const RewriteTarget target = resolve_rewrite_target(name);
    EXPECT_EQ(target.error, c.error);
    EXPECT_EQ(target.status,
              c.error == 0 ? RewriteTarget::Status::kRegular : RewriteTarget::Status::kError);
    EXPECT_EQ(write_file_atomically(name, kNewText), c.error);
    if (c.error == 0) {
      EXPECT_EQ(read_file(folder.path("real.txt")), kNewText);
    } else {
      EXPECT_EQ(everything_below(folder.dir()), before);
    }
  }
}

// A name starting with '/' is taken as it stands, any other from the test's folder.
struct RefusalCase {
  const char* label;
  std::function<bool(const TempFolder&)> make;  // what is there beforehand
  const char* name;
  RewriteTarget::Status status;
  const char* what;
  int error;
};

const RefusalCase kRefusals[] = {
    {"a folder", [](const TempFolder& f) { return fs::create_directory(f.path("sub")); }, "sub",
     RewriteTarget::Status::kNotRegular, "a folder", EISDIR},
    {"a folder named with a final '/'",
     [](const TempFolder& f) { return fs::create_directory(f.path("sub")); }, "sub/",
     RewriteTarget::Status::kNotRegular, "a folder", EISDIR},
    {"a link to a folder",
     [](const TempFolder& f) {
       fs::create_directory(f.path("sub"));
       fs::create_symlink("sub", f.path("out"));
       return true;
     },
     "out", RewriteTarget::Status::kNotRegular, "a folder", EISDIR},
    {"a FIFO", [](const TempFolder& f) { return mkfifo(f.path("fifo").c_str(), 0644) == 0; },
     "fifo", RewriteTarget::Status::kNotRegular, "a FIFO", EINVAL},
    {"a socket", [](const TempFolder& f) { return make_socket_file(f.path("socket")); }, "socket",
     RewriteTarget::Status::kNotRegular, "a socket", EINVAL},
    {"a device", [](const TempFolder&) { return true; }, "/dev/null",
     RewriteTarget::Status::kNotRegular, "a character device", EINVAL},
    {"a link to a device",
     [](const TempFolder& f) {
       fs::create_symlink("/dev/null", f.path("out"));
       return true;
     },
     "out", RewriteTarget::Status::kNotRegular, "a character device", EINVAL},
    {"a new file named with a final '/'", [](const TempFolder&) { return true; }, "new/",
     RewriteTarget::Status::kError, "", EISDIR},
    {"a file taken for a folder",
     [](const TempFolder& f) {
       write_text(f.path("file.txt"), "old\n");
       return true;
     },
     "file.txt/out", RewriteTarget::Status::kError, "", ENOTDIR},
    {"a new file in a missing folder", [](const TempFolder&) { return true; }, "missing/out",
     RewriteTarget::Status::kError, "", ENOENT},
    {"a link into a missing folder",
     [](const TempFolder& f) {
       fs::create_symlink("missing/out", f.path("out"));
       return true;
     },
     "out", RewriteTarget::Status::kError, "", ENOENT},
    {"an empty name", [](const TempFolder&) { return true; }, "", RewriteTarget::Status::kError, "",
     ENOENT},
};

TEST(AtomicFile, WhatIsNotARegularFileIsRefusedAndNothingIsCreated) {
  for (const RefusalCase& c : kRefusals) {
    SCOPED_TRACE(c.label);
    TempFolder folder;
    ASSERT_TRUE(folder.made());
    ASSERT_TRUE(c.make(folder));
    const std::string name =
        c.name[0] == '/' || c.name[0] == '\0' ? std::string(c.name) : folder.path(c.name);
    const auto before = everything_below(folder.dir());

    const RewriteTarget target = resolve_rewrite_target(name);
    EXPECT_EQ(target.status, c.status);
    EXPECT_STREQ(target.what, c.what);
    EXPECT_EQ(target.error, c.error);
    EXPECT_EQ(write_file_atomically(name, kNewText), c.error);
    FileReplacement replacement;
    EXPECT_EQ(replacement.begin(name), c.error);
    EXPECT_FALSE(replacement.active());

    EXPECT_EQ(everything_below(folder.dir()), before);
    EXPECT_EQ(temporaries_in("/dev"), std::vector<std::string>{});
  }
}

// What fopen("w") refuses for want of permission is refused too, and so is a file in a folder
// the user may not write, which could be overwritten there but not replaced.
TEST(AtomicFile, WhatTheUserMayNotWriteIsRefusedWithEACCES) {
  const struct {
    const char* label;
    mode_t file_mode;    // 0: no old file
    mode_t folder_mode;  // of the folder the file is in
  } kCases[] = {
      {"a write-protected file", 0444, 0755},
      {"a new file in a write-protected folder", 0, 0555},
      {"a writable file in a write-protected folder", 0644, 0555},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    TempFolder folder;
    ASSERT_TRUE(folder.made());
    const std::string sub = folder.path("sub");
    ASSERT_TRUE(fs::create_directory(sub));
    const std::string path = sub + "/out.txt";
    if (c.file_mode != 0) {
      write_text(path, "old\n");
      ASSERT_EQ(chmod(path.c_str(), c.file_mode), 0);
    }
    ASSERT_EQ(chmod(sub.c_str(), c.folder_mode), 0);
    const auto before = everything_below(folder.dir());

    bool bound = false;  // whether permission bits bind the thread at all
    int error = 0;
    const bool ran = run_bound_by_permissions([&] {
      // The same opens fopen("w") would make, for a verdict independent of the writer's.
      const std::string probe = c.folder_mode == 0555 ? sub + "/probe" : path;
      const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      bound = fd < 0 && errno == EACCES;
      if (fd >= 0) close(fd);
      if (bound) error = write_file_atomically(path, kNewText);
    });
    ASSERT_EQ(chmod(sub.c_str(), 0755), 0);  // so that the folder can be removed
    if (!ran || !bound) GTEST_SKIP() << "permission bits do not bind this process";
    EXPECT_EQ(error, EACCES);
    EXPECT_EQ(everything_below(folder.dir()), before);
    if (c.file_mode != 0) {
      EXPECT_EQ(read_file(path), "old\n");
    }
  }
}

TEST(AtomicFile, AFailedWriteLeavesTheOldFileAndNoTemporary) {
  TempFolder folder;
  ASSERT_TRUE(folder.made());
  const std::string path = folder.path("old.txt");
  write_text(path, "old bytes\n");
  int error = 0;
  {
    const FileSizeLimit limit(4096);
    ASSERT_TRUE(limit.set());
    error = write_file_atomically(path, std::string(10000, 'n'));
  }
  EXPECT_EQ(error, EFBIG);
  EXPECT_EQ(read_file(path), "old bytes\n");
  EXPECT_EQ(folder_entries(folder.dir()), std::vector<std::string>{"old.txt"});
}

// Something else took the target's place after the temporary was made: the rename fails.
TEST(AtomicFile, AFailedRenameLeavesWhatIsThereAndNoTemporary) {
  TempFolder folder;
  ASSERT_TRUE(folder.made());
  const std::string path = folder.path("out.txt");
  FileReplacement replacement;
  ASSERT_EQ(replacement.begin(path), 0);
  ASSERT_EQ(write(replacement.fd(), "new", 3), 3);
  ASSERT_TRUE(fs::create_directory(path));
  write_text(path + "/inner.txt", "inner\n");
  EXPECT_EQ(replacement.commit(), EISDIR);
  EXPECT_FALSE(replacement.active());
  EXPECT_EQ(everything_below(folder.dir()),
            (std::vector<std::string>{"out.txt", "out.txt/inner.txt"}));
}

using AtomicFileOnAFullDisk = TinyDiskTest;

TEST_F(AtomicFileOnAFullDisk, TheOldFileKeepsItsBytesAndENOSPCIsReturned) {
  write_text(path("old.txt"), "old bytes\n");
  ASSERT_TRUE(fill_disk("filler"));
  EXPECT_EQ(write_file_atomically(path("old.txt"), std::string(kTinyDiskSize, 'n')), ENOSPC);
  EXPECT_EQ(read_file(path("old.txt")), "old bytes\n");
  EXPECT_EQ(folder_entries(dir()), (std::vector<std::string>{"filler", "old.txt"}));
}

TEST(AtomicFile, TheTemporaryIsNamedAsOursAndItsNameIsTakenAfresh) {
  TempFolder folder;
  ASSERT_TRUE(folder.made());
  const std::string path = folder.path("out.txt");
  write_text(path, "old\n");
  const std::string first = ".out.txt." + std::to_string(getpid()) + ".0.zemo-tmp";
  {
    FileReplacement replacement;
    ASSERT_EQ(replacement.begin(path), 0);
    EXPECT_EQ(replacement.temporary(), folder.path(first));
    EXPECT_TRUE(is_temporary_name(first));
    replacement.discard();
    EXPECT_FALSE(replacement.active());
    EXPECT_EQ(folder_entries(folder.dir()), std::vector<std::string>{"out.txt"});
    EXPECT_EQ(read_file(path), "old\n");
  }
  // A file with that name (a killed run's, with the same process number) is passed over.
  write_text(folder.path(first), "left behind\n");
  ASSERT_EQ(write_file_atomically(path, kNewText), 0);
  EXPECT_EQ(read_file(path), kNewText);
  EXPECT_EQ(read_file(folder.path(first)), "left behind\n");
  EXPECT_EQ(folder_entries(folder.dir()), (std::vector<std::string>{first, "out.txt"}));
}

// The temporary's name would pass the longest a folder holds: the base in it is cut short.
TEST(AtomicFile, AFileWithTheLongestNameCanBeRewritten) {
  TempFolder folder;
  ASSERT_TRUE(folder.made());
  const std::string name(NAME_MAX, 'n');
  const std::string path = folder.path(name);
  write_text(path, "old\n");
  ASSERT_EQ(read_file(path), "old\n");
  FileReplacement replacement;
  ASSERT_EQ(replacement.begin(path), 0);
  const std::string temporary = fs::path(replacement.temporary()).filename().string();
  EXPECT_LE(temporary.size(), std::size_t{NAME_MAX});
  EXPECT_TRUE(is_temporary_name(temporary));
  replacement.discard();
  ASSERT_EQ(write_file_atomically(path, kNewText), 0);
  EXPECT_EQ(read_file(path), kNewText);
  EXPECT_EQ(folder_entries(folder.dir()), std::vector<std::string>{name});
}

TEST(AtomicFile, StaleTemporariesAreRemovedAndNothingElse) {
  const struct {
    const char* name;
    bool ours;
  } kNames[] = {
      {".out.txt.123.0.zemo-tmp", true},
      {".57204.err.99999.12.zemo-tmp", true},
      {".a.1.2.zemo-tmp", true},
      {"out.txt", false},
      {".hidden", false},
      {".out.txt.123.zemo-tmp", false},     // no counter
      {".out.txt.12x.0.zemo-tmp", false},   // not a process number
      {".out.txt.123..zemo-tmp", false},    // an empty counter
      {"out.txt.123.0.zemo-tmp", false},    // no leading dot
      {"..123.0.zemo-tmp", false},          // no base name
      {".out.txt.123.0.zemo-tmp~", false},  // an editor's copy of one
      {".out.txt.123.0.zemo-tmp.txt", false},
  };
  TempFolder folder;
  ASSERT_TRUE(folder.made());
  std::vector<std::string> kept;
  for (const auto& n : kNames) {
    EXPECT_EQ(is_temporary_name(n.name), n.ours) << n.name;
    write_text(folder.path(n.name), "text\n");
    if (!n.ours) kept.push_back(n.name);
  }
  // Names of ours on what is not a regular file are left alone too.
  ASSERT_TRUE(fs::create_directory(folder.path(".sub.1.2.zemo-tmp")));
  write_text(folder.path(".sub.1.2.zemo-tmp/.in.1.2.zemo-tmp"), "text\n");
  fs::create_symlink("out.txt", folder.path(".link.1.2.zemo-tmp"));
  kept.insert(kept.end(),
              {".sub.1.2.zemo-tmp", ".sub.1.2.zemo-tmp/.in.1.2.zemo-tmp", ".link.1.2.zemo-tmp"});
  std::sort(kept.begin(), kept.end());

  remove_stale_temporaries(folder.dir());
  EXPECT_EQ(everything_below(folder.dir()), kept);
  EXPECT_EQ(read_file(folder.path("out.txt")), "text\n");
  remove_stale_temporaries(folder.path("missing"));  // nothing to do, and no harm
}

}  // namespace
}  // namespace zemo

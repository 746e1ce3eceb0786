// Rewriting a file so that it is never seen half-written: the new text goes to a temporary
// file in the target's own folder, is synced, and is then renamed over the target in one
// step. A kill, a full disk or a failed write at any point leaves the old file whole.
//
// The temporaries are named ".<basename>.<pid>.<n>.zemo-tmp" (the basename cut short where the
// whole would pass the longest name a folder holds), so that they are recognisably ours and
// remove_stale_temporaries can clear those a killed run left behind.
//
// What a rewrite refuses, and the errno it gives:
//   - a folder: EISDIR; any other file that is not regular (a FIFO, a device, a socket): EINVAL.
//     A stream such as /dev/stdout is written with OutFile::open instead;
//   - an existing file the user may not write (its permission bits, a read-only file system, a
//     running program): the errno open(O_WRONLY) gives, EACCES, EROFS, ETXTBSY..., just as
//     fopen("w") would refuse it, so that a write-protected file is not replaced behind its
//     owner's back;
//   - a file in a folder the user may not write: EACCES from making the temporary, even where
//     fopen("w") could overwrite the file in place, as it cannot be replaced in one step there;
//   - a name whose links cannot be followed: ELOOP after kMaxLinks links (a loop), or the errno
//     of the failed look-up (ENOTDIR, EACCES, ENOENT for a missing folder); an empty name:
//     ENOENT; a new file named with a final '/': EISDIR.
// A symbolic link stays a link: the file it leads to is rewritten in that file's folder. The
// rewritten file keeps its permission bits and, where the user may set them, its owner and
// group; a new file gets 0666 less the umask, as fopen would give it. Other hard links to the
// old file keep the old text.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace zemo {

// The file a rewrite of a name writes, with its links followed.
struct RewriteTarget {
  enum class Status {
    kMissing,     // no file yet (or a link leading nowhere): the rewrite creates it
    kRegular,     // a regular file: the rewrite replaces it
    kNotRegular,  // something else, named by `what`: the rewrite refuses it
    kError,       // the name cannot be followed: `error` says why
  };
  // The name with every symbolic link along the last component followed, each relative link
  // taken from the folder of the link itself. Empty for kError.
  std::string path;
  Status status = Status::kMissing;
  // For kNotRegular: "a folder", "a FIFO", "a character device", "a block device", "a socket"
  // or "not a regular file"; empty otherwise.
  const char* what = "";
  // The errno a rewrite gives: for kError why the name cannot be followed (ELOOP, ENOTDIR,
  // EACCES, ...), for kNotRegular EISDIR (a folder) or EINVAL; 0 otherwise.
  int error = 0;
};

// A word for what a file of this mode (st_mode) is: "a folder", "a FIFO", "a character
// device", "a block device", "a socket", "a regular file" (or "not a regular file").
const char* file_kind(mode_t mode);

// Symbolic links followed before a name counts as a loop, as many as the kernel follows.
inline constexpr int kMaxLinks = 40;

// Follows name to the file a rewrite would write and says what is there, so that a caller can
// refuse a target with a clear message before a run starts.
RewriteTarget resolve_rewrite_target(const std::string& name);

// True when path is a FIFO or a character device (such as /dev/stdout): a stream that a file
// written whole at the end may be written to directly, having no folder entry to replace.
bool is_stream_file(const std::string& path);

// Replaces the file called name (see above) with text. Result: 0, or the errno of the step
// that failed, with the old file left whole and no temporary left behind. Once the new file is
// in place the folder is synced; a failure of that sync is still returned, though the new text
// is then in place (a file system that cannot sync a folder, and a folder the user may not
// read, are passed over).
int write_file_atomically(const std::string& name, std::string_view text);

// True for a file name (without folder) of the form the temporaries are given.
bool is_temporary_name(std::string_view file_name);

// Removes the regular files in folder whose names are temporaries of ours, left by a run that
// was killed. The caller holds the lock on the folder, so no other run is writing one there.
// Anything else (other files, other dot-files, folders and links with such names) stays;
// failures are ignored, as a leftover temporary does no harm.
void remove_stale_temporaries(const std::string& folder);

// A temporary file that takes the place of its target when it is committed, or is removed.
// The building block of write_file_atomically and OutFile::open_replacing.
class FileReplacement {
 public:
  FileReplacement() = default;
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;
  FileReplacement(FileReplacement&& other) noexcept;
  FileReplacement& operator=(FileReplacement&& other) noexcept;
  // A replacement that was never committed is discarded.
  ~FileReplacement() { discard(); }

  // Resolves name, refuses a target that may not be rewritten and creates the temporary next
  // to the target, with the target's permission bits. Result: 0, or the errno of the refusal
  // or the failed step (nothing is then left behind). An earlier replacement is discarded.
  int begin(const std::string& name);
  bool active() const { return fd_ >= 0; }
  // The temporary's descriptor, open for writing; -1 when not active. Owned by this object.
  int fd() const { return fd_; }
  // The temporary's path while active.
  const std::string& temporary() const { return temporary_; }
  // Syncs and closes the temporary, renames it over the target and syncs the folder. Result:
  // 0 or the errno of the failed step; a failure before the rename removes the temporary and
  // leaves the old file. The replacement is no longer active either way.
  int commit();
  // Closes and removes the temporary; the target stays as it was.
  void discard();

 private:
  int fd_ = -1;
  std::string temporary_;  // the temporary's path
  std::string target_;     // the path it is renamed to: the target with its links followed
};

}  // namespace zemo

// The real disk on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "disk.h"

namespace {

bool IsOpen(int descriptor) { return fcntl(descriptor, F_GETFD) != -1; }

// A file opened while descriptor 1 or 2 is closed takes that number, and the
// next message printed would be written into the movie. Parks /dev/null on
// them first. Each open takes the lowest free number, so a closed standard
// input is parked only on the way to them: under a low descriptor limit
// (ulimit -n) each one parked is one fewer for the movie, and the tool
// never reads standard input.
bool ReserveStandardDescriptors() {
  while (!IsOpen(1) || !IsOpen(2)) {
    if (open("/dev/null", O_RDWR) == -1) return false;
  }
  return true;
}

// Whether `descriptor` is open on the same file as the one whose status is
// `ours`.
bool IsSameFile(const struct stat& ours, int descriptor) {
  struct stat other;
  return fstat(descriptor, &other) == 0 && ours.st_dev == other.st_dev &&
         ours.st_ino == other.st_ino;
}

}  // namespace

bool StdioDisk::Open(const PathChar* path) {
  if (!ReserveStandardDescriptors()) return false;
  file_ = fopen(path, "r+b");
  return file_ != nullptr;
}

FileKind StdioDisk::Kind() {
  struct stat status;
  if (fstat(fileno(file_), &status) != 0) return FileKind::kUnknown;
  if (!S_ISREG(status.st_mode)) return FileKind::kNotRegular;
  if (IsSameFile(status, 2)) return FileKind::kStandardError;
  if (IsSameFile(status, 1)) return FileKind::kStandardOutput;
  return FileKind::kRegular;
}

// stdio retries a write() that returns 0 for as long as it keeps doing so,
// which a misbehaving file system can do forever. So the byte goes straight
// to the descriptor, at the offset the stream was positioned to, in one
// write() whose result is ours to judge. The stream has only read and holds
// nothing to write, so the two cannot disagree about the file.
size_t StdioDisk::Write(const void* data, size_t size, size_t count) {
  const ssize_t written = pwrite(fileno(file_), data, size * count, position_);
  if (written == -1) {
    write_failed_ = true;
    return 0;
  }
  return static_cast<size_t>(written) == size * count ? count : 0;  // one item
}

bool StdioDisk::Sync() {
#if defined(_POSIX_SYNCHRONIZED_IO) && _POSIX_SYNCHRONIZED_IO > 0
  // The byte's data block, and the metadata needed to read it back.
  if (fdatasync(fileno(file_)) == 0) return true;
#else
  if (fsync(fileno(file_)) == 0) return true;
#endif
  switch (errno) {
    case EINVAL:  // this kind of file cannot be synchronised
    case EOPNOTSUPP:
#if ENOTSUP != EOPNOTSUPP
    case ENOTSUP:
#endif
      return true;
    default:
      return false;
  }
}

// errno is the system's own error already.
void ForgetSystemError() {}
bool TakeSystemError(bool succeeded) { return succeeded; }

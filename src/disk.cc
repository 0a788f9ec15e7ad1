// The stdio calls that are the same on every platform.
#include "disk.h"

// ForgetSystemError runs first so that a short read reports this fread's reason, not an earlier
// one. PatchVersion then asks HasError to tell an I/O error from end of file.
size_t StdioDisk::Read(void* buffer, size_t size, size_t count) {
  ForgetSystemError();
  const size_t items = fread(buffer, size, count, file_);
  (void)TakeSystemError(items == count);
  return items;
}

// A failed pwrite on POSIX never sets the stream's error indicator, so write_failed_ is checked as
// well.
bool StdioDisk::HasError() { return write_failed_ || ferror(file_) != 0; }

bool StdioDisk::SeekFromStart(long offset) {
  ForgetSystemError();
  if (!TakeSystemError(fseek(file_, offset, SEEK_SET) == 0)) return false;
  // Set only after the seek succeeds, because the POSIX Write writes at this offset:
  // SeekFromStart(3) puts the next byte at offset 3.
  position_ = offset;
  return true;
}

bool StdioDisk::Flush() {
  ForgetSystemError();
  return TakeSystemError(fflush(file_) == 0);
}

bool StdioDisk::Close() {
  FILE* file = file_;
  // Cleared before fclose: the stream is gone even when fclose reports failure.
  file_ = nullptr;
  ForgetSystemError();
  return TakeSystemError(fclose(file) == 0);
}

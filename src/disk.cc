// The stdio calls that are the same on every platform.
#include "disk.h"

size_t StdioDisk::Read(void* buffer, size_t size, size_t count) {
  ForgetSystemError();
  const size_t items = fread(buffer, size, count, file_);
  if (items != count) TakeSystemError();
  return items;
}

bool StdioDisk::HasError() { return write_failed_ || ferror(file_) != 0; }

bool StdioDisk::SeekFromStart(long offset) {
  ForgetSystemError();
  if (fseek(file_, offset, SEEK_SET) != 0) {
    TakeSystemError();
    return false;
  }
  position_ = offset;
  return true;
}

bool StdioDisk::Flush() {
  ForgetSystemError();
  if (fflush(file_) == 0) return true;
  TakeSystemError();
  return false;
}

bool StdioDisk::Close() {
  FILE* file = file_;
  file_ = nullptr;
  ForgetSystemError();
  if (fclose(file) == 0) return true;
  TakeSystemError();
  return false;
}

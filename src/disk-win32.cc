// The real disk on Windows.
#include <io.h>
#include <share.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cwchar>

#include "disk-win32.h"

namespace {

HANDLE HandleOf(int descriptor) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
}

// Whether `descriptor` is open on the same file as the one `ours` tells of.
// Windows has no inode numbers: the volume serial and file index name a
// file instead.
bool IsSameFile(const BY_HANDLE_FILE_INFORMATION& ours, int descriptor) {
  BY_HANDLE_FILE_INFORMATION other;
  return GetFileInformationByHandle(HandleOf(descriptor), &other) &&
         ours.dwVolumeSerialNumber == other.dwVolumeSerialNumber &&
         ours.nFileIndexHigh == other.nFileIndexHigh &&
         ours.nFileIndexLow == other.nFileIndexLow;
}

bool StartsWith(const PathChar* text, const PathChar* prefix) {
  return wcsncmp(text, prefix, wcslen(prefix)) == 0;
}

}  // namespace

bool ExtendedLengthPath(const PathChar* path, PathChar* out, size_t size) {
  // Already in that form, or a device's name: taken as it stands.
  if (StartsWith(path, L"\\\\?\\") || StartsWith(path, L"\\\\.\\")) {
    const size_t length = wcslen(path);
    if (length >= size) return false;
    wmemcpy(out, path, length + 1);
    return true;
  }
  // The full path, absolute, with backslashes, without `.` and `..`, made
  // right after the \\?\ that goes before it.
  const size_t head = 4;
  if (size <= head) return false;
  const DWORD length = GetFullPathNameW(path, static_cast<DWORD>(size - head),
                                        out + head, nullptr);
  if (length == 0 || length >= size - head) return false;
  PathChar* full = out + head;
  if (StartsWith(full, L"\\\\")) {
    // A network path: \\server\share becomes \\?\UNC\server\share.
    if (length + 6 >= size) return false;
    wmemmove(out + 7, full + 1, length);  // from its second backslash on
    wmemcpy(out, L"\\\\?\\UNC", 7);
    return true;
  }
  wmemcpy(out, L"\\\\?\\", head);
  return true;
}

// The C runtime keeps descriptors 0 to 2 for the standard streams even when
// the process has no console or handles, so nothing needs reserving.
bool StdioDisk::Open(const PathChar* path) {
  // Windows refuses a path of MAX_PATH units or more in its plain form. A
  // shorter one opens as typed, so that names such as NUL keep their meaning.
  static PathChar extended[kLongestPath];  // static: no heap, no 64 KiB on the stack
  const PathChar* name = path;
  if (GetFullPathNameW(path, 0, nullptr, nullptr) > MAX_PATH) {
    if (!ExtendedLengthPath(path, extended, kLongestPath)) {
      errno = ENAMETOOLONG;
      return false;
    }
    name = extended;
  }
  // Shared for reading and writing, as on POSIX: a player or a file server
  // that holds the movie open does not stop the patch.
  ForgetSystemError();
  file_ = _wfsopen(name, L"r+b", _SH_DENYNO);
  if (file_ == nullptr && ErrorNumberOf(_doserrno, errno) == EACCES) {
    // Refused, or so it seems: where the file's status cannot be read once
    // it is open, wine's server goes on with the unset status of the failed
    // read, and the open meets a denial or a sharing violation by chance. A
    // second look at the file tells a failing disk from a folder or a real
    // refusal.
    const DWORD attributes_error =
        GetFileAttributesW(name) == INVALID_FILE_ATTRIBUTES ? GetLastError() : NO_ERROR;
    _doserrno = RefusedOpenError(_doserrno, attributes_error);
  }
  return TakeSystemError(file_ != nullptr);
}

DWORD RefusedOpenError(DWORD open_error, DWORD attributes_error) {
  const int error_number = ErrorNumberOf(attributes_error, 0);
  return error_number == EIO || error_number == ENXIO ? attributes_error : open_error;
}

// Asked of Windows itself: the C runtime's status read gives no reason for a
// failure but EINVAL. A folder never gets this far: it does not open as a
// stream.
FileKind StdioDisk::Kind() {
  const HANDLE handle = HandleOf(_fileno(file_));
  SetLastError(NO_ERROR);  // an unknown type is told from a failure by it
  const DWORD type = GetFileType(handle);
  BY_HANDLE_FILE_INFORMATION ours;
  if ((type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) ||
      (type == FILE_TYPE_DISK && !GetFileInformationByHandle(handle, &ours))) {
    errno = ErrorNumberOf(GetLastError(), EIO);
    return FileKind::kUnknown;
  }
  if (type != FILE_TYPE_DISK) return FileKind::kNotRegular;  // NUL, a pipe
  if (IsSameFile(ours, 2)) return FileKind::kStandardError;
  if (IsSameFile(ours, 1)) return FileKind::kStandardOutput;
  return FileKind::kRegular;
}

// The C runtime turns a write that delivers nothing into an error, so the
// stream's own write cannot hang.
size_t StdioDisk::Write(const void* data, size_t size, size_t count) {
  return fwrite(data, size, count, file_);
}

// The C runtime leaves Windows' own error of a failed call in _doserrno.
void ForgetSystemError() { _doserrno = 0; }

bool TakeSystemError(bool succeeded) {
  if (!succeeded) errno = ErrorNumberOf(_doserrno, errno);
  return succeeded;
}

// ERROR_NO_SUCH_DEVICE, which mingw-w64's headers leave out.
constexpr DWORD kErrorNoSuchDevice = 433;

int ErrorNumberOf(DWORD error, int otherwise) {
  // Errors a user can act on, with the text a POSIX system gives them.
  // The C runtime makes EACCES of every error from ERROR_WRITE_PROTECT to
  // ERROR_SHARING_BUFFER_EXCEEDED, a failing disk's among them, and EINVAL
  // of the rest it does not know.
  static constexpr struct {
    DWORD error;
    int error_number;
  } kErrors[] = {
      {ERROR_INVALID_FUNCTION, ESPIPE},  // a file that cannot be positioned
      {ERROR_ACCESS_DENIED, EACCES},
      {ERROR_WRITE_PROTECT, EROFS},
      {ERROR_BAD_UNIT, EIO},
      {ERROR_NOT_READY, EIO},
      {ERROR_BAD_COMMAND, EIO},
      {ERROR_CRC, EIO},
      {ERROR_BAD_LENGTH, EIO},
      {ERROR_SEEK, EIO},
      {ERROR_NOT_DOS_DISK, EIO},
      {ERROR_SECTOR_NOT_FOUND, EIO},
      {ERROR_WRITE_FAULT, EIO},
      {ERROR_READ_FAULT, EIO},
      {ERROR_GEN_FAILURE, EIO},
      {ERROR_WRONG_DISK, EIO},
      {ERROR_HANDLE_DISK_FULL, ENOSPC},
      {ERROR_DISK_FULL, ENOSPC},
      {kErrorNoSuchDevice, ENXIO},
      {ERROR_IO_DEVICE, EIO},
      {ERROR_DEVICE_NOT_CONNECTED, ENXIO},  // a stick pulled out
      // Wine's word for a disk that fails at the open or the status read.
      // Windows says it only of a bad buffer, and the tool's are its own.
      {ERROR_NOACCESS, EIO},
  };
  for (const auto& known : kErrors) {
    if (known.error == error) return known.error_number;
  }
  return otherwise;
}

int SyncErrorNumber(BOOL flushed, DWORD error) {
  if (flushed) return 0;  // the last error is stale then
  // This kind of file cannot be synchronised: nothing more to do.
  if (error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED) return 0;
  return ErrorNumberOf(error, EIO);
}

// FlushFileBuffers rather than _commit, which reports every failure as a bad
// descriptor; the reasons a user can act on keep their own text.
bool StdioDisk::Sync() {
  const BOOL flushed = FlushFileBuffers(HandleOf(_fileno(file_)));
  const int error_number = SyncErrorNumber(flushed, GetLastError());
  if (error_number == 0) return true;
  errno = error_number;
  return false;
}

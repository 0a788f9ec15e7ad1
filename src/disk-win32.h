// What the real disk on Windows does that the tests check on their own:
// opening a path of any length, and reading why a sync failed.
#ifndef SWF_VERSION_PATCH_DISK_WIN32_H_
#define SWF_VERSION_PATCH_DISK_WIN32_H_

#include <windows.h>

#include <cstddef>

#include "disk.h"

// Longest path Windows opens, in UTF-16 units with the terminating null.
constexpr size_t kLongestPath = 32768;

// Writes the absolute \\?\ form of `path` into `out` (`size` units):
// \\?\C:\dir\movie.swf, or \\?\UNC\server\share\movie.swf for a network path.
// Windows opens that form whatever its length, but takes it as it stands,
// so relative parts, `.`, `..` and forward slashes are resolved first. A
// path already in that form, or a device's \\.\ name, is copied. False if
// the result does not fit.
bool ExtendedLengthPath(const PathChar* path, PathChar* out, size_t size);

// Why an open that Windows refused with `open_error`, an error the C runtime
// reports as EACCES (a denial, a sharing or lock violation), failed, given
// the error of a look at the file's attributes after it (NO_ERROR if that
// worked): the storage's own failure where that look met one, else the
// refusal.
DWORD RefusedOpenError(DWORD open_error, DWORD attributes_error);

// The errno that says why a call failed with Windows' error `error`, or
// `otherwise` for an error no errno says better than the C runtime's.
int ErrorNumberOf(DWORD error, int otherwise);

// What a FlushFileBuffers that returned `flushed`, with `error` from
// GetLastError after it, means for the run: 0 if the file's data is on
// storage, or if the failure only says that this kind of file cannot be
// synchronised; else the errno that says why it is not.
int SyncErrorNumber(BOOL flushed, DWORD error);

#endif  // SWF_VERSION_PATCH_DISK_WIN32_H_

// The tool's text on Windows: UTF-8 with CR LF, or wide characters on a
// console.
#include <io.h>
#include <windows.h>

#include <cwchar>

#include "output.h"

// Windows raises no signal for a reader that has gone: the write fails.
void PrepareToWrite() {}

// Through stdio, which turns "\n" into CR LF; flushed at once, so that a
// failure is seen before the next write. Its writes cannot hang: the C
// runtime takes a write that delivers nothing for an error.
bool WriteAll(FILE* stream, const char* bytes, size_t count) {
  return fwrite(bytes, 1, count, stream) == count && fflush(stream) == 0;
}

// A console shows the path through its own wide-character output, so that
// it reads as typed; a file or a pipe gets it as UTF-8.
void PutPath(Output& output, const PathChar* path) {
  const auto handle =
      reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(output.stream)));
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) {
    Flush(output);  // keep the order of the text before the path
    if (output.failed) return;
    DWORD written = 0;
    if (!WriteConsoleW(handle, path, static_cast<DWORD>(wcslen(path)), &written,
                       nullptr))
      output.failed = true;
    return;
  }
  // One code point at a time: no buffer to size. A lone surrogate becomes
  // U+FFFD.
  for (const PathChar* unit = path; *unit != L'\0';) {
    const int units = IS_HIGH_SURROGATE(unit[0]) && IS_LOW_SURROGATE(unit[1]) ? 2 : 1;
    char utf8[4];
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, unit, units, utf8,
                                          sizeof utf8, nullptr, nullptr);
    Put(output, utf8, static_cast<size_t>(bytes));
    unit += units;
  }
}

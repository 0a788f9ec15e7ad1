// The tool's text on Windows: UTF-8 with CR LF, or wide characters on a
// console.
#include <io.h>
#include <windows.h>

#include <cwchar>

#include "output.h"

// Windows raises no signal for a reader that has gone or a full disk: the
// write fails.
void PrepareToWrite() {}

namespace {

HANDLE HandleOf(FILE* stream) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

}  // namespace

// Lines end in CR LF, put in here, and each piece of the text goes to the
// system in one WriteFile: the C runtime's text mode would write a long line
// in pieces of its own buffer's size, which other runs' lines in the same
// log could come between.
bool WriteAll(FILE* stream, const char* bytes, size_t count) {
  char text[2 * sizeof(Output::bytes)];  // every byte a line end at most
  while (count > 0) {
    DWORD length = 0;
    for (; count > 0 && length + 2 <= sizeof text; ++bytes, --count) {
      if (*bytes == '\n') text[length++] = '\r';
      text[length++] = *bytes;
    }
    DWORD written = 0;
    if (!WriteFile(HandleOf(stream), text, length, &written, nullptr) ||
        written != length)
      return false;
  }
  return true;
}

// A console shows the path through its own wide-character output, so that
// it reads as typed; a file or a pipe gets it as UTF-8.
void PutPath(Output& output, const PathChar* path) {
  const HANDLE handle = HandleOf(output.stream);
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

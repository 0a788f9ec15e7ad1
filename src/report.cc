#include "report.h"

#include <cstring>

#include "version.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

// Set at configure time (CMake cache variables of the same names).
#ifndef SWF_VERSION_PATCH_SUPPORT_URL_1
#error "SWF_VERSION_PATCH_SUPPORT_URL_1 must be defined by the build"
#endif
#ifndef SWF_VERSION_PATCH_SUPPORT_URL_2
#error "SWF_VERSION_PATCH_SUPPORT_URL_2 must be defined by the build"
#endif

namespace {

enum class Stream { kOut, kErr, kNone };

struct OutcomeText {
  Outcome outcome;
  int exit_status;
  Stream stream;
  // Printed as it stands, but for a "%s", which stands for the path (or the
  // program name), and a "%d", for the former version. Null: the system's
  // text for the failed call's error number.
  const char* text;
};

// Every message and exit status of the tool. Scripts rely on both.
constexpr OutcomeText kOutcomeTexts[] = {
    {Outcome::kPatched, 0, Stream::kOut,
     "%s (original swf version=%d) update version 9\n"},
    {Outcome::kUsage, -1, Stream::kOut, "usage: %s source.swf\n"},
    {Outcome::kOpenFailed, -2, Stream::kErr, nullptr},
    {Outcome::kNotRegularFile, -2, Stream::kErr, "not a regular file\n"},
    {Outcome::kFileIsStandardOutput, -2, Stream::kErr,
     "file is standard output\n"},
    // Any message would be written into the movie itself: stay silent.
    {Outcome::kFileIsStandardError, -2, Stream::kNone, nullptr},
    {Outcome::kReadFailed, -3, Stream::kErr, nullptr},
    {Outcome::kShortRead, -4, Stream::kErr, "fread fail\n"},
    {Outcome::kNotSwf, -5, Stream::kErr, "not swf file\n"},
    {Outcome::kSeekFailed, -6, Stream::kErr, nullptr},
    {Outcome::kWriteFailed, -7, Stream::kErr, nullptr},
    {Outcome::kShortWrite, -8, Stream::kErr, "fwrite fail\n"},
    {Outcome::kFlushFailed, -9, Stream::kErr, nullptr},
};

// The rest of the usage banner; printed as it stands, since a configured
// address may hold a '%'.
constexpr char kBannerTail[] =
    "  version " SWF_VERSION_PATCH_VERSION "\n"
    "  " SWF_VERSION_PATCH_RIGHTS "\n"
    "  support: " SWF_VERSION_PATCH_SUPPORT_URL_1
    " or " SWF_VERSION_PATCH_SUPPORT_URL_2 "\n";

// The text of a run, gathered so that each line goes out in one write where
// it fits: lines of runs in parallel (xargs -P into one log) stay whole.
struct Output {
  FILE* stream;
  char bytes[4096];
  size_t length;
};

#ifdef _WIN32
// Used when the platform gives no program name to put in the usage line.
constexpr PathChar kDefaultProgramName[] = L"swf-version-patch";

// Through stdio, which turns "\n" into CR LF. Its writes cannot hang: the C
// runtime takes a write that delivers nothing for an error.
void Flush(Output& output) {
  (void)fwrite(output.bytes, 1, output.length, output.stream);
  output.length = 0;
}
#else
constexpr PathChar kDefaultProgramName[] = "swf-version-patch";

// With write(2), not stdio: glibc's stdio retries forever a write that
// delivers nothing (a FUSE file opened with direct I/O, say), so output
// redirected to such a file would hang the tool. Here the text is given up.
void Flush(Output& output) {
  const int descriptor = fileno(output.stream);
  const char* unwritten = output.bytes;
  size_t left = output.length;
  output.length = 0;
  while (left > 0) {
    const ssize_t written = write(descriptor, unwritten, left);
    if (written <= 0) return;
    unwritten += written;
    left -= static_cast<size_t>(written);
  }
}
#endif

void Put(Output& output, const char* bytes, size_t count) {
  while (count > 0) {
    if (output.length == sizeof output.bytes) Flush(output);
    const size_t room = sizeof output.bytes - output.length;
    const size_t taken = count < room ? count : room;
    memcpy(output.bytes + output.length, bytes, taken);
    output.length += taken;
    bytes += taken;
    count -= taken;
  }
}

void Put(Output& output, const char* text) { Put(output, text, strlen(text)); }

#ifdef _WIN32
// A console shows the path through its own wide-character output, so that
// it reads as typed; a file or a pipe gets it as UTF-8.
void PutPath(Output& output, const PathChar* path) {
  const auto handle =
      reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(output.stream)));
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) {
    DWORD written = 0;
    Flush(output);  // keep the order of the text before the path
    (void)fflush(output.stream);
    (void)WriteConsoleW(handle, path, static_cast<DWORD>(wcslen(path)), &written,
                        nullptr);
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
#else
// POSIX paths are bytes, printed as they came.
void PutPath(Output& output, const PathChar* path) { Put(output, path); }
#endif

// Puts a table text with `subject` where its "%s" stands and `number` for
// its "%d"; every other byte as it stands.
void PutText(Output& output, const char* text, const PathChar* subject,
             int number) {
  for (; *text != '\0'; ++text) {
    if (*text != '%') {
      Put(output, text, 1);
      continue;
    }
    ++text;
    if (*text == 's') {
      PutPath(output, subject);
    } else {
      char digits[16];
      Put(output, digits,
          static_cast<size_t>(snprintf(digits, sizeof digits, "%d", number)));
    }
  }
}

}  // namespace

int Report(const PatchResult& result, const PathChar* program,
           const PathChar* path, FILE* out, FILE* err) {
  const OutcomeText* row = kOutcomeTexts;
  while (row->outcome != result.outcome) ++row;
  if (row->stream == Stream::kNone) return row->exit_status;

  // Whether the text could be printed does not change what happened to the
  // file, so the status stays: nothing looks at the writes' results.
  Output output = {row->stream == Stream::kOut ? out : err, {}, 0};
  if (row->text == nullptr) {
    Put(output, strerror(result.error_number));
    Put(output, "\n");
  } else if (result.outcome == Outcome::kUsage) {
    if (program == nullptr || program[0] == 0) program = kDefaultProgramName;
    PutText(output, row->text, program, 0);
    Put(output, kBannerTail);
  } else {
    PutText(output, row->text, path, result.former_version);
  }
  Flush(output);
  return row->exit_status;
}

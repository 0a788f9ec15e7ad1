// The Windows program's own decisions, checked where they are made: the
// \\?\ form that paths too long for the plain form are opened by, a run of
// the tool on one, what Windows' errors are reported as, and which streams are
// consoles. Wine relaxes some of Windows' rules, so a run under it alone
// would not show them.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <string>
#include <vector>

#include "disk-win32.h"
#include "output.h"
#include "gtest/gtest.h"
#include "test_support.h"

namespace {

std::string Utf8(const std::wstring& path) { return std::filesystem::path(path).u8string(); }

std::wstring Extended(const std::wstring& path, size_t size = kLongestPath) {
  static wchar_t out[kLongestPath];
  return ExtendedLengthPath(path.c_str(), out, size) ? std::wstring(out) : L"(does not fit)";
}

// Changes the working directory for the life of the object.
class InDirectory {
 public:
  explicit InDirectory(const std::wstring& directory) {
    GetCurrentDirectoryW(MAX_PATH, saved_);
    SetCurrentDirectoryW(directory.c_str());
  }
  ~InDirectory() { SetCurrentDirectoryW(saved_); }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  wchar_t saved_[MAX_PATH];
};

TEST(LongPathTest, ExtendedFormOfEveryKindOfPath) {
  TempDir dir;
  const std::wstring here = dir.path().wstring();  // absolute, with a drive
  const InDirectory in_dir(here);
  const std::wstring drive = here.substr(0, 2);  // "Z:"
  const struct {
    std::wstring path;
    std::wstring extended;
  } cases[] = {
      {L"movie.swf", L"\\\\?\\" + here + L"\\movie.swf"},
      {L"sub\\movie.swf", L"\\\\?\\" + here + L"\\sub\\movie.swf"},
      {drive + L"movie.swf", L"\\\\?\\" + here + L"\\movie.swf"},  // drive-relative
      {drive + L"\\dir\\movie.swf", L"\\\\?\\" + drive + L"\\dir\\movie.swf"},
      {L"\\dir\\movie.swf", L"\\\\?\\" + drive + L"\\dir\\movie.swf"},  // root of this drive
      {L"C:/dir/sub/movie.swf", L"\\\\?\\C:\\dir\\sub\\movie.swf"},
      {L"C:\\dir\\.\\sub\\..\\movie.swf", L"\\\\?\\C:\\dir\\movie.swf"},
      {L"\\\\server\\share\\dir\\movie.swf", L"\\\\?\\UNC\\server\\share\\dir\\movie.swf"},
      {L"//server/share/movie.swf", L"\\\\?\\UNC\\server\\share\\movie.swf"},
      {L"\\\\?\\C:\\dir\\movie.swf", L"\\\\?\\C:\\dir\\movie.swf"},
      {L"\\\\?\\UNC\\server\\share\\movie.swf", L"\\\\?\\UNC\\server\\share\\movie.swf"},
      {L"\\\\.\\NUL", L"\\\\.\\NUL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << Utf8(c.path));
    EXPECT_EQ(Utf8(Extended(c.path)), Utf8(c.extended));
  }
}

TEST(LongPathTest, ResultThatDoesNotFitIsRefused) {
  // 20 units and the null; 26 and the null for the network path.
  EXPECT_EQ(Utf8(Extended(L"C:\\dir\\movie.swf", 20)), "(does not fit)");
  EXPECT_EQ(Utf8(Extended(L"C:\\dir\\movie.swf", 21)), "\\\\?\\C:\\dir\\movie.swf");
  EXPECT_EQ(Utf8(Extended(L"\\\\server\\share\\m.swf", 26)), "(does not fit)");
  EXPECT_EQ(Utf8(Extended(L"\\\\server\\share\\m.swf", 27)),
            "\\\\?\\UNC\\server\\share\\m.swf");
  EXPECT_EQ(Utf8(Extended(L"\\\\?\\C:\\movie.swf", 16)), "(does not fit)");
  EXPECT_EQ(Utf8(Extended(L"movie.swf", 4)), "(does not fit)");
}

// Units of a buffer whose last one is followed by a page with no access, so
// that a write one unit past the end faults at once, every time, wherever
// the heap would have put the buffer. The fault ends the test program at
// once, saying so: a fault inside Windows' own call may hold its locks, on
// which a debugger that wine starts for it would wait forever.
class BufferBeforeNoAccessPage {
 public:
  explicit BufferBeforeNoAccessPage(size_t units) {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    page_size_ = system.dwPageSize;
    const size_t room = (units * sizeof(wchar_t) + page_size_ - 1) / page_size_ * page_size_;
    pages_ = static_cast<char*>(
        VirtualAlloc(nullptr, room + page_size_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD was = 0;
    if (pages_ == nullptr || !VirtualProtect(pages_ + room, page_size_, PAGE_NOACCESS, &was))
      abort();
    no_access_ = pages_ + room;
    units_ = reinterpret_cast<wchar_t*>(pages_ + room) - units;
    wmemset(units_, 0xA5A5, units);  // no null but what is written
    static PVOID handler = AddVectoredExceptionHandler(1, EndOnFaultPastTheEnd);
    if (handler == nullptr) abort();
  }
  ~BufferBeforeNoAccessPage() {
    no_access_ = nullptr;
    VirtualFree(pages_, 0, MEM_RELEASE);
  }
  BufferBeforeNoAccessPage(const BufferBeforeNoAccessPage&) = delete;
  BufferBeforeNoAccessPage& operator=(const BufferBeforeNoAccessPage&) = delete;
  wchar_t* units() const { return units_; }

 private:
  static LONG CALLBACK EndOnFaultPastTheEnd(EXCEPTION_POINTERS* exception) {
    const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
    if (record.ExceptionCode != EXCEPTION_ACCESS_VIOLATION || no_access_ == nullptr)
      return EXCEPTION_CONTINUE_SEARCH;
    const auto* address = reinterpret_cast<const char*>(record.ExceptionInformation[1]);
    if (address < no_access_ || address >= no_access_ + page_size_) return EXCEPTION_CONTINUE_SEARCH;
    static const char kSaid[] = "written past the end of the buffer\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), kSaid, sizeof kSaid - 1, &written, nullptr);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_CONTINUE_SEARCH;
  }

  static inline const char* no_access_ = nullptr;  // the page of the buffer in use
  static inline size_t page_size_ = 0;
  char* pages_ = nullptr;
  wchar_t* units_ = nullptr;
};

// Each form at its bound: in a buffer of exactly its size and of every size
// below, down to none, its end against a page with no access, so that a
// write past it crashes the test whether the result fits or not. Windows'
// own call writes into the buffer after the \\?\ head, so it is given only
// what is left there.
TEST(LongPathTest, ResultStaysWithinItsBuffer) {
  // As long as Windows opens: the \\?\ form and the null fill kLongestPath.
  const std::wstring longest = L"C:\\" + std::wstring(kLongestPath - 8, L'a');
  const struct {
    std::wstring path;
    std::wstring extended;
    size_t smallest;  // the smallest buffer tried
  } cases[] = {
      {L"C:\\dir\\movie.swf", L"\\\\?\\C:\\dir\\movie.swf", 0},
      {L"C:/dir/../movie.swf", L"\\\\?\\C:\\movie.swf", 0},
      {L"\\\\server\\share\\m.swf", L"\\\\?\\UNC\\server\\share\\m.swf", 0},
      {L"\\\\?\\C:\\movie.swf", L"\\\\?\\C:\\movie.swf", 0},
      {L"\\\\.\\NUL", L"\\\\.\\NUL", 0},
      {longest, L"\\\\?\\" + longest, kLongestPath - 8},
  };
  for (const auto& c : cases) {
    const size_t fits = c.extended.size() + 1;
    for (size_t size = c.smallest; size <= fits; ++size) {
      SCOPED_TRACE(testing::Message() << Utf8(c.path.substr(0, 40)) << " in " << size << " of "
                                      << fits << " units");
      const BufferBeforeNoAccessPage buffer(size);
      const bool made = ExtendedLengthPath(c.path.c_str(), buffer.units(), size);
      EXPECT_EQ(made, size == fits);
      if (made) {
        EXPECT_EQ(Utf8(std::wstring(buffer.units(), wcsnlen(buffer.units(), size))),
                  Utf8(c.extended));
      }
    }
  }
}

TEST(LongPathTest, PathOfOver300CharactersIsPatchedAndPrintedAsTyped) {
  TempDir dir;
  // Made through the \\?\ form, which Windows takes at any length.
  std::wstring folder = dir.path().wstring();
  for (int level = 0; level < 4; ++level) {
    folder += L"\\" + std::wstring(80, static_cast<wchar_t>(L'a' + level));
    ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + folder).c_str(), nullptr));
  }
  const std::wstring movie = folder + L"\\movie.swf";
  ASSERT_GT(movie.size(), 300u);
  WriteFile(L"\\\\?\\" + movie, kMovie);

  const ToolRun run = RunTool({Utf8(movie)});

  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, Text(Utf8(movie) + " (original swf version=10) update version 9\n"));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadFile(L"\\\\?\\" + movie), Patched(kMovie));
}

// Wine's FlushFileBuffers succeeds on every file the tool can open, so
// what the tool makes of each answer it can give is checked here: what a
// user can act on keeps its own text, the rest is an I/O error, and a file
// that cannot be synchronised is no failure.
TEST(SyncErrorTest, EachAnswerOfFlushFileBuffersHasItsErrno) {
  const struct {
    BOOL flushed;
    DWORD error;  // GetLastError after it
    int error_number;  // 0: the run goes on
  } cases[] = {
      {TRUE, ERROR_SUCCESS, 0},        {TRUE, ERROR_DISK_FULL, 0},  // stale
      {FALSE, ERROR_INVALID_FUNCTION, 0}, {FALSE, ERROR_NOT_SUPPORTED, 0},
      {FALSE, ERROR_DISK_FULL, ENOSPC}, {FALSE, ERROR_HANDLE_DISK_FULL, ENOSPC},
      {FALSE, ERROR_ACCESS_DENIED, EACCES}, {FALSE, ERROR_CRC, EIO},
      {FALSE, ERROR_WRITE_FAULT, EIO},  {FALSE, ERROR_INVALID_HANDLE, EIO},
      {FALSE, ERROR_SUCCESS, EIO},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.flushed << ", " << c.error);
    EXPECT_EQ(SyncErrorNumber(c.flushed, c.error), c.error_number);
  }
}

// Windows' errors by the numbers its documentation gives them (System Error
// Codes), each with the errno it is reported by. Wine fails a disk with
// only a few of them, and its C runtime files them otherwise than
// Microsoft's does, so each row is checked here, at the table itself.
TEST(WindowsErrorTest, EachErrorHasItsErrno) {
  constexpr int kCRuntimes = EDOM;  // what the C runtime said: no row gives it
  const struct {
    DWORD error;
    const char* name;
    int error_number;
  } cases[] = {
      {1, "ERROR_INVALID_FUNCTION", ESPIPE}, {5, "ERROR_ACCESS_DENIED", EACCES},
      {19, "ERROR_WRITE_PROTECT", EROFS},    {20, "ERROR_BAD_UNIT", EIO},
      {21, "ERROR_NOT_READY", EIO},          {22, "ERROR_BAD_COMMAND", EIO},
      {23, "ERROR_CRC", EIO},                {24, "ERROR_BAD_LENGTH", EIO},
      {25, "ERROR_SEEK", EIO},               {26, "ERROR_NOT_DOS_DISK", EIO},
      {27, "ERROR_SECTOR_NOT_FOUND", EIO},   {29, "ERROR_WRITE_FAULT", EIO},
      {30, "ERROR_READ_FAULT", EIO},         {31, "ERROR_GEN_FAILURE", EIO},
      {34, "ERROR_WRONG_DISK", EIO},         {39, "ERROR_HANDLE_DISK_FULL", ENOSPC},
      {112, "ERROR_DISK_FULL", ENOSPC},      {433, "ERROR_NO_SUCH_DEVICE", ENXIO},
      {998, "ERROR_NOACCESS", EIO},          {1117, "ERROR_IO_DEVICE", EIO},
      {1167, "ERROR_DEVICE_NOT_CONNECTED", ENXIO},
      // The C runtime's word stands for the rest, its neighbours among them.
      {0, "ERROR_SUCCESS", kCRuntimes},      {2, "ERROR_FILE_NOT_FOUND", kCRuntimes},
      {6, "ERROR_INVALID_HANDLE", kCRuntimes}, {28, "ERROR_OUT_OF_PAPER", kCRuntimes},
      {32, "ERROR_SHARING_VIOLATION", kCRuntimes}, {33, "ERROR_LOCK_VIOLATION", kCRuntimes},
      {432, "one below ERROR_NO_SUCH_DEVICE", kCRuntimes}, {434, "one above it", kCRuntimes},
      {996, "ERROR_IO_INCOMPLETE", kCRuntimes}, {1116, "one below ERROR_IO_DEVICE", kCRuntimes},
      {1166, "ERROR_DEVICE_DOOR_OPEN", kCRuntimes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorNumberOf(c.error, kCRuntimes), c.error_number);
  }
}

// An open refused with a word the C runtime makes "Permission denied" of is
// a failing disk where the look at the file's attributes after it meets
// one: wine refuses so a file whose status read fails once it is open (its
// server takes the unset status of the failed read for the file's, and meets
// a denial or a sharing violation). A folder, a read-only file, a file open
// elsewhere or a real denial keep their own word.
TEST(WindowsErrorTest, RefusedOpenOfAFileOnAFailingDiskIsTheDisks) {
  const struct {
    DWORD attributes_error;  // NO_ERROR: the attributes were read
    bool disks;              // the disk's failure is the reason
  } looks[] = {
      {NO_ERROR, false},
      {ERROR_ACCESS_DENIED, false},
      {ERROR_FILE_NOT_FOUND, false},  // gone meanwhile
      {ERROR_SHARING_VIOLATION, false},
      {ERROR_DISK_FULL, false},
      {ERROR_WRITE_PROTECT, false},
      {ERROR_NOACCESS, true},  // wine's word for a failing disk
      {ERROR_IO_DEVICE, true},
      {ERROR_CRC, true},
      {ERROR_NOT_READY, true},
      {ERROR_DEVICE_NOT_CONNECTED, true},  // a stick pulled out
  };
  for (const DWORD open_error :
       {ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION}) {
    for (const auto& look : looks) {
      SCOPED_TRACE(testing::Message() << open_error << ", " << look.attributes_error);
      EXPECT_EQ(RefusedOpenError(open_error, look.attributes_error),
                look.disks ? look.attributes_error : open_error);
    }
  }
}

// After a failure the system's reason replaces the C runtime's, whichever
// word the C runtime chose: Microsoft's files Windows' errors 19 to 36 (a
// failing disk's) under EACCES, wine's under EINVAL.
TEST(WindowsErrorTest, FailureTakesWindowsErrorOverTheCRuntimes) {
  const struct {
    DWORD error;  // _doserrno
    int c_runtimes;  // errno
    bool succeeded;
    int error_number;
  } cases[] = {
      {ERROR_CRC, EACCES, false, EIO},          {ERROR_CRC, EINVAL, false, EIO},
      {ERROR_GEN_FAILURE, EACCES, false, EIO},  {ERROR_WRITE_PROTECT, EACCES, false, EROFS},
      {ERROR_NOT_READY, EINVAL, false, EIO},    {ERROR_DISK_FULL, ENOSPC, false, ENOSPC},
      // No row for it: the C runtime's word stands.
      {ERROR_SHARING_VIOLATION, EACCES, false, EACCES},
      {ERROR_FILE_NOT_FOUND, ENOENT, false, ENOENT},
      // A call that worked leaves errno as it is.
      {ERROR_CRC, EACCES, true, EACCES},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.error << ", " << c.c_runtimes << ", " << c.succeeded);
    _doserrno = c.error;
    errno = c.c_runtimes;
    EXPECT_EQ(TakeSystemError(c.succeeded), c.succeeded);
    EXPECT_EQ(errno, c.error_number);
  }
}

// NUL, like a COM or LPT port, is a character device but no console: the
// path goes to it as UTF-8, as to a file. The console's own output would
// fail on it.
TEST(ConsoleTest, CharacterDeviceThatIsNoConsoleGetsUtf8) {
  FILE* nul = _wfopen(L"NUL", L"wb");
  ASSERT_NE(nul, nullptr);
  EXPECT_EQ(GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(nul)))), FILE_TYPE_CHAR);
  Output output;
  StartOutput(output, nul);

  PutPath(output, L"d\u00e9j\u00e0.swf");

  EXPECT_FALSE(output.failed);
  EXPECT_EQ(std::string(output.bytes, output.length), "d\xc3\xa9j\xc3\xa0.swf");
  EXPECT_EQ(fclose(nul), 0);
}

// A path reaches a file or a pipe as UTF-8, one code point at a time, each
// of one to four bytes; a lone surrogate, which no UTF-8 holds, as U+FFFD.
TEST(ConsoleTest, PathReachesAFileAsUtf8OfEveryWidth) {
  const struct {
    const wchar_t* path;
    std::string bytes;
  } cases[] = {
      {L"a.swf", "a.swf"},
      {L"\u00e9", "\xc3\xa9"},
      {L"\u6620\u753b", "\xe6\x98\xa0\xe7\x94\xbb"},
      {L"\U0001F3AC.swf", "\xf0\x9f\x8e\xac.swf"},  // a surrogate pair
      {L"\U0010FFFF", "\xf4\x8f\xbf\xbf"},          // the last code point
      {L"\xd83c.swf", "\xef\xbf\xbd.swf"},          // a high surrogate alone
      {L"\xdfac\xd83c", "\xef\xbf\xbd\xef\xbf\xbd"},  // a low one, then a high one at the end
  };
  FILE* nul = _wfopen(L"NUL", L"wb");
  ASSERT_NE(nul, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    Output output;
    StartOutput(output, nul);

    PutPath(output, c.path);

    EXPECT_FALSE(output.failed);
    EXPECT_EQ(std::string(output.bytes, output.length), c.bytes);
  }
  EXPECT_EQ(fclose(nul), 0);
}

// A message-mode pipe keeps each WriteFile as a message of its own, so the
// pieces the text went out in can be read back. A line end doubles in
// length: a buffer full of them goes out in one piece, one more in a second,
// and no line end is split between two pieces.
TEST(OutputTest, EachPieceOfTextGoesOutInOneWrite) {
  const std::wstring name =
      L"\\\\.\\pipe\\swf-version-patch-test-" + std::to_wstring(GetCurrentProcessId());
  const HANDLE pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND,
                                       PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1,
                                       0, 1 << 20, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  const HANDLE writer =
      CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  FILE* stream =
      _fdopen(_open_osfhandle(reinterpret_cast<intptr_t>(writer), _O_WRONLY | _O_BINARY), "wb");
  ASSERT_NE(stream, nullptr);
  const size_t most = sizeof(Output::bytes);
  const auto line_ends = [](size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += "\r\n";
    return text;
  };
  const struct {
    std::string bytes;
    std::vector<std::string> pieces;
  } cases[] = {
      {"movie.swf\n", {"movie.swf\r\n"}},
      {std::string(most, '\n'), {line_ends(most)}},
      {std::string(most + 1, '\n'), {line_ends(most), "\r\n"}},
      {"x" + std::string(most, '\n'), {"x" + line_ends(most - 1), "\r\n"}},
      // A piece ends where a line end might not fit whole.
      {std::string(2 * most, 'x') + "\r\x1a", {std::string(2 * most - 1, 'x'), "x\r\x1a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bytes.size() << " bytes");

    ASSERT_TRUE(WriteAll(stream, c.bytes.data(), c.bytes.size()));

    for (const std::string& piece : c.pieces) {
      DWORD waiting = 0;  // read only what is there: a read of nothing would wait
      ASSERT_TRUE(PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr));
      ASSERT_GT(waiting, 0u) << "fewer pieces than expected";
      std::string message(1 << 20, '\0');
      DWORD length = 0;
      ASSERT_TRUE(ReadFile(pipe, message.data(), static_cast<DWORD>(message.size()), &length,
                           nullptr));
      message.resize(length);
      EXPECT_EQ(message.size(), piece.size());
      EXPECT_TRUE(message == piece) << "a piece holds other bytes";
    }
    DWORD waiting = 0;
    ASSERT_TRUE(PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr));
    EXPECT_EQ(waiting, 0u) << "more pieces than expected";
  }
  EXPECT_EQ(fclose(stream), 0);
  EXPECT_TRUE(CloseHandle(pipe));
}

// No form of it fits in what Windows opens: the open fails, saying why.
TEST(LongPathTest, PathLongerThanWindowsOpensIsTooLong) {
  const std::wstring path = L"C:\\" + std::wstring(kLongestPath, L'a') + L".swf";
  StdioDisk disk;
  errno = 0;
  EXPECT_FALSE(disk.Open(path.c_str()));
  EXPECT_EQ(errno, ENAMETOOLONG);
}

}  // namespace

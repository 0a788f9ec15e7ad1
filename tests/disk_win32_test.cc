// The real disk on Windows: the \\?\ form that paths too long for the plain
// form are opened by, a run of the tool on one, and what a failed sync says.
#include <windows.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "disk-win32.h"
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

// No form of it fits in what Windows opens: the open fails, saying why.
TEST(LongPathTest, PathLongerThanWindowsOpensIsTooLong) {
  const std::wstring path = L"C:\\" + std::wstring(kLongestPath, L'a') + L".swf";
  StdioDisk disk;
  errno = 0;
  EXPECT_FALSE(disk.Open(path.c_str()));
  EXPECT_EQ(errno, ENAMETOOLONG);
}

}  // namespace

/*
 * Implements the helpers the tests share: temporary directories, whole-file reads and writes, the
 * exit status and text the tool gives on each platform, snapshots of a file around a run, and the
 * skip policy. AgedState and ExpectFileAfterRun work as a pair: the first backdates the file and
 * records its state, and the second compares a fresh snapshot with that record. RunCommand,
 * LoopDevice and RunWindowsTool all go through RunTool and change only its options. SkipOutcome
 * and SkipPrefix each read the CI and allowed-skip variables again on every call.
 */
#include "test_support.h"

#include "gtest/gtest.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <chrono>
#include <fstream>
#include <iterator>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device random;
  // New random suffixes are drawn until create_directory reports that it made the directory, so a
  // name already taken is passed over and never shared.
  do {
    path_ = fs::temp_directory_path() /
            ("swf-version-patch-test-" + std::to_string(random()));
  } while (!fs::create_directory(path_));
  // Open to every user, so that a run as nobody reaches its files.
  fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
}

TempDir::~TempDir() {
  // The error code absorbs removal failures, so they are not thrown from a destructor that may run
  // while a failed test unwinds.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

// The length 12 is passed because the bytes hold zeros, where the constructor taking only a
// pointer would stop.
const std::string kMovie("FWS\x0a\x1e\0\0\0\x78\x00\x05\x5f", 12);

std::string Patched(std::string movie) {
  // The movie is taken by value, so the caller's string is left unchanged; it must hold at least
  // four bytes, since index 3 is written without a check.
  movie[3] = '\x09';
  return movie;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(file), {});
}

#if defined(_WIN32) || defined(SWF_VERSION_PATCH_WINDOWS_TOOL)
namespace {

std::string WithCarriageReturns(const std::string& lines) {
  std::string text;
  for (const char c : lines) {
    // A CR goes before every LF, so "a\nb\n" becomes "a\r\nb\r\n"; an existing CR LF would gain a
    // second CR.
    if (c == '\n') text += '\r';
    text += c;
  }
  return text;
}

}  // namespace
#endif

#ifdef _WIN32
int ShellStatus(int tool_status) { return tool_status; }  // ERRORLEVEL is signed

std::string Text(const std::string& lines) { return WithCarriageReturns(lines); }
#else
// Only the low byte is kept, as a POSIX exit status carries it: -4 becomes 252 and -1 becomes 255.
int ShellStatus(int tool_status) { return tool_status & 0xff; }

std::string Text(const std::string& lines) { return lines; }

ToolRun RunCommand(const std::vector<std::string>& args,
                   const std::vector<std::string>& environment) {
  RunOptions options;
  options.environment = environment;
  // env is started by its path and then looks up args[0] on PATH itself.
  options.tool = "/usr/bin/env";
  options.program = "env";
  options.time_limit = 60;
  return RunTool(args, options);
}

LoopDevice::LoopDevice(const fs::path& image) {
  const ToolRun run = RunCommand({"losetup", "--find", "--show", image.string()});
  if (run.exit_status != 0) throw std::runtime_error("losetup: " + run.err);
  // losetup --show prints the device path; only its first line is kept, without the newline.
  path_ = run.out.substr(0, run.out.find('\n'));
}

LoopDevice::~LoopDevice() {
  const ToolRun run = RunCommand({"losetup", "--detach", path_.string()});
  if (run.exit_status != 0) ADD_FAILURE() << "detaching " << path_ << ": " << run.err;
}
#endif

#ifdef SWF_VERSION_PATCH_WINDOWS_TOOL
std::string WindowsText(const std::string& lines) { return WithCarriageReturns(lines); }

ToolRun RunWindowsTool(const std::vector<std::string>& args, RunOptions options,
                       const fs::path& program) {
  options.tool = SWF_VERSION_PATCH_WINE;
  options.program = fs::path(SWF_VERSION_PATCH_WINE).filename().string();
  options.time_limit = 20;  // a Windows process takes a while to start
  std::vector<std::string> words = {program.string()};
  words.insert(words.end(), args.begin(), args.end());
  // Wine now and then fails to start a program under load, ending 1 with
  // nothing said (seen twice in some thousands of starts), where the tool
  // never ends 1: such a start is tried again, a few times. A run that had
  // done anything would show in the file and the text the test checks.
  ToolRun run;
  for (int attempt = 0; attempt < 3; ++attempt) {
    run = RunTool(words, options);
    // A start counts as failed only when it ended 1 with both streams empty; any other result is
    // returned at once, so at most three runs happen.
    if (run.exit_status != 1 || !run.out.empty() || !run.err.empty()) break;
  }
  return run;
}
#endif

std::string SystemText(int error_number) {
  return Text(std::string(strerror(error_number)) + "\n");
}

void ExpectFailure(const ToolRun& run, int tool_status, const std::string& err) {
  EXPECT_EQ(run.exit_status, ShellStatus(tool_status));
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, err);
}

namespace {

FileState StateOf(const fs::path& path) {
  FileState state;
  state.bytes = ReadFile(path);
  state.modified = fs::last_write_time(path);
  state.permissions = fs::status(path).permissions();
#ifdef _WIN32
  // The archive bit is masked out because Windows sets it on a write.
  state.attributes = GetFileAttributesW(path.wstring().c_str()) & ~FILE_ATTRIBUTE_ARCHIVE;
#else
  struct stat status;
  if (stat(path.c_str(), &status) != 0) throw std::runtime_error("stat " + path.string());
  state.owner = status.st_uid;
  state.group = status.st_gid;
  state.inode = status.st_ino;
#endif
  return state;
}

}  // namespace

FileState AgedState(const fs::path& path) {
  // The time moves back ten 365-day years, so a write, which stamps the present, reads as later
  // even with coarse timestamps.
  fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(24 * 365 * 10));
  return StateOf(path);
}

void ExpectFileAfterRun(const fs::path& path, const FileState& before, int tool_status,
                        const std::string& bytes) {
  const FileState after = StateOf(path);
  EXPECT_EQ(after.bytes, bytes);
  if (tool_status == 0) {
    EXPECT_GT(after.modified, before.modified) << "a success left the modification time";
  } else if (tool_status >= -6) {
    EXPECT_EQ(after.modified, before.modified) << "a refusal changed the modification time";
  }
  EXPECT_EQ(after.permissions, before.permissions);
  EXPECT_EQ(after.attributes, before.attributes);
  EXPECT_EQ(after.owner, before.owner);
  EXPECT_EQ(after.group, before.group);
  EXPECT_EQ(after.inode, before.inode) << "the file was replaced";
}

namespace {

// Whether `name` matches `pattern`, in which '*' stands for any characters.
bool Matches(const char* pattern, const char* name) {
  if (*pattern == '\0') return *name == '\0';
  if (*pattern == '*')
    return Matches(pattern + 1, name) || (*name != '\0' && Matches(pattern, name + 1));
  return *pattern == *name && Matches(pattern + 1, name + 1);
}

bool SkipAllowed() {
  const char* ci = getenv("CI");
  // Outside CI, meaning CI unset or empty, every skip is allowed.
  if (ci == nullptr || *ci == '\0') return true;
  const testing::TestInfo& test = *testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(test.test_suite_name()) + "." + test.name();
  const char* allowed = getenv("SWF_VERSION_PATCH_ALLOWED_SKIPS");
  const std::string patterns = allowed != nullptr ? allowed : "";
  // The loop uses <= so that the pattern after the last colon is visited too; empty pieces, as
  // from "::" or an unset variable, are passed over.
  for (size_t start = 0; start <= patterns.size();) {
    size_t end = patterns.find(':', start);
    if (end == std::string::npos) end = patterns.size();
    const std::string pattern = patterns.substr(start, end - start);
    if (!pattern.empty() && Matches(pattern.c_str(), name.c_str())) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

testing::TestPartResult::Type SkipOutcome() {
  return SkipAllowed() ? testing::TestPartResult::kSkip
                       : testing::TestPartResult::kFatalFailure;
}

const char* SkipPrefix() {
  // When the skip is allowed, no prefix is added and the message reads as a plain skip.
  return SkipAllowed() ? "" : "cannot run here, and CI allows no such skip:";
}

fs::path Utf8Path(const std::string& utf8) { return fs::u8path(utf8); }

// Files and runs of the real tool, for the tests.
#ifndef SWF_VERSION_PATCH_TEST_SUPPORT_H_
#define SWF_VERSION_PATCH_TEST_SUPPORT_H_

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gtest/gtest.h"

// Skips the running test, with the reason streamed in as into GTEST_SKIP:
//   SKIP_TEST() << "no /dev/fuse";
// In CI (CI set), where every prerequisite is installed, the skip fails the
// test instead, unless the run names the test in
// SWF_VERSION_PATCH_ALLOWED_SKIPS (patterns split by ':', '*' standing for
// any characters): a test that lost what it needs must not let the faults
// it exists to catch pass unseen.
#define SKIP_TEST()                                                            \
  return ::testing::internal::AssertHelper(SkipOutcome(), __FILE__, __LINE__, \
                                           SkipPrefix()) = ::testing::Message()
testing::TestPartResult::Type SkipOutcome();
const char* SkipPrefix();

// A fresh directory, removed with everything in it when the test ends.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A small movie: the header, version 10, and the start of a body that
// patching must never touch.
extern const std::string kMovie;

// `movie` as a patch leaves it: byte 3 set to 9, nothing else changed.
std::string Patched(std::string movie);

void WriteFile(const std::filesystem::path& path, const std::string& bytes);
std::string ReadFile(const std::filesystem::path& path);

// What a run may change of a file: its bytes, and beside them when it was
// last modified, its permission bits (where Windows keeps the read-only
// attribute), its other Windows attributes, and its owner and inode.
struct FileState {
  std::string bytes;
  std::filesystem::file_time_type modified;
  std::filesystem::perms permissions;
  unsigned long attributes = 0;  // Windows
  unsigned long owner = 0, group = 0;  // POSIX
  std::uint64_t inode = 0;  // 64 bits on every machine, 32-bit ones too
};

// `path` with a modification time years ago, so that a write shows; its
// state then.
FileState AgedState(const std::filesystem::path& path);

// Checks the file at `path` after a run that ended `tool_status`, given its
// state `before`: it holds `bytes`; a success moved its modification time
// on, and a refusal before the write (-1 to -6) left it as it was; the
// permission bits, attributes, owner and inode stay, whatever the run came
// to. (Windows marks a written file for archiving: that attribute may
// change.)
void ExpectFileAfterRun(const std::filesystem::path& path, const FileState& before,
                        int tool_status, const std::string& bytes);

// The exit status a caller sees for a status the tool returns: -1 is 255
// on POSIX systems, and stays -1 on Windows.
int ShellStatus(int tool_status);

// The tool's fixed messages, which scripts match: the tests' one copy of
// each, which FaultTest (patch_test.cc) holds the tool's table to and every
// other test expects through.
inline constexpr char kNotRegularFileText[] = "not a regular file\n";
inline constexpr char kFileIsStandardOutputText[] = "file is standard output\n";
inline constexpr char kShortReadText[] = "fread fail\n";
inline constexpr char kNotSwfText[] = "not swf file\n";
inline constexpr char kShortWriteText[] = "fwrite fail\n";

// Lines as the tool prints them on this platform: with CR LF on Windows.
std::string Text(const std::string& lines);

// The platform's text for an error number, as the tool prints it.
std::string SystemText(int error_number);

// A path from UTF-8 bytes, whatever the platform's narrow encoding.
std::filesystem::path Utf8Path(const std::string& utf8);

struct ToolRun {
  int exit_status = -1;  // as ShellStatus gives it
  std::string out;
  std::string err;
};

// Where a standard stream of the tool goes.
struct Sink {
  enum Kind { kCaptured, kClosed, kFile, kDescriptor } kind = kCaptured;
  std::filesystem::path file;  // with kFile: opened for appending, as by >>
  int descriptor = -1;  // with kDescriptor (POSIX): ours, which the tool shares
};

// Seconds after which a run of the tool is killed and its test fails as
// hung: far longer than any run takes, even a Windows process under qemu.
#ifdef _WIN32
constexpr unsigned kToolTimeLimit = 20;
#else
constexpr unsigned kToolTimeLimit = 5;
#endif

struct RunOptions {
  std::filesystem::path tool = SWF_VERSION_PATCH_TOOL;  // the built tool
  // argv[0]; none starts the tool with no command-line words at all.
  std::optional<std::string> program = std::string("swf-version-patch");
  std::filesystem::path directory;  // working directory; empty: unchanged
  bool unprivileged = false;        // run as the user nobody
  bool input_closed = false;        // else standard input is `input`
  std::filesystem::path input;      // read-only, as by <; empty: /dev/null (NUL)
  Sink out, err;
  // "NAME=value" words that the tool gets in its environment beside ours
  // (POSIX).
  std::vector<std::string> environment;
  // Process limits, in bytes and descriptors (POSIX), set as `ulimit` sets
  // them in a shell, which leaves SIGXFSZ at its default.
  std::optional<unsigned long> file_size_limit;
  std::optional<unsigned long> open_files_limit;
  std::optional<unsigned long> data_size_limit;  // the heap and writable maps
  // Seconds after which the run is killed, so that a hang fails its test at
  // once, saying so, instead of stalling the suite.
  unsigned time_limit = kToolTimeLimit;
};

// Runs the built tool with `args` (UTF-8) after argv[0]. A run killed at its
// time limit fails the test as hung.
ToolRun RunTool(const std::vector<std::string>& args,
                const RunOptions& options = RunOptions());

#ifndef _WIN32
// Runs a system command found on PATH (a minute at most), as RunTool runs
// the tool, with `environment` as RunOptions has it.
ToolRun RunCommand(const std::vector<std::string>& args,
                   const std::vector<std::string>& environment = {});

// A loop device over the image file `image` (as root), detached when
// destroyed; a failure to detach it fails the test.
class LoopDevice {
 public:
  explicit LoopDevice(const std::filesystem::path& image);
  ~LoopDevice();
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};
#endif

#ifdef SWF_VERSION_PATCH_WINDOWS_TOOL
// The Windows program, when a Windows suite builds this one natively
// to watch it from outside: its lines as it prints them, and a run of it
// under wine, as RunTool runs the POSIX one.
std::string WindowsText(const std::string& lines);
// `program` is the Windows program's path, the built one unless given.
ToolRun RunWindowsTool(const std::vector<std::string>& args,
                       RunOptions options = RunOptions(),
                       const std::filesystem::path& program = SWF_VERSION_PATCH_WINDOWS_TOOL);
#endif

// Checks a failed run: its status, nothing on standard output, and `err`
// (as the tool prints it: see Text and SystemText) on standard error.
void ExpectFailure(const ToolRun& run, int tool_status, const std::string& err);

// Whether RunTool can run the tool as a user who may not write our files.
bool CanRunUnprivileged();

// Gives `path` to the user an unprivileged run runs as, who then owns it
// and could change its permissions as an owner can; where that is nobody,
// as root.
void GiveToUnprivileged(const std::filesystem::path& path);

#endif  // SWF_VERSION_PATCH_TEST_SUPPORT_H_

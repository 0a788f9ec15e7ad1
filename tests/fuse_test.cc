// The built tool on storage that misbehaves: a FUSE file system that fails
// chosen operations (faultfs.cc), and ext4 on a loop device over it, whose
// writeback fails where a cache would hide it. The file's bytes are read
// from the backing file, which is what reached storage.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// Why tests that mount file systems cannot run here, or null.
const char* WhyNoMounts() {
  if (geteuid() != 0) return "mounting needs root";
  if (!fs::exists("/dev/loop-control")) return "no loop devices";
  return nullptr;
}

#ifdef SWF_VERSION_PATCH_FAULTFS
// Why the tests on faultfs cannot run here, or null.
const char* WhyNot() {
  if (geteuid() != 0) return "mounting needs root";
  if (access("/dev/fuse", R_OK | W_OK) != 0) return "no /dev/fuse";
  return nullptr;
}
#endif

// Runs a system command found on PATH; its standard output.
std::string Command(const std::vector<std::string>& args) {
  const ToolRun run = RunCommand(args);
  if (run.exit_status != 0)
    throw std::runtime_error(args[0] + " failed: " + run.err);
  return run.out;
}

#ifdef SWF_VERSION_PATCH_FAULTFS
std::string ReadAt(const fs::path& path, long offset, size_t length) {
  std::ifstream file(path, std::ios::binary);
  std::string bytes(length, '\0');
  file.seekg(offset);
  file.read(bytes.data(), static_cast<std::streamsize>(length));
  if (!file) throw std::runtime_error("cannot read " + path.string());
  return bytes;
}

// faultfs serving `backing` as `mountpoint`/`name`, until destroyed.
class FaultFs {
 public:
  FaultFs(const fs::path& backing, const std::string& name, const fs::path& mountpoint,
          const std::vector<std::string>& faults)
      : mountpoint_(mountpoint) {
    std::vector<std::string> words = {"faultfs", backing.string(), name,
                                      mountpoint.string()};
    words.insert(words.end(), faults.begin(), faults.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    fs::create_directory(mountpoint);
    fflush(nullptr);
    pid_ = fork();
    if (pid_ == -1) throw std::runtime_error("fork");
    if (pid_ == 0) {
      const int null = open("/dev/null", O_RDWR);
      if (null == -1 || dup2(null, 0) == -1 || dup2(null, 1) == -1) _exit(127);
      execv(SWF_VERSION_PATCH_FAULTFS, argv.data());
      _exit(127);
    }
    for (int tries = 0; !fs::exists(mountpoint / name); ++tries) {
      if (tries == 500 || waitpid(pid_, nullptr, WNOHANG) != 0) {
        Stop();
        throw std::runtime_error("faultfs did not mount " + mountpoint.string());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~FaultFs() { Stop(); }
  FaultFs(const FaultFs&) = delete;
  FaultFs& operator=(const FaultFs&) = delete;

 private:
  void Stop() {
    if (pid_ > 0 && kill(pid_, SIGTERM) == 0) waitpid(pid_, nullptr, 0);
    pid_ = -1;
    umount2(mountpoint_.c_str(), MNT_DETACH);  // if it still is mounted
  }

  fs::path mountpoint_;
  pid_t pid_ = -1;
};
#endif

// The ext4 image `image` mounted at `mountpoint` through a loop device.
class LoopMount {
 public:
  LoopMount(const fs::path& image, const fs::path& mountpoint)
      : device_(image), mountpoint_(mountpoint) {
    fs::create_directory(mountpoint);
    Command({"mount", "-t", "ext4", device_.path().string(), mountpoint.string()});
  }
  ~LoopMount() {
    try {
      Command({"umount", mountpoint_.string()});
    } catch (const std::exception& error) {
      ADD_FAILURE() << "unmounting " << mountpoint_ << ": " << error.what();
      umount2(mountpoint_.c_str(), MNT_DETACH);
    }
  }
  LoopMount(const LoopMount&) = delete;
  LoopMount& operator=(const LoopMount&) = delete;

 private:
  LoopDevice device_;  // detached once unmounted
  fs::path mountpoint_;
};

// An ext4 image with the movie in it; where its bytes lie in the image.
long MakeExt4Image(const fs::path& image, const fs::path& contents) {
  WriteFile(image, "");
  fs::resize_file(image, 8 << 20);
  Command({"mkfs.ext4", "-q", "-F", "-b", "4096", "-d", contents.string(), image.string()});
  const std::string block = Command({"debugfs", "-R", "bmap /movie.swf 0", image.string()});
  return std::stol(block) * 4096;
}

#ifdef SWF_VERSION_PATCH_FAULTFS
std::string Fails(const char* operation, int error_number) {
  return std::string(operation) + "=" + std::to_string(error_number);
}

// What faultfs serves.
enum class Served {
  kMovie,
  kExt4,  // an ext4 image, mounted through a loop device, the movie in it
  kLog,   // a file that takes the tool's standard output and error; the
          // movie lies on sound storage beside it
};

// What a run comes to: its status, its standard error (lines ending in
// "\n"), and whether the byte reached storage; else the file stays exactly
// as it was.
struct Expected {
  // Built, not aggregate-initialised: g++ 12 warns of its string otherwise.
  Expected(int status_, std::string err_, bool patched_)
      : status(status_), err(std::move(err_)), patched(patched_) {}
  int status;
  std::string err;
  bool patched;
};

// Windows' C runtime writes the byte into its stream's buffer, so that a
// failing write shows at the flush.
const char* const kBufferedWrite =
    "Windows' C runtime buffers the write: it fails at the flush";

// Why wine cannot give the Windows program some of this storage.
const char* const kWineRetriesNothing =
    "wine retries a write(2) that delivers nothing for as long as it does so; "
    "Windows hands the count back, which its C runtime takes for an error";
const char* const kLinuxCache =
    "proves Linux's page cache, over a loop device that stopping the Windows "
    "suite at its first failure would leave behind; the fsync rows reach the "
    "same calls";
// Where wine gives the Windows program something else.
const char* const kWineClosesQuietly = "wine's CloseHandle drops close(2)'s failure";

struct FaultCase {
  const char* name;
  std::vector<std::string> faults;
  Served served;
  Expected posix;
  // What the Windows program gives under wine where that differs, and why.
  std::optional<Expected> windows = std::nullopt;
  const char* why_windows_differs = nullptr;
  // Why wine cannot run the Windows program on this storage; null if it can.
  const char* not_under_wine = nullptr;
  std::string movie = kMovie;
  bool logged = false;  // with kLog: the log holds the success line after
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

// Runs the POSIX program, or the Windows one under wine, on the storage that
// `c` describes, and checks its status, its text and the stored bytes.
void RunOnFaultyStorage(const FaultCase& c, bool windows) {
  if (const char* reason = WhyNot()) SKIP_TEST() << reason;
  const Expected& expected = windows && c.windows ? *c.windows : c.posix;
  TempDir dir;
  const fs::path contents = dir.path() / "contents";
  fs::create_directory(contents);
  WriteFile(contents / "movie.swf", c.movie);
  const FileState before = AgedState(contents / "movie.swf");
  std::vector<std::string> faults = c.faults;
  // Where the movie's bytes are stored, and the file faultfs serves.
  fs::path stored = contents / "movie.swf";
  long offset = 0;  // of the movie in `stored`
  fs::path backing = stored;
  if (c.served == Served::kExt4) {
    if (const char* reason = WhyNoMounts()) SKIP_TEST() << reason;
    stored = backing = dir.path() / "ext4.img";
    offset = MakeExt4Image(stored, contents);
    // Faults hit the movie's block alone: the file system itself stays sound.
    faults.push_back("write-range=" + std::to_string(offset) + ",4096");
  } else if (c.served == Served::kLog) {
    backing = dir.path() / "log";
    WriteFile(backing, "");
  }
  const FaultFs faultfs(backing, "backing", dir.path() / "fuse", faults);
  std::optional<LoopMount> ext4;
  fs::path movie = dir.path() / "fuse" / "backing";
  RunOptions options;
  if (c.served == Served::kExt4) {
    ext4.emplace(movie, dir.path() / "ext4");
    movie = dir.path() / "ext4" / "movie.swf";
  } else if (c.served == Served::kLog) {
    options.out = options.err = Sink{Sink::kFile, movie};
    movie = stored;
  }

  const auto start = std::chrono::steady_clock::now();
#ifdef SWF_VERSION_PATCH_WINDOWS_TOOL
  const ToolRun run = windows ? RunWindowsTool({movie.string()}, options)
                              : RunTool({movie.string()}, options);
#else
  const ToolRun run = RunTool({movie.string()}, options);
#endif
  const auto took_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();

  // Lines end in CR LF on Windows.
  const auto text = [&](const std::string& lines) {
#ifdef SWF_VERSION_PATCH_WINDOWS_TOOL
    if (windows) return WindowsText(lines);
#endif
    return lines;
  };
  const std::string success_line =
      text(movie.string() + " (original swf version=10) update version 9\n");
  EXPECT_EQ(run.exit_status, ShellStatus(expected.status));
  EXPECT_EQ(run.out, expected.status == 0 && c.served != Served::kLog ? success_line : "");
  EXPECT_EQ(run.err, text(expected.err));
  // No run hangs; a Windows process takes a while to start.
  EXPECT_LT(took_ms, windows ? 10000 : 1000);
  // Read while everything is still mounted: nothing but the tool has synced.
  const std::string bytes = expected.patched ? Patched(c.movie) : c.movie;
  if (c.served == Served::kMovie) {
    ExpectFileAfterRun(stored, before, expected.status, bytes);
  } else {
    EXPECT_EQ(ReadAt(stored, offset, c.movie.size()), bytes);
  }
  if (c.served == Served::kLog) {
    EXPECT_EQ(ReadFile(backing), c.logged ? success_line : "");
  }
}

class FaultyStorageTest : public testing::TestWithParam<FaultCase> {};

TEST_P(FaultyStorageTest, SucceedsOnlyWithTheByteOnStorage) {
  RunOnFaultyStorage(GetParam(), false);
}

const FaultCase kFaultCases[] = {
    FaultCase{"Healthy", {}, Served::kMovie, {0, "", true}},
    FaultCase{"HealthyDirectIo", {"direct-io"}, Served::kMovie, {0, "", true}},
    // Each failure with its own error number, not only EIO, the fallback
    // for a failure that gives none.
    FaultCase{"OpenReadOnly", {Fails("open", EROFS)}, Served::kMovie, {-2, SystemText(EROFS), false},
     Expected{-2, "Permission denied\n", false},
     "wine opens a file on a read-only file system as one it may not write"},
    // A failing disk at the open, and once the file is open.
    FaultCase{"OpenError", {Fails("open", EIO)}, Served::kMovie, {-2, SystemText(EIO), false}},
    FaultCase{"StatusError", {Fails("fstat", EIO)}, Served::kMovie,
              {-2, SystemText(EIO), false}},
    // The same disk as wine's server meets it too: its open goes on with
    // what its stack held, and succeeds, is denied or meets a sharing
    // violation by chance, each of which a row beside this one makes certain.
    FaultCase{"StatusErrorToWineServerToo", {Fails("fstat", EIO), "fstat-server"},
     Served::kMovie, {-2, SystemText(EIO), false}},
    // A denied open on a disk that then cannot read the file's status.
    FaultCase{"OpenDeniedStatusError", {Fails("open", EACCES), Fails("fstat", EIO)},
     Served::kMovie, {-2, SystemText(EACCES), false}, Expected{-2, SystemText(EIO), false},
     "wine gives a denied access where its server cannot read the status of a file it "
     "opened, so the program looks at the file again and names the failing disk"},
    // A busy file, refused, on a disk that then cannot read its status.
    FaultCase{"OpenBusyStatusError", {Fails("open", EAGAIN), Fails("fstat", EIO)},
     Served::kMovie, {-2, SystemText(EAGAIN), false}, Expected{-2, SystemText(EIO), false},
     "wine gives a sharing violation of a busy file, as its server may of a file whose "
     "status it cannot read, so the program looks at the file again and names the "
     "failing disk"},
    // A refusal for a reason of the file system's own keeps its word.
    FaultCase{"OpenInvalidStatusError", {Fails("open", EINVAL), Fails("fstat", EIO)},
     Served::kMovie, {-2, SystemText(EINVAL), false}},
    FaultCase{"ReadError", {Fails("read", EIO)}, Served::kMovie, {-3, SystemText(EIO), false}},
    // A stick pulled out.
    FaultCase{"ReadDeviceGone", {Fails("read", ENXIO)}, Served::kMovie,
     {-3, SystemText(ENXIO), false}},
    // A network share whose file was replaced on the server.
    FaultCase{"ReadStale", {Fails("read", ESTALE)}, Served::kMovie, {-3, SystemText(ESTALE), false},
     Expected{-3, "Input/output error\n", false},
     "wine makes a general failure of it, which Windows has no other words for"},
    // An error that Windows' C runtime and the tool both know as EINVAL.
    FaultCase{"ReadInvalid", {Fails("read", EINVAL)}, Served::kMovie,
              {-3, SystemText(EINVAL), false}},
    FaultCase{"ReadNothing", {"read=0"}, Served::kMovie, {-4, kShortReadText, false}},
    FaultCase{"NotSeekable", {"nonseekable"}, Served::kMovie, {-6, SystemText(ESPIPE), false}},
    FaultCase{"WriteError", {Fails("write", EIO)}, Served::kMovie, {-7, SystemText(EIO), false},
     Expected{-9, SystemText(EIO), false}, kBufferedWrite},
    FaultCase{"WriteNoSpace", {Fails("write", ENOSPC)}, Served::kMovie,
     {-7, SystemText(ENOSPC), false}, Expected{-9, SystemText(ENOSPC), false},
     kBufferedWrite},
    FaultCase{"WriteNoSpaceDirectIo", {Fails("write", ENOSPC), "direct-io"}, Served::kMovie,
     {-7, SystemText(ENOSPC), false}, Expected{-9, SystemText(ENOSPC), false},
     kBufferedWrite},
    // A movie that declares 9 already is written, flushed and synced all
    // the same: only a write that reaches storage makes a success.
    FaultCase{"VersionNineWriteError", {Fails("write", EIO)}, Served::kMovie,
     {-7, SystemText(EIO), false}, Expected{-9, SystemText(EIO), false}, kBufferedWrite,
     nullptr, Patched(kMovie)},
    // stdio would retry this write forever.
    FaultCase{"WriteNothingDirectIo", {"write=0", "direct-io"}, Served::kMovie,
     {-8, kShortWriteText, false}, std::nullopt, nullptr, kWineRetriesNothing},
    FaultCase{"SyncError", {Fails("fsync", EIO)}, Served::kMovie, {-9, SystemText(EIO), true}},
    FaultCase{"SyncNoSpace", {Fails("fsync", ENOSPC)}, Served::kMovie,
     {-9, SystemText(ENOSPC), true}},
    // A file system that cannot sync files at all does not fail the run.
    FaultCase{"SyncUnsupported", {Fails("fsync", EOPNOTSUPP)}, Served::kMovie, {0, "", true}},
    FaultCase{"SyncInvalid", {Fails("fsync", EINVAL)}, Served::kMovie, {0, "", true},
     Expected{-9, SystemText(EIO), true},
     "wine makes an invalid parameter of it, which says nothing of a file that "
     "cannot be synchronised"},
    FaultCase{"CloseError", {Fails("flush", EIO)}, Served::kMovie, {-9, SystemText(EIO), true},
     Expected{0, "", true}, kWineClosesQuietly},
    // A network file system that checks the quota when the file is closed.
    FaultCase{"CloseOverQuota", {Fails("flush", EDQUOT)}, Served::kMovie,
     {-9, SystemText(EDQUOT), true}, Expected{0, "", true}, kWineClosesQuietly},
    // On success the byte is in the backing file before anything else
    // syncs: not left in ext4's cache.
    FaultCase{"Ext4", {}, Served::kExt4, {0, "", true}, std::nullopt, nullptr, kLinuxCache},
    // The write lands in ext4's cache; writing it back fails.
    FaultCase{"Ext4WritebackError", {Fails("write", EIO)}, Served::kExt4,
     {-9, SystemText(EIO), false}, std::nullopt, nullptr, kLinuxCache},
    // The tool's own lines into a file whose writes deliver nothing, which
    // stdio would retry forever too: the lines are lost, the run ends.
    FaultCase{"OutputWritesNothing", {"write=0", "direct-io"}, Served::kLog, {0, "", true},
     std::nullopt, nullptr, kWineRetriesNothing},
    FaultCase{"ErrorOutputWritesNothing", {"write=0", "direct-io"}, Served::kLog,
     {-5, "", false}, std::nullopt, nullptr, kWineRetriesNothing, "GIF89a"},
    // Each write takes a few bytes: the line arrives whole, in order.
    FaultCase{"OutputWrittenInPieces", {"write-most=7", "direct-io"}, Served::kLog, {0, "", true},
     std::nullopt, nullptr, nullptr, kMovie, true}};

std::string CaseName(const testing::TestParamInfo<FaultCase>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultyStorageTest, testing::ValuesIn(kFaultCases),
                         CaseName);

#ifdef SWF_VERSION_PATCH_WINDOWS_TOOL
// The same storage under the Windows program, run by wine, which hands the
// file system's failures on to it as Windows errors: every row that wine
// can give it.
class WindowsProgramOnFaultyStorageTest : public testing::TestWithParam<FaultCase> {};

TEST_P(WindowsProgramOnFaultyStorageTest, SucceedsOnlyWithTheByteOnStorage) {
  RunOnFaultyStorage(GetParam(), true);
}

std::vector<FaultCase> CasesUnderWine() {
  std::vector<FaultCase> cases;
  for (const FaultCase& c : kFaultCases)
    if (c.not_under_wine == nullptr) cases.push_back(c);
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Faults, WindowsProgramOnFaultyStorageTest,
                         testing::ValuesIn(CasesUnderWine()), CaseName);
#endif
#endif  // SWF_VERSION_PATCH_FAULTFS

// Two disks each hold a file with the same inode number: standard output
// into the one on the other disk is not output into the movie.
TEST(TwoDevicesTest, SameInodeNumberOnAnotherDiskIsAnotherFile) {
  if (const char* reason = WhyNoMounts()) SKIP_TEST() << reason;
  TempDir dir;
  const fs::path contents = dir.path() / "contents";
  fs::create_directory(contents);
  WriteFile(contents / "movie.swf", kMovie);
  MakeExt4Image(dir.path() / "a.img", contents);  // made alike: same inodes
  MakeExt4Image(dir.path() / "b.img", contents);
  const LoopMount a(dir.path() / "a.img", dir.path() / "a");
  const LoopMount b(dir.path() / "b.img", dir.path() / "b");
  const fs::path movie = dir.path() / "a" / "movie.swf";
  const fs::path log = dir.path() / "b" / "movie.swf";
  struct stat movie_status, log_status;
  ASSERT_EQ(stat(movie.c_str(), &movie_status), 0);
  ASSERT_EQ(stat(log.c_str(), &log_status), 0);
  ASSERT_EQ(movie_status.st_ino, log_status.st_ino);
  RunOptions into_log;
  into_log.out = {Sink::kFile, log};

  const ToolRun run = RunTool({movie.string()}, into_log);

  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadFile(movie), Patched(kMovie));
  EXPECT_EQ(ReadFile(log), kMovie + movie.string() + " (original swf version=10) update version 9\n");
}

}  // namespace

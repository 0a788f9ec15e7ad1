// The built tool where users really break things on POSIX systems: failing
// kernel calls, closed or full standard streams.
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// The first `count` bytes of the file at `path`.
std::string Head(const fs::path& path, size_t count) {
  std::string bytes(count, '\0');
  const int file = open(path.c_str(), O_RDONLY);
  const ssize_t got = file == -1 ? -1 : pread(file, bytes.data(), count, 0);
  if (file != -1) close(file);
  if (got != static_cast<ssize_t>(count)) throw std::runtime_error("cannot read " + path.string());
  return bytes;
}

// Descriptors of ours, held open until the test ends.
struct Held {
  std::vector<int> descriptors;
  ~Held() {
    for (const int descriptor : descriptors) close(descriptor);
  }
  int Open(const fs::path& path, int flags) {
    const int descriptor = open(path.c_str(), flags);
    if (descriptor == -1) throw std::runtime_error("cannot open " + path.string());
    descriptors.push_back(descriptor);
    return descriptor;
  }
};

// Every kind of file a user can name, refused or patched as README says,
// and the same through a symbolic link to it. The tool takes no lock: a
// movie that another process holds open, or holds a lock on, is patched.
// A regular file is left as it was, its times too, unless patched; a device
// whose first bytes read as a movie is never written.
TEST(FileKindTest, EachKindIsRefusedOrPatchedAsDocumented) {
  if (geteuid() != 0) SKIP_TEST() << "a loop device, for a block device, needs root";
  TempDir dir;
  const auto movie = [&dir](const char* name) {
    WriteFile(dir.path() / name, kMovie);
    return dir.path() / name;
  };
  Held held;
  const fs::path open_elsewhere = movie("open-elsewhere.swf");
  held.Open(open_elsewhere, O_RDWR);
  const fs::path shared_lock = movie("shared-lock.swf");  // a reader's flock
  ASSERT_EQ(flock(held.Open(shared_lock, O_RDONLY), LOCK_SH), 0);
  // A file server's record lock: on the open file, so that closing another
  // descriptor of ours on the file, as reading it does, keeps it.
  const fs::path record_lock = movie("record-lock.swf");
  struct flock reading = {};
  reading.l_type = F_RDLCK;
  reading.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(held.Open(record_lock, O_RDONLY), F_OFD_SETLK, &reading), 0);
  fs::create_directory(dir.path() / "folder.swf");
  ASSERT_EQ(mkfifo((dir.path() / "pipe.swf").c_str(), 0600), 0);
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_NE(listener, -1);
  held.descriptors.push_back(listener);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // Bound by its name in its folder: the folder's path, in a temporary
  // folder of CI's or of a sweep's, may be longer than an address holds.
  const std::string socket_name = "socket.swf";
  socket_name.copy(address.sun_path, socket_name.size());
  const fs::path here = fs::current_path();
  fs::current_path(dir.path());
  const int bound = bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  fs::current_path(here);
  ASSERT_EQ(bound, 0);
  std::string image = kMovie;
  image.resize(1 << 20);
  WriteFile(dir.path() / "image", image);
  const LoopDevice device(dir.path() / "image");

  const std::string kNotRegular = kNotRegularFileText;
  const struct {
    fs::path path;
    int status;
    std::string err;
  } cases[] = {
      {movie("movie.swf"), 0, ""},
      {open_elsewhere, 0, ""},
      {shared_lock, 0, ""},
      {record_lock, 0, ""},
      {dir.path() / "folder.swf", -2, SystemText(EISDIR)},
      {dir.path() / "pipe.swf", -2, kNotRegular},
      {dir.path() / socket_name, -2, SystemText(ENXIO)},
      {"/dev/null", -2, kNotRegular},
      {"/dev/zero", -2, kNotRegular},
      {device.path(), -2, kNotRegular},
      {"/proc/self/comm", -5, kNotSwfText},  // the tool's name: "swf-"
  };
  int links = 0;
  for (const auto& c : cases) {
    const fs::path link = dir.path() / ("link-" + std::to_string(++links));
    fs::create_symlink(c.path, link);
    for (const fs::path& named : {c.path, link}) {
      SCOPED_TRACE(named);
      const bool regular = fs::is_regular_file(c.path) && c.path.parent_path() == dir.path();
      const FileState before = regular ? AgedState(c.path) : FileState();

      const ToolRun run = RunTool({named.string()});

      EXPECT_EQ(run.exit_status, ShellStatus(c.status));
      EXPECT_EQ(run.err, c.err);
      if (regular) {
        ExpectFileAfterRun(c.path, before, c.status,
                           c.status == 0 ? Patched(before.bytes) : before.bytes);
      }
      EXPECT_TRUE(fs::is_symlink(link));
    }
  }
  EXPECT_EQ(Head(device.path(), kMovie.size()), kMovie);
}

// A device that is also one of the tool's standard streams: /dev/stdout and
// /dev/stderr, or the terminal that its error stream goes to (as in
// `swf-version-patch $(tty)`). Each is refused as not a regular file, the
// message reaching that very stream: taken first for the file its output
// goes into, it would be refused in silence.
TEST(FileKindTest, StandardStreamsNamedAsTheMovieAreRefusedAsNotRegular) {
  for (const char* name : {"/dev/stdout", "/dev/stderr"}) {
    SCOPED_TRACE(name);
    const ToolRun run = RunTool({name});
    EXPECT_EQ(run.exit_status, ShellStatus(-2));
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, kNotRegularFileText);
  }

  Held held;
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_NE(terminal, -1);
  held.descriptors.push_back(terminal);
  ASSERT_EQ(grantpt(terminal), 0);
  ASSERT_EQ(unlockpt(terminal), 0);
  const fs::path tty = ptsname(terminal);
  RunOptions options;
  options.err = Sink{Sink::kDescriptor, {}, held.Open(tty, O_RDWR | O_NOCTTY)};

  const ToolRun run = RunTool({tty.string()}, options);

  EXPECT_EQ(run.exit_status, ShellStatus(-2));
  EXPECT_EQ(run.out, "");
  // The terminal ends each line with CR LF; what it shows has been written.
  std::string shown(64, '\0');
  pollfd ready = {terminal, POLLIN, 0};
  const ssize_t got = poll(&ready, 1, 5000) == 1 ? read(terminal, shown.data(), shown.size()) : -1;
  shown.resize(got > 0 ? static_cast<size_t>(got) : 0);
  std::string on_terminal = kNotRegularFileText;
  on_terminal.insert(on_terminal.size() - 1, "\r");
  EXPECT_EQ(shown, on_terminal);
}

TEST(KernelFailureTest, PathsThatCannotBeOpened) {
  TempDir dir;
  fs::create_symlink("b.swf", dir.path() / "a.swf");
  fs::create_symlink("a.swf", dir.path() / "b.swf");
  fs::create_symlink("gone.swf", dir.path() / "dangling.swf");
  const struct {
    fs::path path;
    int error_number;
  } cases[] = {
      {dir.path() / std::string(300, 'm'), ENAMETOOLONG},
      {dir.path() / "a.swf", ELOOP},
      {dir.path() / "dangling.swf", ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ExpectFailure(RunTool({c.path.string()}), -2, SystemText(c.error_number));
  }
  EXPECT_FALSE(fs::exists(dir.path() / "gone.swf"));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "dangling.swf"));
}

TEST(KernelFailureTest, EveryReadFailing) {
  // A regular file whose reads at offset 0 fail: page 0 is never mapped.
  ExpectFailure(RunTool({"/proc/self/mem"}), -3, SystemText(EIO));
}

// A run under a resource limit, as a shell's `ulimit` starts it (SIGXFSZ
// at its default): it ends with its own status and the system's text, never
// by a signal, and its text, where a limit stops it, is lost without
// changing the status.
struct LimitCase {
  const char* name;
  std::optional<unsigned long> open_files;
  std::optional<unsigned long> file_size;  // the movie is longer
  bool input_closed;
  Sink::Kind out, err;  // kFile: a log already past the file-size limit
  int status;
  int error_number;  // of the text on standard error; 0: none
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class LimitTest : public testing::TestWithParam<LimitCase> {};

TEST_P(LimitTest, RunEndsWithItsOwnStatus) {
  const LimitCase& c = GetParam();
  TempDir dir;
  const fs::path movie = dir.path() / "movie.swf";
  const fs::path log = dir.path() / "log.txt";
  WriteFile(movie, kMovie);
  const std::string kLog = "a log longer than the limit\n";
  WriteFile(log, kLog);
  const FileState before = AgedState(movie);
  RunOptions options;
  options.open_files_limit = c.open_files;
  options.file_size_limit = c.file_size;
  options.input_closed = c.input_closed;
  options.out = {c.out, c.out == Sink::kFile ? log : fs::path()};
  options.err = {c.err, c.err == Sink::kFile ? log : fs::path()};

  const ToolRun run = RunTool({movie.string()}, options);

  EXPECT_EQ(run.exit_status, ShellStatus(c.status));
  if (c.out == Sink::kCaptured) {
    EXPECT_EQ(run.out, c.status == 0 ? movie.string() + " (original swf version=10) update version 9\n"
                                     : "");
  }
  if (c.err == Sink::kCaptured) {
    EXPECT_EQ(run.err, c.error_number ? SystemText(c.error_number) : "");
  }
  ExpectFileAfterRun(movie, before, c.status, c.status == 0 ? Patched(kMovie) : kMovie);
  EXPECT_EQ(ReadFile(log), kLog);
}

const LimitCase kLimitCases[] = {
    // The byte at offset 3 lies within a limit of 4 bytes, past one of 3.
    {"ByteWithinTheFileSizeLimit", {}, 4, false, Sink::kCaptured, Sink::kCaptured, 0, 0},
    {"BytePastTheFileSizeLimit", {}, 3, false, Sink::kCaptured, Sink::kCaptured, -7, EFBIG},
    {"SuccessLinePastTheFileSizeLimit", {}, 4, false, Sink::kFile, Sink::kCaptured, 0, 0},
    {"FailureLinePastTheFileSizeLimit", {}, 3, false, Sink::kCaptured, Sink::kFile, -7, 0},
// Not in the sanitizer and coverage builds, whose runtimes need descriptors
// of their own; disk_test.cc covers these in process there.
#ifndef SWF_VERSION_PATCH_INSTRUMENTED
    // The standard streams and the movie: four descriptors. (With three,
    // the dynamic loader has none to open the C library with.)
    {"DescriptorsForTheStreamsAndTheMovie", 4, {}, false, Sink::kCaptured, Sink::kCaptured, 0, 0},
    // The movie takes descriptor 0: nothing else needs it.
    {"ClosedInputLeftClosed", 3, {}, true, Sink::kCaptured, Sink::kCaptured, 0, 0},
    // A closed standard output is parked, and leaves none for the movie...
    {"ParkedOutputLeavesNoneForTheMovie", 3, {}, false, Sink::kClosed, Sink::kCaptured, -2, EMFILE},
    // ...or none for itself.
    {"NoDescriptorToParkOnAClosedOutput", 1, {}, true, Sink::kClosed, Sink::kCaptured, -2, EMFILE},
    {"AllParkedAndTheMovie", 4, {}, true, Sink::kClosed, Sink::kClosed, 0, 0},
#endif
};

INSTANTIATE_TEST_SUITE_P(
    Limits, LimitTest, testing::ValuesIn(kLimitCases),
    [](const testing::TestParamInfo<LimitCase>& info) { return info.param.name; });

// Under a memory limit (ulimit -d) the C library cannot make the movie's
// stream: the open fails with ENOMEM. Where the limit lies depends on the
// build and the C library, so limits are swept in steps of 8 KiB, from
// where the dynamic loader cannot even start the tool to where it has room
// to patch: each run ends with its own status, and some runs with each.
// Not where the sanitizers' runtimes need memory of their own, nor under
// qemu-user, which gives the program memory of its own outside the limit,
// nor in the static build: there the C library takes its heap as it
// starts, before main, so no limit lets it start and fails the open.
#if !defined(SWF_VERSION_PATCH_INSTRUMENTED) && !defined(SWF_VERSION_PATCH_EMULATED) && \
    !defined(SWF_VERSION_PATCH_STATIC)
TEST(KernelFailureTest, MemoryLimitFailsTheOpen) {
  TempDir dir;
  const fs::path movie = dir.path() / "movie.swf";
  int failed = 0, patched = 0;
  for (unsigned long limit = 64 << 10; limit <= (2 << 20) && patched == 0; limit += 8 << 10) {
    SCOPED_TRACE(testing::Message() << "ulimit -d " << limit / 1024);
    WriteFile(movie, kMovie);
    RunOptions limited;
    limited.data_size_limit = limit;
    const ToolRun run = RunTool({movie.string()}, limited);
    if (run.exit_status == 127) {  // the loader's, before the tool runs
      EXPECT_EQ(failed + patched, 0);
      EXPECT_EQ(ReadFile(movie), kMovie);
    } else if (run.exit_status == ShellStatus(-2)) {
      ++failed;
      ExpectFailure(run, -2, SystemText(ENOMEM));
      EXPECT_EQ(ReadFile(movie), kMovie);
    } else {
      ++patched;
      EXPECT_EQ(run.exit_status, 0);
      EXPECT_EQ(run.out, movie.string() + " (original swf version=10) update version 9\n");
      EXPECT_EQ(ReadFile(movie), Patched(kMovie));
    }
  }
  EXPECT_GT(failed, 0);
  EXPECT_GT(patched, 0);
}
#endif

// Streams a parent can leave the tool in besides closed ones: open for
// reading only (a write fails with EBADF), or a non-blocking pipe already
// full (EAGAIN, which a retry would spin on for ever).
enum class Odd { kNone, kReadOnly, kFullNonBlockingPipe };

struct StateCase {
  const char* name;
  bool input_closed;
  Sink::Kind out;
  Sink::Kind err;
  const char* device;  // for kFile sinks
  Odd odd = Odd::kNone;  // for kDescriptor sinks
};

// A descriptor in the state `odd`, closed with the object.
class OddStream {
 public:
  explicit OddStream(Odd odd) {
    if (odd == Odd::kReadOnly) {
      ends_[1] = open("/dev/null", O_RDONLY | O_CLOEXEC);
    } else if (odd == Odd::kFullNonBlockingPipe) {
      if (pipe2(ends_, O_NONBLOCK | O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
      static const char kBlock[4096] = {};
      while (write(ends_[1], kBlock, sizeof kBlock) > 0) {
      }
    }
  }
  ~OddStream() {
    for (const int end : ends_)
      if (end != -1) close(end);
  }
  OddStream(const OddStream&) = delete;
  OddStream& operator=(const OddStream&) = delete;
  int descriptor() const { return ends_[1]; }

 private:
  int ends_[2] = {-1, -1};
};

void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

class ProcessStateTest : public testing::TestWithParam<StateCase> {};

// Whatever the streams, the movie ends patched at byte 3 alone, or as it was.
TEST_P(ProcessStateTest, NoMessageEverLandsInTheMovie) {
  const StateCase& c = GetParam();
  TempDir dir;
  const fs::path movie = dir.path() / "movie.swf";
  const fs::path text = dir.path() / "text.txt";
  WriteFile(movie, kMovie);
  WriteFile(text, "GIF89a");
  RunOptions options;
  options.input_closed = c.input_closed;
  const OddStream odd(c.odd);
  options.out = {c.out, c.device ? fs::path(c.device) : fs::path(), odd.descriptor()};
  options.err = {c.err, c.device ? fs::path(c.device) : fs::path(), odd.descriptor()};

  const ToolRun patched = RunTool({movie.string()}, options);
  const ToolRun refused = RunTool({text.string()}, options);

  EXPECT_EQ(patched.exit_status, 0);
  EXPECT_EQ(ReadFile(movie), Patched(kMovie));
  EXPECT_EQ(refused.exit_status, ShellStatus(-5));
  EXPECT_EQ(ReadFile(text), "GIF89a");
  if (c.out == Sink::kCaptured) {
    EXPECT_EQ(patched.out, movie.string() + " (original swf version=10) update version 9\n");
  }
  if (c.err == Sink::kCaptured) {
    EXPECT_EQ(refused.err, kNotSwfText);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ProcessStateTest,
    testing::Values(
        StateCase{"InputClosed", true, Sink::kCaptured, Sink::kCaptured, nullptr},
        StateCase{"OutputClosed", false, Sink::kClosed, Sink::kCaptured, nullptr},
        StateCase{"ErrorClosed", false, Sink::kCaptured, Sink::kClosed, nullptr},
        StateCase{"AllClosed", true, Sink::kClosed, Sink::kClosed, nullptr},
        StateCase{"OutputFull", false, Sink::kFile, Sink::kCaptured, "/dev/full"},
        StateCase{"AllFull", false, Sink::kFile, Sink::kFile, "/dev/full"},
        StateCase{"AllReadOnly", false, Sink::kDescriptor, Sink::kDescriptor, nullptr,
                  Odd::kReadOnly},
        StateCase{"OutputFullNonBlockingPipe", false, Sink::kDescriptor, Sink::kCaptured,
                  nullptr, Odd::kFullNonBlockingPipe}),
    [](const testing::TestParamInfo<StateCase>& info) { return info.param.name; });

// The tool's standard output and error on a channel we hold both ends of.
struct Channel {
  int ends[2] = {-1, -1};  // [0] ours to read, [1] the tool's
  ~Channel() {
    for (const int end : ends)
      if (end != -1) close(end);
  }
  void CloseEnd(int end) {
    close(ends[end]);
    ends[end] = -1;
  }
  // The tool's streams, both on our end [1].
  RunOptions Options() const {
    RunOptions options;
    options.out = options.err = Sink{Sink::kDescriptor, {}, ends[1]};
    return options;
  }
};

struct DeadReaderCase {
  const char* name;
  int socket_type;  // 0: a pipe
};

void PrintTo(const DeadReaderCase& c, std::ostream* os) { *os << c.name; }

class DeadReaderTest : public testing::TestWithParam<DeadReaderCase> {};

// `swf-version-patch movie.swf | head -c0`: the reader is gone before the
// tool prints. The status is what happened to the file, never a signal.
TEST_P(DeadReaderTest, StatusIsWhatTheRunCameTo) {
  TempDir dir;
  const fs::path movie = dir.path() / "movie.swf";
  const fs::path text = dir.path() / "text.txt";
  WriteFile(movie, kMovie);
  WriteFile(text, "GIF89a");
  Channel channel;
  const int made = GetParam().socket_type == 0
                       ? pipe(channel.ends)
                       : socketpair(AF_UNIX, GetParam().socket_type, 0, channel.ends);
  ASSERT_EQ(made, 0);
  channel.CloseEnd(0);
  const RunOptions options = channel.Options();

  EXPECT_EQ(RunTool({movie.string()}, options).exit_status, 0);
  EXPECT_EQ(ReadFile(movie), Patched(kMovie));
  EXPECT_EQ(RunTool({text.string()}, options).exit_status, ShellStatus(-5));
  EXPECT_EQ(RunTool({(dir.path() / "missing.swf").string()}, options).exit_status,
            ShellStatus(-2));
  EXPECT_EQ(RunTool({}, options).exit_status, ShellStatus(-1));
  EXPECT_EQ(ReadFile(text), "GIF89a");
}

INSTANTIATE_TEST_SUITE_P(
    Output, DeadReaderTest,
    testing::Values(DeadReaderCase{"Pipe", 0}, DeadReaderCase{"StreamSocket", SOCK_STREAM}),
    [](const testing::TestParamInfo<DeadReaderCase>& info) { return info.param.name; });

// Every write(2) of the tool's, as one record each: a socket of sequenced
// packets keeps the bounds of the writes that a pipe would merge.
// `run` is RunTool, or RunWindowsTool for the Windows program under wine.
template <typename Run>
std::vector<std::string> WritesOf(Run run, const std::vector<std::string>& args) {
  Channel channel;
  if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, channel.ends) != 0) {
    ADD_FAILURE() << "socketpair: " << strerror(errno);
    return {};
  }
  run(args, channel.Options());
  channel.CloseEnd(1);
  std::vector<std::string> writes;
  char record[8192];
  for (ssize_t got; (got = recv(channel.ends[0], record, sizeof record, 0)) > 0;)
    writes.emplace_back(record, static_cast<size_t>(got));
  return writes;
}

std::vector<std::string> Writes(const std::vector<std::string>& args) {
  return WritesOf(RunTool, args);
}

// Lines of runs in parallel into one log (xargs -P) stay whole only if each
// run's text goes out in one write.
TEST(OutputTest, EachRunsTextGoesOutInOneWrite) {
  TempDir dir;
  const fs::path movie = dir.path() / "movie.swf";
  WriteFile(movie, kMovie);

  EXPECT_EQ(Writes({movie.string()}),
            std::vector<std::string>{movie.string() +
                                     " (original swf version=10) update version 9\n"});
  EXPECT_EQ(Writes({(dir.path() / "missing.swf").string()}),
            std::vector<std::string>{SystemText(ENOENT)});
  const std::vector<std::string> banner = Writes({});
  ASSERT_EQ(banner.size(), 1u);
  EXPECT_EQ(std::count(banner[0].begin(), banner[0].end(), '\n'), 4);
}

// A movie at the end of a path of about 3,000 bytes: its line is longer than
// any C runtime's stdio buffer (512 bytes in Windows' msvcrt, whose text
// mode also writes in pieces of its own), and within the 4 KiB that leave in
// one write.
fs::path DeepMovie(const TempDir& dir) {
  fs::path folder = dir.path();
  for (int level = 0; level < 12; ++level) folder /= std::string(250, static_cast<char>('a' + level));
  fs::create_directories(folder);
  WriteFile(folder / "movie.swf", kMovie);
  return folder / "movie.swf";
}

TEST(OutputTest, LongLineGoesOutInOneWrite) {
  TempDir dir;
  const fs::path movie = DeepMovie(dir);

  EXPECT_EQ(Writes({movie.string()}),
            std::vector<std::string>{movie.string() +
                                     " (original swf version=10) update version 9\n"});
}

#ifdef SWF_VERSION_PATCH_WINDOWS_TOOL
TEST(WindowsProgramOutputTest, LongLineGoesOutInOneWrite) {
  TempDir dir;
  const fs::path movie = DeepMovie(dir);

  const auto run = [](const std::vector<std::string>& args, const RunOptions& options) {
    return RunWindowsTool(args, options);
  };
  EXPECT_EQ(WritesOf(run, {movie.string()}),
            std::vector<std::string>{WindowsText(
                movie.string() + " (original swf version=10) update version 9\n")});
}
#endif

#ifdef SWF_VERSION_PATCH_WINDOWS_TOOL
// A read-only movie under the Windows program. Wine keeps the read-only
// attribute as the file's permission bits, which stop every user but root:
// so wine runs as nobody here, in a prefix of nobody's own. The movie is
// nobody's too, so that a program that cleared the attribute to open it
// could: refused, it keeps the attribute, also where it is no movie at all.
// Its server's folder goes in a temporary folder of nobody's own: ours
// (TMPDIR) may be closed to nobody.
class WineAsNobody {
 public:
  WineAsNobody(const TempDir& dir, const passwd& nobody) : home_(dir.path() / "home") {
    for (const fs::path& folder : {home_, home_ / "wine", home_ / "tmp"}) {
      fs::create_directory(folder);
      if (chown(folder.c_str(), nobody.pw_uid, nobody.pw_gid) != 0)
        throw std::runtime_error("chown " + folder.string());
    }
    options_.unprivileged = true;
    options_.directory = home_;  // ours may be closed to nobody
    options_.environment = {"HOME=" + home_.string(),
                            "WINEPREFIX=" + (home_ / "wine").string(),
                            "TMPDIR=" + (home_ / "tmp").string(), "WINEDEBUG=-all",
                            "WINEDLLOVERRIDES=mscoree,mshtml="};
    // A new prefix is of the loader's kind: a 32-bit one for the i386 loader.
    if (const char* arch = getenv("WINEARCH"))
      options_.environment.push_back("WINEARCH=" + std::string(arch));
    options_.out = options_.err = Sink{Sink::kFile, "/dev/null"};
  }
  // Stops the prefix's server and waits for it, then kills what the server
  // did not know of when stopped (a service being started), before the
  // prefix's folder goes: nothing of it may outlive the test.
  ~WineAsNobody() {
    Run(server_, {"-k"});
    Run(server_, {"-w"});
    for (int round = 0; round < 50; ++round) {
      const std::vector<pid_t> left = ProcessesOfPrefix();
      if (left.empty()) return;
      for (const pid_t pid : left) kill(pid, SIGKILL);
      usleep(100 * 1000);
    }
    ADD_FAILURE() << "wine's processes in " << home_ / "wine" << " outlive SIGKILL";
  }
  WineAsNobody(const WineAsNobody&) = delete;
  WineAsNobody& operator=(const WineAsNobody&) = delete;

  // Makes the prefix and starts its services, their streams going nowhere:
  // started by the program's run, they would hold its pipes open. The
  // server refuses to start only where one runs for the prefix already.
  bool Start() {
    Run(server_, {"-p"});
    return Run(SWF_VERSION_PATCH_WINE, {"wineboot", "--init"}).exit_status == 0;
  }
  // The Windows program `tool`, on `args`, its text captured.
  ToolRun RunProgram(const fs::path& tool, const std::vector<std::string>& args) const {
    RunOptions options = options_;
    options.out = options.err = Sink{};
    return RunWindowsTool(args, options, tool);
  }

 private:
  ToolRun Run(const fs::path& program, const std::vector<std::string>& args) const {
    RunOptions options = options_;
    options.tool = program;
    options.program = program.filename().string();
    options.time_limit = 120;  // a new prefix takes a while
    return RunTool(args, options);
  }

  // The processes started in the prefix, by their environment.
  std::vector<pid_t> ProcessesOfPrefix() const {
    const std::string wanted = "WINEPREFIX=" + (home_ / "wine").string();
    std::vector<pid_t> found;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream environment(entry.path() / "environ", std::ios::binary);
      for (std::string variable; std::getline(environment, variable, '\0');)
        if (variable == wanted) found.push_back(std::stoi(name));
    }
    return found;
  }

  fs::path home_;
  fs::path server_ = fs::path(SWF_VERSION_PATCH_WINE).parent_path() / "wineserver";
  RunOptions options_;
};

TEST(WindowsProgramReadOnlyTest, ReadOnlyFileIsRefusedAndKeepsItsAttribute) {
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() != 0 || nobody == nullptr)
    SKIP_TEST() << "runs wine as the user nobody, which needs root";
  TempDir dir;
  WineAsNobody wine(dir, *nobody);
  ASSERT_TRUE(wine.Start()) << "wine would not start as nobody";
  const fs::path tool = dir.path() / "swf-version-patch.exe";  // where nobody reads it
  fs::copy_file(SWF_VERSION_PATCH_WINDOWS_TOOL, tool);
  for (const std::string& contents : {kMovie, std::string("GIF89a")}) {
    SCOPED_TRACE(contents.substr(0, 3));
    const fs::path path = dir.path() / "locked.swf";
    WriteFile(path, contents);
    ASSERT_EQ(chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);

    const ToolRun run = wine.RunProgram(tool, {path.string()});

    ExpectFailure(run, -2, WindowsText("Permission denied\n"));
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0444u) << "the read-only attribute was changed";
    EXPECT_EQ(status.st_uid, nobody->pw_uid);
    EXPECT_EQ(ReadFile(path), contents);
    fs::remove(path);
  }
}
#endif

// A pipe with no room for a whole 4 KiB write, though for a smaller one
// (O_NONBLOCK, one page, one byte in it): the first write of a long usage
// line fails, and the last, short one would fit. Once a write failed nothing
// more may go out, or the reader gets the line's end without its start.
TEST(OutputTest, NothingFollowsAFailedWrite) {
  Channel channel;
  ASSERT_EQ(pipe(channel.ends), 0);
  ASSERT_EQ(fcntl(channel.ends[1], F_SETPIPE_SZ, 4096), 4096);
  ASSERT_EQ(write(channel.ends[1], "x", 1), 1);
  ASSERT_EQ(fcntl(channel.ends[1], F_SETFL, O_NONBLOCK), 0);
  RunOptions options = channel.Options();
  options.program = "/opt/" + std::string(10000, 'p');

  EXPECT_EQ(RunTool({}, options).exit_status, ShellStatus(-1));

  channel.CloseEnd(1);
  char bytes[8192];
  EXPECT_EQ(read(channel.ends[0], bytes, sizeof bytes), 1);
}

// The tool takes nothing from the user's locale: under a translated one it
// prints the same bytes as under C, the system's texts for failures too.
// The locale is made here, in a folder of the test's own (LOCPATH), so that
// nothing done to the system's locales before or after can take it away.
TEST(LocaleTest, TranslatedLocaleChangesNoByte) {
  const char* const kGerman = "de_DE.UTF-8";
  TempDir locales;
  const ToolRun made = RunCommand({"localedef", "--no-archive", "-i", "de_DE", "-f", "UTF-8",
                                   (locales.path() / kGerman).string()});
  if (made.exit_status != 0)
    SKIP_TEST() << "localedef (package locales) cannot make " << kGerman << ": " << made.err;
  RunOptions in_c;
  in_c.environment = {"LC_ALL=C", "LANG=C", "LANGUAGE="};
  RunOptions in_german;
  in_german.environment = {"LOCPATH=" + locales.path().string(),
                           "LC_ALL=" + std::string(kGerman),
                           "LANG=" + std::string(kGerman), "LANGUAGE=de"};
  // cat's complaint of a missing file ends in the system's text for it,
  // which the German locale translates where glibc's translations are.
  const std::vector<std::string> complain = {"cat", (locales.path() / "missing").string()};
  if (RunCommand(complain, in_german.environment).err == RunCommand(complain, in_c.environment).err)
    SKIP_TEST() << "glibc's translations are not installed (libc-l10n)";
  TempDir dir;
  WriteFile(dir.path() / "text.txt", "GIF89a");
  const std::vector<std::vector<std::string>> runs = {
      {(dir.path() / "movie.swf").string()},    // patched
      {(dir.path() / "missing.swf").string()},  // the system's text
      {dir.path().string()},                    // a folder: the system's text
      {(dir.path() / "text.txt").string()},     // not swf file
      {},                                       // the banner
  };
  for (const std::vector<std::string>& args : runs) {
    SCOPED_TRACE(testing::Message() << (args.empty() ? "(none)" : args[0]));
    WriteFile(dir.path() / "movie.swf", kMovie);
    const ToolRun c = RunTool(args, in_c);
    WriteFile(dir.path() / "movie.swf", kMovie);
    const ToolRun german_run = RunTool(args, in_german);
    EXPECT_EQ(german_run.exit_status, c.exit_status);
    EXPECT_EQ(german_run.out, c.out);
    EXPECT_EQ(german_run.err, c.err);
  }
  EXPECT_EQ(RunTool({(dir.path() / "missing.swf").string()}, in_german).err,
            "No such file or directory\n");
}

}  // namespace

// The built tool where users really break things on POSIX systems: failing
// kernel calls, closed or full standard streams.
#include <fcntl.h>
#include <locale.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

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

TEST(KernelFailureTest, FileSizeLimitFailsTheWrite) {
  TempDir dir;
  const fs::path movie = dir.path() / "movie.swf";
  WriteFile(movie, kMovie);
  RunOptions limited;
  limited.file_size_limit = 3;  // byte 3 lies past the limit

  ExpectFailure(RunTool({movie.string()}, limited), -7, SystemText(EFBIG));
  EXPECT_EQ(ReadFile(movie), kMovie);
}

TEST(KernelFailureTest, NoDescriptorToParkOnAClosedStandardOutput) {
#ifdef SWF_VERSION_PATCH_INSTRUMENTED
  GTEST_SKIP() << "sanitizer and coverage runtimes need descriptors of their "
                  "own; disk_test.cc covers this in process";
#endif
  TempDir dir;
  const fs::path movie = dir.path() / "movie.swf";
  WriteFile(movie, kMovie);
  RunOptions starved;
  starved.input_closed = true;
  starved.out.kind = Sink::kClosed;
  starved.open_files_limit = 1;  // descriptor 0 alone may be opened

  ExpectFailure(RunTool({movie.string()}, starved), -2, SystemText(EMFILE));
  EXPECT_EQ(ReadFile(movie), kMovie);
}

struct StateCase {
  const char* name;
  bool input_closed;
  Sink::Kind out;
  Sink::Kind err;
  const char* device;  // for kFile sinks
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
  options.out = {c.out, c.device ? fs::path(c.device) : fs::path()};
  options.err = {c.err, c.device ? fs::path(c.device) : fs::path()};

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
    EXPECT_EQ(refused.err, "not swf file\n");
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
        StateCase{"AllFull", false, Sink::kFile, Sink::kFile, "/dev/full"}),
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
// With `windows`, of the Windows program under wine.
std::vector<std::string> Writes(const std::vector<std::string>& args, bool windows = false) {
  Channel channel;
  if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, channel.ends) != 0) {
    ADD_FAILURE() << "socketpair: " << strerror(errno);
    return {};
  }
  if (windows) {
    RunWindowsTool(args, channel.Options());
  } else {
    RunTool(args, channel.Options());
  }
  channel.CloseEnd(1);
  std::vector<std::string> writes;
  char record[8192];
  for (ssize_t got; (got = recv(channel.ends[0], record, sizeof record, 0)) > 0;)
    writes.emplace_back(record, static_cast<size_t>(got));
  return writes;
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

TEST(WindowsProgramOutputTest, LongLineGoesOutInOneWrite) {
  if (SWF_VERSION_PATCH_WINDOWS_TOOL[0] == 0)
    GTEST_SKIP() << "no Windows program given: the windows-x64 suite runs this";
  TempDir dir;
  const fs::path movie = DeepMovie(dir);

  EXPECT_EQ(Writes({movie.string()}, true),
            std::vector<std::string>{WindowsText(
                movie.string() + " (original swf version=10) update version 9\n")});
}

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
TEST(LocaleTest, TranslatedLocaleChangesNoByte) {
  const char* const kGerman = "de_DE.UTF-8";
  const locale_t german = newlocale(LC_ALL_MASK, kGerman, nullptr);
  if (german == nullptr) GTEST_SKIP() << kGerman << " is not made (localedef)";
  const std::string translated = strerror_l(ENOENT, german);
  freelocale(german);
  if (translated == strerror(ENOENT))
    GTEST_SKIP() << "glibc's translations are not installed (libc-l10n)";
  TempDir dir;
  WriteFile(dir.path() / "text.txt", "GIF89a");
  const std::vector<std::vector<std::string>> runs = {
      {(dir.path() / "movie.swf").string()},    // patched
      {(dir.path() / "missing.swf").string()},  // the system's text
      {dir.path().string()},                    // a folder: the system's text
      {(dir.path() / "text.txt").string()},     // not swf file
      {},                                       // the banner
  };
  RunOptions in_c;
  in_c.environment = {"LC_ALL=C", "LANG=C", "LANGUAGE="};
  RunOptions in_german;
  in_german.environment = {"LC_ALL=" + std::string(kGerman),
                           "LANG=" + std::string(kGerman), "LANGUAGE=de"};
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

// The built tool, run on real files: output, exit status and the file's bytes.
#ifdef _WIN32
#include <windows.h>
#endif

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

const std::string kBanner = Text(
    "usage: swf-version-patch source.swf\n"
    "  version 20110919.2000\n"
    "  Copyright (c) the swf-version-patch authors; MIT License\n"
    "  support: " SWF_VERSION_PATCH_SUPPORT_URL_1
    " or " SWF_VERSION_PATCH_SUPPORT_URL_2 "\n");

// The banner as printed for the program name `program`, as the tool prints it.
std::string BannerFor(const std::string& program) {
  return Text("usage: " + program + " source.swf\n") + kBanner.substr(kBanner.find('\n') + 1);
}

// A header and a little body that patching must never touch.
std::string Movie(const std::string& signature, unsigned char version) {
  return signature + static_cast<char>(version) +
         std::string("\x1e\0\0\0\x78\x00\x05\x5f\x00\x00\x0f\xa0", 12);
}

struct FileCase {
  const char* name;
  std::string contents;
  int status;
  const char* out;  // %s stands for the path as given
  std::string err;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class FileTest : public testing::TestWithParam<FileCase> {};

TEST_P(FileTest, PatchesOrLeavesFileExactlyAsItWas) {
  const FileCase& c = GetParam();
  TempDir dir;
  const fs::path movie = dir.path() / "movie.swf";
  WriteFile(movie, c.contents);
  const FileState before = AgedState(movie);

  const ToolRun run = RunTool({movie.string()});

  EXPECT_EQ(run.exit_status, ShellStatus(c.status));
  std::string out = c.out;
  if (out.find("%s") != std::string::npos) out.replace(out.find("%s"), 2, movie.string());
  EXPECT_EQ(run.out, Text(out));
  EXPECT_EQ(run.err, Text(c.err));
  ExpectFileAfterRun(movie, before, c.status, c.status == 0 ? Patched(c.contents) : c.contents);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, FileTest,
    testing::Values(
        FileCase{"Empty", "", -4, "", kShortReadText},
        FileCase{"OneByte", "F", -4, "", kShortReadText},
        FileCase{"ThreeBytes", "FWS", -4, "", kShortReadText},
        FileCase{"LowerCase", Movie("fws", 8), -5, "", kNotSwfText},
        FileCase{"Lzma", Movie("ZWS", 13), -5, "", kNotSwfText},
        FileCase{"Gif", "GIF89a", -5, "", kNotSwfText},
        FileCase{"BadSecondByte", Movie("FXS", 8), -5, "", kNotSwfText},
        FileCase{"BadThirdByte", Movie("CWT", 8), -5, "", kNotSwfText},
        FileCase{"HeaderOnly", std::string("FWS\x0a", 4), 0,
                 "%s (original swf version=10) update version 9\n", ""},
        FileCase{"Version0", Movie("FWS", 0), 0,
                 "%s (original swf version=0) update version 9\n", ""},
        FileCase{"Version9", Movie("FWS", 9), 0,
                 "%s (original swf version=9) update version 9\n", ""},
        FileCase{"Version255", Movie("FWS", 255), 0,
                 "%s (original swf version=255) update version 9\n", ""},
        FileCase{"Compressed", Movie("CWS", 10), 0,
                 "%s (original swf version=10) update version 9\n", ""},
        // Bytes a text-mode stream would change: Ctrl-Z ends a text file on
        // Windows, CR LF reads as LF.
        FileCase{"VersionCtrlZ", Movie("FWS", 0x1a), 0,
                 "%s (original swf version=26) update version 9\n", ""},
        FileCase{"VersionCarriageReturn", Movie("CWS", 0x0d), 0,
                 "%s (original swf version=13) update version 9\n", ""},
        FileCase{"VersionLineFeed", Movie("FWS", 0x0a), 0,
                 "%s (original swf version=10) update version 9\n", ""},
        FileCase{"VersionCarriageReturnLineFeed",
                 std::string("CWS\x0d\x0a\0\0\0\x78\x9c\x0d\x0a", 11), 0,
                 "%s (original swf version=13) update version 9\n", ""}),
    [](const testing::TestParamInfo<FileCase>& info) { return info.param.name; });

TEST(UsageTest, WrongCommandLinePrintsBannerAndOpensNothing) {
  TempDir dir;
  const std::string movie = Movie("FWS", 8);
  WriteFile(dir.path() / "a.swf", movie);
  WriteFile(dir.path() / "b.swf", movie);
  RunOptions in_dir;
  in_dir.directory = dir.path();

  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {""}, {"a.swf", "b.swf"}, {"a.swf", ""}, {"a.swf", "b.swf", "a.swf"}}) {
    SCOPED_TRACE(args.size());
    const ToolRun run = RunTool(args, in_dir);
    EXPECT_EQ(run.exit_status, ShellStatus(-1));
    EXPECT_EQ(run.out, kBanner);
    EXPECT_EQ(run.err, "");
  }
  EXPECT_EQ(ReadFile(dir.path() / "a.swf"), movie);
  EXPECT_EQ(ReadFile(dir.path() / "b.swf"), movie);
}

TEST(UsageTest, MissingOrEmptyProgramNameStillGivesAWholeBanner) {
  RunOptions no_words;
  no_words.program.reset();
  RunOptions empty_name;
  empty_name.program = "";
#ifdef _WIN32
  // With no words at all, the Windows C runtime names the program itself.
  for (const RunOptions& options : {empty_name}) {
#else
  for (const RunOptions& options : {no_words, empty_name}) {
#endif
    const ToolRun run = RunTool({}, options);
    EXPECT_EQ(run.exit_status, ShellStatus(-1));
    EXPECT_EQ(run.out, kBanner);
    EXPECT_EQ(run.err, "");
  }
}

TEST(UsageTest, ProgramNameIsPrintedAsGiven) {
  // The long one fills the tool's output buffer twice over.
  for (const std::string& program : {std::string("/opt/tools/patch me"),
                                     "/opt/" + std::string(10000, 'p')}) {
    SCOPED_TRACE(program.size());
    RunOptions options;
    options.program = program;
    const ToolRun run = RunTool({}, options);
    EXPECT_EQ(run.out, BannerFor(program));
  }
}

#ifndef _WIN32
// A movie dated past 19 January 2038, which a 32-bit time_t cannot hold (a
// clock set wrong, a file from such a system): the C library refuses to
// read its status into a 32-bit time, so a 32-bit build needs 64-bit times
// as much as 64-bit offsets. Dated by touch, whose time_t is the host's.
TEST(PathTest, MovieDatedPast2038IsPatched) {
  TempDir dir;
  const fs::path path = dir.path() / "future.swf";
  const std::string movie = Movie("FWS", 8);
  WriteFile(path, movie);
  RunOptions touch;
  touch.tool = "/usr/bin/touch";
  touch.program = "touch";
  ASSERT_EQ(RunTool({"-d", "2040-01-01 00:00:00Z", path.string()}, touch).exit_status, 0);

  const ToolRun run = RunTool({path.string()});

  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, path.string() + " (original swf version=8) update version 9\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadFile(path), Patched(movie));
}
#endif

TEST(PathTest, PathIsPrintedVerbatim) {
  TempDir dir;
  // Two bytes, three and four (outside the BMP: two UTF-16 units) in UTF-8.
  const std::string name =
      "my movie (v2) #1 & 50% 'final' \xd1\x91\xd0\xb6 \xe6\x98\xa0 \xf0\x9f\x8e\xac.swf";
  const std::string movie = Movie("FWS", 7);
  WriteFile(dir.path() / Utf8Path(name), movie);
  RunOptions in_dir;
  in_dir.directory = dir.path();

  const ToolRun run = RunTool({name}, in_dir);

  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, Text(name + " (original swf version=7) update version 9\n"));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadFile(dir.path() / Utf8Path(name)), Patched(movie));
}

#ifdef _WIN32
// Windows words are UTF-16, which may hold a surrogate without its partner
// (written here as WTF-8 does, ED A0 80 for U+D800): each shows as U+FFFD,
// and nothing around it changes.
const char kHigh[] = "\xed\xa0\x80", kLow[] = "\xed\xb0\x80";
const char kReplacement[] = "\xef\xbf\xbd";
const std::string kClapper = "\xf0\x9f\x8e\xac";  // a pair, for contrast

// `words` with each lone surrogate of ours in the form the tool prints it.
std::string Replaced(std::string words) {
  for (const char* surrogate : {kHigh, kLow})
    for (size_t at; (at = words.find(surrogate)) != std::string::npos;)
      words.replace(at, 3, kReplacement);
  return words;
}

TEST(PathTest, LoneSurrogatesArePrintedAsReplacementCharacters) {
  const std::string high(kHigh), low(kLow);
  for (const std::string& program :
       {"tool" + high, high + "tool", low + "tool", "to" + high + "ol", "to" + low + "ol",
        low + high, high + kClapper, kClapper + low}) {
    SCOPED_TRACE(Replaced(program));
    RunOptions options;
    options.program = program;
    const ToolRun run = RunTool({}, options);
    EXPECT_EQ(run.out, BannerFor(Replaced(program)));
  }
  TempDir dir;
  RunOptions in_dir;
  in_dir.directory = dir.path();
  // Folders named with the surrogate, then left again: Windows resolves
  // `..` before it looks for a file.
  for (const std::string& path :
       {high + "\\..\\movie.swf", "a" + high + "z\\..\\movie.swf",
        low + "\\..\\movie.swf", "a" + low + high + "\\..\\movie.swf"}) {
    SCOPED_TRACE(Replaced(path));
    WriteFile(dir.path() / "movie.swf", kMovie);
    const ToolRun run = RunTool({path}, in_dir);
    EXPECT_EQ(run.out, Text(Replaced(path) + " (original swf version=10) update version 9\n"));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadFile(dir.path() / "movie.swf"), Patched(kMovie));
  }
}
#endif

TEST(PathTest, OptionLikeArgumentIsAPath) {
  TempDir dir;
  RunOptions in_dir;
  in_dir.directory = dir.path();
  for (const char* word : {"-h", "--help", "-"}) {
    SCOPED_TRACE(word);
    ExpectFailure(RunTool({word}, in_dir), -2, SystemText(ENOENT));
  }
  const std::string movie = Movie("FWS", 6);
  WriteFile(dir.path() / "-v", movie);
  const ToolRun run = RunTool({"-v"}, in_dir);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, Text("-v (original swf version=6) update version 9\n"));
  EXPECT_EQ(ReadFile(dir.path() / "-v"), Patched(movie));
}

TEST(PathTest, UnopenablePathsFailWithTheSystemText) {
  TempDir dir;
  fs::create_directory(dir.path() / "folder.swf");
#ifdef _WIN32
  const int folder_error = EACCES;  // what the C runtime makes of a folder
#else
  const int folder_error = EISDIR;
#endif
  const struct {
    fs::path path;
    int error_number;
  } cases[] = {
      {dir.path() / "missing.swf", ENOENT},
      {dir.path() / "folder.swf", folder_error},
      {dir.path() / "missing" / "movie.swf", ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ExpectFailure(RunTool({c.path.string()}), -2, SystemText(c.error_number));
  }
  EXPECT_FALSE(fs::exists(dir.path() / "missing.swf"));
}

TEST(PathTest, ReadOnlyFileIsRefusedAndUnchanged) {
  if (!CanRunUnprivileged())
    SKIP_TEST() << "no way here to run the tool as a user a read-only file stops";
  TempDir dir;
  const fs::path path = dir.path() / "locked.swf";
  const std::string movie = Movie("FWS", 8);
  WriteFile(path, movie);
  // Its owner's, who could make it writable, but must not.
  GiveToUnprivileged(path);
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read |
                            fs::perms::others_read);
  const FileState before = AgedState(path);
  // A copy of the tool in our own directory, which nobody may enter even
  // where the build tree is private.
  RunOptions unprivileged;
  unprivileged.unprivileged = true;
  unprivileged.tool = dir.path() / "swf-version-patch";
  fs::copy_file(SWF_VERSION_PATCH_TOOL, unprivileged.tool);
  // A coverage build writes its counts where nobody may: into a folder of
  // its own instead, or it complains on standard error.
  const fs::path counts = dir.path() / "counts";
  fs::create_directory(counts);
  fs::permissions(counts, fs::perms::all);
  unprivileged.environment = {"GCOV_PREFIX=" + counts.string()};

  ExpectFailure(RunTool({path.string()}, unprivileged), -2, SystemText(EACCES));
  ExpectFileAfterRun(path, before, -2, movie);
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);  // to clean up
}

#ifdef _WIN32
// Another program holds the movie open for reading and writing, and lets
// others do the same (a player, an editor): the tool, which takes no lock
// and shares as it opens, patches it.
TEST(PathTest, MovieHeldOpenByAnotherProgramIsPatched) {
  TempDir dir;
  const fs::path movie = dir.path() / "movie.swf";
  WriteFile(movie, kMovie);
  const HANDLE held =
      CreateFileW(movie.wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);

  const ToolRun run = RunTool({movie.string()});

  CloseHandle(held);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadFile(movie), Patched(kMovie));
}

TEST(PathTest, DeviceNamesAreRefused) {
  for (const char* device : {"NUL", "nul.swf", "\\\\.\\NUL"}) {
    SCOPED_TRACE(device);
    ExpectFailure(RunTool({device}), -2, Text(kNotRegularFileText));
  }
}
#endif

// Where standard output or error is redirected into the movie itself, under
// any of its names, no message may land in it.
TEST(RedirectionTest, OutputIntoTheMovieIsRefused) {
  TempDir dir;
  const fs::path movie = dir.path() / "movie.swf";
  WriteFile(movie, kMovie);
  fs::create_hard_link(movie, dir.path() / "other-name.swf");
  RunOptions out_into_movie;
  out_into_movie.out = {Sink::kFile, movie};
  RunOptions err_into_movie;
  err_into_movie.err = {Sink::kFile, movie};

  const ToolRun refused =
      RunTool({(dir.path() / "other-name.swf").string()}, out_into_movie);
  EXPECT_EQ(refused.exit_status, ShellStatus(-2));
  EXPECT_EQ(refused.err, Text(kFileIsStandardOutputText));
  EXPECT_EQ(ReadFile(movie), kMovie);
  // Any message would land in the movie: the status alone tells, also with
  // both streams there (>>movie.swf 2>&1).
  RunOptions both_into_movie;
  both_into_movie.out = both_into_movie.err = {Sink::kFile, movie};
  for (const RunOptions& options : {err_into_movie, both_into_movie}) {
    const ToolRun silent = RunTool({movie.string()}, options);
    EXPECT_EQ(silent.exit_status, ShellStatus(-2));
    if (options.out.kind == Sink::kCaptured) {
      EXPECT_EQ(silent.out, "");
    }
    EXPECT_EQ(ReadFile(movie), kMovie);
  }
}

// The tool never reads standard input: a movie that is also standard input
// (`swf-version-patch movie.swf < movie.swf`) is patched like any other.
TEST(RedirectionTest, InputFromTheMovieIsPatched) {
  TempDir dir;
  const fs::path movie = dir.path() / "movie.swf";
  WriteFile(movie, kMovie);
  const FileState before = AgedState(movie);
  RunOptions from_movie;
  from_movie.input = movie;

  const ToolRun run = RunTool({movie.string()}, from_movie);

  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, Text(movie.string() + " (original swf version=10) update version 9\n"));
  EXPECT_EQ(run.err, "");
  ExpectFileAfterRun(movie, before, 0, Patched(kMovie));
}

TEST(RedirectionTest, OutputIntoAnotherFileBesideTheMovieIsFine) {
  TempDir dir;
  const fs::path movie = dir.path() / "movie.swf";
  const fs::path log = dir.path() / "patch.log";
  WriteFile(movie, kMovie);
  WriteFile(log, "");
  RunOptions into_log;
  into_log.out = {Sink::kFile, log};
  into_log.err = {Sink::kFile, log};

  EXPECT_EQ(RunTool({movie.string()}, into_log).exit_status, 0);
  EXPECT_EQ(ReadFile(movie), Patched(kMovie));
  EXPECT_EQ(ReadFile(log), Text(movie.string() + " (original swf version=10) update version 9\n"));
}

}  // namespace

// The built tool on many random files, and on a movie too large to read.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "gtest/gtest.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// Random files, signatures mostly valid or nearly so: each run either changes
// byte 3 alone to 9, or leaves the file as it was, its times too, with the
// status its contents call for. One sequence of files, each instance running
// every fourth of them, so that a suite runs the four side by side: a run
// of the tool is a process start, slow under wine and qemu.
class PropertyTest : public ::testing::TestWithParam<int> {};
constexpr int kShares = 4;

TEST_P(PropertyTest, RandomFilesArePatchedAtByteThreeOrLeftAlone) {
  TempDir dir;
  const fs::path movie = dir.path() / "movie.swf";
  std::mt19937 random(20110919);
  const std::string signatures[] = {"FWS", "CWS", "FWS", "CWS", "fws", "ZWS",
                                    "FWs", "CwS", "GWS", "F\0S"};
  for (int round = 0; round < 300; ++round) {
    const size_t length = random() % 3 == 0 ? random() % 6 : random() % 400;
    std::string contents(length, '\0');
    for (char& byte : contents) byte = static_cast<char>(random());
    const std::string& signature = signatures[random() % std::size(signatures)];
    if (random() % 8 != 0) contents.replace(0, std::min<size_t>(3, length), signature, 0, std::min<size_t>(3, length));
    if (round % kShares != GetParam()) continue;  // another instance's
    SCOPED_TRACE(testing::Message() << "round " << round << ", length " << length);
    WriteFile(movie, contents);
    const FileState before = AgedState(movie);

    const ToolRun run = RunTool({movie.string()});

    if (length < 4) {
      ExpectFailure(run, -4, Text(kShortReadText));
      ExpectFileAfterRun(movie, before, -4, contents);
    } else if ((contents[0] == 'F' || contents[0] == 'C') && contents[1] == 'W' &&
               contents[2] == 'S') {
      EXPECT_EQ(run.exit_status, 0);
      EXPECT_EQ(run.out, Text(movie.string() + " (original swf version=" +
                                  std::to_string(static_cast<unsigned char>(contents[3])) +
                                  ") update version 9\n"));
      EXPECT_EQ(run.err, "");
      ExpectFileAfterRun(movie, before, 0, Patched(contents));
    } else {
      ExpectFailure(run, -5, Text(kNotSwfText));
      ExpectFileAfterRun(movie, before, -5, contents);
    }
    if (HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryFourthRound, PropertyTest, ::testing::Range(0, kShares));

double SecondsToPatch(const fs::path& movie) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunTool({movie.string()}).exit_status, 0);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Sizes a 32-bit build gets wrong without 64-bit file offsets: exactly
// 2 GiB, the first size a 32-bit off_t cannot hold ("Value too large for
// defined data type"); past 4 GiB, where a 32-bit size wraps to a few
// bytes; and 5 GiB.
class SizeTest : public ::testing::TestWithParam<std::uintmax_t> {};

TEST_P(SizeTest, HugeSparseMovieIsPatchedInPlaceAsFastAsATinyOne) {
  TempDir dir;
  const fs::path tiny = dir.path() / "tiny.swf";
  const fs::path huge = dir.path() / "huge.swf";
  const std::uintmax_t huge_size = GetParam();
  WriteFile(tiny, kMovie.substr(0, 4));
  WriteFile(huge, kMovie);
  fs::resize_file(huge, huge_size);  // a hole: no disk space is used

  double tiny_seconds = 1e9, huge_seconds = 1e9;
  for (int run = 0; run < 3; ++run) {
    tiny_seconds = std::min(tiny_seconds, SecondsToPatch(tiny));
    huge_seconds = std::min(huge_seconds, SecondsToPatch(huge));
  }

  // Reading 2 GiB or more, even of a hole, takes seconds; the patch takes
  // a process start.
  EXPECT_LT(huge_seconds, tiny_seconds + 0.25);
  EXPECT_EQ(fs::file_size(huge), huge_size);
  std::string head(kMovie.size(), '\0');
  std::ifstream file(huge, std::ios::binary);
  EXPECT_TRUE(file.read(head.data(), static_cast<std::streamsize>(head.size())));
  EXPECT_EQ(head, Patched(kMovie));
#ifndef _WIN32
  struct stat status;
  ASSERT_EQ(stat(huge.c_str(), &status), 0);
  EXPECT_LT(status.st_blocks * 512, 1 << 20) << "the hole was filled in";
#endif
}

INSTANTIATE_TEST_SUITE_P(PastWhat32BitsHold, SizeTest,
                         ::testing::Values(std::uintmax_t{2} << 30,
                                           (std::uintmax_t{4} << 30) + 4,
                                           std::uintmax_t{5} << 30),
                         [](const ::testing::TestParamInfo<std::uintmax_t>& size) {
                           return std::to_string(size.param) + "Bytes";
                         });

}  // namespace

// The patch procedure and its report, with one disk operation made to fail
// on a real file; the file is checked afterwards.
#include "patch.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <ostream>
#include <string>

#include "gtest/gtest.h"
#include "output.h"
#include "report.h"
#include "test_support.h"

namespace {

enum class Op { kNone, kOpen, kKind, kRead, kSeek, kWrite, kFlush, kSync, kClose };

struct Fault {
  Op op = Op::kNone;
  int error_number = 0;  // left in errno by the failing call
  bool short_only = false;  // Read or Write comes up short without an error
  FileKind kind = FileKind::kUnknown;  // what Kind reports when it is the op
};

// Left in errno by every call that succeeds, as C allows: the failed call's
// error must be taken right after it, before any other call.
constexpr int kClobbered = ENOTRECOVERABLE;

// The real disk, with the operation named by the fault failing instead. It
// records the calls made, and what another reader of the file sees at the
// sync: the byte must have reached the system by then.
class FaultyDisk final : public Disk {
 public:
  explicit FaultyDisk(const Fault& fault) : fault_(fault) {}
  ~FaultyDisk() {
    if (open_) (void)real_.Close();
  }

  bool Open(const PathChar* path) override {
    path_ = path;
    if (Fails(Op::kOpen, "open")) return false;
    open_ = real_.Open(path);
    return Passed(open_);
  }
  FileKind Kind() override {
    if (Fails(Op::kKind, "kind")) return fault_.kind;
    const FileKind kind = real_.Kind();
    Passed(kind != FileKind::kUnknown);
    return kind;
  }
  size_t Read(void* buffer, size_t size, size_t count) override {
    if (Fails(Op::kRead, "read")) return 0;
    const size_t read = real_.Read(buffer, size, count);
    Passed(read == count);
    return read;
  }
  bool HasError() override {
    const bool has_error = error_set_ || real_.HasError();
    Passed(true);  // ferror too may change errno
    return has_error;
  }
  bool SeekFromStart(long offset) override {
    return !Fails(Op::kSeek, "seek") && Passed(real_.SeekFromStart(offset));
  }
  size_t Write(const void* data, size_t size, size_t count) override {
    if (Fails(Op::kWrite, "write")) return 0;
    const size_t written = real_.Write(data, size, count);
    Passed(written == count);
    return written;
  }
  bool Flush() override { return !Fails(Op::kFlush, "flush") && Passed(real_.Flush()); }
  bool Sync() override {
    seen_at_sync_ = ReadFile(path_);
    return !Fails(Op::kSync, "sync") && Passed(real_.Sync());
  }
  bool Close() override {
    ++closes_;
    open_ = false;
    const bool closed = real_.Close();
    return !Fails(Op::kClose, "close") && Passed(closed);
  }

  int closes() const { return closes_; }
  // The calls in the order they were made, each followed by a blank.
  const std::string& calls() const { return calls_; }
  // The file's bytes as another reader saw them when Sync was called.
  const std::string& seen_at_sync() const { return seen_at_sync_; }

 private:
  // Records the call `name`; true if it is the one to fail, errno set.
  bool Fails(Op op, const char* name) {
    calls_ += name;
    calls_ += ' ';
    if (fault_.op != op) return false;
    errno = fault_.error_number;
    error_set_ = !fault_.short_only;
    return true;
  }
  // Passes on a real call's success, with errno no longer telling anything.
  bool Passed(bool succeeded) {
    if (succeeded) errno = kClobbered;
    return succeeded;
  }

  Fault fault_;
  StdioDisk real_;
  std::filesystem::path path_;
  bool open_ = false;
  bool error_set_ = false;
  int closes_ = 0;
  std::string calls_;
  std::string seen_at_sync_;
};

std::string Contents(FILE* stream) {
  std::string text;
  rewind(stream);
  for (int c; (c = fgetc(stream)) != EOF;) text.push_back(static_cast<char>(c));
  return text;
}

// The error line as Report prints it, but for Windows' CR.
std::string ErrorLine(int error_number) {
  return std::string(strerror(error_number)) + "\n";
}

struct FaultCase {
  const char* name;
  Fault fault;
  Outcome outcome;
  int status;
  std::string err;
  int closes;
  bool patched;  // the byte reached the file: only a failure after the write allows it
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class FaultTest : public testing::TestWithParam<FaultCase> {};

TEST_P(FaultTest, ReportsTheFailureOnceAndKeepsTheFile) {
  const FaultCase& c = GetParam();
  TempDir dir;
  const auto path = dir.path() / "movie.swf";
  WriteFile(path, kMovie);
  FaultyDisk disk(c.fault);

  const PatchResult result = PatchVersion(disk, path.c_str());
  FILE* out = tmpfile();
  FILE* err = tmpfile();
  ASSERT_TRUE(out != nullptr && err != nullptr);
  const int status = Report(result, nullptr, path.c_str(), out, err);

  EXPECT_EQ(result.outcome, c.outcome);
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(Contents(out), "");
  EXPECT_EQ(Contents(err), Text(c.err));  // lines end in CR LF on Windows
  EXPECT_EQ(disk.closes(), c.closes);
  EXPECT_EQ(ReadFile(path), c.patched ? Patched(kMovie) : kMovie);
  fclose(out);
  fclose(err);
}

Fault Failing(Op op, int error_number) {
  Fault fault;
  fault.op = op;
  fault.error_number = error_number;
  return fault;
}

Fault Short(Op op) {
  Fault fault;
  fault.op = op;
  fault.short_only = true;
  return fault;
}

Fault KindIs(FileKind kind) {
  Fault fault;
  fault.op = Op::kKind;
  fault.kind = kind;
  return fault;
}

INSTANTIATE_TEST_SUITE_P(
    EveryFailure, FaultTest,
    testing::Values(
        FaultCase{"OpenDenied", Failing(Op::kOpen, EACCES), Outcome::kOpenFailed,
                  -2, ErrorLine(EACCES), 0, false},
        FaultCase{"OpenWithoutErrno", Failing(Op::kOpen, 0), Outcome::kOpenFailed,
                  -2, ErrorLine(EIO), 0, false},
        FaultCase{"KindUnknown", Failing(Op::kKind, EOVERFLOW), Outcome::kOpenFailed,
                  -2, ErrorLine(EOVERFLOW), 1, false},
        FaultCase{"NotRegular", KindIs(FileKind::kNotRegular),
                  Outcome::kNotRegularFile, -2, kNotRegularFileText, 1, false},
        FaultCase{"IsStandardOutput", KindIs(FileKind::kStandardOutput),
                  Outcome::kFileIsStandardOutput, -2, kFileIsStandardOutputText,
                  1, false},
        FaultCase{"IsStandardError", KindIs(FileKind::kStandardError),
                  Outcome::kFileIsStandardError, -2, "", 1, false},
        FaultCase{"ReadError", Failing(Op::kRead, EIO), Outcome::kReadFailed, -3,
                  ErrorLine(EIO), 1, false},
        // A stick pulled out: any error number, not only the fallback's.
        FaultCase{"ReadDeviceGone", Failing(Op::kRead, ENXIO), Outcome::kReadFailed,
                  -3, ErrorLine(ENXIO), 1, false},
        FaultCase{"ReadErrorWithoutErrno", Failing(Op::kRead, 0),
                  Outcome::kReadFailed, -3, ErrorLine(EIO), 1, false},
        FaultCase{"ReadShort", Short(Op::kRead), Outcome::kShortRead, -4,
                  kShortReadText, 1, false},
        FaultCase{"SeekError", Failing(Op::kSeek, ESPIPE), Outcome::kSeekFailed,
                  -6, ErrorLine(ESPIPE), 1, false},
        FaultCase{"WriteError", Failing(Op::kWrite, ENOSPC), Outcome::kWriteFailed,
                  -7, ErrorLine(ENOSPC), 1, false},
        FaultCase{"WriteShort", Short(Op::kWrite), Outcome::kShortWrite, -8,
                  kShortWriteText, 1, false},
        FaultCase{"FlushError", Failing(Op::kFlush, ENOSPC), Outcome::kFlushFailed,
                  -9, ErrorLine(ENOSPC), 1, true},
        FaultCase{"SyncError", Failing(Op::kSync, EIO), Outcome::kFlushFailed,
                  -9, ErrorLine(EIO), 1, true},
        FaultCase{"SyncReadOnlyNow", Failing(Op::kSync, EROFS), Outcome::kFlushFailed,
                  -9, ErrorLine(EROFS), 1, true},
        FaultCase{"SyncErrorWithoutErrno", Failing(Op::kSync, 0),
                  Outcome::kFlushFailed, -9, ErrorLine(EIO), 1, true},
        FaultCase{"CloseError", Failing(Op::kClose, EFBIG), Outcome::kFlushFailed,
                  -9, ErrorLine(EFBIG), 1, true}),
    [](const testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

TEST(ReportTest, UsageWithoutAProgramNameUsesTheToolsName) {
  FILE* out = tmpfile();
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(Report({Outcome::kUsage, 0, 0}, nullptr, nullptr, out, stderr), -1);
  const std::string banner = Contents(out);
  EXPECT_EQ(banner.substr(0, banner.find('\n') + 1), Text("usage: swf-version-patch source.swf\n"));
  EXPECT_EQ(std::count(banner.begin(), banner.end(), '\n'), 4);
  fclose(out);
}

// The text's buffer at its bound: full, it goes out only when one more byte
// comes, and nothing is put past it, into what follows it in memory.
TEST(OutputTest, BufferFillsToItsBoundAndNoFurther) {
  struct {
    Output output;
    unsigned char guard[64];
  } guarded;
  memset(guarded.guard, 0xa5, sizeof guarded.guard);
  const auto guard_intact = [&] {
    return std::count(std::begin(guarded.guard), std::end(guarded.guard), 0xa5) ==
           static_cast<std::ptrdiff_t>(sizeof guarded.guard);
  };
  FILE* file = tmpfile();
  ASSERT_NE(file, nullptr);
  const size_t most = sizeof guarded.output.bytes;
  // No line end, which Windows' text doubles; bytes a text stream would
  // change otherwise.
  std::string text;
  for (size_t i = 0; i <= most; ++i) text.push_back("\r\x1a\0\xff"[i % 4]);
  StartOutput(guarded.output, file);

  // A byte at a time, as the report puts a table's text.
  for (size_t i = 0; i < most; ++i) Put(guarded.output, text.data() + i, 1);
  EXPECT_EQ(guarded.output.length, most);
  EXPECT_EQ(Contents(file), "");
  Put(guarded.output, text.data() + most, 1);
  EXPECT_EQ(guarded.output.length, 1u);
  EXPECT_EQ(Contents(file), text.substr(0, most));
  Flush(guarded.output);

  EXPECT_FALSE(guarded.output.failed);
  EXPECT_EQ(Contents(file), text);
  EXPECT_TRUE(guard_intact()) << "written past the text's buffer";
  fclose(file);
}

TEST(PatchTest, PatchesThroughTheRealDiskAndClosesOnce) {
  TempDir dir;
  const auto path = dir.path() / "movie.swf";
  WriteFile(path, kMovie);
  FaultyDisk disk{Fault()};

  const PatchResult result = PatchVersion(disk, path.c_str());

  EXPECT_EQ(result.outcome, Outcome::kPatched);
  EXPECT_EQ(result.former_version, 10);
  EXPECT_EQ(disk.closes(), 1);
  EXPECT_EQ(ReadFile(path), Patched(kMovie));
}

// Success means the byte is on storage: it must have left the stream's
// buffer for the system before the sync, and the sync come before the close.
// A movie that declares 9 already goes the whole way too: a shortcut would
// report success for a byte that storage never took.
TEST(PatchTest, ByteReachesTheSystemBeforeTheSyncAndTheSyncBeforeTheClose) {
  for (const std::string& movie : {kMovie, Patched(kMovie)}) {
    SCOPED_TRACE(testing::Message() << "version " << int{movie[3]});
    TempDir dir;
    const auto path = dir.path() / "movie.swf";
    WriteFile(path, movie);
    FaultyDisk disk{Fault()};

    EXPECT_EQ(PatchVersion(disk, path.c_str()).outcome, Outcome::kPatched);

    EXPECT_EQ(disk.calls(), "open kind read seek write flush sync close ");
    EXPECT_EQ(disk.seen_at_sync(), Patched(kMovie));
  }
}

TEST(PatchTest, NotSwfClosesOnceAndWritesNothing) {
  TempDir dir;
  const auto path = dir.path() / "movie.swf";
  const std::string png("\x89PNG\r\n\x1a\n", 8);
  WriteFile(path, png);
  FaultyDisk disk{Fault()};

  EXPECT_EQ(PatchVersion(disk, path.c_str()).outcome, Outcome::kNotSwf);
  EXPECT_EQ(disk.closes(), 1);
  EXPECT_EQ(ReadFile(path), png);
}

}  // namespace

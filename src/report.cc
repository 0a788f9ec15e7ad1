// The one table of the tool's messages and exit statuses, and the text it
// prints for what a run came to.
#include "report.h"

#include <cstring>

#include "output.h"
#include "version.h"

// Set at configure time (CMake cache variables of the same names).
#ifndef SWF_VERSION_PATCH_SUPPORT_URL_1
#error "SWF_VERSION_PATCH_SUPPORT_URL_1 must be defined by the build"
#endif
#ifndef SWF_VERSION_PATCH_SUPPORT_URL_2
#error "SWF_VERSION_PATCH_SUPPORT_URL_2 must be defined by the build"
#endif

// Every message and exit status of the tool, a row for each outcome in its
// order. Scripts rely on both.
constexpr OutcomeText kOutcomeTexts[] = {
    {Outcome::kPatched, 0, Stream::kOut,
     "%s (original swf version=%d) update version 9\n",
     "the version byte was rewritten and the file closed without error", false},
    {Outcome::kUsage, -1, Stream::kOut, "usage: %s source.swf\n",
     "wrong command line; usage banner printed, nothing opened", false},
    {Outcome::kOpenFailed, -2, Stream::kErr, nullptr,
     "the file could not be opened for update", false},
    {Outcome::kNotRegularFile, -2, Stream::kErr, "not a regular file\n",
     "it is not a regular file", false},
    {Outcome::kFileIsStandardOutput, -2, Stream::kErr,
     "file is standard output\n", "it is where standard output goes", false},
    // Any message would be written into the movie itself: stay silent.
    {Outcome::kFileIsStandardError, -2, Stream::kNone, nullptr,
     "it is where standard error goes", false},
    {Outcome::kReadFailed, -3, Stream::kErr, nullptr,
     "reading the four header bytes failed with an I/O error", false},
    {Outcome::kShortRead, -4, Stream::kErr, "fread fail\n",
     "the file is shorter than four bytes", false},
    {Outcome::kNotSwf, -5, Stream::kErr, "not swf file\n",
     "the first three bytes are not an SWF signature", false},
    {Outcome::kSeekFailed, -6, Stream::kErr, nullptr,
     "positioning at offset 3 failed", false},
    {Outcome::kWriteFailed, -7, Stream::kErr, nullptr,
     "writing the version byte failed with an I/O error", true},
    {Outcome::kShortWrite, -8, Stream::kErr, "fwrite fail\n",
     "the version byte was not written, without an I/O error (the write "
     "delivered nothing)",
     true},
    {Outcome::kFlushFailed, -9, Stream::kErr, nullptr,
     "putting the written byte on storage failed: flushing, syncing or "
     "closing the file",
     true},
};
const size_t kOutcomeTextCount = sizeof kOutcomeTexts / sizeof kOutcomeTexts[0];

namespace {

// A new outcome without its row, or a row out of place, stops the build:
// a run is reported by its outcome's place in the table.
constexpr bool EachRowInItsPlace() {
  for (size_t index = 0; index < kOutcomeTextCount; ++index) {
    if (kOutcomeTexts[index].outcome != static_cast<Outcome>(index)) return false;
  }
  return true;
}
static_assert(kOutcomeTextCount == static_cast<size_t>(Outcome::kCount),
              "kOutcomeTexts needs a row for each outcome");
static_assert(EachRowInItsPlace(), "kOutcomeTexts needs its rows in the outcomes' order");

// The rest of the usage banner; printed as it stands, since a configured
// address may hold a '%'.
constexpr char kBannerTail[] =
    "  version " SWF_VERSION_PATCH_VERSION "\n"
    "  " SWF_VERSION_PATCH_RIGHTS "\n"
    "  support: " SWF_VERSION_PATCH_SUPPORT_URL_1
    " or " SWF_VERSION_PATCH_SUPPORT_URL_2 "\n";

// Printed in the usage line when the platform gives no program name.
constexpr char kToolName[] = "swf-version-patch";

// Puts a table text with `subject` where its "%s" stands (the tool's own name
// where there is none) and `number` for its "%d"; every other byte as it
// stands.
void PutText(Output& output, const char* text, const PathChar* subject,
             int number) {
  for (; *text != '\0'; ++text) {
    if (*text != '%') {
      Put(output, text, 1);
      continue;
    }
    ++text;
    if (*text == 's' && subject == nullptr) {
      Put(output, kToolName);
    } else if (*text == 's') {
      PutPath(output, subject);
    } else {
      char digits[16];
      Put(output, digits,
          static_cast<size_t>(snprintf(digits, sizeof digits, "%d", number)));
    }
  }
}

}  // namespace

int Report(const PatchResult& result, const PathChar* program,
           const PathChar* path, FILE* out, FILE* err) {
  const OutcomeText* row = &kOutcomeTexts[static_cast<size_t>(result.outcome)];
  if (row->stream == Stream::kNone) return row->exit_status;

  // Whether the text could be printed does not change what happened to the
  // file, so the status stays: nothing here asks whether the text got out.
  Output output;
  StartOutput(output, row->stream == Stream::kOut ? out : err);
  if (row->text == nullptr) {
    Put(output, strerror(result.error_number));
    Put(output, "\n");
  } else if (result.outcome == Outcome::kUsage) {
    if (program != nullptr && program[0] == 0) program = nullptr;
    PutText(output, row->text, program, 0);
    Put(output, kBannerTail);
  } else {
    PutText(output, row->text, path, result.former_version);
  }
  Flush(output);
  return row->exit_status;
}

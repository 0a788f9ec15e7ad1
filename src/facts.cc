// Prints the facts the documents state about the tool, taken from the code
// that decides them: tools/documents makes README's and the manual page's
// tables and lists of them from these lines, as help2man makes a page from
// a program's own output. Built for the build machine only.
//   version TAB VERSION
//   buffer TAB BYTES          the most text a run writes in one write
//   outcome TAB STATUS TAB STREAM TAB MESSAGE TAB MEANING TAB AFTER
// one outcome line per row of the tool's table, in its order: STREAM is out,
// err or none; MESSAGE the text printed, without its newline, or empty for
// the system's text of the error; AFTER 1 where the file may hold the new
// byte.
#include <cstdio>
#include <cstring>

#include "output.h"
#include "report.h"
#include "version.h"

int main() {
  printf("version\t%s\n", SWF_VERSION_PATCH_VERSION);
  printf("buffer\t%zu\n", sizeof Output::bytes);
  for (size_t index = 0; index < kOutcomeTextCount; ++index) {
    const OutcomeText& row = kOutcomeTexts[index];
    const char* message = row.text == nullptr ? "" : row.text;
    const char* stream = row.stream == Stream::kOut   ? "out"
                         : row.stream == Stream::kErr ? "err"
                                                      : "none";
    printf("outcome\t%d\t%s\t%.*s\t%s\t%d\n", row.exit_status, stream,
           static_cast<int>(strcspn(message, "\n")), message, row.meaning,
           row.after_the_write ? 1 : 0);
  }
  // A document made from a cut-off list would lose a row unseen. Both are
  // asked: a failed write of an earlier line leaves only the error mark.
  int failed = fflush(stdout);
  failed |= ferror(stdout);
  return failed == 0 ? 0 : 1;
}

// Turns what a run came to into the tool's text and exit status.
#ifndef SWF_VERSION_PATCH_REPORT_H_
#define SWF_VERSION_PATCH_REPORT_H_

#include <cstdio>

#include "patch.h"

enum class Stream { kOut, kErr, kNone };

// One row of the table of what a run can come to.
struct OutcomeText {
  Outcome outcome;
  int exit_status;
  Stream stream;
  // Printed as it stands, but for a "%s", which stands for the path (or the
  // program name), and a "%d", for the former version. Null: the system's
  // text for the failed call's error number.
  const char* text;
  // What the status tells a user, as the documents give it.
  const char* meaning;
  // The run came to it after the version byte was handed to the system, so
  // the file may hold the new byte: it is not restored.
  bool after_the_write;
};

// Every message and exit status of the tool, in the order of the statuses;
// the documents' tables of them are made from it.
extern const OutcomeText kOutcomeTexts[];
extern const size_t kOutcomeTextCount;

// Prints the usage banner, the success line or the failure line for `result`
// and returns the exit status. `program` is the first command-line word (may
// be null or empty), `path` the movie's path as given. Printing failures
// never change the status: a write that fails or delivers nothing is not
// retried, and nothing more goes to that stream.
int Report(const PatchResult& result, const PathChar* program,
           const PathChar* path, FILE* out, FILE* err);

#endif  // SWF_VERSION_PATCH_REPORT_H_

// How the tool's text reaches standard output and error. output.cc holds the
// buffering, which is the same everywhere; output-posix.cc and
// output-win32.cc how the bytes reach a stream, one per platform.
#ifndef SWF_VERSION_PATCH_OUTPUT_H_
#define SWF_VERSION_PATCH_OUTPUT_H_

#include <cstddef>
#include <cstdio>

#include "disk.h"

// The text of one report, gathered so that each line goes out in one write
// where it fits: lines of runs in parallel (xargs -P into one log) stay whole.
struct Output {
  FILE* stream;
  char bytes[4096];
  size_t length;
  // A write to the stream failed or delivered nothing. The rest of the text
  // is dropped, so that no reader ever gets a line with a hole in it.
  bool failed;
};

// Makes `output` an empty text for `stream`.
void StartOutput(Output& output, FILE* stream);

// Adds bytes to the text, writing out what fills the buffer.
void Put(Output& output, const char* bytes, size_t count);
void Put(Output& output, const char* text);
// Adds a path as the platform hands it over, for a reader to see as typed.
void PutPath(Output& output, const PathChar* path);

// Writes out what the text holds, unless a write of it failed before.
void Flush(Output& output);

// Called once, first, before the tool writes anything, the movie's byte or
// its text: a write that the process's surroundings refuse (a reader that
// has gone, a file-size limit) must fail instead of killing the tool.
void PrepareToWrite();

// The platform's write of `count` bytes to `stream`, all or nothing more: no
// retry of a write that fails or delivers nothing. False if any failed.
bool WriteAll(FILE* stream, const char* bytes, size_t count);

#endif  // SWF_VERSION_PATCH_OUTPUT_H_

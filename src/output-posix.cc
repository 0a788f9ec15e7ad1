// The tool's text on POSIX systems: bytes as they are, through write(2).
#include <unistd.h>

#include <csignal>

#include "output.h"

// A reader that has gone (`| head -c0`, a closed socket) would otherwise
// kill the tool with SIGPIPE as it prints, and a file-size limit
// (ulimit -f) with SIGXFSZ as it writes the byte or its text; its exit
// status would then say nothing of what happened to the movie. Ignored,
// such a write fails with EPIPE or EFBIG like any other. The tool starts
// no program that could inherit them.
void PrepareToWrite() {
  (void)signal(SIGPIPE, SIG_IGN);
  (void)signal(SIGXFSZ, SIG_IGN);
}

// With write(2), not stdio: glibc's stdio retries forever a write that
// delivers nothing (a FUSE file opened with direct I/O, say), so output
// redirected to such a file would hang the tool. Here the text is given up.
bool WriteAll(FILE* stream, const char* bytes, size_t count) {
  const int descriptor = fileno(stream);
  while (count > 0) {
    const ssize_t written = write(descriptor, bytes, count);
    if (written <= 0) return false;
    bytes += written;
    count -= static_cast<size_t>(written);
  }
  return true;
}

// POSIX paths are bytes, printed as they came.
void PutPath(Output& output, const PathChar* path) { Put(output, path); }

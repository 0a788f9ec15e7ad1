// The buffering of the tool's text, the same on every platform.
#include "output.h"

#include <cstring>

// Must come before any Put. It also clears a failure left from an earlier text.
void StartOutput(Output& output, FILE* stream) {
  output.stream = stream;
  output.length = 0;
  output.failed = false;
}

void Put(Output& output, const char* bytes, size_t count) {
  while (count > 0) {
    // Writes out only when the buffer is full. With 4090 bytes held, a put of 10 fills the last 6,
    // flushes 4096, then starts the next batch with 4.
    if (output.length == sizeof output.bytes) Flush(output);
    const size_t room = sizeof output.bytes - output.length;
    const size_t taken = count < room ? count : room;
    memcpy(output.bytes + output.length, bytes, taken);
    output.length += taken;
    bytes += taken;
    count -= taken;
  }
}

void Put(Output& output, const char* text) { Put(output, text, strlen(text)); }

void Flush(Output& output) {
  // Once failed, nothing more is written. The buffer is still emptied, so the rest of the text is
  // dropped and no reader gets a line with a hole in it.
  if (!output.failed)
    output.failed = !WriteAll(output.stream, output.bytes, output.length);
  output.length = 0;
}

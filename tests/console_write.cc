// Puts the start of the usage line and a path on the console, as the tool's
// report does, and then "|" through the console itself; with "failed", as
// after a write of that start that failed. check_console.sh reads the
// screen: after a failed write nothing more of the text may reach it.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "output.h"

int main(int argc, char** argv) {
  Output output;
  StartOutput(output, stdout);
  Put(output, "usage: ");
  output.failed = argc > 1 && strcmp(argv[1], "failed") == 0;  // as a failed Flush leaves it
  PutPath(output, L"movie.swf");
  Flush(output);
  DWORD written = 0;
  return WriteConsoleW(GetStdHandle(STD_OUTPUT_HANDLE), L"|", 1, &written, nullptr) ? 0 : 1;
}

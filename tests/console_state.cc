// Prints the console's code pages and modes, so that check_console.sh can
// compare them before and after a run of the tool in the same console.
#include <windows.h>

#include <cstdio>

int main() {
  DWORD input_mode = 0;
  DWORD output_mode = 0;
  GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &input_mode);
  GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &output_mode);
  printf("code pages %u in, %u out; modes %lu in, %lu out\n", GetConsoleCP(),
         GetConsoleOutputCP(), input_mode, output_mode);
  return 0;
}

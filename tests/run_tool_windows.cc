// Runs the built tool in a child process, on Windows.
#include <windows.h>

#include <stdexcept>
#include <string>

#include "gtest/gtest.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// Quotes one word so that the C runtime's command-line parser gives it back
// unchanged.
void AppendWord(std::wstring& line, const std::wstring& word) {
  if (!line.empty()) line += L' ';
  if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += word;
    return;
  }
  line += L'"';
  for (auto c = word.begin();; ++c) {
    size_t backslashes = 0;
    for (; c != word.end() && *c == L'\\'; ++c) ++backslashes;
    if (c == word.end()) {
      line.append(backslashes * 2, L'\\');
      break;
    }
    line.append(*c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    line += *c;
  }
  line += L'"';
}

// UTF-8 to UTF-16, where a three-byte sequence may also stand for a lone
// surrogate (ED A0 80 to ED BF BF, as WTF-8 writes them): the one way to
// give the tool a word that holds one. The words are the tests' own, well
// formed.
std::wstring Wide(const std::string& utf8) {
  std::wstring wide;
  for (size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
    char32_t code = length == 1 ? lead : lead & (0x7fu >> length);
    for (size_t k = 1; k < length; ++k) code = code << 6 | (utf8[i + k] & 0x3f);
    i += length;
    if (code < 0x10000) {
      wide += static_cast<wchar_t>(code);
    } else {
      wide += static_cast<wchar_t>(0xd800 + ((code - 0x10000) >> 10));
      wide += static_cast<wchar_t>(0xdc00 + (code & 0x3ff));
    }
  }
  return wide;
}

HANDLE Inheritable(const fs::path& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  const HANDLE handle =
      CreateFileW(path.wstring().c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inherit, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("CreateFileW");
  return handle;
}

}  // namespace

// A read-only file stops anyone on Windows; wine keeps the flag as Unix
// permission bits, which do not stop root. (The windows-x64 suite runs the
// Windows program on a read-only file as nobody: WindowsProgramReadOnlyTest.)
bool CanRunUnprivileged() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr;
}

void GiveToUnprivileged(const fs::path&) {}  // the user who runs us owns it

ToolRun RunTool(const std::vector<std::string>& args, const RunOptions& options) {
  std::wstring line;
  if (options.program) AppendWord(line, Wide(*options.program));
  for (const std::string& arg : args) AppendWord(line, Wide(arg));

  TempDir capture;
  const auto sink = [&capture](const Sink& sink, const char* name) {
    if (sink.kind == Sink::kFile)  // appended to, as by >>
      return Inheritable(sink.file, FILE_APPEND_DATA, OPEN_EXISTING);
    if (sink.kind == Sink::kCaptured)
      return Inheritable(capture.path() / name, GENERIC_WRITE, CREATE_ALWAYS);
    throw std::runtime_error("closed streams and descriptors are not for Windows");
  };
  const HANDLE in = Inheritable(options.input.empty() ? fs::path("NUL") : options.input,
                                GENERIC_READ, OPEN_EXISTING);
  const HANDLE out = sink(options.out, "out");
  const HANDLE err = sink(options.err, "err");
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process = {};
  const std::wstring tool = options.tool.wstring();
  const std::wstring directory = options.directory.wstring();
  // Wine now and then refuses a start with ERROR_INTERNAL_ERROR (seen here
  // about once in 4,000 starts), returning no process: such a start is
  // tried again, a few times. A run that had done anything would show in
  // the file and the output the test checks.
  BOOL started = FALSE;
  for (int attempt = 0; attempt < 3 && !started; ++attempt) {
    started = CreateProcessW(
        tool.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
        directory.empty() ? nullptr : directory.c_str(), &startup, &process);
    if (!started && GetLastError() != ERROR_INTERNAL_ERROR) break;
  }
  CloseHandle(in);
  CloseHandle(out);
  CloseHandle(err);
  if (!started)
    throw std::runtime_error("CreateProcessW: error " + std::to_string(GetLastError()));
  if (WaitForSingleObject(process.hProcess, options.time_limit * 1000) == WAIT_TIMEOUT) {
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
    ADD_FAILURE() << options.tool << " hung: killed after " << options.time_limit << " s";
  }
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);

  ToolRun run;
  run.exit_status = static_cast<int>(code);
  if (options.out.kind == Sink::kCaptured) run.out = ReadFile(capture.path() / "out");
  if (options.err.kind == Sink::kCaptured) run.err = ReadFile(capture.path() / "err");
  return run;
}

// Runs the built tool in a child process, on POSIX systems.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <stdexcept>

#include "gtest/gtest.h"
#include "test_support.h"

namespace {

// Everything written into the pipe until its last writer closed it; past
// 1 MiB, which no run of the tool writes, the rest is read and dropped, so
// that a tool writing without end until its time limit cannot fill memory.
std::string ReadAll(int pipe) {
  std::string bytes;
  char buffer[4096];
  for (ssize_t got; (got = read(pipe, buffer, sizeof buffer)) != 0;) {
    if (got == -1 && errno == EINTR) continue;
    if (got == -1) throw std::runtime_error("read");
    if (bytes.size() < (1 << 20)) bytes.append(buffer, static_cast<size_t>(got));
  }
  close(pipe);
  return bytes;
}

const passwd* Nobody() { return getpwnam("nobody"); }

// In the child: puts `sink` on `descriptor`, `captured` being our capture.
bool Attach(const Sink& sink, int descriptor, int captured) {
  switch (sink.kind) {
    case Sink::kCaptured:
      return dup2(captured, descriptor) != -1;
    case Sink::kClosed:
      return close(descriptor) == 0 || errno == EBADF;
    case Sink::kDescriptor:
      return dup2(sink.descriptor, descriptor) != -1;
    case Sink::kFile: {
      const int file = open(sink.file.c_str(), O_WRONLY | O_APPEND);
      return file != -1 && dup2(file, descriptor) != -1 && close(file) == 0;
    }
  }
  return false;
}

bool Limit(int resource, const std::optional<unsigned long>& limit) {
  if (!limit) return true;
  const rlimit value = {*limit, *limit};
  return setrlimit(resource, &value) == 0;
}

}  // namespace

bool CanRunUnprivileged() { return geteuid() != 0 || Nobody() != nullptr; }

void GiveToUnprivileged(const std::filesystem::path& path) {
  const passwd* nobody = geteuid() == 0 ? Nobody() : nullptr;
  if (nobody != nullptr && chown(path.c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
    throw std::runtime_error("chown " + path.string());
}

ToolRun RunTool(const std::vector<std::string>& args,
                const RunOptions& options) {
  std::vector<char*> argv;
  std::string program = options.program.value_or("");
  if (options.program) argv.push_back(program.data());
  std::vector<std::string> words = args;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  // Ours, each name the options give replaced.
  std::vector<std::string> environment = options.environment;
  for (char** word = environ; *word != nullptr; ++word) {
    const std::string name = std::string(*word).substr(0, std::string(*word).find('=') + 1);
    bool replaced = false;
    for (const std::string& given : options.environment)
      replaced = replaced || given.compare(0, name.size(), name) == 0;
    if (!replaced) environment.push_back(*word);
  }
  std::vector<char*> envp;
  for (std::string& word : environment) envp.push_back(word.data());
  envp.push_back(nullptr);

  // Pipes, not files: a file-size limit on the tool must not cut its text.
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe2");
  const passwd* nobody = geteuid() == 0 ? Nobody() : nullptr;
  fflush(nullptr);
  const pid_t child = fork();
  if (child == -1) throw std::runtime_error("fork");
  if (child == 0) {
    // Only async-signal-safe calls from here on.
    const int in = open(options.input.empty() ? "/dev/null" : options.input.c_str(), O_RDONLY);
    if (in == -1 || dup2(in, 0) == -1 || close(in) != 0) _exit(127);
    if (!Attach(options.out, 1, out[1]) || !Attach(options.err, 2, err[1]) ||
        (options.input_closed && close(0) != 0))
      _exit(127);
    // Only the standard streams, as a shell starts a program, whatever the
    // test runner left open without close-on-exec: a descriptor limit then
    // means the same under any runner.
    if (close_range(3, ~0U, 0) != 0) _exit(127);
    if (!Limit(RLIMIT_FSIZE, options.file_size_limit) ||
        !Limit(RLIMIT_NOFILE, options.open_files_limit) ||
        !Limit(RLIMIT_DATA, options.data_size_limit))
      _exit(127);
    // A shell starts programs with SIGPIPE and SIGXFSZ at their defaults,
    // whatever we do with them: the tool must not inherit them ignored.
    if (signal(SIGPIPE, SIG_DFL) == SIG_ERR || signal(SIGXFSZ, SIG_DFL) == SIG_ERR)
      _exit(127);
    alarm(options.time_limit);  // outlives execv
    if (!options.directory.empty() && chdir(options.directory.c_str()) != 0)
      _exit(127);
    if (options.unprivileged && nobody != nullptr &&
        (setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 ||
         setuid(nobody->pw_uid) != 0))
      _exit(127);
    execve(options.tool.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  ToolRun run;
  run.out = ReadAll(out[0]);  // the tool writes far less than a pipe holds
  run.err = ReadAll(err[0]);
  int status = 0;
  if (waitpid(child, &status, 0) != child) throw std::runtime_error("waitpid");
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
    ADD_FAILURE() << options.tool << " hung: killed after " << options.time_limit << " s";
  return run;
}

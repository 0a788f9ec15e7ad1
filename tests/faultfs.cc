// faultfs: a FUSE file system for the tests that serves one real file and
// makes the operations it is told to fail, so the tool can be run on storage
// that misbehaves the way worn-out sticks and broken network shares do.
//
//   faultfs BACKING NAME MOUNTPOINT [FAULT...]
//
// serves the file BACKING as MOUNTPOINT/NAME; reads and writes go straight
// through to BACKING, so what lands there is what reached storage. FAULT:
//   open=N, read=N, write=N, fsync=N,  the operation fails with error number
//   flush=N                            N, or for N = 0 delivers nothing
//   fstat=N                            reading the file's status fails with
//                                      error number N once an open was tried,
//                                      for every process but wine's server
//   fstat-server                       fstat= fails wine's server's reads too
//   write-range=OFFSET,LENGTH          write= hits only writes that touch
//                                      these bytes
//   write-most=N                       each write delivers N bytes at most,
//                                      as network file systems may
//   direct-io                          no page cache: every write() is a call
//   nonseekable                        the file cannot be positioned
// Runs in the foreground until unmounted or sent SIGTERM.
#define FUSE_USE_VERSION 31
#include <fuse3/fuse.h>

#include <fcntl.h>
#include <limits.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kNoFault = -1;

struct Config {
  int backing = -1;
  std::string name;  // "/" followed by the file's name
  int open = kNoFault, read = kNoFault, write = kNoFault, fsync = kNoFault, flush = kNoFault,
      fstat = kNoFault;
  off_t write_from = 0, write_to = -1;  // -1: every write
  size_t write_most = 0;                // 0: all
  bool direct_io = false, nonseekable = false;
  bool fstat_server = false;  // fstat= fails wine's server's reads too
  bool opened = false;  // an open was tried
};

Config config;

// Whether `fault` is set; if so, `*result` is what the operation returns:
// -N for error number N, or 0 for nothing delivered.
bool Faulted(int fault, int* result) {
  if (fault == kNoFault) return false;
  *result = -fault;
  return true;
}

// wine's server reads a file's status as it opens it and, where that read
// fails, goes on with what its stack held: whether the open then succeeds,
// is denied or meets a sharing violation is chance. Its own reads are
// answered unless asked otherwise, so that a run shows what the program
// makes of its own failing read, every time.
bool AskedByWineServer() {
  char link[32], exe[PATH_MAX];
  snprintf(link, sizeof link, "/proc/%d/exe", static_cast<int>(fuse_get_context()->pid));
  const ssize_t length = readlink(link, exe, sizeof exe - 1);
  if (length <= 0) return false;
  exe[length] = '\0';
  const char* name = strrchr(exe, '/');
  return strncmp(name != nullptr ? name + 1 : exe, "wineserver", 10) == 0;
}

int GetAttr(const char* path, struct stat* status, fuse_file_info*) {
  int result;
  if (config.opened && (config.fstat_server || !AskedByWineServer()) &&
      Faulted(config.fstat, &result))
    return result;
  if (strcmp(path, "/") == 0) {
    *status = {};
    status->st_mode = S_IFDIR | 0755;
    status->st_nlink = 2;
    return 0;
  }
  if (config.name != path) return -ENOENT;
  if (fstat(config.backing, status) != 0) return -errno;
  status->st_mode = S_IFREG | 0666;
  return 0;
}

int Open(const char* path, fuse_file_info* file) {
  if (config.name != path) return -ENOENT;
  config.opened = true;
  int result;
  if (Faulted(config.open, &result)) return result;
  file->direct_io = config.direct_io;
  file->nonseekable = config.nonseekable;
  return 0;
}

int Read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info*) {
  int result;
  if (Faulted(config.read, &result)) return result;
  const ssize_t got = pread(config.backing, buffer, size, offset);
  return got == -1 ? -errno : static_cast<int>(got);
}

int Write(const char*, const char* data, size_t size, off_t offset, fuse_file_info*) {
  const bool in_range = config.write_to == -1 ||
      (offset < config.write_to && offset + static_cast<off_t>(size) > config.write_from);
  int result;
  if (in_range && Faulted(config.write, &result)) return result;
  if (config.write_most != 0 && size > config.write_most) size = config.write_most;
  const ssize_t put = pwrite(config.backing, data, size, offset);
  return put == -1 ? -errno : static_cast<int>(put);
}

int Flush(const char*, fuse_file_info*) {
  int result;
  return Faulted(config.flush, &result) ? result : 0;
}

int Fsync(const char*, int, fuse_file_info*) {
  int result;
  if (Faulted(config.fsync, &result)) return result;
  return fdatasync(config.backing) == 0 ? 0 : -errno;
}

// With a status fault, the kernel asks for the status at every fstat(2)
// instead of answering from its cache.
void* Init(fuse_conn_info*, fuse_config* fuse) {
  if (config.fstat != kNoFault) fuse->attr_timeout = 0;
  return nullptr;
}

bool ParseFault(const char* word) {
  const struct {
    const char* prefix;
    int* fault;
  } faults[] = {{"open=", &config.open},
                {"read=", &config.read},
                {"write=", &config.write},
                {"fsync=", &config.fsync},
                {"flush=", &config.flush},
                {"fstat=", &config.fstat}};
  for (const auto& f : faults) {
    const size_t length = strlen(f.prefix);
    if (strncmp(word, f.prefix, length) == 0) {
      *f.fault = atoi(word + length);
      return true;
    }
  }
  long long from, length;
  if (sscanf(word, "write-range=%lld,%lld", &from, &length) == 2) {
    config.write_from = static_cast<off_t>(from);
    config.write_to = static_cast<off_t>(from + length);
    return true;
  }
  unsigned long most;
  if (sscanf(word, "write-most=%lu", &most) == 1) {
    config.write_most = most;
    return true;
  }
  if (strcmp(word, "direct-io") == 0) return config.direct_io = true;
  if (strcmp(word, "nonseekable") == 0) return config.nonseekable = true;
  if (strcmp(word, "fstat-server") == 0) return config.fstat_server = true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: faultfs BACKING NAME MOUNTPOINT [FAULT...]\n");
    return 2;
  }
  // Gone with the test that started us, so that no mount outlives it.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  config.backing = open(argv[1], O_RDWR);
  if (config.backing == -1) {
    perror(argv[1]);
    return 1;
  }
  config.name = std::string("/") + argv[2];
  for (int i = 4; i < argc; ++i) {
    if (!ParseFault(argv[i])) {
      fprintf(stderr, "faultfs: unknown fault %s\n", argv[i]);
      return 2;
    }
  }

  fuse_operations operations = {};
  operations.init = Init;
  operations.getattr = GetAttr;
  operations.open = Open;
  operations.read = Read;
  operations.write = Write;
  operations.flush = Flush;
  operations.fsync = Fsync;
  // Foreground, one thread; auto_unmount takes the mount away if we die.
  char program[] = "faultfs", foreground[] = "-f", single[] = "-s",
       option[] = "-o", options[] = "auto_unmount,allow_other";
  char* fuse_argv[] = {program, foreground, single, option, options, argv[3], nullptr};
  return fuse_main(6, fuse_argv, &operations, nullptr);
}

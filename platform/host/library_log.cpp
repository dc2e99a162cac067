// The library-message log: its place and the signal-safe append.
#include "platform/host/library_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/host/settings.h"
#include "platform/host/signal_safe_write.h"

namespace kx {
namespace {

// mkdir -p of the folder that holds `path`, on a copy of it.
void MakeFolders(const char* path) {
  char folder[4096];
  const size_t length = std::strlen(path);
  if (length >= sizeof folder) return;
  std::memcpy(folder, path, length + 1);
  char* last = std::strrchr(folder, '/');
  if (last == nullptr || last == folder) return;
  *last = '\0';
  for (char* p = folder + 1; *p != '\0'; ++p) {
    if (*p != '/') continue;
    *p = '\0';
    mkdir(folder, 0700);
    *p = '/';
  }
  mkdir(folder, 0700);
}

// Opens the log for appending, made where missing; a log that has grown to
// kLibraryLogLargest is first renamed to its .old name (replacing the one
// before), so that the two hold the last messages and never more.
// Async-signal-safe.
int OpenBoundedLog(const char* path) {
  MakeFolders(path);
  constexpr int kFlags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
  int log = open(path, kFlags, 0600);
  struct stat st;
  if (log < 0 || fstat(log, &st) != 0 || st.st_size < static_cast<off_t>(kLibraryLogLargest)) {
    return log;
  }
  char old[4096];
  const size_t length = std::strlen(path);
  constexpr char kOld[] = ".old";
  if (length + sizeof kOld > sizeof old) return log;
  std::memcpy(old, path, length);
  std::memcpy(old + length, kOld, sizeof kOld);
  close(log);
  rename(path, old);
  return open(path, kFlags, 0600);
}

// Async-signal-safe: `value` in decimal.
void WriteNumber(int fd, unsigned long long value) {
  char digits[24];
  size_t at = sizeof digits;
  do {
    digits[--at] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  SignalSafeWrite(fd, digits + at, sizeof digits - at);
}

// Async-signal-safe: the line that says what of one program's messages the
// log did not take.
void SayNotKept(int log, unsigned long long bytes) {
  constexpr char kBefore[] = "\n... ";
  constexpr char kAfter[] = " more bytes were not kept\n";
  SignalSafeWrite(log, kBefore, sizeof kBefore - 1);
  WriteNumber(log, bytes);
  SignalSafeWrite(log, kAfter, sizeof kAfter - 1);
}

}  // namespace

std::string LibraryLogHeader(const std::string& about) {
  return "--- " + ProgramName() + " (process " + std::to_string(::getpid()) + ")" +
         (about.empty() ? "" : ": " + about) + "\n";
}

std::string LibraryLogPath() {
  const std::filesystem::path state = UserStateDir();
  return state.empty() ? std::string() : (state / kLibraryLogName).string();
}

bool AppendToLibraryLog(const char* path, const char* header, int from) {
  char buffer[1024];
  ssize_t n = 0;
  do {
    n = pread(from, buffer, sizeof buffer, 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
  if (path == nullptr || *path == '\0') return false;
  const int log = OpenBoundedLog(path);
  if (log < 0) return false;
  SignalSafeWrite(log, header, std::strlen(header));
  off_t offset = 0;
  constexpr off_t kKept = static_cast<off_t>(kLibraryLogLargest);
  while (n > 0 && offset < kKept) {
    const off_t room = kKept - offset;
    SignalSafeWrite(log, buffer, static_cast<size_t>(n < room ? n : room));
    offset += n;
    do {
      n = pread(from, buffer, sizeof buffer, offset);
    } while (n < 0 && errno == EINTR);
  }
  struct stat source;
  if (fstat(from, &source) == 0 && source.st_size > kKept) {
    SayNotKept(log, static_cast<unsigned long long>(source.st_size - kKept));
  }
  close(log);
  return true;
}

bool AppendTextToLibraryLog(const std::string& path, const std::string& header,
                            const std::string& text) {
  if (path.empty()) return false;
  const int log = OpenBoundedLog(path.c_str());
  if (log < 0) return false;
  const std::string all = header + text.substr(0, kLibraryLogLargest);
  SignalSafeWrite(log, all.data(), all.size());
  if (text.size() > kLibraryLogLargest) SayNotKept(log, text.size() - kLibraryLogLargest);
  return close(log) == 0;
}

}  // namespace kx

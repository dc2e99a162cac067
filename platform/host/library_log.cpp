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
  MakeFolders(path);
  const int log = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (log < 0) return false;
  SignalSafeWrite(log, header, std::strlen(header));
  off_t offset = 0;
  while (n > 0) {
    SignalSafeWrite(log, buffer, static_cast<size_t>(n));
    offset += n;
    do {
      n = pread(from, buffer, sizeof buffer, offset);
    } while (n < 0 && errno == EINTR);
  }
  close(log);
  return true;
}

bool AppendTextToLibraryLog(const std::string& path, const std::string& header,
                            const std::string& text) {
  if (path.empty()) return false;
  MakeFolders(path.c_str());
  const int log = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (log < 0) return false;
  const std::string all = header + text;
  SignalSafeWrite(log, all.data(), all.size());
  return close(log) == 0;
}

}  // namespace kx

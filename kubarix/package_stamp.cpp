// Reading and writing the stamp of the user's copy of the package.
#include "kubarix/package_stamp.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <system_error>

namespace kx::launcher {

namespace {

constexpr std::string_view kHeader = "kubarix package stamp 2";

}  // namespace

void Fnv1a64::Add(const char* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    value_ ^= static_cast<unsigned char>(data[i]);
    value_ *= 1099511628211ull;
  }
}

std::uint64_t HashOfFile(int fd) {
  Fnv1a64 hash;
  std::array<char, 65536> buffer;
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::system_error(errno, std::generic_category());
    if (n == 0) return hash.value();
    hash.Add(buffer.data(), static_cast<std::size_t>(n));
    at += n;
  }
}

bool Matches(const CopyRecord& record, const struct stat& st) {
  return record.size == st.st_size && record.mtime.tv_sec == st.st_mtim.tv_sec &&
         record.mtime.tv_nsec == st.st_mtim.tv_nsec;
}

std::string FormatStamp(const PackageStampFile& stamp) {
  std::string text(kHeader);
  char line[128];
  std::snprintf(line, sizeof line, "\npackage %016" PRIx64 "\n", stamp.package);
  text += line;
  for (const auto& [name, record] : stamp.copies) {
    std::snprintf(line, sizeof line, "copy %" PRId64 " %lld.%09ld %016" PRIx64 " ", record.size,
                  static_cast<long long>(record.mtime.tv_sec), record.mtime.tv_nsec, record.hash);
    text += line + name + "\n";
  }
  for (const auto& name : stamp.usersOwn) text += "user " + name + "\n";
  return text;
}

namespace {

// The next line of `text` from `at` on, without its line end, as getline
// gives it (a last line without one counts; nothing after the last does not).
bool NextLine(const std::string& text, std::size_t& at, std::string& line) {
  if (at >= text.size()) return false;
  const std::size_t end = std::min(text.find('\n', at), text.size());
  line.assign(text, at, end - at);
  at = end + 1;
  return true;
}

}  // namespace

PackageStampFile ParseStamp(const std::string& text) {
  PackageStampFile stamp;
  std::size_t at = 0;
  std::string line;
  if (!NextLine(text, at, line)) return stamp;
  if (line != kHeader) {
    // The older form: "kubarix VERSION", the package folder, then a line
    // "NAME SIZE TIME" for each file it copied.
    if (!line.starts_with("kubarix ") || !NextLine(text, at, line)) return stamp;
    while (NextLine(text, at, line)) {
      const auto blank = line.find(' ');
      if (blank != std::string::npos && blank > 0)
        stamp.earlierCopies.insert(line.substr(0, blank));
    }
    return stamp;
  }
  while (NextLine(text, at, line)) {
    if (line.starts_with("package ")) {
      std::sscanf(line.c_str() + 8, "%" SCNx64, &stamp.package);
    } else if (line.starts_with("copy ")) {
      CopyRecord record;
      long long seconds = 0;
      long nanoseconds = 0;
      int used = 0;
      if (std::sscanf(line.c_str() + 5, "%" SCNd64 " %lld.%ld %" SCNx64 " %n", &record.size,
                      &seconds, &nanoseconds, &record.hash, &used) == 4 &&
          used > 0 && static_cast<std::size_t>(5 + used) < line.size()) {
        record.mtime.tv_sec = static_cast<time_t>(seconds);
        record.mtime.tv_nsec = nanoseconds;
        stamp.copies[line.substr(static_cast<std::size_t>(5 + used))] = record;
      }
    } else if (line.starts_with("user ") && line.size() > 5) {
      stamp.usersOwn.insert(line.substr(5));
    }
  }
  return stamp;
}

}  // namespace kx::launcher

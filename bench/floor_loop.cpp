// kx_bench_floor: the floor of what drawing the title screen can cost, a
// bare loop of system calls with nothing of the package in it. It reads a
// script of frames (the bytes our renderer sends for each, and the pause
// after it) from the file named by its argument, then writes each frame to
// standard output and sleeps to the pause's deadline, the deadlines added
// up as the programs add theirs. Only libc: its CPU time is the reference
// the benchmark holds the real program against.
//
// Script: per frame a 4-byte pause in ms, a 4-byte length, the bytes
// (host byte order).
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void WriteAll(const char* data, std::uint32_t size) {
  while (size > 0) {
    const ssize_t n = write(1, data, size);
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::uint32_t>(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0) return 1;
  const auto size = static_cast<std::size_t>(info.st_size);
  char* script = static_cast<char*>(std::malloc(size));
  if (script == nullptr || read(fd, script, size) != static_cast<ssize_t>(size)) return 1;
  close(fd);
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  std::size_t at = 0;
  while (at + 8 <= size) {
    std::uint32_t pause = 0;
    std::uint32_t length = 0;
    std::memcpy(&pause, script + at, 4);
    std::memcpy(&length, script + at + 4, 4);
    at += 8;
    WriteAll(script + at, length);
    at += length;
    if (pause == 0) continue;
    // A pause close after the last one starts at its deadline.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long lateNs =
        (now.tv_sec - deadline.tv_sec) * 1'000'000'000LL + (now.tv_nsec - deadline.tv_nsec);
    if (lateNs > 50'000'000LL) deadline = now;
    deadline.tv_nsec += static_cast<long>(pause) * 1'000'000L;
    while (deadline.tv_nsec >= 1'000'000'000L) {
      deadline.tv_nsec -= 1'000'000'000L;
      ++deadline.tv_sec;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != 0) {
    }
  }
  std::free(script);
  return 0;
}

// The WAV speaker: its file checked and opened, the square wave rendered
// along the timeline, and a recording that children continue.
#include "platform/sound/speaker_wav.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "platform/host/host_text.h"

namespace kx {
namespace {

constexpr std::size_t kHeaderBytes = 44;
// The RIFF sizes have 32 bits; the recording stops before they overflow.
constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36 - 1;
constexpr std::size_t kBufferBytes = 1 << 16;

void Put16(unsigned char* at, std::uint32_t v) {
  at[0] = static_cast<unsigned char>(v & 0xFF);
  at[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}

void Put32(unsigned char* at, std::uint32_t v) {
  Put16(at, v & 0xFFFF);
  Put16(at + 2, v >> 16);
}

std::array<unsigned char, kHeaderBytes> Header(std::uint32_t data_bytes) {
  std::array<unsigned char, kHeaderBytes> h{};
  std::memcpy(h.data(), "RIFF", 4);
  Put32(h.data() + 4, 36 + data_bytes);
  std::memcpy(h.data() + 8, "WAVEfmt ", 8);
  Put32(h.data() + 16, 16);  // the size of the format chunk
  Put16(h.data() + 20, 1);   // PCM
  Put16(h.data() + 22, 1);   // mono
  Put32(h.data() + 24, SquareWave::kRate);
  Put32(h.data() + 28, SquareWave::kRate * 2);  // bytes a second
  Put16(h.data() + 32, 2);                      // bytes a sample
  Put16(h.data() + 34, 16);                     // bits a sample
  std::memcpy(h.data() + 36, "data", 4);
  Put32(h.data() + 40, data_bytes);
  return h;
}

bool WriteAt(int fd, const unsigned char* data, std::size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t n = pwrite(fd, data, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

// True when the file starts with the header this speaker writes, whatever
// its sizes say.
bool IsOurRecording(int fd) {
  std::array<unsigned char, kHeaderBytes> found{};
  if (pread(fd, found.data(), found.size(), 0) != static_cast<ssize_t>(found.size())) return false;
  const auto ours = Header(0);
  return std::equal(found.begin(), found.begin() + 4, ours.begin()) &&
         std::equal(found.begin() + 8, found.begin() + 40, ours.begin() + 8);
}

// A small file of /proc, whole (its size shows as 0, so it is read to the
// end); empty where it cannot be read.
std::string ReadProcFile(const std::string& path) {
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[1024];
  ssize_t n = 0;
  while ((n = read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return text;
}

// True when a process above this one holds the file open: this program was
// started by one that records into it.
bool AncestorHolds(const struct stat& file) {
  pid_t pid = getppid();
  for (int depth = 0; depth < 64 && pid > 1; ++depth) {
    const std::string proc = "/proc/" + std::to_string(pid);
    if (DIR* fds = opendir((proc + "/fd").c_str())) {
      bool found = false;
      while (const dirent* entry = readdir(fds)) {
        if (entry->d_name[0] == '.') continue;
        struct stat target {};
        const std::string link = proc + "/fd/" + entry->d_name;
        if (stat(link.c_str(), &target) == 0 && target.st_dev == file.st_dev &&
            target.st_ino == file.st_ino) {
          found = true;
          break;
        }
      }
      closedir(fds);
      if (found) return true;
    }
    // "PID (NAME) STATE PPID ...": the name may hold blanks and ')', so
    // the fields are counted from its last ')'.
    const std::string text = ReadProcFile(proc + "/stat");
    const std::size_t name_end = text.rfind(')');
    if (name_end == std::string::npos) break;
    char state = 0;
    long parent = 0;
    if (std::sscanf(text.c_str() + name_end + 1, " %c %ld", &state, &parent) != 2) break;
    pid = static_cast<pid_t>(parent);
  }
  return false;
}

[[noreturn]] void CannotWrite(const std::string& path, int error) {
  throw std::runtime_error(Fill(
      HostText("KUBARIX_SOUND=\"wav:{1}\" cannot be used: the WAV file cannot be written ({2})"),
      {path, HostErrorText(error)}));
}

}  // namespace

WavSpeaker::WavSpeaker(const std::string& path) {
  struct stat existing {};
  const bool continuing =
      stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) && AncestorHolds(existing);
  // Not through a link, and only a regular file of this user's: a file
  // named in a folder others can write may have been put there for another
  // file to be overwritten. Nothing is cut before that is known.
  fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  struct stat opened {};
  if (fd_ < 0 && errno != ELOOP) CannotWrite(path, errno);
  if (fd_ < 0 || fstat(fd_, &opened) != 0 || !S_ISREG(opened.st_mode) ||
      opened.st_uid != geteuid()) {
    if (fd_ >= 0) close(fd_);
    throw std::runtime_error(Fill(HostText("KUBARIX_SOUND=\"wav:{1}\" cannot be used: the WAV "
                                           "file is a link, or not a regular file of yours"),
                                  {path}));
  }
  if (!continuing || !IsOurRecording(fd_)) {
    const auto header = Header(0);
    if (ftruncate(fd_, 0) != 0 || !WriteAt(fd_, header.data(), header.size(), 0)) {
      const int error = errno;
      close(fd_);
      CannotWrite(path, error);
    }
  }
  // Children inherit the setting; a relative path would land in whatever
  // folder they run in.
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (!ec && std::filesystem::path(path).is_relative()) {
    setenv("KUBARIX_SOUND", ("wav:" + absolute.string()).c_str(), 1);
  }
}

WavSpeaker::~WavSpeaker() {
  Flush();
  close(fd_);
}

void WavSpeaker::Tone(int hz) { hz_ = hz; }

void WavSpeaker::Beep() {
  Render(std::int64_t{SquareWave::kBeepMs} * SquareWave::kRate / 1000, SquareWave::kBeepHz);
  Flush();
}

void WavSpeaker::Advance(int ms) {
  if (ms <= 0) return;
  Render(std::int64_t{ms} * SquareWave::kRate / 1000, hz_);
  Flush();
}

void WavSpeaker::Render(std::int64_t samples, int hz) {
  for (std::int64_t i = 0; i < samples && !failed_; ++i) {
    const auto bits = static_cast<std::uint16_t>(wave_.Next(hz));
    buffer_.push_back(static_cast<unsigned char>(bits & 0xFF));
    buffer_.push_back(static_cast<unsigned char>(bits >> 8));
    if (buffer_.size() >= kBufferBytes) Flush();
  }
}

// Appends what was rendered and brings the sizes in the header up to date.
// The end of the file is looked up each time, since a child may have
// continued the recording in between.
void WavSpeaker::Flush() {
  if (failed_) {
    buffer_.clear();
    return;
  }
  struct stat now {};
  if (fstat(fd_, &now) != 0 || now.st_size < static_cast<off_t>(kHeaderBytes)) {
    failed_ = true;
    buffer_.clear();
    return;
  }
  const std::uint64_t data = static_cast<std::uint64_t>(now.st_size) - kHeaderBytes;
  std::uint64_t room = data < kMaxDataBytes ? kMaxDataBytes - data : 0;
  room -= room % 2;
  const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), room));
  if (size < buffer_.size()) failed_ = true;  // full: the recording ends here
  if (!WriteAt(fd_, buffer_.data(), size, now.st_size)) {
    failed_ = true;
    buffer_.clear();
    return;
  }
  buffer_.clear();
  const auto total = static_cast<std::uint32_t>(data + size);
  unsigned char sizes[4];
  Put32(sizes, 36 + total);
  WriteAt(fd_, sizes, 4, 4);
  Put32(sizes, total);
  WriteAt(fd_, sizes, 4, 40);
}

}  // namespace kx

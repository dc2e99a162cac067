// The shared screen segment: made in a memory file, or found and checked
// where a parent handed it on; the ring of keys typed ahead.
#include "platform/screen/shared_screen.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>

namespace kx {
namespace {

static_assert(std::is_trivially_copyable_v<ScreenSegment>);

constexpr std::uint32_t kMagic = 0x4B425853;  // "SXBK"
constexpr std::uint32_t kVersion = 5;

std::optional<int> FdFromVariable() {
  const char* value = std::getenv(kScreenVariable);
  if (value == nullptr) return std::nullopt;
  std::string_view text(value);
  if (!text.starts_with("fd:")) return std::nullopt;
  text.remove_prefix(3);
  int fd = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), fd);
  if (error != std::errc() || end != text.data() + text.size() || fd < 0) return std::nullopt;
  return fd;
}

}  // namespace

void ScreenShadow::Invalidate() {
  std::memset(known, 0, sizeof known);
  std::memset(rowCurrent, 0, sizeof rowCurrent);
  cursorKnown = 0;
  attrKnown = 0;
  cursorLook = kCursorUnknown;
  windowCleared = 0;
}

bool KeyRing::Push(KeyStroke key) {
  if (count >= kKeyRingSize) return false;
  keys[(head + count) % kKeyRingSize] = key;
  ++count;
  return true;
}

std::optional<KeyStroke> KeyRing::Pop() {
  if (count == 0 || count > kKeyRingSize) {
    count = 0;
    return std::nullopt;
  }
  const KeyStroke key = keys[head % kKeyRingSize];
  head = (head + 1) % kKeyRingSize;
  --count;
  return key;
}

SharedScreen::SharedScreen() {
  const std::optional<int> fd = FdFromVariable();
  if (fd && Attach(*fd)) return;
  Create();
}

SharedScreen::~SharedScreen() {
  if (segment_ != nullptr) munmap(segment_, sizeof(ScreenSegment));
  if (fd_ >= 0 && !inherited_) close(fd_);
}

bool SharedScreen::Attach(int fd) {
  // Whatever the number names must look like our segment before it is
  // mapped: a regular (memory) file of exactly the segment's size.
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_size != static_cast<off_t>(sizeof(ScreenSegment))) {
    return false;
  }
  void* memory = mmap(nullptr, sizeof(ScreenSegment), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) return false;
  auto* segment = static_cast<ScreenSegment*>(memory);
  if (segment->magic != kMagic || segment->version != kVersion ||
      segment->size != sizeof(ScreenSegment)) {
    munmap(memory, sizeof(ScreenSegment));
    return false;
  }
  // Keep the descriptor to ourselves; the launcher hands it on explicitly.
  const int flags = fcntl(fd, F_GETFD);
  if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  segment_ = segment;
  fd_ = fd;
  inherited_ = true;
  // Values from elsewhere are not trusted to stay in range.
  VideoState& video = segment_->video;
  if (video.cursorColumn < 1 || video.cursorColumn > kColumns) video.cursorColumn = 1;
  if (video.cursorRow < 1 || video.cursorRow > kRows) video.cursorRow = 1;
  if (segment_->keys.count > kKeyRingSize) segment_->keys.count = 0;
  ++segment_->attachCount;
  return true;
}

void SharedScreen::Create() {
  int fd = memfd_create("kubarix-screen", MFD_CLOEXEC);
  void* memory = MAP_FAILED;
  if (fd >= 0) {
    if (ftruncate(fd, sizeof(ScreenSegment)) == 0) {
      memory = mmap(nullptr, sizeof(ScreenSegment), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    if (memory == MAP_FAILED) {
      close(fd);
      fd = -1;
    }
  }
  if (memory == MAP_FAILED) {
    // No memory file: the screen still works, only children cannot share it.
    memory = mmap(nullptr, sizeof(ScreenSegment), PROT_READ | PROT_WRITE,
                  MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
  }
  segment_ = new (memory) ScreenSegment{};
  segment_->magic = kMagic;
  segment_->version = kVersion;
  segment_->size = sizeof(ScreenSegment);
  segment_->video.Reset();
  segment_->shadow.Invalidate();
  fd_ = fd;
  inherited_ = false;
  if (fd_ >= 0) {
    const std::string value = "fd:" + std::to_string(fd_);
    setenv(kScreenVariable, value.c_str(), 1);
  } else {
    unsetenv(kScreenVariable);
  }
}

}  // namespace kx

// The file of the children's messages, held until the terminal is given back.
#include "platform/host/child_messages.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/host/host_text.h"
#include "platform/host/library_log.h"
#include "platform/host/settings.h"
#include "platform/host/shown_text.h"
#include "platform/host/signal_safe_write.h"

namespace kx {
namespace {

std::string FileMark(const struct stat& file) {
  return std::to_string(static_cast<unsigned long long>(file.st_dev)) + ":" +
         std::to_string(static_cast<unsigned long long>(file.st_ino));
}

}  // namespace

bool StandardErrorGoesToParent() {
  const char* mark = std::getenv(kChildMessagesVariable);
  if (mark == nullptr || *mark == '\0') return false;
  struct stat file {};
  // A mark inherited past a program that sent standard error elsewhere
  // names a file that is not there: it is not followed.
  return fstat(2, &file) == 0 && FileMark(file) == mark;
}

ChildMessages::ChildMessages() {
  if (StandardErrorGoesToParent()) return;
  if (isatty(2)) {
    fd_ = memfd_create("kubarix-child-messages", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    // The file is given its whole size at once and sealed at it: the
    // children write into it at their shared offset, a write past its end
    // fails, and the pages are taken only as they are written.
    struct stat file {};
    if (fd_ >= 0 && ftruncate(fd_, static_cast<off_t>(kChildMessagesKept)) == 0 &&
        fcntl(fd_, F_ADD_SEALS, F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) == 0 &&
        fstat(fd_, &file) == 0) {
      setenv(kChildMessagesVariable, FileMark(file).c_str(), 1);
      return;
    }
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  unsetenv(kChildMessagesVariable);
}

ChildMessages::~ChildMessages() {
  if (fd_ >= 0) close(fd_);
}

std::size_t ChildMessages::Written() const {
  if (fd_ < 0) return 0;
  // The children's standard error shares this descriptor's offset.
  const off_t offset = lseek(fd_, 0, SEEK_CUR);
  if (offset <= 0) return 0;
  return std::min(static_cast<std::size_t>(offset), kChildMessagesKept);
}

bool ChildMessages::Any() const { return Written() > 0; }

void ChildMessages::Tell(int to, const std::string& logPath) {
  const std::size_t written = Written();
  if (written == 0) return;
  const auto read = [&](std::size_t from, std::size_t until) {
    std::string text(until - from, '\0');
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n =
          pread(fd_, text.data() + done, text.size() - done, static_cast<off_t>(from + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    text.resize(done);
    return text;
  };
  // What a child wrote reaches the terminal as text: its line ends stay,
  // a byte the terminal would act on (a child's colours, a title, a clear)
  // is shown as \xNN.
  const std::string told =
      ShownText(read(0, std::min(written, kChildMessagesTold)), LineEnds::kKept);
  SignalSafeWrite(to, told.data(), told.size());
  // A child that ended in the middle of a line: the next message, or the
  // shell's prompt, starts on a line of its own.
  if (told.empty() || told.back() != '\n') SignalSafeWrite(to, "\n", 1);
  if (written <= kChildMessagesTold) return;

  const std::string rest = read(kChildMessagesTold, written);
  const std::string more = std::to_string(written - kChildMessagesTold);
  std::string line;
  if (!logPath.empty() &&
      AppendTextToLibraryLog(logPath,
                             LibraryLogHeader("what its programs said past the first " +
                                              std::to_string(kChildMessagesTold) + " bytes"),
                             rest + (rest.empty() || rest.back() == '\n' ? "" : "\n"))) {
    line = Fill(HostText("... {1} more bytes are in {2}"), {more, logPath});
  } else {
    line = Fill(HostText("... {1} more bytes were not kept"), {more});
  }
  if (written >= kChildMessagesKept) {
    line += " ";
    line += Fill(HostText("(and what came after the first {1} bytes was not kept)"),
                 {std::to_string(kChildMessagesKept)});
  }
  line = ShownText(line) + '\n';
  SignalSafeWrite(to, line.data(), line.size());
}

}  // namespace kx

// The printer as a host file that collects the bytes, or a FIFO or device
// that takes them: opened and written without blocking, so that a FIFO with
// no reader or a device that takes nothing is not ready after a bounded
// wait instead of holding the program. The default file, which nobody
// named, is only ever a file of the user's in a folder of the user's.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>

#include "platform/host/host_text.h"
#include "platform/host/own_folder.h"
#include "platform/host/trusted_links.h"
#include "platform/host/unique_fd.h"
#include "platform/printer/printer_sinks.h"

namespace kx::printer_internal {
namespace {

namespace fs = std::filesystem;
using printer_wait::Clock;
using printer_wait::End;

constexpr const char* kAdvice =
    HostTextLater("print into a file you can write with --printer FILE");

class PrinterFileSink final : public TextSink {
 public:
  PrinterFileSink(PrinterSetting setting, PrinterJob job)
      : setting_(std::move(setting)), job_(std::move(job)) {}
  ~PrinterFileSink() override {
    if (fd_ >= 0) ::close(fd_);
  }

  int Write(std::string_view bytes) override {
    if (failed_ != 0) return failed_;
    if (fd_ < 0) {
      if (const int code = Open(); code != 0) return Fail(code);
    }
    const PrinterFeed fed = FeedPrinter(fd_, bytes, job_);
    if (fed.end == End::kTimedOut) {
      return Fail(dos_error::kDriveNotReady, HostText("took nothing for a while"));
    }
    if (fed.end == End::kBroken) return Fail(dos_error::kDriveNotReady);
    if (fed.error != 0) {
      return Fail(dos_error::kDeviceWriteFault,
                  Fill(HostText("failed: {1}"), {HostErrorText(fed.error)}));
    }
    return 0;
  }

  int Close() override {
    const int code = failed_;
    if (fd_ >= 0 && ::close(fd_) != 0 && errno != EINTR && code == 0) {
      fd_ = -1;
      return dos_error::kDeviceWriteFault;
    }
    fd_ = -1;
    failed_ = 0;
    return code;
  }

 private:
  // The default file in the user's state folder: that folder must be an own
  // folder of the user's, as the launcher's are, and the file a regular file of the user's, its
  // name not followed where it is a link. Else another user who made the folder first (in a shared
  // XDG_STATE_HOME) could send the print into any file of the user's. A file, FIFO or device the
  // user names is taken as named.
  int OpenDefault() {
    OwnFolder dir;
    try {
      dir = OpenOwnFolder(setting_.file.parent_path(), "XDG_STATE_HOME");
    } catch (const std::runtime_error& error) {
      SayPrinterTrouble(setting_, Fill(HostText("is not used: {1}"), {error.what()}), kAdvice);
      return dos_error::kDriveNotReady;
    }
    struct stat st;
    const std::string name = setting_.file.filename().string();
    fd_ = ::openat(dir.fd.get(), name.c_str(),
                   O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                   0600);
    const int error = errno;
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
      return 0;
    }
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
      SayPrinterTrouble(setting_, HostText("is not used: it is not a regular file of yours"),
                        kAdvice);
    } else if (error == ELOOP) {
      SayPrinterTrouble(setting_, HostText("is not used: it is a link"), kAdvice);
    } else {
      SayPrinterTrouble(setting_, Fill(HostText("cannot be opened: {1}"), {HostErrorText(error)}),
                        kAdvice);
    }
    return dos_error::kDriveNotReady;
  }

  // Opens the file at the first byte, making its folders. A FIFO whose
  // reader is not there yet is tried again until the wait is over.
  int Open() {
    if (setting_.text.empty()) return OpenDefault();
    std::error_code ec;
    fs::create_directories(setting_.file.parent_path(), ec);
    const Clock::time_point deadline = Clock::now() + job_.stall;
    auto retry = std::chrono::milliseconds(5);
    for (;;) {
      OpenedThroughLinks opened = OpenThroughOwnLinks(
          setting_.file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
      if (opened.fd.valid()) {
        fd_ = opened.fd.release();
        return 0;
      }
      if (opened.refused) {
        SayPrinterTrouble(setting_,
                          Fill(HostText("is not used: {1}"), {ForeignLinkText(*opened.refused)}),
                          kAdvice);
        return dos_error::kDriveNotReady;
      }
      const int err = opened.error;
      if (err == EINTR) continue;
      if (err != ENXIO) {
        SayPrinterTrouble(setting_, Fill(HostText("cannot be opened: {1}"), {HostErrorText(err)}),
                          kAdvice);
        return dos_error::kDriveNotReady;
      }
      // ENXIO: a FIFO with no reader, a device that is not there.
      const End end =
          printer_wait::WaitFor(-1, 0, std::min(deadline, Clock::now() + retry), job_.brk);
      if (end == End::kBroken) return dos_error::kDriveNotReady;
      if (Clock::now() >= deadline) {
        SayPrinterTrouble(setting_, HostText("has no reader: nothing takes the bytes"),
                          HostTextLater("start what reads it first, or print into a file with "
                                        "--printer FILE"));
        return dos_error::kDriveNotReady;
      }
      retry = std::min(retry * 2, std::chrono::milliseconds(100));
    }
  }

  int Fail(int code, const std::string& why = "") {
    if (!why.empty()) SayPrinterTrouble(setting_, why, kAdvice);
    failed_ = code;
    return code;
  }

  PrinterSetting setting_;
  PrinterJob job_;
  int fd_ = -1;
  int failed_ = 0;
};

}  // namespace

std::unique_ptr<TextSink> MakePrinterFileSink(const PrinterSetting& setting, PrinterJob job) {
  return std::make_unique<PrinterFileSink>(setting, std::move(job));
}

}  // namespace kx::printer_internal

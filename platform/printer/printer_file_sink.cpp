// The printer as a host file that collects the bytes, or a FIFO or device
// that takes them: opened and written without blocking, so that a FIFO with
// no reader or a device that takes nothing is not ready after a bounded
// wait instead of holding the program.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/printer/printer_sinks.h"

namespace kx::printer_internal {
namespace {

namespace fs = std::filesystem;
using printer_wait::Clock;
using printer_wait::End;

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
      return Fail(dos_error::kDriveNotReady, "took nothing for a while");
    }
    if (fed.end == End::kBroken) return Fail(dos_error::kDriveNotReady);
    if (fed.error != 0) {
      return Fail(dos_error::kDeviceWriteFault, std::string("failed: ") + std::strerror(fed.error));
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
  // Opens the file at the first byte, making its folders. A FIFO whose
  // reader is not there yet is tried again until the wait is over.
  int Open() {
    std::error_code ec;
    fs::create_directories(setting_.file.parent_path(), ec);
    const Clock::time_point deadline = Clock::now() + job_.stall;
    auto retry = std::chrono::milliseconds(5);
    for (;;) {
      fd_ = ::open(setting_.file.c_str(),
                   O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
      if (fd_ >= 0) return 0;
      const int err = errno;
      if (err == EINTR) continue;
      if (err != ENXIO) {
        SayPrinterTrouble(setting_, std::string("cannot be opened: ") + std::strerror(err));
        return dos_error::kDriveNotReady;
      }
      // ENXIO: a FIFO with no reader, a device that is not there.
      const End end =
          printer_wait::WaitFor(-1, 0, std::min(deadline, Clock::now() + retry), job_.brk);
      if (end == End::kBroken) return dos_error::kDriveNotReady;
      if (Clock::now() >= deadline) {
        SayPrinterTrouble(setting_, "has no reader: nothing takes the bytes");
        return dos_error::kDriveNotReady;
      }
      retry = std::min(retry * 2, std::chrono::milliseconds(100));
    }
  }

  int Fail(int code, const std::string& why = "") {
    if (!why.empty()) SayPrinterTrouble(setting_, why);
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

// The printer "LPT1"/"PRN": picks the output the setting names and converts
// the code-page-437 stream to UTF-8 where that is wanted.
#include "platform/printer/printer.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "platform/host/held_messages.h"
#include "platform/host/host_text.h"
#include "platform/host/settings.h"
#include "platform/host/shown_text.h"
#include "platform/printer/cp437_printer_text.h"
#include "platform/printer/printer_sinks.h"

namespace kx::printer_internal {
namespace {

// Hands the bytes on as UTF-8 text.
class Utf8PrinterSink final : public TextSink {
 public:
  explicit Utf8PrinterSink(std::unique_ptr<TextSink> inner) : inner_(std::move(inner)) {}

  int Write(std::string_view bytes) override {
    text_.clear();
    AppendPrinterUtf8(bytes, text_);
    return text_.empty() ? 0 : inner_->Write(text_);
  }
  int Close() override { return inner_->Close(); }

 private:
  std::unique_ptr<TextSink> inner_;
  std::string text_;
};

// A printer whose setting cannot work at all: not ready at the first byte,
// with the reason on standard error.
class UnusablePrinterSink final : public TextSink {
 public:
  explicit UnusablePrinterSink(std::string why) : why_(std::move(why)) {}

  int Write(std::string_view) override {
    if (!said_) {
      const std::string line = ShownText(ProgramName() + ": " + why_) + "\n";
      std::fputs(line.c_str(), stderr);
      std::fflush(stderr);
      said_ = true;
    }
    return dos_error::kDriveNotReady;
  }
  int Close() override { return said_ ? dos_error::kDriveNotReady : 0; }

 private:
  std::string why_;
  bool said_ = false;
};

}  // namespace

ssize_t WriteWithoutSigpipe(int fd, std::string_view bytes) {
  sigset_t pipeSet;
  sigset_t old;
  sigset_t pending;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
  sigpending(&pending);
  const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
  const ssize_t n = ::write(fd, bytes.data(), bytes.size());
  const int err = errno;
  if (n < 0 && err == EPIPE && !wasPending) {
    const timespec zero{};
    while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = err;
  return n;
}

PrinterFeed FeedPrinter(int fd, std::string_view bytes, const PrinterJob& job) {
  printer_wait::Clock::time_point deadline = printer_wait::Clock::now() + job.stall;
  while (!bytes.empty()) {
    const ssize_t n = WriteWithoutSigpipe(fd, bytes);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      deadline = printer_wait::Clock::now() + job.stall;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      const printer_wait::End end = printer_wait::WaitFor(fd, POLLOUT, deadline, job.brk);
      if (end != printer_wait::End::kReady) return {end, 0};
      continue;
    }
    return {printer_wait::End::kReady, n < 0 ? errno : ENOSPC};
  }
  return {};
}

std::unique_ptr<TextSink> MakePrinterSink(const PrinterSetting& setting, PrinterJob job) {
  std::unique_ptr<TextSink> sink;
  switch (setting.kind) {
    case PrinterSetting::Kind::kFile:
      sink = MakePrinterFileSink(setting, std::move(job));
      break;
    case PrinterSetting::Kind::kCommand:
      sink = MakePrinterCommandSink(setting, std::move(job));
      break;
    case PrinterSetting::Kind::kCups:
      // A printer of today does not speak code page 437.
      return std::make_unique<Utf8PrinterSink>(MakePrinterCupsSink(setting, std::move(job)));
  }
  if (setting.charset == PrinterSetting::Charset::kUtf8) {
    return std::make_unique<Utf8PrinterSink>(std::move(sink));
  }
  return sink;
}

void SayPrinterTrouble(const PrinterSetting& setting, const std::string& why, const char* advice) {
  const std::string shown = setting.text.empty() ? setting.file.string() : setting.text;
  TellOnStandardError(ProgramName() + ": " +
                      Fill(HostText("the printer (KUBARIX_PRINTER=\"{1}\") {2}; {3}"),
                           {shown, why, HostText(advice)}));
}

}  // namespace kx::printer_internal

namespace kx {

std::unique_ptr<TextSink> MakePrinterSink(PrinterBreak* brk, const std::string& jobName) {
  PrinterSetting setting;
  try {
    setting = ReadPrinterSetting();
  } catch (const std::runtime_error& error) {
    return std::make_unique<printer_internal::UnusablePrinterSink>(error.what());
  }
  return printer_internal::MakePrinterSink(setting, printer_internal::PrinterJob{brk, jobName});
}

}  // namespace kx

// The printer's outputs behind TextSink: a host file (or FIFO or
// device), a command fed on its standard input, and a CUPS job. Each reports
// a printer that takes nothing in time as not ready (152), one that fails
// while printing as a write fault (160), and says why once on standard
// error.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "platform/host/error_codes.h"
#include "platform/host/text_sink.h"
#include "platform/printer/printer_setting.h"
#include "platform/printer/printer_wait.h"

namespace kx::printer_internal {

// What a printer's output needs beyond the setting.
struct PrinterJob {
  PrinterBreak* brk = nullptr;  // ends its waits early; may be null
  std::string name;             // the program and what it prints ("HEROSHOW")
  std::chrono::milliseconds stall = printer_wait::kStall;
  std::chrono::milliseconds finish = printer_wait::kFinish;
};

// The printer as the setting says; code-page-437 bytes in, converted to
// UTF-8 on the way where the setting (or CUPS) wants that.
std::unique_ptr<TextSink> MakePrinterSink(const PrinterSetting& setting, PrinterJob job);

std::unique_ptr<TextSink> MakePrinterFileSink(const PrinterSetting& setting, PrinterJob job);
std::unique_ptr<TextSink> MakePrinterCommandSink(const PrinterSetting& setting, PrinterJob job);
std::unique_ptr<TextSink> MakePrinterCupsSink(const PrinterSetting& setting, PrinterJob job);

// One write(2) with SIGPIPE held back, so that a reader that has gone shows
// as EPIPE instead of ending the program.
ssize_t WriteWithoutSigpipe(int fd, std::string_view bytes);

// How feeding bytes to a printer ended.
struct PrinterFeed {
  printer_wait::End end = printer_wait::End::kReady;  // kTimedOut, kBroken: a wait ended so
  int error = 0;  // else the errno of a write that failed (ENOSPC: it took nothing)
};
// Writes all of `bytes` to the printer's non-blocking `fd`, SIGPIPE held
// back, waiting for room while it takes nothing; every byte it takes gives
// it `job.stall` more, and `job.brk` ends a wait early.
PrinterFeed FeedPrinter(int fd, std::string_view bytes, const PrinterJob& job);

// One line on standard error: the program, the printer setting, `why`
// (already in the user's language) and, after a semicolon, what the user
// can do about it (`advice`, marked with HostTextLater, put into the
// user's language here).
void SayPrinterTrouble(const PrinterSetting& setting, const std::string& why, const char* advice);

}  // namespace kx::printer_internal

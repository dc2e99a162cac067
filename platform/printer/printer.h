// The printer "LPT1"/"PRN" as the DOS services open it: the output that
// KUBARIX_PRINTER names, behind a text sink.
#pragma once

#include <memory>
#include <string>

#include "platform/host/text_sink.h"

namespace kx {

class PrinterBreak;

// The printer as KUBARIX_PRINTER says; a value that cannot be used gives a
// printer that is not ready, and says why at the first byte.
// `brk` ends its waits early; the job is named `jobName`.
std::unique_ptr<TextSink> MakePrinterSink(PrinterBreak* brk = nullptr,
                                          const std::string& jobName = "");

}  // namespace kx

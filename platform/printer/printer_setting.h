// The printer settings: where the printer goes (KUBARIX_PRINTER) and in
// which character set file and command printers get their bytes
// (KUBARIX_PRINTER_CHARSET).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/host/trusted_links.h"

namespace kx {

struct PrinterSetting {
  enum class Kind { kFile, kCommand, kCups };
  enum class Charset { kCp437, kUtf8 };
  Kind kind = Kind::kFile;
  std::filesystem::path file;      // kFile
  std::vector<std::string> words;  // kCommand: the command and its arguments
  std::string queue;               // kCups: empty for the default destination
  Charset charset = Charset::kCp437;
  std::string text;  // the KUBARIX_PRINTER value as given, for messages
};

// The settings as they stand in the environment. A value that cannot be
// used at all (a "|" without a command, an unknown character set) throws
// std::runtime_error naming the setting.
PrinterSetting ReadPrinterSetting();

// For a program that prints: checks the settings further (a printer command
// that is not there, a file that cannot be written) and throws
// std::runtime_error naming the setting. Then as PreparePrinterSetting.
void CheckPrinterSetting();

// For every program: a relative printer file is made absolute in the
// environment, so that the programs started later print to the same file.
// Never fails: a program that does not print starts whatever the settings
// say.
void PreparePrinterSetting();

// Why a printer file is not used where a link of another user's lies on
// its way (OpenThroughOwnLinks): "it leads through the link ... of another
// user ...", in the user's language.
std::string ForeignLinkText(const ForeignLink& link);

// Whether the open file `fd` is the printer's own file (a copy of it to the
// printer would never end).
bool IsPrinterOwnFile(int fd);

}  // namespace kx

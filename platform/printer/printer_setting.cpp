// Reading and checking KUBARIX_PRINTER and KUBARIX_PRINTER_CHARSET.
#include "platform/printer/printer_setting.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "platform/host/ascii_case.h"
#include "platform/host/host_text.h"
#include "platform/host/program_search.h"
#include "platform/host/settings.h"
#include "platform/host/trusted_links.h"

namespace kx {
namespace fs = std::filesystem;

namespace {

// Translated where it is used.
constexpr const char* kAdvice = HostTextLater(
    "set it to a file, to \"|\" and a command (such as \"|lp\"), or to \"cups\" or "
    "\"cups:QUEUE\"");

std::vector<std::string> CommandWords(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  for (std::size_t i = 0;; ++i) {
    if (i == line.size() || line[i] == ' ' || line[i] == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
      if (i == line.size()) break;
    } else {
      word += line[i];
    }
  }
  return words;
}

PrinterSetting::Charset ReadCharset() {
  const char* value = std::getenv("KUBARIX_PRINTER_CHARSET");
  if (value == nullptr || *value == '\0') return PrinterSetting::Charset::kCp437;
  const std::string name = AsciiLower(value);
  if (name == "cp437") return PrinterSetting::Charset::kCp437;
  if (name == "utf-8" || name == "utf8") return PrinterSetting::Charset::kUtf8;
  throw std::runtime_error(Fill(HostText("KUBARIX_PRINTER_CHARSET=\"{1}\" cannot be used; set it "
                                         "to \"cp437\" (the default) or \"utf-8\"."),
                                {value}));
}

fs::path DefaultFile() {
  const fs::path state = UserStateDir();
  if (state.empty()) {
    throw std::runtime_error(
        HostText("KUBARIX_PRINTER is not set and there is no HOME or XDG_STATE_HOME for its "
                 "default file; set KUBARIX_PRINTER to a file, to \"|\" and a command, or to "
                 "\"cups\"."));
  }
  return state / "kubarix-printer.txt";
}

[[noreturn]] void Unusable(const std::string& value, const std::string& why) {
  throw std::runtime_error(Fill(HostText("KUBARIX_PRINTER=\"{1}\" cannot be used: {2}; {3}."),
                                {value, why, HostText(kAdvice)}));
}

// Whether the command can be started: a name with a slash as it stands, any
// other along PATH (the C library's own default where unset).
bool CommandExists(const std::string& command) {
  if (command.find('/') != std::string::npos) return IsRunnableFile(command);
  return FindOnPath(command).has_value();
}

// Why bytes could not be appended to `file` (made with its folders at the
// first byte), or nothing when they could.
std::optional<std::string> FileProblem(const fs::path& file) {
  if (const OpenedThroughLinks opened = OpenThroughOwnLinks(file, O_PATH); opened.refused) {
    return ForeignLinkText(*opened.refused);
  }
  struct stat st;
  if (::stat(file.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return HostText("it is a folder");
    if (::access(file.c_str(), W_OK) != 0) return HostText("the file cannot be written");
    return std::nullopt;
  }
  if (const int error = errno; error != ENOENT) {
    return Fill(HostText("the file cannot be reached ({1})"), {HostErrorText(error)});
  }
  // The folders still missing are made at the first byte: the nearest one
  // that is there must take them.
  fs::path folder = file.parent_path();
  while (::stat(folder.c_str(), &st) != 0) {
    if (errno != ENOENT || folder == folder.parent_path()) {
      return HostText("its folder cannot be reached");
    }
    folder = folder.parent_path();
  }
  if (!S_ISDIR(st.st_mode)) return Fill(HostText("{1} is no folder"), {folder.string()});
  if (::access(folder.c_str(), W_OK | X_OK) != 0)
    return Fill(HostText("nothing can be created in {1}"), {folder.string()});
  return std::nullopt;
}

}  // namespace

std::string ForeignLinkText(const ForeignLink& link) {
  return Fill(HostText("it leads through the link {1} of another user (uid {2}), who could point "
                       "it at any of your files"),
              {link.link.string(), std::to_string(link.owner)});
}

PrinterSetting ReadPrinterSetting() {
  PrinterSetting setting;
  setting.charset = ReadCharset();
  const char* value = std::getenv("KUBARIX_PRINTER");
  const std::string_view text = value != nullptr ? value : "";
  setting.text = text;
  if (text.starts_with('|')) {
    setting.kind = PrinterSetting::Kind::kCommand;
    setting.words = CommandWords(text.substr(1));
    if (setting.words.empty()) {
      throw std::runtime_error(
          HostText("KUBARIX_PRINTER=\"|\" names no command; give a command line after the "
                   "\"|\" (such as \"|lp\") or a file."));
    }
    return setting;
  }
  // A file of that name in the working folder is "./cups".
  if (text == "cups" || text.starts_with("cups:")) {
    setting.kind = PrinterSetting::Kind::kCups;
    if (text.size() > 5) setting.queue = text.substr(5);
    if (text.size() == 5) Unusable(setting.text, HostText("\"cups:\" names no queue"));
    return setting;
  }
  if (!text.empty()) {
    std::error_code ec;
    setting.file = fs::absolute(text, ec);
    return setting;
  }
  setting.file = DefaultFile();
  return setting;
}

void CheckPrinterSetting() {
  const PrinterSetting setting = ReadPrinterSetting();
  switch (setting.kind) {
    case PrinterSetting::Kind::kCommand:
      if (!CommandExists(setting.words.front())) {
        Unusable(setting.text, Fill(HostText("the command {1} is not found or cannot be run"),
                                    {setting.words.front()}));
      }
      break;
    case PrinterSetting::Kind::kCups:
      // Whether the server answers and has the queue is seen at the first
      // byte, as a printer that is off.
      break;
    case PrinterSetting::Kind::kFile:
      // The default file is only made when something is printed.
      if (setting.text.empty()) break;
      if (const std::optional<std::string> problem = FileProblem(setting.file)) {
        Unusable(setting.text, *problem);
      }
      break;
  }
  PreparePrinterSetting();
}

void PreparePrinterSetting() {
  const char* value = std::getenv("KUBARIX_PRINTER");
  if (value == nullptr || *value == '\0' || *value == '|' || *value == '/') return;
  const std::string_view text = value;
  if (text == "cups" || text.starts_with("cups:")) return;
  // The programs started later inherit the setting; a relative file would
  // land in whatever folder they run in.
  std::error_code ec;
  const fs::path absolute = fs::absolute(text, ec);
  if (!ec) ::setenv("KUBARIX_PRINTER", absolute.c_str(), 1);
}

bool IsPrinterOwnFile(int fd) {
  PrinterSetting setting;
  try {
    setting = ReadPrinterSetting();
  } catch (const std::runtime_error&) {
    return false;
  }
  if (setting.kind != PrinterSetting::Kind::kFile) return false;
  struct stat printer;
  struct stat source;
  return ::stat(setting.file.c_str(), &printer) == 0 && ::fstat(fd, &source) == 0 &&
         printer.st_dev == source.st_dev && printer.st_ino == source.st_ino;
}

}  // namespace kx

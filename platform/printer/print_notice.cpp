// Telling where a print into the default printer file went.
#include "platform/printer/print_notice.h"

#include <sys/stat.h>

#include <stdexcept>

#include "platform/host/host_text.h"
#include "platform/printer/printer_setting.h"

namespace kx {

std::optional<PrintNotice::FileState> PrintNotice::StateOf(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileState{st.st_dev, st.st_ino, st.st_size};
}

PrintNotice::PrintNotice() {
  PrinterSetting setting;
  try {
    setting = ReadPrinterSetting();
  } catch (const std::runtime_error&) {
    return;  // a setting that cannot be used: nothing is printed anywhere
  }
  // Only the file nobody named.
  if (setting.kind != PrinterSetting::Kind::kFile || !setting.text.empty()) return;
  file_ = setting.file;
  atStart_ = StateOf(setting.file);
}

std::string PrintNotice::Line() const {
  if (!file_) return "";
  const std::optional<FileState> now = StateOf(*file_);
  if (!now || now->size == 0 || now == atStart_) return "";
  const bool grew = !atStart_ || now->device != atStart_->device || now->inode != atStart_->inode ||
                    now->size > atStart_->size;
  if (!grew) return "";
  return Fill(HostText("The printout is in {1} (code page 437; to read it: iconv -f CP437 -t "
                       "UTF-8 {1})"),
              {file_->string()});
}

}  // namespace kx

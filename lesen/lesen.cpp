// The viewer's main block: the command tail, opening the document, the
// message screens and the key loop.
#include "lesen/lesen.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "lesen/document.h"
#include "lesen/viewer_screen.h"
#include "platform/host/cp437.h"
#include "platform/host/program_exit.h"
#include "toolkit/screen_toolkit.h"

namespace kx::lesen {

namespace {

// The first word of the command tail: DOS hands the tail over with its
// leading blank, and a viewer takes one file.
std::string_view FileNameOf(std::string_view tail) {
  const std::size_t start = tail.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  tail.remove_prefix(start);
  return tail.substr(0, tail.find_first_of(" \t"));
}

// The document's file, read in pieces where the viewer needs them.
class FileSource : public DocumentSource {
 public:
  FileSource(RecordFile file, std::uint64_t size) : file_(std::move(file)), size_(size) {}
  std::uint64_t Size() const override { return size_; }
  std::size_t ReadAt(std::uint64_t offset, std::span<char> into) override {
    int error = 0;
    const std::size_t got = file_.ReadAt(
        offset, std::span(reinterpret_cast<std::uint8_t*>(into.data()), into.size()), error);
    if (error != 0) throw DocumentUnreadable{error};
    return got;
  }
  std::uint64_t DataFrom(std::uint64_t offset) override { return file_.DataFrom(offset); }

 private:
  RecordFile file_;
  std::uint64_t size_;
};

// The open file, or the DOS error code that kept it from being opened.
struct OpenResult {
  std::unique_ptr<DocumentSource> source;
  int error = 0;
};

OpenResult OpenDocumentFile(Dos& dos, std::string_view path) {
  // Longer than DOS allows a path: cutting it could name another file.
  if (path.size() > PathText::capacity()) return {nullptr, dos_error::kPathNotFound};
  RecordFile file = dos.OpenRecordFile(path, 1, IoMode::kResult, Dos::Access::kRead);
  const int error = dos.LastIoResult();
  if (error != 0 || !file.IsOpen()) return {nullptr, error != 0 ? error : dos_error::kFileNotFound};
  const std::size_t size = file.FileSize();
  return {std::make_unique<FileSource>(std::move(file), size), 0};
}

// The reason code of a file that became shorter while it was shown.
constexpr int kChangedWhileShown = 0;
// DOS's "insufficient memory".
constexpr int kNotEnoughMemory = 8;

std::string ReasonText(int error) {
  switch (error) {
    case dos_error::kFileNotFound:
      return Cp437("Datei nicht gefunden");
    case dos_error::kPathNotFound:
      return Cp437("Pfad nicht gefunden");
    case dos_error::kAccessDenied:
      return Cp437("Zugriff verweigert");
    case dos_error::kInvalidDrive:
      return Cp437("Ungültiges Laufwerk");
    case kNotEnoughMemory:
      return Cp437("Nicht genug Speicher");
    case kChangedWhileShown:
      return Cp437("Die Datei wurde während des Lesens kürzer");
    default:
      return Cp437("DOS-Fehler ") + std::to_string(error);
  }
}

// A framed box in the middle of a cleared screen with the lines (code
// page 437), the last of them asking for a key; then the key, a cleared
// screen and exit code 1.
[[noreturn]] void ShowMessageAndEnd(Console& console, std::initializer_list<std::string> lines) {
  constexpr int kLeft = 10;
  constexpr int kTop = 8;
  NormalColors(console);
  console.ClearScreen();
  std::int16_t height = static_cast<std::int16_t>(lines.size() + 2);
  std::int16_t width = 58;
  std::int16_t left = kLeft;
  std::int16_t top = kTop;
  FrameDrawer frame;
  frame.DrawFrame(console, height, width, left, top, kDoubleLine);
  int row = kTop + 2;
  for (const std::string& line : lines) {
    console.MoveCursor(kLeft + 3, row++);
    console.PutText(line);
  }
  console.MoveCursor(kLeft + 3, row - 1);
  console.ReadKeyStroke();
  NormalColors(console);
  console.ClearScreen();
  Halt(1);
}

[[noreturn]] void CannotShow(Console& console, std::string_view name, int error) {
  ShowMessageAndEnd(console,
                    {Cp437("LESEN kann die Datei nicht zeigen:"), "", "   " + std::string(name),
                     "   " + ReasonText(error), "", Cp437("Weiter mit einer beliebigen Taste")});
}

// The viewer over the document until Esc.
void ShowDocument(Console& console, std::unique_ptr<DocumentSource> source, std::string_view name) {
  const Document document(std::move(source));
  ViewerScreen(console, document, name).Run();
  NormalColors(console);
  console.ClearScreen();
}

}  // namespace

void LesenMain(Console& console, Dos& dos, std::string_view tail) {
  // A viewer has no cursor of its own.
  console.ShowCursor(false);
  const std::string_view name = FileNameOf(tail);
  if (name.empty()) {
    ShowMessageAndEnd(
        console,
        {Cp437("LESEN - der Text-Betrachter"), "", Cp437("Aufruf:    LESEN Dateiname"),
         Cp437("Beispiel:  LESEN KUBARIX.DOK"), "", Cp437("Weiter mit einer beliebigen Taste")});
  }
  OpenResult opened = OpenDocumentFile(dos, name);
  if (opened.error != 0) CannotShow(console, name, opened.error);
  int failure = 0;
  try {
    ShowDocument(console, std::move(opened.source), name);
    return;
  } catch (const DocumentUnreadable& unreadable) {
    failure = unreadable.dosError;
  } catch (const std::bad_alloc&) {
    failure = kNotEnoughMemory;
  }
  CannotShow(console, name, failure);
}

}  // namespace kx::lesen

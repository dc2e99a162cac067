// The viewer's main block: the command tail, reading the document once,
// the message screens and the key loop.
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

// The whole file, or the DOS error code that kept it from being read.
struct ReadResult {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
  int error = 0;
};

ReadResult ReadWholeFile(Dos& dos, std::string_view path) {
  // Longer than DOS allows a path: cutting it could name another file.
  if (path.size() > PathText::capacity()) return {nullptr, 0, dos_error::kPathNotFound};
  RecordFile file = dos.OpenRecordFile(path, 1, IoMode::kResult, Dos::Access::kRead);
  const int error = dos.LastIoResult();
  if (error != 0 || !file.IsOpen()) {
    return {nullptr, 0, error != 0 ? error : dos_error::kFileNotFound};
  }
  const std::size_t size = file.FileSize();
  // Not zeroed first: the read fills it.
  auto bytes = std::make_unique_for_overwrite<char[]>(size == 0 ? 1 : size);
  if (size != 0) {
    file.ReadRecord(std::span(reinterpret_cast<std::uint8_t*>(bytes.get()), size));
  }
  file.CloseFile();
  return {std::move(bytes), size, 0};
}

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

}  // namespace

void LesenMain(Console& console, Dos& dos, std::string_view tail) {
  const std::string_view name = FileNameOf(tail);
  if (name.empty()) {
    ShowMessageAndEnd(
        console,
        {Cp437("LESEN - der Text-Betrachter"), "", Cp437("Aufruf:    LESEN Dateiname"),
         Cp437("Beispiel:  LESEN KUBARIX.DOK"), "", Cp437("Weiter mit einer beliebigen Taste")});
  }
  ReadResult read = ReadWholeFile(dos, name);
  if (read.error != 0) {
    ShowMessageAndEnd(
        console, {Cp437("LESEN kann die Datei nicht zeigen:"), "", "   " + std::string(name),
                  "   " + ReasonText(read.error), "", Cp437("Weiter mit einer beliebigen Taste")});
  }
  const Document document(std::move(read.bytes), read.size);
  ViewerScreen screen(console, document, name);
  screen.Draw();
  while (screen.HandleKey(console.ReadKeyStroke())) {
  }
  NormalColors(console);
  console.ClearScreen();
}

}  // namespace kx::lesen

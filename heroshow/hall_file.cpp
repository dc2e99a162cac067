// Reading the hall of fame, and the alarm and screen when it is missing.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "heroshow/heroshow.h"
#include "platform/host/cp437.h"
#include "platform/host/program_exit.h"
#include "toolkit/program_dir_path.h"

namespace kx::heroshow {

void PlayAlarm(Console& console) {
  for (int cycle = 0; cycle < 5; ++cycle) {
    for (int f = 1; f <= 100; ++f) {
      console.ToneOn(f * 50);
      console.Pause(2);
    }
    for (int f = 100; f >= 1; --f) {
      console.ToneOn(f * 50);
      console.Pause(2);
    }
  }
  console.ToneOff();
}

void Heroshow::ReadHallFile() {
  currentDir = dos_.GetCurrentDir(currentDir.capacity());
  const PathText path = ProgramDirPath(currentDir, "WALHALLA.DAT");
  // The hall of fame is only read, so it is opened for reading: a
  // write-protected or read-only file is listed like any other.
  RecordFile file = dos_.OpenRecordFile(path, kHallEntrySize, IoMode::kResult, Dos::Access::kRead);
  if (dos_.LastIoResult() != 0) ShowMissingFileScreen();

  // Only ten places exist; records after the tenth are left unread.
  for (int place = 0; place < kHallPlaces && !file.AtFileEnd(); ++place) {
    std::array<std::uint8_t, kHallEntrySize> record{};
    file.ReadRecord(record);
    hallTable[static_cast<std::size_t>(place)] = DecodeHallEntry(record);
  }
  file.CloseFile();
}

void Heroshow::DrawScreenFrame() {
  std::int16_t height = 25, width = 80, left = 1, top = 1;
  frames_.DrawFrame(console_, height, width, left, top, kLightShade);
}

void Heroshow::ShowMissingFileScreen() {
  PlayAlarm(console_);
  console_.SetBackground(12);
  console_.ClearScreen();
  console_.SetForeground(15);
  DrawScreenFrame();
  console_.SetForeground(0);

  const auto at = [this](int row, std::string_view cp437) {
    console_.MoveCursor(5, row);
    console_.PutText(cp437);
  };
  at(3, "Im aktuellen Verzeichnis");
  console_.MoveCursor(5, 5);
  console_.PutChar(16);
  console_.PutText(currentDir);
  console_.PutChar(17);
  at(7, "wurde keine Datei mit dem Namen \"WALHALLA.DAT\" gefunden. Entweder exis-");
  at(9, "tiert keine Datei mit diesem  Namen  im  aktuellen Verzeichnis oder Sie");
  at(11, Cp437("haben die Datei gelöscht, bzw mit dem RENAME-Befehl umbenannt. Sie müs-"));
  at(13, "sen beim Aufruf dieses WALHALLA - Listers folgendes beachten, um einen ");
  at(15, Cp437("korrekten Programm-Ablauf zu gewährleisten : "));
  at(17, Cp437("1.> Die Dateien  HEROSHOW.EXE  und  WALHALLA.DAT müssen sich im selben "));
  at(19, "Verzeichnis befinden. ");
  at(21, "2.> Dieses Programm  sucht   n u r   nach  einer  Datei  mit dem Namen ");
  at(23, "WALHALLA.DAT            \x10 O.K. = RETURN \x11");

  WaitForReturn(console_);
  NormalColors(console_);
  console_.ClearScreen();
  Halt(1);
}

}  // namespace kx::heroshow

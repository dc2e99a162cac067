// HEROSHOW, the high-score lister: reads the game's hall of fame
// "WALHALLA.DAT", shows its ten places as list lines and sends them, framed,
// to the printer, to "WALHALLA.TXT" or to both.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "heroshow/hall_record.h"
#include "platform/dos/dos.h"
#include "platform/host/text.h"
#include "platform/screen/console.h"
#include "toolkit/screen_toolkit.h"

namespace kx::heroshow {

inline constexpr std::size_t kListLineWidth = 42;
inline constexpr std::size_t kTableWidth = 60;
inline constexpr int kTableLines = 18;

// The 42-character list line of one place.
Text<44> FormatListLine(const HallEntry& entry);
// The line of a place that the file left unfilled: 42 blanks.
Text<44> BlankListLine();

// The heading of the list and of the framed table.
Text<58> HallListHeading();

// The framed table of the two outputs: 18 lines of 60 characters.
std::array<Text<60>, kTableLines> HallTableLines(const Text<58>& heading,
                                                 const std::array<Text<44>, kHallPlaces>& lines);

// Five rising and falling sweeps of the speaker, 50 Hz to 5000 Hz and back.
void PlayAlarm(Console& console);

// The program with its state. The places a short file leaves unfilled stay
// empty and are listed as blank lines.
class Heroshow {
 public:
  Heroshow(Console& console, Dos& dos) : console_(console), dos_(dos) {}

  // The main block: printer, title screen, reading, list, output, end.
  void Run();

  // Loads "WALHALLA.DAT" of the current directory into HallTable; ends the
  // program through the missing-file screen when it cannot be opened.
  void ReadHallFile();
  // The alarm, the red explanation screen, Return, exit code 1.
  [[noreturn]] void ShowMissingFileScreen();
  // Builds ListLines, shows them, asks for D, A or B and runs the output.
  void ShowHallList();
  void PrintHallList();
  void WriteHallTextFile();

  std::array<std::optional<HallEntry>, kHallPlaces> hallTable;
  Text<67> currentDir;
  Text<58> listHeading;
  std::array<Text<44>, kHallPlaces> listLines;

 private:
  // The light-shade frame around the whole screen, in the current colours.
  void DrawScreenFrame();
  std::array<Text<60>, kTableLines> Table() const { return HallTableLines(listHeading, listLines); }

  Console& console_;
  Dos& dos_;
  FrameDrawer frames_;
};

}  // namespace kx::heroshow

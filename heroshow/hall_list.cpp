// The list lines, the list screen and the choice of output.
#include <cstdint>
#include <string>

#include "heroshow/heroshow.h"

namespace kx::heroshow {

Text<58> HallListHeading() { return "  ****   The   H E R O E S   in   W a l h a l l a :  **** "; }

Text<44> FormatListLine(const HallEntry& entry) {
  Text<44> line = entry.name;
  line += RepeatChar(' ', static_cast<int>(12 - entry.name.size()));
  line += "  ";
  line += entry.mode == "MA" ? "MARATHON    " : "SUDDEN DEATH";
  line += "  ";

  // The level's first two characters; below 10 a "0" goes in front and the
  // first two are kept again (so 7 is "07", 123 is "12", -5 is "0-").
  std::string level = std::to_string(entry.level).substr(0, 2);
  if (entry.level < 10) level = ("0" + level).substr(0, 2);
  line += level;
  line += "  ";

  const std::string score = std::to_string(entry.score).substr(0, 10);
  line += RepeatChar(' ', static_cast<int>(10 - score.size()));
  line += score;
  return line;
}

Text<44> BlankListLine() { return RepeatChar(' ', static_cast<int>(kListLineWidth)); }

void Heroshow::ShowHallList() {
  console_.SetBackground(12);
  console_.SetForeground(15);
  console_.ClearScreen();
  DrawScreenFrame();
  console_.SetForeground(0);
  console_.SetBackground(11);

  for (int i = 0; i < kHallPlaces; ++i) {
    const auto& place = hallTable[static_cast<std::size_t>(i)];
    Text<44>& line = listLines[static_cast<std::size_t>(i)];
    line = place ? FormatListLine(*place) : BlankListLine();
    console_.MoveCursor(14, i + 6);
    console_.PutText("     ");
    console_.PutText(line);
    console_.PutText("     ");
  }
  console_.MoveCursor(8, 21);
  console_.PutText("  Ausgabe auf   < D >rucker   /   < A >SCII-Datei   /   <B>eides  ");

  // Each code counts on its own, so the scan codes of F7, F8 and F10
  // (65, 66, 68) act as A, B and D.
  for (;;) {
    std::uint8_t code = 0;
    {
      const PromptCursor cursor(console_);
      code = UpperCaseLetter(console_.NextKey());
    }
    if (code == 'D') {
      PrintHallList();
      return;
    }
    if (code == 'A') {
      WriteHallTextFile();
      return;
    }
    if (code == 'B') {
      PrintHallList();
      WriteHallTextFile();
      return;
    }
  }
}

}  // namespace kx::heroshow

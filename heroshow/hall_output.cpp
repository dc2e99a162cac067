// The framed table on the printer and in "WALHALLA.TXT".
#include "heroshow/heroshow.h"
#include "toolkit/program_dir_path.h"

namespace kx::heroshow {
namespace {

Text<60> Framed(std::uint8_t left, std::string_view inner, std::uint8_t right) {
  Text<60> line;
  line += static_cast<char>(left);
  line += inner;
  line += static_cast<char>(right);
  return line;
}

}  // namespace

std::array<Text<60>, kTableLines> HallTableLines(const Text<58>& heading,
                                                 const std::array<Text<44>, kHallPlaces>& lines) {
  const Text<255> rule = RepeatChar(205, 58);
  const Text<255> blank = RepeatChar(' ', 58);
  const Text<255> margin = RepeatChar(' ', 8);

  std::array<Text<60>, kTableLines> table;
  table[0] = Framed(201, rule, 187);
  table[1] = Framed(186, blank, 186);
  table[2] = Framed(186, heading, 186);
  table[3] = Framed(186, blank, 186);
  table[4] = Framed(204, rule, 185);
  table[5] = Framed(186, blank, 186);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    Text<58> inner = margin;
    inner += lines[i];
    inner += margin;
    table[6 + i] = Framed(186, inner, 186);
  }
  table[16] = Framed(186, blank, 186);
  table[17] = Framed(200, rule, 188);
  return table;
}

void Heroshow::PrintHallList() {
  TextFile& printer = dos_.Printer();
  printer.WriteTextLine("");
  printer.WriteTextLine("");
  for (const Text<60>& line : Table()) printer.WriteTextLine(line);
  printer.WriteTextLine("");
}

void Heroshow::WriteHallTextFile() {
  const PathText path = ProgramDirPath(currentDir, "WALHALLA.TXT");
  // The file is written beside an existing "WALHALLA.TXT" and takes its
  // place only when closed, so a failure never leaves half a table.
  TextFile file = dos_.CreateTextFile(path);
  for (const Text<60>& line : Table()) file.WriteTextLine(line);
  file.CloseFile();
}

}  // namespace kx::heroshow

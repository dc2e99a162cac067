// Drawing the game's pages and the shaft.
#include "game/game_screen.h"

#include <algorithm>
#include <vector>

#include "platform/host/cp437.h"

namespace kx::game {
namespace {

constexpr int kScreenBackground = 1;  // blue
constexpr int kLabelColor = 11;       // light cyan
constexpr int kValueColor = 14;       // yellow
constexpr int kTextColor = 15;        // white
constexpr int kPanelLeft = 3;
constexpr int kPanelRight = 57;
constexpr int kPanelWidth = 20;

// The characters of a field in the 640 x 350 modes, and of the half blocks.
constexpr std::uint8_t kFieldLeft = '[';
constexpr std::uint8_t kFieldRight = ']';
constexpr std::uint8_t kUpperHalf = 223;
constexpr std::uint8_t kLowerHalf = 220;
constexpr std::uint8_t kTwoDots = ':';
constexpr std::uint8_t kFullBlock = 219;
constexpr std::uint8_t kMediumShade = 177;

// The preview of the next stone: a black window of 6 x 4 fields in the
// panel, as a small shaft.
constexpr int kPreviewFieldsAcross = 6;
constexpr int kPreviewFieldsDown = 4;

}  // namespace

int StoneColor(StoneKind kind) {
  // cyan, brown, magenta, green, red, blue, light grey
  constexpr int kColors[kStoneKinds] = {3, 6, 5, 2, 4, 1, 7};
  return kColors[static_cast<int>(kind)];
}

std::string KeyName(KeyCode key) {
  switch (key) {
    case 256 + 75:
      return "Pfeil links";
    case 256 + 77:
      return "Pfeil rechts";
    case 256 + 72:
      return "Pfeil hoch";
    case 256 + 80:
      return "Pfeil runter";
    case 256 + 71:
      return "Pos1";
    case 256 + 79:
      return "Ende";
    case 256 + 73:
      return "Bild hoch";
    case 256 + 81:
      return "Bild runter";
    case 256 + 82:
      return "Einfg";
    case 256 + 83:
      return "Entf";
    case 13:
      return "Return";
    case 9:
      return "Tab";
    case 8:
      return "R\x81"
             "cktaste";
    default:
      break;
  }
  if (key > 32 && key < 256 && key != 127) {
    const std::uint8_t ch = static_cast<std::uint8_t>(key);
    return std::string(1, static_cast<char>(UpperCaseLetter(ch)));
  }
  return "Taste " + std::to_string(key);
}

std::string ModeName(Mode mode) { return mode == Mode::kMarathon ? "MARATHON" : "SUDDEN DEATH"; }

std::string MatrixName(Matrix matrix) {
  return matrix == Matrix::kNormal ? "Normaler Schacht (10 x 20 Felder)"
                                   : Cp437("Große Matrix (25 x 26 = 650 Felder)");
}

ShaftLayout LayoutFor(Matrix matrix, GraphicsMode mode) {
  const Shaft shaft = Shaft::Of(matrix);
  // The big matrix is too tall for a field a row: it is drawn fine in
  // every mode.
  const bool fine = FineFields(mode) || matrix == Matrix::kBig;
  ShaftLayout layout{};
  layout.fieldWidth = fine ? 1 : 2;
  layout.fieldsPerCell = fine ? 2 : 1;
  layout.innerWidth = shaft.Width() * layout.fieldWidth;
  layout.innerHeight = (shaft.Height() + layout.fieldsPerCell - 1) / layout.fieldsPerCell;
  layout.left = (kColumns - (layout.innerWidth + 2)) / 2 + 1;
  layout.top = std::max(2, (kRows - (layout.innerHeight + 2)) / 2 + 1);
  return layout;
}

void GameScreen::PutAt(int column, int row, std::string_view cp437) {
  console_.MoveCursor(column, row);
  console_.PutText(cp437);
}

void GameScreen::Box(int left, int top, int width, int height, int style) {
  std::int16_t h = static_cast<std::int16_t>(height), w = static_cast<std::int16_t>(width);
  std::int16_t l = static_cast<std::int16_t>(left), t = static_cast<std::int16_t>(top);
  frames_.DrawFrame(console_, h, w, l, t, style);
  // The inside blank in the current colours.
  for (int row = top + 1; row <= top + height; ++row) {
    PutAt(left + 1, row, RepeatChar(' ', width));
  }
}

void GameScreen::Background() {
  console_.SetBackground(kScreenBackground);
  console_.SetForeground(kTextColor);
  console_.ClearScreen();
}

void GameScreen::DrawStartPage(const GameSetup& setup) {
  Background();
  Box(10, 2, 58, 3, kDoubleLine);
  console_.SetForeground(kValueColor);
  PutAt(28, 3, "K U B A R I X");
  console_.SetForeground(kTextColor);
  PutAt(21, 4, "Das Spiel mit den Steinen  -  Spielbeginn");

  const auto item = [&](int row, std::string_view label, std::string_view value) {
    console_.SetForeground(kLabelColor);
    PutAt(12, row, label);
    console_.SetForeground(kValueColor);
    PutAt(36, row, RepeatChar(' ', 40));
    PutAt(36, row, value);
  };
  item(8, "Spielart          < 1 >", ModeName(setup.mode));
  item(10, "Matrix            < 2 >", MatrixName(setup.matrix));
  item(12, "Startstufe        < 3 >", std::to_string(setup.startLevel));

  console_.SetForeground(kTextColor);
  PutAt(12, 15, Cp437("Mit 1, 2 und 3 wählen Sie, was Sie spielen möchten."));
  PutAt(12, 17, "RETURN = Spiel beginnen    F1 = Tasten    ESC = Ende");
  if (!config_.fromFile) {
    console_.SetForeground(kValueColor);
    PutAt(3, 21,
          Cp437("KUBARIX.CFG fehlt oder ist ungültig: Standard-Tasten; INSTALL stellt sie ein."));
  }
}

HalfBlockCell HalfBlockFor(int upper, int lower, bool grid, int gridColor) {
  const int landing = gridColor + 8;
  const auto colorOf = [&](int field) { return field == kLandingField ? landing : field; };
  if (upper == kEmptyField && lower == kEmptyField) {
    return grid ? HalfBlockCell{kTwoDots, gridColor, 0} : HalfBlockCell{' ', 7, 0};
  }
  if (upper == kLandingField && lower == kLandingField) return {kFullBlock, landing, 0};
  // A bright colour can only be the foreground: the landing place's half
  // is drawn in front.
  if (upper == kLandingField || (lower != kLandingField && upper != kEmptyField)) {
    return {kUpperHalf, colorOf(upper), lower};
  }
  return {kLowerHalf, colorOf(lower), upper};
}

void GameScreen::DrawField(int column, int row, int field, bool grid, int gridColor) {
  console_.MoveCursor(column, row);
  if (field == kEmptyField) {
    console_.SetBackground(0);
    console_.SetForeground(grid ? gridColor : 7);
    console_.PutChar(grid ? kFieldLeft : ' ');
    console_.PutChar(grid ? kFieldRight : ' ');
    return;
  }
  if (field == kLandingField) {
    console_.SetBackground(0);
    console_.SetForeground(gridColor);
    console_.PutChar(kMediumShade);
    console_.PutChar(kMediumShade);
    return;
  }
  console_.SetBackground(field);
  const int frame = FrameColorNumber(config_.frameColor);
  if (frame < 0) {
    console_.SetForeground(field);
    console_.PutText("  ");
  } else {
    console_.SetForeground(frame);
    console_.PutChar(kFieldLeft);
    console_.PutChar(kFieldRight);
  }
}

void GameScreen::DrawFields(const std::vector<int>& fields, int width, int left, int top,
                            int fieldsPerCell, bool grid, int gridColor) {
  const int height = static_cast<int>(fields.size()) / width;
  const auto at = [&](int x, int y) { return fields[static_cast<std::size_t>(y * width + x)]; };
  if (fieldsPerCell == 1) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) DrawField(left + 2 * x, top + y, at(x, y), grid, gridColor);
    }
    return;
  }
  for (int cell = 0; 2 * cell < height; ++cell) {
    console_.MoveCursor(left, top + cell);
    for (int x = 0; x < width; ++x) {
      const int lower = 2 * cell + 1 < height ? at(x, 2 * cell + 1) : kEmptyField;
      const HalfBlockCell look = HalfBlockFor(at(x, 2 * cell), lower, grid, gridColor);
      console_.SetBackground(look.background);
      console_.SetForeground(look.foreground);
      console_.PutChar(look.ch);
    }
  }
}

void GameScreen::DrawShaft(const Round& round, const ViewOptions& view) {
  const Shaft& shaft = round.Fields();
  const int width = shaft.Width();
  std::vector<int> fields(static_cast<std::size_t>(width * shaft.Height()), kEmptyField);
  const auto field = [&](FieldPos f) -> int& {
    return fields[static_cast<std::size_t>(f.y * width + f.x)];
  };
  for (int y = 0; y < shaft.Height(); ++y) {
    for (int x = 0; x < width; ++x) {
      const int v = shaft.At(x, y);
      if (v != 0) field({x, y}) = StoneColor(static_cast<StoneKind>(v - 1));
    }
  }
  if (!round.Over()) {
    // With the help grid, the place where the stone would land.
    if (view.grid) {
      for (const FieldPos f : round.LandingPlace().Fields()) {
        if (shaft.Inside(f.x, f.y)) field(f) = kLandingField;
      }
    }
    for (const FieldPos f : round.Current().Fields()) {
      if (shaft.Inside(f.x, f.y)) field(f) = StoneColor(round.Current().kind);
    }
  }
  const ShaftLayout layout = LayoutFor(round.Setup().matrix, config_.graphicsMode);
  DrawFields(fields, width, layout.left + 1, layout.top + 1, layout.fieldsPerCell, view.grid,
             view.gridColor);
}

void GameScreen::DrawPanels(const Round& round, const ViewOptions& view) {
  console_.SetBackground(kScreenBackground);
  const auto value = [&](int row, std::string_view label, long number) {
    console_.SetForeground(kLabelColor);
    PutAt(kPanelLeft + 2, row, label);
    console_.SetForeground(kValueColor);
    console_.MoveCursor(kPanelLeft + 11, row);
    console_.PutNumber(number, 9);
  };
  console_.SetForeground(kValueColor);
  PutAt(kPanelLeft + 2, 5, RepeatChar(' ', 18));
  PutAt(kPanelLeft + 2, 5, ModeName(round.Setup().mode));
  value(7, "Punkte", round.Score());
  value(9, "Stufe", round.Level());
  value(11, "Reihen", round.Rows());
  console_.SetForeground(kTextColor);
  PutAt(kPanelLeft + 2, 13, view.sound ? "Ton an   " : "Ton aus  ");

  // The next stone in a black window, its fields drawn as the shaft's; an
  // empty box without the preview (F3). On the shaft's black no stone
  // vanishes in the panel's blue, whatever the frame colour.
  const int fieldsPerCell = LayoutFor(round.Setup().matrix, config_.graphicsMode).fieldsPerCell;
  const int windowWidth = kPreviewFieldsAcross * (fieldsPerCell == 1 ? 2 : 1);
  const int windowLeft = kPanelRight + 1 + (kPanelWidth - windowWidth) / 2;
  const int windowTop = fieldsPerCell == 1 ? 4 : 5;
  for (int row = 4; row <= 7; ++row) {
    PutAt(kPanelRight + 1, row, RepeatChar(' ', kPanelWidth));
  }
  if (view.preview) {
    const StoneKind next = round.Next();
    int right = 0, bottom = 0, top = 4;
    for (const FieldPos f : StoneFields(next, 0)) {
      right = std::max(right, f.x);
      bottom = std::max(bottom, f.y);
      top = std::min(top, f.y);
    }
    const int left = (kPreviewFieldsAcross - (right + 1)) / 2;
    const int down = (kPreviewFieldsDown - (bottom - top + 1)) / 2 - top;
    std::vector<int> fields(kPreviewFieldsAcross * kPreviewFieldsDown, kEmptyField);
    for (const FieldPos f : StoneFields(next, 0)) {
      fields[static_cast<std::size_t>((f.y + down) * kPreviewFieldsAcross + f.x + left)] =
          StoneColor(next);
    }
    DrawFields(fields, kPreviewFieldsAcross, windowLeft, windowTop, fieldsPerCell, false, 0);
  }
  console_.SetBackground(kScreenBackground);
}

void GameScreen::DrawGame(const Round& round, const ViewOptions& view) {
  Background();
  const ShaftLayout layout = LayoutFor(round.Setup().matrix, config_.graphicsMode);
  console_.SetForeground(kTextColor);
  {
    std::int16_t h = static_cast<std::int16_t>(layout.innerHeight);
    std::int16_t w = static_cast<std::int16_t>(layout.innerWidth);
    std::int16_t l = static_cast<std::int16_t>(layout.left);
    std::int16_t t = static_cast<std::int16_t>(layout.top);
    frames_.DrawFrame(console_, h, w, l, t, kDoubleLine);
  }
  Box(kPanelLeft, 2, kPanelWidth, 12, kSingleLine);
  console_.SetForeground(kValueColor);
  PutAt(kPanelLeft + 4, 3, "K U B A R I X");
  console_.SetForeground(kTextColor);
  Box(kPanelRight, 2, kPanelWidth, 5, kSingleLine);
  console_.SetForeground(kLabelColor);
  PutAt(kPanelRight + 2, 3, Cp437("Nächster Stein"));
  console_.SetForeground(kTextColor);
  Box(kPanelRight, 9, kPanelWidth, 8, kSingleLine);
  console_.SetForeground(kTextColor);
  PutAt(kPanelRight + 2, 10, "F1   Tasten");
  PutAt(kPanelRight + 2, 11, "F8   Hilfsgitter");
  PutAt(kPanelRight + 2, 12, "8    Pause");
  PutAt(kPanelRight + 2, 13, "Leertaste: fallen");
  PutAt(kPanelRight + 2, 15, "ESC  Spiel beenden");
  DrawPanels(round, view);
  DrawShaft(round, view);
}

void GameScreen::DrawKeysPage() {
  console_.SetBackground(0);
  console_.SetForeground(kTextColor);
  Box(12, 2, 54, 20, kDoubleLine);
  console_.SetForeground(kValueColor);
  PutAt(28, 3, "Die Tasten des Spiels");
  const auto line = [&](int row, const std::string& key, std::string_view what) {
    console_.SetForeground(kLabelColor);
    PutAt(15, row, key);
    console_.SetForeground(kTextColor);
    PutAt(32, row, what);
  };
  line(5, KeyName(config_.keyLeft), "Stein nach links");
  line(6, KeyName(config_.keyRight), "Stein nach rechts");
  line(7, KeyName(config_.keyRotateRight), "Stein rechts herum drehen");
  line(8, KeyName(config_.keyRotateLeft), "Stein links herum drehen");
  line(9, "Leertaste", "Stein fallen lassen");
  line(10, "7", "Stein eine Reihe tiefer");
  line(11, "8 oder F4", "Pause");
  line(12, "F1", Cp437("diese Übersicht"));
  line(13, "F2", "Ton ein/aus");
  line(14, "F3", Cp437("Vorschau des nächsten Steins"));
  line(15, "F5", "Farbe des Hilfsgitters");
  line(16, "F6", Cp437("Stufe erhöhen (MARATHON, bis 14)"));
  line(17, "F7", "Neues Spiel beginnen");
  line(18, "F8", "Hilfsgitter und Landeplatz ein/aus");
  line(19, "ESC", "Spiel beenden");
  line(20, "Strg-C", "Spiel beenden, wie ESC und J");
  console_.SetForeground(kValueColor);
  PutAt(22, 21, "Weiter mit einer beliebigen Taste");
}

void GameScreen::DrawPause() {
  console_.SetBackground(4);
  console_.SetForeground(kTextColor);
  Box(26, 10, 26, 3, kDoubleLine);
  console_.SetForeground(kValueColor);
  PutAt(36, 11, "P A U S E");
  console_.SetForeground(kTextColor);
  PutAt(28, 12, "Weiter mit einer Taste");
}

void GameScreen::DrawQuestion(std::string_view cp437) {
  console_.SetBackground(4);
  console_.SetForeground(kTextColor);
  const int width = static_cast<int>(cp437.size()) + 4;
  const int left = (kColumns - (width + 2)) / 2 + 1;
  Box(left, 11, width, 1, kDoubleLine);
  console_.SetForeground(kValueColor);
  PutAt(left + 3, 12, cp437);
}

void GameScreen::DrawEndPage(const Round& round) {
  console_.SetBackground(kScreenBackground);
  console_.SetForeground(kTextColor);
  Box(12, kEndTop, 54, 12, kDoubleLine);
  console_.SetForeground(kValueColor);
  PutAt(29, kEndTop + 1, "S P I E L E N D E");
  console_.SetForeground(kTextColor);
  std::string result = ModeName(round.Setup().mode) + ":  " + std::to_string(round.Score()) +
                       " Punkte,  Stufe " + std::to_string(round.Level()) + ",  " +
                       std::to_string(round.Rows()) + " Reihen";
  EndLine(0, result);
}

void GameScreen::EndLine(int line, std::string_view cp437, int color) {
  console_.SetBackground(kScreenBackground);
  console_.SetForeground(color);
  PutAt(14, kEndTop + 3 + line, RepeatChar(' ', 52));
  PutAt(14, kEndTop + 3 + line, cp437.substr(0, 52));
}

void GameScreen::DrawNameField(std::string_view name) {
  console_.SetBackground(kScreenBackground);
  console_.SetForeground(kLabelColor);
  PutAt(14, kEndTop + 7, "Ihr Name:");
  console_.SetBackground(0);
  console_.SetForeground(kValueColor);
  console_.MoveCursor(25, kEndTop + 7);
  for (std::size_t i = 0; i < 12; ++i) {
    console_.PutChar(i < name.size() ? static_cast<std::uint8_t>(name[i]) : ' ');
  }
  console_.SetBackground(kScreenBackground);
  console_.SetForeground(kTextColor);
  PutAt(39, kEndTop + 7, Cp437("(Return = fertig)"));
  console_.MoveCursor(25 + static_cast<int>(std::min<std::size_t>(name.size(), 11)), kEndTop + 7);
}

void GameScreen::DrawContinueLine() {
  console_.SetBackground(kScreenBackground);
  console_.SetForeground(kValueColor);
  console_.MoveCursor(29, kEndTop + 11);
  console_.PutChar(16);
  console_.PutText(" Weiter = Return ");
  console_.PutChar(17);
}

}  // namespace kx::game

// The game's screens on the 80 x 25 text screen: the start page, the shaft
// with its frame and the panels beside it, the keys page (F1), the pause,
// the questions and the end page with the name entry. Fields are drawn as
// GraphicsMode says: two cells side by side (the 640 x 350 modes and
// automatic detection) or two fields a cell with the half-block characters
// (640 x 480, and the big matrix in every mode).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "game/game_config.h"
#include "game/rules.h"
#include "platform/host/text.h"
#include "platform/screen/console.h"
#include "toolkit/screen_toolkit.h"

namespace kx::game {

// What the player switched on or off during a game.
struct ViewOptions {
  bool grid = false;    // F8
  bool preview = true;  // F3
  int gridColor = 1;    // F5 cycles it
  bool sound = true;    // F2
};

// The colour of a stone kind's fields (fits a background: 1..7).
int StoneColor(StoneKind kind);
// A control key's name for the keys page ("Pfeil links", "A", "Taste 123").
std::string KeyName(KeyCode key);
// The text of a mode and a matrix, code page 437.
std::string ModeName(Mode mode);
std::string MatrixName(Matrix matrix);

// Where the shaft lies on the screen for a matrix and a graphics mode.
struct ShaftLayout {
  int fieldWidth;     // cells per field across: 2 or 1
  int fieldsPerCell;  // fields per cell down: 1 or 2
  int left;           // column of the frame's left edge
  int top;            // row of the frame's top edge
  int innerWidth;     // cells inside the frame
  int innerHeight;
};
ShaftLayout LayoutFor(Matrix matrix, GraphicsMode mode);

// What one field shows: a stone's colour 1..7, empty (0), or the place
// where the falling stone would land (shown with the help grid).
inline constexpr int kEmptyField = 0;
inline constexpr int kLandingField = -1;

// One cell holding two fields, the upper and the lower, in the half-block
// drawing.
struct HalfBlockCell {
  std::uint8_t ch;
  int foreground;
  int background;
};
// A cell has two colours: a field's colour fills its half, the landing
// place is the grid's colour made bright (no stone has it), and two empty
// fields show the grid's two dots when the grid is on.
HalfBlockCell HalfBlockFor(int upper, int lower, bool grid, int gridColor);

class GameScreen {
 public:
  GameScreen(Console& console, const GameConfig& config) : console_(console), config_(config) {}

  void DrawStartPage(const GameSetup& setup);
  // The whole game screen: background, frames, panels and shaft.
  void DrawGame(const Round& round, const ViewOptions& view);
  // The shaft's fields with the falling stone, and the panels' values.
  void DrawShaft(const Round& round, const ViewOptions& view);
  void DrawPanels(const Round& round, const ViewOptions& view);
  void DrawKeysPage();
  void DrawPause();
  // A question in a box over the shaft ("... (J/N)").
  void DrawQuestion(std::string_view cp437);

  // The end page: the result, then what became of it.
  void DrawEndPage(const Round& round);
  // A line of the end page's box (from 0), code page 437.
  void EndLine(int line, std::string_view cp437, int color = 15);
  // The name field with the name typed so far.
  void DrawNameField(std::string_view name);
  void DrawContinueLine();

  // Rows of the end page's box, for tests.
  static constexpr int kEndTop = 6;

 private:
  void Background();
  void PutAt(int column, int row, std::string_view cp437);
  void Box(int left, int top, int width, int height, int style);
  void DrawField(int column, int row, int field, bool grid, int gridColor);
  // Fields `fields` (`width` a row, kEmptyField, kLandingField or a
  // colour) from the cell (left, top) on, `fieldsPerCell` fields a cell
  // down.
  void DrawFields(const std::vector<int>& fields, int width, int left, int top, int fieldsPerCell,
                  bool grid, int gridColor);

  Console& console_;
  const GameConfig& config_;
  FrameDrawer frames_;
};

}  // namespace kx::game

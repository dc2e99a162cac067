// The animated title screen of INSTALL and HEROSHOW.
#pragma once

#include <string>
#include <vector>

#include "platform/screen/console.h"

namespace kx {

struct TitleLine {
  int column;
  int row;
  std::string text;  // code page 437, markers 16 and 17 included
};

struct TitleVariant {
  int outerFrameColor;
  int sweepColor;
  int boxColor;
  int textBackground;
  std::vector<TitleLine> lines;
};

const TitleVariant& InstallTitle();
const TitleVariant& HeroshowTitle();

// Draws the title screen and waits for Return; keys typed meanwhile wait
// in order and are read at that wait.
void ShowTitleScreen(Console& console, const TitleVariant& variant);

}  // namespace kx

// KUBARIX_COLORS and whether the terminal takes 24-bit colours.
#include "platform/screen/colour_setting.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "platform/host/host_text.h"

namespace kx {

ColourSetting ParseColourSetting(const char* value) {
  if (value == nullptr) return ColourSetting::kAuto;
  const std::string_view setting(value);
  if (setting == "auto") return ColourSetting::kAuto;
  if (setting == "pc") return ColourSetting::kPc;
  if (setting == "terminal") return ColourSetting::kTerminal;
  throw std::runtime_error(
      Fill(HostText("KUBARIX_COLORS=\"{1}\" cannot be used: it must be pc (the PC's own "
                    "colours, sent as 24-bit colours), terminal (the 16 colours of the "
                    "terminal's theme) or auto (pc where the terminal takes 24-bit colours)"),
           {std::string(setting)}));
}

ColourSetting ColourSettingFromEnvironment() {
  return ParseColourSetting(std::getenv(kColoursVariable));
}

bool TakesDirectColour(const char* colorterm, bool terminfoDirect) {
  if (terminfoDirect) return true;
  if (colorterm == nullptr) return false;
  const std::string_view value(colorterm);
  return value == "truecolor" || value == "24bit";
}

bool UsesPcColours(ColourSetting setting, bool takesDirectColour) {
  switch (setting) {
    case ColourSetting::kPc:
      return true;
    case ColourSetting::kTerminal:
      return false;
    case ColourSetting::kAuto:
      break;
  }
  return takesDirectColour;
}

}  // namespace kx

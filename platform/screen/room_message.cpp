// The message shown while the terminal is too small, and whether to ask it
// to grow.
#include "platform/screen/room_message.h"

#include <string>

#include "platform/host/host_text.h"
#include "platform/screen/video.h"

namespace kx {

std::string RoomMessage(int columns, int rows) {
  std::string text = HostText("The screen needs at least 80 x 25 characters;");
  text += "\r\n";
  text += Fill(HostText("this terminal has {1} x {2}."),
               {std::to_string(columns), std::to_string(rows)});
  text += "\r\n";
  const int moreRows = kRows - rows;
  const int moreColumns = kColumns - columns;
  if (moreColumns <= 0) {
    text += Fill(HostText("{1} more row is needed: make the window taller or its font smaller.",
                          "{1} more rows are needed: make the window taller or its font smaller.",
                          static_cast<unsigned long>(moreRows)),
                 {std::to_string(moreRows)});
  } else if (moreRows <= 0) {
    text += Fill(HostText("{1} more column is needed: make the window wider or its font smaller.",
                          "{1} more columns are needed: make the window wider or its font smaller.",
                          static_cast<unsigned long>(moreColumns)),
                 {std::to_string(moreColumns)});
  } else {
    text += HostText("Make the window larger or its font smaller.");
  }
  text += "\r\n";
  text += HostText("Ctrl-C or Esc ends the program.");
  // The usual way in the common terminals, so that the next start fits;
  // each line fits a window of 60 columns, all of them one of 9 rows (in a
  // smaller one they would push the lines above out of sight).
  if (rows < 9) return text;
  text += "\r\n";
  for (const char* way : {
           HostText("xterm: start it with -geometry 80x25"),
           HostText("gnome-terminal: Preferences, the profile, Text: 80 x 25"),
           HostText("konsole: Edit Current Profile, General: 80 x 25"),
           HostText("kitty: initial_window_width 80c, initial_window_height 25c"),
       }) {
    text += "\r\n";
    text += way;
  }
  return text;
}

bool AsksToGrow(const std::function<const char*(const char*)>& getenv) {
  // konsole names itself in the environment of the programs it runs.
  return getenv("KONSOLE_VERSION") == nullptr && getenv("KONSOLE_DBUS_SESSION") == nullptr;
}

}  // namespace kx

// The terminal's traits from its terminfo entry, and their copy for the
// line of programs in the shared screen.
#include "platform/screen/terminfo_traits.h"

#include <cstring>
#include <string_view>

// <term.h> after every other header: it defines a macro for every
// capability name (columns, lines, ...).
#include <term.h>

namespace kx {

TerminalTraits LineTerminfoTraits(ScreenSegment& segment, bool inherited,
                                  const TerminalIdentity& here,
                                  const std::function<TerminalTraits()>& readTerminfo) {
  const bool termFits = here.term.size() < sizeof segment.terminfoTerm;
  if (inherited && segment.terminfoRead == 1 && termFits && segment.terminfoDevice == here.device &&
      std::string_view(segment.terminfoTerm,
                       strnlen(segment.terminfoTerm, sizeof segment.terminfoTerm)) == here.term) {
    TerminalTraits traits;
    traits.erasesWithBackground = segment.erasesWithBackground == 1;
    traits.erasesCharacters = segment.erasesCharacters == 1;
    traits.directColour = segment.directColour == 1;
    traits.alternateScreen = segment.alternateScreen == 1;
    return traits;
  }
  const TerminalTraits traits = readTerminfo();
  segment.terminfoRead = 0;
  segment.alternateScreen = 0;
  if (!termFits) return traits;
  segment.erasesWithBackground = traits.erasesWithBackground ? 1 : 0;
  segment.erasesCharacters = traits.erasesCharacters ? 1 : 0;
  segment.directColour = traits.directColour ? 1 : 0;
  segment.terminfoDevice = here.device;
  std::memset(segment.terminfoTerm, 0, sizeof segment.terminfoTerm);
  std::memcpy(segment.terminfoTerm, here.term.data(), here.term.size());
  segment.terminfoRead = 1;
  return traits;
}

namespace {

// A string capability of the current entry; empty where it has none.
std::string TerminfoString(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
  return value;
}

}  // namespace

TerminalTraits TerminfoTraits(int fd, AlternateScreenSwitch* alternate) {
  TerminalTraits traits;
  if (alternate != nullptr) *alternate = AlternateScreenSwitch{};
  int error = 0;
  if (setupterm(nullptr, fd, &error) != 0) {  // 0 is OK, -1 ERR
    traits.erasesWithBackground = false;
    traits.erasesCharacters = false;
    return traits;
  }
  traits.erasesWithBackground = tigetflag("bce") > 0;
  traits.erasesCharacters = !TerminfoString("ech").empty();
  // ncurses' direct-colour entries give RGB as a flag, a number or a
  // string; tmux's entries say Tc.
  traits.directColour = tigetflag("RGB") > 0 || tigetnum("RGB") > 0 ||
                        !TerminfoString("RGB").empty() || tigetflag("Tc") > 0;
  AlternateScreenSwitch found{TerminfoString("smcup"), TerminfoString("rmcup")};
  traits.alternateScreen = !found.enter.empty() && !found.leave.empty();
  if (alternate != nullptr) *alternate = traits.alternateScreen ? found : AlternateScreenSwitch{};
  del_curterm(cur_term);
  return traits;
}

}  // namespace kx

// What the terminal can do, from its terminfo entry: how it erases, its
// colours and its alternate screen; read once for a line of programs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/screen/shared_screen.h"
#include "platform/screen/terminal_renderer.h"

namespace kx {

// How the terminal switches to its alternate screen and back (terminfo's
// smcup and rmcup); empty where its entry has no such screen.
struct AlternateScreenSwitch {
  std::string enter;
  std::string leave;
};

// How the terminal that TERM names erases, from its terminfo entry (for the
// terminal on `fd`): whether it fills erased cells with the current
// background colour ("bce") and knows ECH ("ech"); whether it takes 24-bit
// colours (RGB, or tmux's Tc) and has an alternate screen (smcup and
// rmcup, given in `alternate` where asked for). No TERM or no terminfo
// entry for it: it is not relied on to erase at all. The size is left open.
TerminalTraits TerminfoTraits(int fd, AlternateScreenSwitch* alternate = nullptr);

// Which terminal a program writes to: the device number of its output and
// the TERM that names the terminal's kind.
struct TerminalIdentity {
  std::uint64_t device = 0;
  std::string term;
};

// The traits of the terminal the line of programs runs on: read with
// `readTerminfo` by the first program and kept in the shared `segment`; a
// child (`inherited`) on the same terminal (`here`) takes them from there,
// without reading the terminfo database again (its files, and libtinfo's
// 32 kB buffer on the stack). A child on another terminal, or with another
// TERM (a shell started from the menu that runs tmux), reads its own.
TerminalTraits LineTerminfoTraits(ScreenSegment& segment, bool inherited,
                                  const TerminalIdentity& here,
                                  const std::function<TerminalTraits()>& readTerminfo);

}  // namespace kx

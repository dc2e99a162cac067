// Turns the bytes a terminal sends into BIOS keystrokes (character code and
// scan code), for the forms of xterm, tmux, screen and the Linux console,
// and into key events (press, repeat, release) and focus changes where the
// terminal reports them (kitty's progressive keyboard protocol, xterm's
// focus events), with the terminal's answers to the queries for them;
// the forms of rxvt and st that differ too.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/screen/input_event.h"
#include "platform/screen/video.h"

namespace kx {

// One thing decoded from the terminal's input: an input event, or an answer
// to a query.
struct TerminalInput {
  enum class Type : std::uint8_t {
    kEvent,
    // CSI ? flags u: the terminal knows the progressive keyboard protocol
    // and has `flags` in force.
    kKeyboardFlags,
    // CSI ? ... c: the primary device attributes, which every terminal of
    // the VT100 line answers; it comes after the answers to queries sent
    // before it.
    kDeviceAttributes,
  };
  Type type = Type::kEvent;
  InputEvent event;  // kEvent: every key's kind is kPress, kRepeat or kRelease
  int flags = 0;     // kKeyboardFlags
  friend constexpr bool operator==(const TerminalInput&, const TerminalInput&) = default;
};

class KeyDecoder {
 public:
  // Takes bytes as they were read; every key completed by them is appended
  // to `out`. A sequence split across reads is kept until it is complete.
  void Feed(std::string_view bytes, std::vector<TerminalInput>& out);
  // The keystrokes only: presses and repeats, as a terminal's own key
  // repeat gives them; releases, the focus and answers give none.
  void Feed(std::string_view bytes, std::vector<KeyStroke>& out);
  // True while bytes wait that may still become a longer sequence (a lone
  // Esc, the start of an escape sequence, part of a UTF-8 character).
  bool Pending() const { return !pending_.empty(); }
  // No more bytes came in time: what waits is taken as typed (a lone Esc
  // gives 27).
  void Flush(std::vector<TerminalInput>& out);
  void Flush(std::vector<KeyStroke>& out);
  // Whether kitty's keyboard protocol is on: its F1 press, `CSI P`, is then
  // F1, elsewhere st's Delete.
  void SetKittyKeys(bool on) { kittyKeys_ = on; }

 private:
  std::string pending_;
  // The sequence at the start of `pending_` grew past any real key and was
  // cut short: once it ends it is dropped.
  bool overlong_ = false;
  bool kittyKeys_ = false;
};

}  // namespace kx

// Turns the bytes a terminal sends into BIOS keystrokes (character code and
// scan code), for the forms of xterm, tmux, screen and the Linux console.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/screen/video.h"

namespace kx {

class KeyDecoder {
 public:
  // Takes bytes as they were read; every key completed by them is appended
  // to `out`. A sequence split across reads is kept until it is complete.
  void Feed(std::string_view bytes, std::vector<KeyStroke>& out);
  // True while bytes wait that may still become a longer sequence (a lone
  // Esc, the start of an escape sequence, part of a UTF-8 character).
  bool Pending() const { return !pending_.empty(); }
  // No more bytes came in time: what waits is taken as typed (a lone Esc
  // gives 27).
  void Flush(std::vector<KeyStroke>& out);

 private:
  std::string pending_;
  // The sequence at the start of `pending_` grew past any real key and was
  // cut short: once it ends it is dropped.
  bool overlong_ = false;
};

}  // namespace kx

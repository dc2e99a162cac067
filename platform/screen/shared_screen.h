// The screen shared down the line of programs: a child of ours finds the
// screen, the cursor and the keys typed ahead that its parent left, and the
// parent afterwards finds what the child left. Everything lives in one
// plain-data segment in an anonymous memory file whose descriptor number
// passes to children in KUBARIX_SCREEN ("fd:5").
#pragma once

#include <cstdint>
#include <optional>

#include "platform/screen/video.h"

namespace kx {

inline constexpr const char* kScreenVariable = "KUBARIX_SCREEN";
inline constexpr int kKeyRingSize = 128;

// What the terminal is known to show: per cell whether it is known and
// which cell it shows, where its cursor stands and the colours it writes
// with.
struct ScreenShadow {
  std::uint8_t known[kRows][kColumns];
  Cell shown[kRows][kColumns];
  // Set for a row once every written cell of it was sent or known to be
  // shown; a row stays so until it is written again (VideoState::dirtyRows).
  std::uint8_t rowCurrent[kRows];
  std::uint8_t cursorKnown;
  std::uint8_t cursorColumn;
  std::uint8_t cursorRow;
  // The attribute byte whose colours the terminal's next character takes.
  std::uint8_t attrKnown;
  std::uint8_t attr;
  // Whether the terminal shows its cursor, and as what (kCursor...).
  std::uint8_t cursorLook;
  // The centring offset the cells were drawn with.
  std::uint16_t originColumn;
  std::uint16_t originRow;
  // Set once the window was cleared for a full redraw (where the terminal
  // traits ask for that).
  std::uint8_t windowCleared;

  static constexpr std::uint8_t kCursorUnknown = 0;
  static constexpr std::uint8_t kCursorHidden = 1;
  static constexpr std::uint8_t kCursorUnderline = 2;

  // Nothing known: the next output sends every touched cell, moves the
  // cursor and sets the colours and the cursor's look from scratch.
  void Invalidate();
  // Only the colours are unknown (something else reset or changed them).
  void ForgetColours() { attrKnown = 0; }
  // Only the cursor's look is unknown (a program gave the terminal back, or
  // took it, and showed the terminal's own cursor).
  void ForgetCursorLook() { cursorLook = kCursorUnknown; }
};

// Keys typed but not yet read, oldest first.
struct KeyRing {
  std::uint32_t head;
  std::uint32_t count;
  KeyStroke keys[kKeyRingSize];

  // False when the ring is full (the key is dropped, as the BIOS did).
  bool Push(KeyStroke key);
  std::optional<KeyStroke> Pop();
  bool Empty() const { return count == 0; }
};

struct ScreenSegment {
  std::uint32_t magic;
  std::uint32_t version;
  std::uint32_t size;
  // Raised by every program that takes over this segment from its parent.
  std::uint32_t attachCount;
  VideoState video;
  ScreenShadow shadow;
  KeyRing keys;
  // What terminfo says of the terminal ("bce", "ech"), read by the first
  // program on it (`terminfoRead` 1) and taken by the children of the line
  // that run on the same terminal: its device number and TERM.
  std::uint8_t terminfoRead;
  std::uint8_t erasesWithBackground;
  std::uint8_t erasesCharacters;
  // Terminfo's RGB (or tmux's Tc): the terminal takes 24-bit colours.
  std::uint8_t directColour;
  // The first program of the line draws on the terminal's alternate
  // screen (terminfo's smcup), and owns the switch to it and back.
  std::uint8_t alternateScreen;
  std::uint64_t terminfoDevice;
  char terminfoTerm[64];  // NUL-terminated; a longer TERM is not recorded
};

class SharedScreen {
 public:
  // Takes the segment named by KUBARIX_SCREEN when it is a valid one
  // (raising its attach count); otherwise makes a fresh one (blank screen,
  // nothing shown, cursor at (1,1)) and names it in the environment for the
  // children to come.
  SharedScreen();
  ~SharedScreen();
  SharedScreen(const SharedScreen&) = delete;
  SharedScreen& operator=(const SharedScreen&) = delete;

  ScreenSegment& Segment() { return *segment_; }
  VideoState& Video() { return segment_->video; }
  ScreenShadow& Shadow() { return segment_->shadow; }
  KeyRing& Keys() { return segment_->keys; }
  std::uint32_t AttachCount() const { return segment_->attachCount; }

  // Whether the segment came from a parent program.
  bool Inherited() const { return inherited_; }
  // The descriptor a child must keep open to share the segment; -1 when
  // the segment could not be shared.
  int Fd() const { return fd_; }

 private:
  bool Attach(int fd);
  void Create();

  ScreenSegment* segment_ = nullptr;
  int fd_ = -1;
  bool inherited_ = false;
};

}  // namespace kx

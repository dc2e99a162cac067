// What the keyboard and the terminal's window did, as far as the terminal
// tells: a key typed, or (where a program asks for key events) a key's
// press, its repeats while held and its release, and the window gaining or
// losing the focus.
#pragma once

#include <cstdint>

#include "platform/screen/video.h"

namespace kx {

enum class InputKind : std::uint8_t {
  kKey,       // a keystroke; whether or when the key was let go is not told
  kPress,     // a key went down; its release will be told
  kRepeat,    // a key held down repeats (the terminal's own rate)
  kRelease,   // a key was let go
  kFocusIn,   // the terminal's window got the focus
  kFocusOut,  // the terminal's window lost the focus
};

struct InputEvent {
  InputKind kind = InputKind::kKey;
  // The keystroke the key gives with the modifiers held (a release: the
  // same as `key`); nothing for the focus.
  KeyStroke stroke;
  // The key alone, without modifiers: a release names its key so, whatever
  // was held when it went down or came up.
  KeyStroke key;
  friend constexpr bool operator==(const InputEvent&, const InputEvent&) = default;
};

// Whether an event is a keystroke that a program reading keys takes: a key
// typed or pressed. Repeats, releases and the focus are not.
constexpr bool IsKeystroke(const InputEvent& event) {
  return event.kind == InputKind::kKey || event.kind == InputKind::kPress;
}

}  // namespace kx

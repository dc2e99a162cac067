// An in-memory console device for tests: the same screen, keys from a
// script, a virtual clock on which pauses cost no time but are recorded, and
// a log of the speaker's tones.
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen/console.h"
#include "platform/screen/video.h"

namespace kx::testing {

// Thrown when a program waits for a key that the script does not hold: the
// run under test ends there.
struct KeysExhausted {};

class MemoryDevice : public ConsoleDevice {
 public:
  MemoryDevice();

  // Keys the program will read, in order.
  void Type(KeyStroke key);
  void Type(std::initializer_list<KeyStroke> keys);
  // Plain characters (code page 437), scan code 0.
  void TypeText(std::string_view cp437);
  // An extended key: character 0 and the scan code.
  void TypeExtended(std::uint8_t scan);
  // Ctrl-Break (Ctrl-C), taken as the console's break setting says.
  void TypeBreak();
  // Keys that arrive only once the virtual clock has reached `atMs`.
  void TypeAt(long atMs, KeyStroke key);
  // Any input event (a key's press, repeat or release, the focus), once the
  // virtual clock has reached `atMs`. Key reads pass over those that are no
  // keystrokes.
  void TypeEventAt(long atMs, InputEvent event);
  // Whether the program has key events, focus events on now.
  bool KeyEventsOn() const { return keyEvents_; }
  bool FocusEventsOn() const { return focusEvents_; }
  // Keys typed only once the program has emptied the keyboard (a question
  // has appeared): each call's keys arrive at one emptying, the first
  // call's at the first.
  void TypeAfterEmptying(std::string_view cp437);
  void TypeAfterEmptying(std::initializer_list<KeyStroke> keys);
  // How often the program emptied the keyboard.
  int Emptyings() const { return emptyings_; }

  struct ToneEvent {
    long atMs;
    int hz;  // 0: the speaker stops
  };

  long ClockMs() const override { return clockMs_; }
  bool ClockRuns() const override { return true; }
  const std::vector<int>& Pauses() const { return pauses_; }
  const std::vector<ToneEvent>& Tones() const { return tones_; }
  int Beeps() const { return beeps_; }
  std::size_t KeysLeft() const;

  // The cursor as the user saw it while the program waited for the key
  // the script did not hold (when KeysExhausted was thrown): shown, and
  // where.
  struct WaitingCursor {
    bool shown = false;
    int column = 0;
    int row = 0;
  };
  WaitingCursor CursorWhenKeysRanOut() const { return waitingCursor_; }

  VideoState& Video() override { return video_; }
  void Present() override {}
  std::optional<KeyStroke> PollKey() override;
  KeyStroke WaitKey() override;
  void Pause(int ms) override;
  // The clock runs on to the next scripted key or to the deadline. A wait
  // with no deadline in reach (LONG_MAX) and no key left ends the run.
  std::optional<KeyStroke> WaitKeyUntil(long deadlineMs) override;
  void SetKeyEvents(bool on) override { keyEvents_ = on; }
  void SetFocusEvents(bool on) override { focusEvents_ = on; }
  // As WaitKeyUntil, for every event.
  std::optional<InputEvent> WaitEventUntil(long deadlineMs) override;
  // Drops the keys typed so far (timed keys still to come stay), then the
  // next keys of TypeAfterEmptying arrive.
  void DropTypedKeys() override;
  void Tone(int hz) override;
  void Beep() override { ++beeps_; }
  void SetBreakKey(bool breakKey) override { breakKey_ = breakKey; }
  bool TakeBreak() override;

 private:
  struct Timed {
    long atMs;
    InputEvent event;
  };
  void Arrive();
  void Accept(KeyStroke key);
  void Accept(const InputEvent& event);
  // The next input (keystrokes only, or every event) until `deadlineMs`.
  std::optional<InputEvent> NextUntil(long deadlineMs, bool keystrokesOnly);
  // Passes over events that are no keystrokes.
  void SkipToKeystroke();
  [[noreturn]] void KeysRanOut();

  VideoState video_{};
  std::deque<InputEvent> keys_;
  std::deque<Timed> timed_;
  std::deque<std::vector<KeyStroke>> afterEmptying_;
  int emptyings_ = 0;
  std::vector<int> pauses_;
  std::vector<ToneEvent> tones_;
  WaitingCursor waitingCursor_;
  long clockMs_ = 0;
  int beeps_ = 0;
  bool breakKey_ = true;
  bool breakPending_ = false;
  bool keyEvents_ = false;
  bool focusEvents_ = false;
};

// The characters of a row from `first` to `last` column (code page 437).
std::string RowText(const VideoState& video, int row, int first = 1, int last = 80);
// The same, converted to UTF-8, for readable test failures.
std::string RowUtf8(const VideoState& video, int row, int first = 1, int last = 80);
// An attribute byte from foreground, background and blink.
constexpr std::uint8_t Attr(int fg, int bg, bool blink = false) {
  return static_cast<std::uint8_t>((fg & 15) | ((bg & 7) << 4) | (blink ? 0x80 : 0));
}

}  // namespace kx::testing

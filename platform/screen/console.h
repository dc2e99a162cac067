// Console services: the one text screen, the keyboard, the speaker, pauses
// and the pseudo-random generator, with the exact behaviour the programs
// rely on. Where the screen is shown, where keys come from and how time
// passes is the business of a ConsoleDevice: the terminal for the real
// programs, an in-memory device for tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/screen/input_event.h"
#include "platform/screen/video.h"

namespace kx {

class ConsoleDevice {
 public:
  virtual ~ConsoleDevice() = default;

  // The screen the console writes into.
  virtual VideoState& Video() = 0;
  // Brings what the user sees up to date with Video().
  virtual void Present() = 0;

  // Brings the screen up to date before the program waits for a key. A
  // device may leave it for later while more keys are already waiting:
  // the screen is then drawn once when they are all handled.
  virtual void PresentBeforeKey() { Present(); }

  // The next keystroke if one has been typed, without waiting long.
  virtual std::optional<KeyStroke> PollKey() = 0;
  // Waits for the next keystroke.
  virtual KeyStroke WaitKey() = 0;

  // Waits `ms` milliseconds, keeping keys typed meanwhile. The console has
  // called Present just before.
  virtual void Pause(int ms) = 0;

  // The program's clock in milliseconds, on the scale of its pauses: a
  // pause of 100 moves it on by 100. A device without a clock keeps it at
  // 0, and so does a pause scale of 0: time stands still.
  virtual long ClockMs() const { return 0; }
  // Whether ClockMs moves at all.
  virtual bool ClockRuns() const { return false; }
  // Waits for the next keystroke until the clock reads `deadlineMs`, asleep
  // meanwhile; none once the deadline has come. The console has called
  // PresentBeforeKey just before.
  virtual std::optional<KeyStroke> WaitKeyUntil(long deadlineMs) {
    if (deadlineMs <= ClockMs()) return PollKey();
    return WaitKey();
  }

  // Key events: a key's press, its repeats and its release, for a program
  // that repeats a held key itself (the game's play). Asked for with true,
  // given up with false; the terminal reports them only where it knows
  // kitty's progressive keyboard protocol, and may say so only a little
  // later: until then, and on every other terminal, keys come as keystrokes
  // (kKey) with the terminal's own repeat.
  virtual void SetKeyEvents(bool on) { (void)on; }
  // Focus events: the terminal's window gaining and losing the focus, where
  // the terminal reports it.
  virtual void SetFocusEvents(bool on) { (void)on; }
  // The next input event until the clock reads `deadlineMs`, as WaitKeyUntil
  // waits; none once the deadline has come. Keystrokes come as kKey, or as
  // kPress while key events are reported. The console has called
  // PresentBeforeKey just before. Where key or focus events are on, the
  // keystroke reads (PollKey, WaitKey, WaitKeyUntil) take presses and
  // keystrokes only and pass over the rest.
  virtual std::optional<InputEvent> WaitEventUntil(long deadlineMs) {
    const std::optional<KeyStroke> key = WaitKeyUntil(deadlineMs);
    if (!key) return std::nullopt;
    return InputEvent{InputKind::kKey, *key, *key};
  }

  // Starts the speaker at `hz` (any earlier tone stops); 0 stops it.
  virtual void Tone(int hz) = 0;
  // The short beep of character 7.
  virtual void Beep() = 0;

  // Drops every key typed so far, those still in the device's input too,
  // as DOS programs emptied the BIOS buffer before a question. A Ctrl-Break
  // among them still counts. Keys typed afterwards arrive as usual.
  virtual void DropTypedKeys() {
    while (PollKey()) {
    }
  }

  // Whether Ctrl-C stands for Ctrl-Break (true) or is typed as the key
  // code 3 (false).
  virtual void SetBreakKey(bool breakKey) = 0;
  // True once if Ctrl-Break was pressed since the last call.
  virtual bool TakeBreak() = 0;
};

class Console {
 public:
  // Takes the screen as the device holds it: the colours become those of the
  // cell under the cursor, without blinking.
  explicit Console(ConsoleDevice& device);

  void ClearScreen();
  void MoveCursor(int column, int row);
  // Shows or hides the cursor; it stays where MoveCursor put it.
  void ShowCursor(bool shown) { video_.cursorHidden = shown ? 0 : 1; }
  bool CursorShown() const { return video_.cursorHidden == 0; }
  void SetForeground(int color);
  void SetBackground(int color);
  void PutChar(std::uint8_t ch);
  void PutText(std::string_view cp437);
  // The character's glyph at the cursor, whatever its code: 7, 8, 10 and 13
  // show as their symbols instead of beeping or moving the cursor. For text
  // that is shown rather than written (a document in a viewer).
  void PutGlyph(std::uint8_t ch);
  // The line break: 13, 10.
  void PutLineBreak();
  // A number in decimal, left-padded with blanks to `width`.
  void PutNumber(long value, int width = 0);
  void InsertLine();

  void Pause(int ms);
  void ToneOn(int hz);
  void ToneOff();

  bool KeyWaiting();
  std::uint8_t NextKey();
  KeyStroke ReadKeyStroke();
  // Empties the keyboard: every key typed so far goes, also one that
  // KeyWaiting looked at and the scan code of an extended key half read.
  // Called before a question is shown, so that a key typed once it shows
  // always counts.
  void FlushKeys();
  // The clock of pauses and deadlines (ConsoleDevice::ClockMs).
  long ClockMs() const { return device_.ClockMs(); }
  bool ClockRuns() const { return device_.ClockRuns(); }
  // ReadKeyStroke that gives up, with none, when the clock reaches
  // `deadlineMs`; until then the program sleeps.
  std::optional<KeyStroke> ReadKeyStrokeUntil(long deadlineMs);
  // Key and focus events (ConsoleDevice::SetKeyEvents, SetFocusEvents).
  void SetKeyEvents(bool on) { device_.SetKeyEvents(on); }
  void SetFocusEvents(bool on) { device_.SetFocusEvents(on); }
  // ReadKeyStrokeUntil for every input event.
  std::optional<InputEvent> ReadEventUntil(long deadlineMs);

  int RandomBelow(int n);

  void SetBreakCheck(bool on);
  bool BreakCheck() const { return breakCheck_; }

  int CursorColumn() const { return video_.cursorColumn; }
  int CursorRow() const { return video_.cursorRow; }
  std::uint8_t TextAttr() const { return attr_; }
  const VideoState& Video() const { return video_; }
  // Shows what was written so far.
  void Present() { device_.Present(); }

 private:
  void CheckBreak();
  KeyStroke TakeStroke();
  void WriteGlyph(std::uint8_t ch);
  void LineFeed();
  void ScrollUp();

  ConsoleDevice& device_;
  VideoState& video_;
  std::uint8_t attr_;
  std::uint32_t seed_ = 0;
  bool breakCheck_ = true;
  // The scan code of an extended key whose 0 NextKey has already given.
  std::optional<std::uint8_t> pendingScan_;
  // A key that KeyWaiting has taken from the device but nobody read yet.
  std::optional<KeyStroke> peeked_;
};

}  // namespace kx

// The console's services over its device: writing to the screen as the BIOS
// did, keys, Ctrl-Break, pauses, tones and the pseudo-random generator.
#include "platform/screen/console.h"

#include <cstring>
#include <string>

#include "platform/host/program_exit.h"

namespace kx {

Console::Console(ConsoleDevice& device) : device_(device), video_(device.Video()) {
  if (video_.cursorColumn < 1 || video_.cursorColumn > kColumns) video_.cursorColumn = 1;
  if (video_.cursorRow < 1 || video_.cursorRow > kRows) video_.cursorRow = 1;
  attr_ =
      static_cast<std::uint8_t>(video_.At(video_.cursorColumn, video_.cursorRow).attr & ~kBlinkBit);
  device_.SetBreakKey(breakCheck_);
}

void Console::SetBreakCheck(bool on) {
  breakCheck_ = on;
  device_.SetBreakKey(on);
}

void Console::CheckBreak() {
  if (!breakCheck_ || !device_.TakeBreak()) return;
  // Written with the check off, so that the message itself cannot break.
  breakCheck_ = false;
  PutChar('^');
  PutChar('C');
  PutLineBreak();
  device_.Present();
  throw ProgramExit{255};
}

void Console::ClearScreen() {
  CheckBreak();
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      video_.At(column, row) = Cell{' ', attr_};
      video_.touched[row - 1][column - 1] = 1;
    }
  }
  video_.MarkRows(1, kRows);
  video_.cursorColumn = 1;
  video_.cursorRow = 1;
}

void Console::MoveCursor(int column, int row) {
  if (column < 1 || column > kColumns || row < 1 || row > kRows) return;
  video_.cursorColumn = static_cast<std::uint8_t>(column);
  video_.cursorRow = static_cast<std::uint8_t>(row);
}

void Console::SetForeground(int color) {
  std::uint8_t fg = static_cast<std::uint8_t>(color & 0x0F);
  if (color >= 16) fg |= kBlinkBit;
  attr_ = static_cast<std::uint8_t>((attr_ & 0x70) | fg);
}

void Console::SetBackground(int color) {
  attr_ = static_cast<std::uint8_t>((attr_ & 0x8F) | ((color & 0x07) << 4));
}

void Console::ScrollUp() {
  std::memmove(&video_.cells[0][0], &video_.cells[1][0], sizeof(Cell) * kColumns * (kRows - 1));
  for (int column = 1; column <= kColumns; ++column) video_.At(column, kRows) = Cell{' ', attr_};
  std::memset(video_.touched, 1, sizeof video_.touched);
  video_.MarkRows(1, kRows);
}

void Console::LineFeed() {
  if (video_.cursorRow == kRows) {
    ScrollUp();
  } else {
    ++video_.cursorRow;
  }
}

void Console::WriteGlyph(std::uint8_t ch) {
  const int column = video_.cursorColumn;
  const int row = video_.cursorRow;
  video_.At(column, row) = Cell{ch, attr_};
  video_.touched[row - 1][column - 1] = 1;
  video_.dirtyRows[row - 1] = 1;
  if (column < kColumns) {
    ++video_.cursorColumn;
    return;
  }
  video_.cursorColumn = 1;
  LineFeed();
}

void Console::PutChar(std::uint8_t ch) {
  CheckBreak();
  switch (ch) {
    case 13:
      video_.cursorColumn = 1;
      break;
    case 10:
      LineFeed();
      break;
    case 8:
      if (video_.cursorColumn > 1) --video_.cursorColumn;
      break;
    case 7:
      device_.Beep();
      break;
    default:
      WriteGlyph(ch);
  }
}

void Console::PutGlyph(std::uint8_t ch) {
  CheckBreak();
  WriteGlyph(ch);
}

void Console::PutText(std::string_view cp437) {
  for (const char ch : cp437) PutChar(static_cast<std::uint8_t>(ch));
}

void Console::PutLineBreak() {
  PutChar(13);
  PutChar(10);
}

void Console::PutNumber(long value, int width) {
  const std::string digits = std::to_string(value);
  for (int pad = width - static_cast<int>(digits.size()); pad > 0; --pad) PutChar(' ');
  PutText(digits);
}

void Console::InsertLine() {
  CheckBreak();
  const int row = video_.cursorRow;
  if (row < kRows) {
    std::memmove(&video_.cells[row][0], &video_.cells[row - 1][0],
                 sizeof(Cell) * kColumns * (kRows - row));
  }
  for (int column = 1; column <= kColumns; ++column) video_.At(column, row) = Cell{' ', attr_};
  for (int r = row; r <= kRows; ++r) std::memset(video_.touched[r - 1], 1, kColumns);
  video_.MarkRows(row, kRows);
}

void Console::Pause(int ms) {
  device_.Present();
  if (ms > 0) device_.Pause(ms);
}

void Console::ToneOn(int hz) {
  if (hz <= 18) return;
  device_.Tone(hz);
}

void Console::ToneOff() { device_.Tone(0); }

bool Console::KeyWaiting() {
  CheckBreak();
  if (pendingScan_) return true;
  if (peeked_) return true;
  device_.Present();
  peeked_ = device_.PollKey();
  CheckBreak();
  return peeked_.has_value();
}

KeyStroke Console::TakeStroke() {
  if (peeked_) {
    const KeyStroke key = *peeked_;
    peeked_.reset();
    return key;
  }
  device_.PresentBeforeKey();
  return device_.WaitKey();
}

std::uint8_t Console::NextKey() {
  CheckBreak();
  if (pendingScan_) {
    const std::uint8_t scan = *pendingScan_;
    pendingScan_.reset();
    return scan;
  }
  const KeyStroke key = TakeStroke();
  CheckBreak();
  if (key.ch == 0) pendingScan_ = key.scan;
  return key.ch;
}

KeyStroke Console::ReadKeyStroke() {
  CheckBreak();
  const KeyStroke key = TakeStroke();
  CheckBreak();
  return key;
}

void Console::FlushKeys() {
  CheckBreak();
  pendingScan_.reset();
  peeked_.reset();
  device_.DropTypedKeys();
  CheckBreak();
}

std::optional<KeyStroke> Console::ReadKeyStrokeUntil(long deadlineMs) {
  CheckBreak();
  if (peeked_) return TakeStroke();
  device_.PresentBeforeKey();
  const std::optional<KeyStroke> key = device_.WaitKeyUntil(deadlineMs);
  CheckBreak();
  return key;
}

std::optional<InputEvent> Console::ReadEventUntil(long deadlineMs) {
  CheckBreak();
  if (peeked_) {
    const KeyStroke key = TakeStroke();
    return InputEvent{InputKind::kKey, key, key};
  }
  device_.PresentBeforeKey();
  const std::optional<InputEvent> event = device_.WaitEventUntil(deadlineMs);
  CheckBreak();
  return event;
}

int Console::RandomBelow(int n) {
  seed_ = seed_ * 134775813u + 1u;
  if (n <= 0) return 0;
  return static_cast<int>((seed_ >> 16) % static_cast<std::uint32_t>(n));
}

}  // namespace kx

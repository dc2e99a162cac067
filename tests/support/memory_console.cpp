// The in-memory device: typed and timed keys, the virtual clock, the tone
// log, and rows of a screen as text for the checks.
#include "tests/support/memory_console.h"

#include <algorithm>
#include <limits>

#include "platform/host/cp437.h"

namespace kx::testing {

MemoryDevice::MemoryDevice() { video_.Reset(); }

void MemoryDevice::Accept(KeyStroke key) { Accept(InputEvent{InputKind::kKey, key, key}); }

void MemoryDevice::Accept(const InputEvent& event) {
  if (IsKeystroke(event) && event.stroke.ch == 3 && breakKey_) {
    breakPending_ = true;
    return;
  }
  keys_.push_back(event);
}

void MemoryDevice::SkipToKeystroke() {
  while (!keys_.empty() && !IsKeystroke(keys_.front())) keys_.pop_front();
}

void MemoryDevice::Type(KeyStroke key) { Accept(key); }

void MemoryDevice::Type(std::initializer_list<KeyStroke> keys) {
  for (const KeyStroke key : keys) Accept(key);
}

void MemoryDevice::TypeText(std::string_view cp437) {
  for (const char ch : cp437) Accept(KeyStroke{static_cast<std::uint8_t>(ch), 0});
}

void MemoryDevice::TypeExtended(std::uint8_t scan) { Accept(KeyStroke{0, scan}); }

void MemoryDevice::TypeBreak() { Accept(KeyStroke{3, 46}); }

void MemoryDevice::TypeAt(long atMs, KeyStroke key) {
  timed_.push_back(Timed{atMs, InputEvent{InputKind::kKey, key, key}});
}

void MemoryDevice::TypeEventAt(long atMs, InputEvent event) {
  timed_.push_back(Timed{atMs, event});
}

void MemoryDevice::TypeAfterEmptying(std::string_view cp437) {
  std::vector<KeyStroke> keys;
  for (const char ch : cp437) keys.push_back(KeyStroke{static_cast<std::uint8_t>(ch), 0});
  afterEmptying_.push_back(std::move(keys));
}

void MemoryDevice::TypeAfterEmptying(std::initializer_list<KeyStroke> keys) {
  afterEmptying_.emplace_back(keys);
}

std::size_t MemoryDevice::KeysLeft() const {
  std::size_t left = keys_.size() + timed_.size();
  for (const std::vector<KeyStroke>& keys : afterEmptying_) left += keys.size();
  return left;
}

void MemoryDevice::DropTypedKeys() {
  Arrive();
  keys_.clear();
  ++emptyings_;
  if (afterEmptying_.empty()) return;
  for (const KeyStroke key : afterEmptying_.front()) Accept(key);
  afterEmptying_.pop_front();
}

void MemoryDevice::Arrive() {
  while (!timed_.empty() && timed_.front().atMs <= clockMs_) {
    Accept(timed_.front().event);
    timed_.pop_front();
  }
}

std::optional<KeyStroke> MemoryDevice::PollKey() {
  Arrive();
  SkipToKeystroke();
  while (keys_.empty() && !timed_.empty()) {
    // A program polling for a key that the script holds only later: let the
    // virtual clock run to it, as the real clock would.
    clockMs_ = timed_.front().atMs;
    Arrive();
    SkipToKeystroke();
  }
  if (keys_.empty()) {
    if (breakPending_) return std::nullopt;
    KeysRanOut();
  }
  const KeyStroke key = keys_.front().stroke;
  keys_.pop_front();
  return key;
}

void MemoryDevice::KeysRanOut() {
  waitingCursor_ = {video_.cursorHidden == 0, video_.cursorColumn, video_.cursorRow};
  throw KeysExhausted{};
}

KeyStroke MemoryDevice::WaitKey() {
  Arrive();
  SkipToKeystroke();
  while (keys_.empty() && !timed_.empty()) {
    clockMs_ = timed_.front().atMs;
    Arrive();
    SkipToKeystroke();
  }
  if (keys_.empty()) KeysRanOut();
  const KeyStroke key = keys_.front().stroke;
  keys_.pop_front();
  return key;
}

std::optional<InputEvent> MemoryDevice::NextUntil(long deadlineMs, bool keystrokesOnly) {
  Arrive();
  if (keystrokesOnly) SkipToKeystroke();
  while (keys_.empty() && !timed_.empty() && timed_.front().atMs <= deadlineMs) {
    clockMs_ = std::max(clockMs_, timed_.front().atMs);
    Arrive();
    if (keystrokesOnly) SkipToKeystroke();
  }
  if (keys_.empty()) {
    if (breakPending_) return std::nullopt;
    if (deadlineMs == std::numeric_limits<long>::max()) KeysRanOut();
    clockMs_ = std::max(clockMs_, deadlineMs);
    return std::nullopt;
  }
  const InputEvent event = keys_.front();
  keys_.pop_front();
  return event;
}

std::optional<KeyStroke> MemoryDevice::WaitKeyUntil(long deadlineMs) {
  const std::optional<InputEvent> event = NextUntil(deadlineMs, true);
  if (!event) return std::nullopt;
  return event->stroke;
}

std::optional<InputEvent> MemoryDevice::WaitEventUntil(long deadlineMs) {
  return NextUntil(deadlineMs, false);
}

void MemoryDevice::Pause(int ms) {
  pauses_.push_back(ms);
  clockMs_ += ms;
  Arrive();
}

void MemoryDevice::Tone(int hz) { tones_.push_back(ToneEvent{clockMs_, hz}); }

bool MemoryDevice::TakeBreak() {
  const bool pending = breakPending_;
  breakPending_ = false;
  return pending;
}

std::string RowText(const VideoState& video, int row, int first, int last) {
  std::string text;
  for (int column = first; column <= last; ++column) {
    text.push_back(static_cast<char>(video.At(column, row).ch));
  }
  return text;
}

std::string RowUtf8(const VideoState& video, int row, int first, int last) {
  return Cp437ToUtf8(RowText(video, row, first, last));
}

}  // namespace kx::testing

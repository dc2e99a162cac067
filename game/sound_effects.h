// The game's short speaker effects, played against the clock: a note is
// started and its end is a deadline of the game loop, so that no effect
// ever holds up the game.
#pragma once

#include <climits>
#include <deque>

#include "platform/screen/console.h"

namespace kx::game {

enum class Effect { kLanding, kRows, kFourRows, kNewLevel, kEnd };

class SoundEffects {
 public:
  explicit SoundEffects(Console& console) : console_(console) {}
  ~SoundEffects() { Silence(); }
  SoundEffects(const SoundEffects&) = delete;
  SoundEffects& operator=(const SoundEffects&) = delete;

  void SetOn(bool on) {
    on_ = on;
    if (!on) Silence();
  }
  bool On() const { return on_; }

  // Starts `effect` now, in place of one still sounding.
  void Play(Effect effect);
  // Moves on to the next note, or silence, when the current one is over.
  void Update();
  // When the current note ends; LONG_MAX when nothing sounds.
  long Deadline() const { return sounding_ ? noteEnd_ : LONG_MAX; }
  // The speaker off, nothing left to play.
  void Silence();

 private:
  struct Note {
    int hz;
    int ms;
  };
  void StartNext(long now);

  Console& console_;
  bool on_ = true;
  bool sounding_ = false;
  long noteEnd_ = 0;
  std::deque<Note> notes_;
};

}  // namespace kx::game

// The notes of the game's speaker effects.
#include "game/sound_effects.h"

#include <initializer_list>

namespace kx::game {

void SoundEffects::Play(Effect effect) {
  // On a clock that stands (the pause scale at 0) a note would never end.
  if (!on_ || !console_.ClockRuns()) return;
  notes_.clear();
  const auto notes = [&](std::initializer_list<Note> list) { notes_.assign(list); };
  switch (effect) {
    case Effect::kLanding:
      notes({{150, 25}});
      break;
    case Effect::kRows:
      notes({{523, 50}, {659, 70}});
      break;
    case Effect::kFourRows:
      notes({{523, 50}, {659, 50}, {784, 50}, {1047, 120}});
      break;
    case Effect::kNewLevel:
      notes({{440, 70}, {554, 70}, {659, 70}, {880, 150}});
      break;
    case Effect::kEnd:
      notes({{392, 180}, {330, 180}, {262, 360}});
      break;
  }
  StartNext(console_.ClockMs());
}

void SoundEffects::StartNext(long now) {
  if (notes_.empty()) {
    if (sounding_) console_.ToneOff();
    sounding_ = false;
    return;
  }
  const Note note = notes_.front();
  notes_.pop_front();
  console_.ToneOn(note.hz);
  sounding_ = true;
  noteEnd_ = now + note.ms;
}

void SoundEffects::Update() {
  if (!sounding_) return;
  const long now = console_.ClockMs();
  if (now >= noteEnd_) StartNext(now);
}

void SoundEffects::Silence() {
  notes_.clear();
  if (sounding_) console_.ToneOff();
  sounding_ = false;
}

}  // namespace kx::game

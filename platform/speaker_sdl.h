// The speaker played through the sound system with SDL.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "platform/speaker.h"

namespace kx {

// Starts SDL's audio (and nothing else of SDL) at the first sound. Where
// that fails, for want of a sound device or server, it stays silent for
// good and says nothing.
class SdlSpeaker final : public Speaker {
 public:
  SdlSpeaker() = default;
  ~SdlSpeaker() override;
  SdlSpeaker(const SdlSpeaker&) = delete;
  SdlSpeaker& operator=(const SdlSpeaker&) = delete;

  void Tone(int hz) override;
  void Beep() override;
  void Advance(int) override {}

 private:
  enum class State { kNotStarted, kPlaying, kSilent };
  bool Start();
  static void Fill(void* self, Uint8* stream, int length);

  State state_ = State::kNotStarted;
  SDL_AudioDeviceID device_ = 0;
  // Shared with the audio thread, under SDL_LockAudioDevice.
  int hz_ = 0;
  int beep_left_ = 0;  // samples
  SquareWave wave_;
};

}  // namespace kx

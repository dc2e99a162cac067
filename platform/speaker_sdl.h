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
  static constexpr int kRate = 48000;
  static constexpr int kAmplitude = 6554;  // a fifth of full scale
  static constexpr int kBeepHz = 800;
  static constexpr int kBeepMs = 200;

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
  int beep_left_ = 0;        // samples
  std::uint32_t phase_ = 0;  // in 1/kRate of a cycle
};

}  // namespace kx

// The speaker played through the sound system with SDL.
#pragma once

// SDL's types and constants only: the library itself is loaded at the first
// sound, so that programs that never sound (or run with sound off) do not
// pay for it and its dozens of dependencies at every start.
#include <SDL.h>

#include <cstdint>
#include <memory>
#include <utility>

#include "platform/sound/sound_probe.h"
#include "platform/sound/speaker.h"

namespace kx {

// The SDL library the speaker loads at its first sound.
inline constexpr const char* kSdlLibrary = "libSDL2-2.0.so.0";

// At the first sound, asks `probe` whether the host has any sound at all;
// only then loads SDL from `library` and starts its audio (and nothing else
// of SDL). Where there is no sound, or loading or starting fails, it stays
// silent for good and says nothing.
class SdlSpeaker final : public Speaker {
 public:
  explicit SdlSpeaker(const char* library = kSdlLibrary,
                      std::unique_ptr<SoundProbe> probe = std::make_unique<HostSoundProbe>())
      : library_(library), probe_(std::move(probe)) {}
  ~SdlSpeaker() override;
  SdlSpeaker(const SdlSpeaker&) = delete;
  SdlSpeaker& operator=(const SdlSpeaker&) = delete;

  void Tone(int hz) override;
  void Beep() override;
  void Advance(int) override {}
  void BeforeItsThread(std::function<void()> work) override { beforeThread_ = std::move(work); }

 private:
  // The few SDL functions the speaker calls, looked up in the loaded library.
  struct Sdl {
    decltype(&::SDL_SetHint) SetHint = nullptr;
    decltype(&::SDL_Init) Init = nullptr;
    decltype(&::SDL_QuitSubSystem) QuitSubSystem = nullptr;
    decltype(&::SDL_OpenAudioDevice) OpenAudioDevice = nullptr;
    decltype(&::SDL_PauseAudioDevice) PauseAudioDevice = nullptr;
    decltype(&::SDL_LockAudioDevice) LockAudioDevice = nullptr;
    decltype(&::SDL_UnlockAudioDevice) UnlockAudioDevice = nullptr;
    decltype(&::SDL_CloseAudioDevice) CloseAudioDevice = nullptr;
  };
  enum class State { kNotStarted, kPlaying, kSilent };
  bool Load();
  bool Start();
  static void Fill(void* self, Uint8* stream, int length);

  const char* library_;
  std::unique_ptr<SoundProbe> probe_;
  std::function<void()> beforeThread_;
  State state_ = State::kNotStarted;
  Sdl sdl_;
  SDL_AudioDeviceID device_ = 0;
  // Shared with the audio thread, under SDL_LockAudioDevice.
  int hz_ = 0;
  int beep_left_ = 0;  // samples
  SquareWave wave_;
};

}  // namespace kx

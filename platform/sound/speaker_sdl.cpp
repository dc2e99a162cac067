#include "platform/sound/speaker_sdl.h"

#include <dlfcn.h>

#include <cstdlib>
#include <utility>

namespace kx {
namespace {

// Looks `name` up in `library` into `function`; false where it is missing.
template <typename Function>
bool Resolve(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

}  // namespace

SdlSpeaker::~SdlSpeaker() {
  if (state_ != State::kPlaying) return;
  sdl_.CloseAudioDevice(device_);
  sdl_.QuitSubSystem(SDL_INIT_AUDIO);
  // The library stays loaded: SDL and the sound server's client libraries
  // may leave threads and exit handlers behind that still point into it.
}

// Loads the library and every function the speaker needs, or nothing.
bool SdlSpeaker::Load() {
  void* library = dlopen(library_, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;
  Sdl sdl;
  if (Resolve(library, "SDL_SetHint", sdl.SetHint) && Resolve(library, "SDL_Init", sdl.Init) &&
      Resolve(library, "SDL_QuitSubSystem", sdl.QuitSubSystem) &&
      Resolve(library, "SDL_OpenAudioDevice", sdl.OpenAudioDevice) &&
      Resolve(library, "SDL_PauseAudioDevice", sdl.PauseAudioDevice) &&
      Resolve(library, "SDL_LockAudioDevice", sdl.LockAudioDevice) &&
      Resolve(library, "SDL_UnlockAudioDevice", sdl.UnlockAudioDevice) &&
      Resolve(library, "SDL_CloseAudioDevice", sdl.CloseAudioDevice)) {
    sdl_ = sdl;
    return true;
  }
  dlclose(library);  // nothing of it has run yet
  return false;
}

bool SdlSpeaker::Start() {
  if (state_ == State::kNotStarted) {
    state_ = State::kSilent;
    // No device and no server: SDL would only stall on its search for one.
    if (!probe_->SoundMayWork()) return false;
    // SDL and the sound server's client start threads of their own.
    if (beforeThread_) std::exchange(beforeThread_, nullptr)();
    if (!Load()) return false;
    // SDL would otherwise turn Ctrl-C and SIGTERM into quit events nobody reads.
    sdl_.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Only the real sound systems, tried in this order; the user's choice wins.
    if (std::getenv("SDL_AUDIODRIVER") == nullptr) {
      sdl_.SetHint(SDL_HINT_AUDIODRIVER, "pulseaudio,pipewire,alsa");
    }
    if (sdl_.Init(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec want{};
    want.freq = SquareWave::kRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512;  // about 10 ms, so that short notes keep their length
    want.callback = &SdlSpeaker::Fill;
    want.userdata = this;
    SDL_AudioSpec have{};
    device_ = sdl_.OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
      sdl_.QuitSubSystem(SDL_INIT_AUDIO);
      return false;
    }
    state_ = State::kPlaying;
    sdl_.PauseAudioDevice(device_, 0);
  }
  return state_ == State::kPlaying;
}

void SdlSpeaker::Tone(int hz) {
  if (state_ == State::kNotStarted && hz <= 0) return;  // silence needs no sound system
  if (!Start()) return;
  sdl_.LockAudioDevice(device_);
  hz_ = hz;
  sdl_.UnlockAudioDevice(device_);
}

void SdlSpeaker::Beep() {
  if (!Start()) return;
  sdl_.LockAudioDevice(device_);
  beep_left_ = SquareWave::kRate * SquareWave::kBeepMs / 1000;
  sdl_.UnlockAudioDevice(device_);
}

// The audio thread's callback.
void SdlSpeaker::Fill(void* self, Uint8* stream, int length) {
  auto& speaker = *static_cast<SdlSpeaker*>(self);
  const int count = length / static_cast<int>(sizeof(Sint16));
  Sint16* samples = reinterpret_cast<Sint16*>(stream);
  for (int i = 0; i < count; ++i) {
    int hz = speaker.hz_;
    if (speaker.beep_left_ > 0) {
      hz = SquareWave::kBeepHz;
      --speaker.beep_left_;
    }
    samples[i] = speaker.wave_.Next(hz);
  }
}

}  // namespace kx

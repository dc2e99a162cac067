#include "platform/speaker_sdl.h"

#include <cstdlib>

namespace kx {

SdlSpeaker::~SdlSpeaker() {
  if (state_ != State::kPlaying) return;
  SDL_CloseAudioDevice(device_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlSpeaker::Start() {
  if (state_ == State::kNotStarted) {
    state_ = State::kSilent;
    // SDL would otherwise turn Ctrl-C and SIGTERM into quit events nobody reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Only the real sound systems, tried in this order; the user's choice wins.
    if (std::getenv("SDL_AUDIODRIVER") == nullptr) {
      SDL_SetHint(SDL_HINT_AUDIODRIVER, "pulseaudio,pipewire,alsa");
    }
    if (SDL_Init(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec want{};
    want.freq = SquareWave::kRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512;  // about 10 ms, so that short notes keep their length
    want.callback = &SdlSpeaker::Fill;
    want.userdata = this;
    SDL_AudioSpec have{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return false;
    }
    state_ = State::kPlaying;
    SDL_PauseAudioDevice(device_, 0);
  }
  return state_ == State::kPlaying;
}

void SdlSpeaker::Tone(int hz) {
  if (state_ == State::kNotStarted && hz <= 0) return;  // silence needs no sound system
  if (!Start()) return;
  SDL_LockAudioDevice(device_);
  hz_ = hz;
  SDL_UnlockAudioDevice(device_);
}

void SdlSpeaker::Beep() {
  if (!Start()) return;
  SDL_LockAudioDevice(device_);
  beep_left_ = SquareWave::kRate * SquareWave::kBeepMs / 1000;
  SDL_UnlockAudioDevice(device_);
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

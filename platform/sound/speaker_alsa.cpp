// The speaker through ALSA: loaded at the first tone, fed by a thread of
// its own in blocks of 10 ms.
#include "platform/sound/speaker_alsa.h"

#include <dlfcn.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <utility>

namespace kx {
namespace {

// Looks `name` up in `library` into `function`; false where it is missing.
template <typename Function>
bool Resolve(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

// 10 ms a block, so that a change of tone is heard soon.
constexpr int kBlockSamples = SquareWave::kRate / 100;
// What ALSA keeps queued: short, so that short notes keep their place.
constexpr unsigned kLatencyMicroseconds = 40000;
// How long the thread waits for room on the device before it looks
// whether it is to end: a device that stalls holds nobody.
constexpr int kWaitMilliseconds = 100;

}  // namespace

AlsaSpeaker::~AlsaSpeaker() {
  if (!feeder_.joinable()) return;
  feeding_ = false;
  feeder_.join();
  alsa_.Drop(pcm_);
  alsa_.Close(pcm_);
  // The library stays loaded: the sound server's client libraries that
  // ALSA's plugins load may leave threads and exit handlers behind that
  // still point into it.
}

AlsaSpeaker::Outcome AlsaSpeaker::GetOutcome() const {
  std::lock_guard lock(mutex_);
  return outcome_;
}

std::string AlsaSpeaker::Detail() const {
  std::lock_guard lock(mutex_);
  return detail_;
}

void AlsaSpeaker::Fail(Outcome outcome, std::string detail) {
  std::lock_guard lock(mutex_);
  outcome_ = outcome;
  detail_ = std::move(detail);
}

// Loads the library and every function the speaker needs, or nothing.
bool AlsaSpeaker::Load() {
  void* library = dlopen(library_, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    Fail(Outcome::kNoLibrary, why != nullptr ? why : library_);
    return false;
  }
  Alsa alsa;
  if (Resolve(library, "snd_pcm_open", alsa.Open) &&
      Resolve(library, "snd_pcm_set_params", alsa.SetParams) &&
      Resolve(library, "snd_pcm_writei", alsa.Write) &&
      Resolve(library, "snd_pcm_recover", alsa.Recover) &&
      Resolve(library, "snd_pcm_wait", alsa.Wait) && Resolve(library, "snd_pcm_drop", alsa.Drop) &&
      Resolve(library, "snd_pcm_close", alsa.Close) &&
      Resolve(library, "snd_strerror", alsa.ErrorText)) {
    alsa_ = alsa;
    return true;
  }
  Fail(Outcome::kNoLibrary, std::string(library_) + " is not ALSA's library");
  dlclose(library);  // nothing of it has run yet
  return false;
}

bool AlsaSpeaker::Start() {
  {
    std::lock_guard lock(mutex_);
    if (outcome_ != Outcome::kNotStarted) return outcome_ == Outcome::kPlaying;
  }
  // No device and no server: ALSA would only look for one in vain.
  if (!probe_->SoundMayWork()) {
    Fail(Outcome::kNoSound, "");
    return false;
  }
  // ALSA's plugins and the sound server's client start threads of their
  // own, and so does the speaker.
  if (beforeThread_) std::exchange(beforeThread_, nullptr)();
  if (!Load()) return false;
  // Opened without waiting: a device another program holds is busy, not a
  // reason to hang; the writes wait in the feeding thread, bounded.
  int error = alsa_.Open(&pcm_, device_, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (error == 0) {
    error = alsa_.SetParams(pcm_, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                            SquareWave::kRate, 1, kLatencyMicroseconds);
    if (error != 0) alsa_.Close(pcm_);
  }
  if (error != 0) {
    pcm_ = nullptr;
    Fail(Outcome::kNoDevice, alsa_.ErrorText(error));
    return false;
  }
  Dl_info info{};
  Fail(Outcome::kPlaying,
       dladdr(reinterpret_cast<void*>(alsa_.Open), &info) != 0 && info.dli_fname != nullptr
           ? info.dli_fname
           : library_);
  feeding_ = true;
  feeder_ = std::thread(&AlsaSpeaker::Feed, this);
  return true;
}

void AlsaSpeaker::Feed() {
  std::int16_t block[kBlockSamples];
  const auto start = std::chrono::steady_clock::now();
  std::uint64_t fed = 0;  // samples
  while (feeding_) {
    // A device that takes samples faster than it plays them (ALSA's null
    // device, a file) is held to the clock, no further ahead than a real
    // one would be.
    const auto due = start + std::chrono::microseconds(fed * 1000000 / SquareWave::kRate) -
                     std::chrono::microseconds(kLatencyMicroseconds);
    if (due > std::chrono::steady_clock::now()) std::this_thread::sleep_until(due);
    fed += kBlockSamples;
    {
      std::lock_guard lock(mutex_);
      for (std::int16_t& sample : block) {
        int hz = hz_;
        if (beep_left_ > 0) {
          hz = SquareWave::kBeepHz;
          --beep_left_;
        }
        sample = wave_.Next(hz);
      }
    }
    const std::int16_t* next = block;
    snd_pcm_uframes_t left = kBlockSamples;
    while (left > 0 && feeding_) {
      const snd_pcm_sframes_t written = alsa_.Write(pcm_, next, left);
      if (written == -EAGAIN) {
        alsa_.Wait(pcm_, kWaitMilliseconds);
      } else if (written < 0) {
        // An underrun (the program paused, the machine was busy) or a
        // suspend: ALSA starts the stream again; anything else ends it.
        const int error = alsa_.Recover(pcm_, static_cast<int>(written), 1);
        if (error < 0) {
          Fail(Outcome::kStopped, alsa_.ErrorText(error));
          return;
        }
      } else {
        next += written;
        left -= static_cast<snd_pcm_uframes_t>(written);
      }
    }
  }
}

// The sound is set before the speaker starts, so that the first block the
// feeding thread makes already holds it.
void AlsaSpeaker::Tone(int hz) {
  if (GetOutcome() == Outcome::kNotStarted && hz <= 0) return;  // silence needs no sound system
  {
    std::lock_guard lock(mutex_);
    hz_ = hz;
  }
  Start();
}

void AlsaSpeaker::Beep() {
  {
    std::lock_guard lock(mutex_);
    beep_left_ = SquareWave::kRate * SquareWave::kBeepMs / 1000;
  }
  Start();
}

}  // namespace kx

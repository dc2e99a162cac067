// The speaker played through the sound system with ALSA.
#pragma once

// ALSA's types and declarations only: the library itself is loaded at the
// first sound, so that programs that never sound (or run with sound off) do
// not pay for it at every start.
#include <alsa/asoundlib.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "platform/sound/sound_probe.h"
#include "platform/sound/speaker.h"

namespace kx {

// The ALSA library the speaker loads at its first sound.
inline constexpr const char* kAlsaLibrary = "libasound.so.2";
// The device it plays on: ALSA's default, which a PulseAudio or PipeWire
// machine routes through its server (their ALSA plugin).
inline constexpr const char* kAlsaDevice = "default";

// At the first sound, asks `probe` whether the host has any sound at all;
// only then loads ALSA from `library`, opens `device` and starts a thread of
// its own that feeds it. Where there is no sound, or loading, opening or
// playing fails, it stays silent for good and says nothing; Outcome tells
// what happened (for the sound check).
class AlsaSpeaker final : public Speaker {
 public:
  enum class Outcome {
    kNotStarted,  // no tone yet
    kPlaying,     // Detail(): the library's file
    kNoSound,     // the probe found no card and no server
    kNoLibrary,   // Detail(): why it could not be loaded
    kNoDevice,    // Detail(): ALSA's reason
    kStopped,     // playing failed later; Detail(): ALSA's reason
  };

  explicit AlsaSpeaker(const char* library = kAlsaLibrary,
                       std::unique_ptr<SoundProbe> probe = std::make_unique<HostSoundProbe>(),
                       const char* device = kAlsaDevice)
      : library_(library), device_(device), probe_(std::move(probe)) {}
  ~AlsaSpeaker() override;
  AlsaSpeaker(const AlsaSpeaker&) = delete;
  AlsaSpeaker& operator=(const AlsaSpeaker&) = delete;

  void Tone(int hz) override;
  void Beep() override;
  void Advance(int) override {}
  void BeforeItsThread(std::function<void()> work) override { beforeThread_ = std::move(work); }

  Outcome GetOutcome() const;
  std::string Detail() const;

 private:
  // The few ALSA functions the speaker calls, looked up in the loaded library.
  struct Alsa {
    decltype(&::snd_pcm_open) Open = nullptr;
    decltype(&::snd_pcm_set_params) SetParams = nullptr;
    decltype(&::snd_pcm_writei) Write = nullptr;
    decltype(&::snd_pcm_recover) Recover = nullptr;
    decltype(&::snd_pcm_wait) Wait = nullptr;
    decltype(&::snd_pcm_drop) Drop = nullptr;
    decltype(&::snd_pcm_close) Close = nullptr;
    decltype(&::snd_strerror) ErrorText = nullptr;
  };
  bool Load();
  bool Start();
  // The feeding thread: the square wave in blocks of 10 ms.
  void Feed();
  void Fail(Outcome outcome, std::string detail);

  const char* library_;
  const char* device_;
  std::unique_ptr<SoundProbe> probe_;
  std::function<void()> beforeThread_;
  Alsa alsa_;
  snd_pcm_t* pcm_ = nullptr;
  std::thread feeder_;
  std::atomic<bool> feeding_{false};

  // Shared with the feeding thread.
  mutable std::mutex mutex_;
  Outcome outcome_ = Outcome::kNotStarted;
  std::string detail_;
  int hz_ = 0;
  int beep_left_ = 0;  // samples
  SquareWave wave_;
};

}  // namespace kx

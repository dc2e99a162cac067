// The PC speaker: a square wave through the sound system, into a WAV file,
// or nowhere, as KUBARIX_SOUND says.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace kx {

// The speaker's sound as samples: a square wave of the tone sounding, at
// kRate samples a second. Its phase goes on across calls and changes of
// frequency, so that they do not click.
class SquareWave {
 public:
  static constexpr int kRate = 48000;
  static constexpr int kAmplitude = 6554;  // a fifth of full scale
  // The short beep of character 7.
  static constexpr int kBeepHz = 800;
  static constexpr int kBeepMs = 200;

  // The next sample of a tone of `hz`; silence for 0 and for tones too high
  // to sample.
  std::int16_t Next(int hz) {
    if (hz <= 0 || hz >= kRate / 2) return 0;
    const int value = phase_ < kRate / 2 ? kAmplitude : -kAmplitude;
    phase_ = (phase_ + static_cast<std::uint32_t>(hz)) % kRate;
    return static_cast<std::int16_t>(value);
  }

 private:
  std::uint32_t phase_ = 0;  // in 1/kRate of a cycle
};

class Speaker {
 public:
  virtual ~Speaker() = default;
  // Sounds `hz` until the next call; 0 stops the speaker.
  virtual void Tone(int hz) = 0;
  // The short beep of character 7.
  virtual void Beep() = 0;
  // The program paused `ms` milliseconds (its nominal length, before any
  // scaling): the timeline of a recording moves on by that much.
  virtual void Advance(int ms) = 0;
  // `work` is done before the speaker first starts a thread (the sound
  // system's), if it ever does: setenv and setlocale are safe only while
  // the process has one thread, so what was put off that calls them is
  // done by then.
  virtual void BeforeItsThread(std::function<void()> /*work*/) {}
};

// From KUBARIX_SOUND ("on", "off", "wav:PATH"; default "on"). A value that
// cannot be used throws std::runtime_error with a message naming the
// setting. The sound system is started only at the first tone.
std::unique_ptr<Speaker> SpeakerFromEnvironment();

}  // namespace kx

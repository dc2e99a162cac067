// The PC speaker: a square wave through the sound system, into a WAV file,
// or nowhere, as KUBARIX_SOUND says.
#pragma once

#include <memory>

namespace kx {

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
};

// From KUBARIX_SOUND ("on", "off", "wav:PATH"; default "on"). A value that
// cannot be used throws std::runtime_error with a message naming the
// setting. The sound system is started only at the first tone.
std::unique_ptr<Speaker> SpeakerFromEnvironment();

}  // namespace kx

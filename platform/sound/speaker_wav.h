// The speaker recorded into a WAV file along the program's own timeline.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sound/speaker.h"

namespace kx {

// Writes 16-bit mono PCM at SquareWave::kRate samples a second. Time moves on only by
// Advance (and by a beep's own length), so a recording does not depend on
// how fast the program really ran. The header is correct after every call.
//
// A program started by one that records into the same file (its parent or
// an ancestor still holds it open) continues the recording instead of
// starting it anew; the parent waits for it meanwhile, so the two never
// write at the same time.
class WavSpeaker final : public Speaker {
 public:
  // Throws std::runtime_error naming KUBARIX_SOUND when the file cannot be
  // written.
  explicit WavSpeaker(const std::string& path);
  ~WavSpeaker() override;
  WavSpeaker(const WavSpeaker&) = delete;
  WavSpeaker& operator=(const WavSpeaker&) = delete;

  void Tone(int hz) override;
  void Beep() override;
  void Advance(int ms) override;

 private:
  void Render(std::int64_t samples, int hz);
  void Flush();

  int fd_ = -1;
  bool failed_ = false;
  int hz_ = 0;
  SquareWave wave_;
  std::vector<unsigned char> buffer_;
};

}  // namespace kx

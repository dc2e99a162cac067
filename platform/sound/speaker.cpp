// The speaker that KUBARIX_SOUND names, and the silent one for "off".
#include "platform/sound/speaker.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "platform/host/host_text.h"
#include "platform/sound/speaker_alsa.h"
#include "platform/sound/speaker_wav.h"

namespace kx {
namespace {

class SilentSpeaker final : public Speaker {
 public:
  void Tone(int) override {}
  void Beep() override {}
  void Advance(int) override {}
};

}  // namespace

std::unique_ptr<Speaker> SpeakerFromEnvironment() {
  const char* value = std::getenv("KUBARIX_SOUND");
  if (value == nullptr) return std::make_unique<AlsaSpeaker>();
  const std::string setting(value);
  if (setting == "on") return std::make_unique<AlsaSpeaker>();
  if (setting == "off") return std::make_unique<SilentSpeaker>();
  if (setting.starts_with("wav:") && setting.size() > 4) {
    return std::make_unique<WavSpeaker>(setting.substr(4));
  }
  throw std::runtime_error(
      Fill(HostText("KUBARIX_SOUND=\"{1}\" cannot be used: it must be on (play through the "
                    "sound system), off, or wav:PATH (write the sound to the WAV file PATH)"),
           {setting}));
}

}  // namespace kx

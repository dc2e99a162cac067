// The sound check: the probe's finding, then a tone through the speaker the
// programs use.
#include "kubarix/sound_check.h"

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "platform/host/host_text.h"
#include "platform/sound/sound_probe.h"
#include "platform/sound/speaker_alsa.h"

namespace kx::launcher {

int CheckSound(std::FILE* out) {
  const auto line = [out](const std::string& text) {
    std::fputs(text.c_str(), out);
    std::fputc('\n', out);
    std::fflush(out);
  };
  const std::optional<std::string> found = HostSoundProbe().Find();
  if (!found) {
    line(
        HostText("No sound card and no sound server found (ALSA's /proc/asound/cards and "
                 "/dev/snd, a PulseAudio or PipeWire socket in XDG_RUNTIME_DIR, "
                 "~/.asoundrc): the programs stay silent here. KUBARIX_SOUND=wav:FILE writes "
                 "their sound into a WAV file instead."));
    return 1;
  }
  line(Fill(HostText("Sound may work here: found {1}."), {*found}));
  line(Fill(HostText("A tone of 440 Hz for one second through ALSA ({1}, device \"{2}\") ..."),
            {kAlsaLibrary, kAlsaDevice}));
  AlsaSpeaker speaker;
  speaker.Tone(440);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  speaker.Tone(0);
  // What ALSA still holds is played before the speaker ends.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  switch (speaker.GetOutcome()) {
    case AlsaSpeaker::Outcome::kPlaying:
      line(Fill(HostText("The tone went to the sound system through {1}. Heard nothing? Look "
                         "at the volume and the output device (alsamixer, pavucontrol)."),
                {speaker.Detail()}));
      return 0;
    case AlsaSpeaker::Outcome::kNoLibrary:
      line(Fill(HostText("ALSA's library cannot be loaded ({1}): install the Debian package "
                         "libasound2. The programs stay silent."),
                {speaker.Detail()}));
      return 1;
    case AlsaSpeaker::Outcome::kNoDevice:
      line(Fill(HostText("ALSA cannot open its device \"{1}\": {2}. The programs stay silent."),
                {kAlsaDevice, speaker.Detail()}));
      return 1;
    case AlsaSpeaker::Outcome::kStopped:
      line(Fill(HostText("ALSA stopped playing: {1}."), {speaker.Detail()}));
      return 1;
    case AlsaSpeaker::Outcome::kNotStarted:
    case AlsaSpeaker::Outcome::kNoSound:
      break;
  }
  line(HostText("The sound system did not start: the programs stay silent here."));
  return 1;
}

}  // namespace kx::launcher

// Whether the host offers anything to play sound through (an ALSA card, a
// PulseAudio or PipeWire server), found by looking at the places those
// leave in the file system and the environment, without loading the sound
// library: on a machine without sound, loading it and asking it costs tens
// of milliseconds and megabytes for nothing.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace kx {

class SoundProbe {
 public:
  virtual ~SoundProbe() = default;
  // False only where sound cannot work; true where it may.
  virtual bool SoundMayWork() = 0;
};

// Where the host's sound devices show; changed only by tests.
struct SoundPlaces {
  // ALSA's list of sound cards.
  std::string alsaCards = "/proc/asound/cards";
  // ALSA's device nodes (pcmC0D0p, ...).
  std::string alsaDevices = "/dev/snd";
  // The system's own ALSA configuration, where an administrator set one.
  std::string alsaSystemConfig = "/etc/asound.conf";
};

// Looks at the host: sound may work when the user chose ALSA's
// configuration (ALSA_CONFIG_PATH, or ~/.asoundrc), a PulseAudio server is
// named (PULSE_SERVER) or its socket is there
// ($XDG_RUNTIME_DIR/pulse/native), PipeWire's socket is there
// ($XDG_RUNTIME_DIR/pipewire-0), the system has an ALSA configuration of
// its own (/etc/asound.conf), ALSA lists a card or there is a PCM device
// node.
class HostSoundProbe final : public SoundProbe {
 public:
  explicit HostSoundProbe(SoundPlaces places = {}) : places_(std::move(places)) {}
  bool SoundMayWork() override { return Find().has_value(); }
  // The first of the places above that says sound may work, as a path or
  // NAME=value (for the sound check); none where sound cannot work.
  std::optional<std::string> Find() const;

 private:
  SoundPlaces places_;
};

}  // namespace kx

// The sound probe on made-up hosts (a card list, device nodes, server
// sockets, the environment), and the speaker that finds no sound: it loads
// nothing and stays silent at once.
#include "platform/sound/sound_probe.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/sound/speaker_alsa.h"
#include "tests/support/test_files.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using kx::testing::ScopedEnv;

struct ProbeCase {
  const char* name;
  const char* cards;           // the card list's text; nullptr: no list
  const char* deviceNode;      // a name in the device folder; nullptr: none
  const char* hostEntry;       // a file made below the made-up host; nullptr: none
  const char* pulseServer;     // PULSE_SERVER
  const char* alsaConfigPath;  // ALSA_CONFIG_PATH
  const char* found;           // what Find() names, below the host (or a setting); nullptr: none
};

TEST(SoundProbeTest, FindsADeviceOrServerOrTheUsersChoice) {
  const ProbeCase cases[] = {
      {"nothing at all", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
      {"ALSA without cards", "--- no soundcards ---\n", "timer", nullptr, nullptr, nullptr,
       nullptr},
      {"empty choices", nullptr, "seq", nullptr, "", "", nullptr},
      {"other sockets only", nullptr, nullptr, "run/bus", nullptr, nullptr, nullptr},
      {"an ALSA card",
       " 0 [PCH            ]: HDA-Intel - HDA Intel PCH\n"
       "                      HDA Intel PCH at 0xf7f10000 irq 32\n",
       nullptr, nullptr, nullptr, nullptr, "cards"},
      {"a PCM device node", nullptr, "pcmC0D0p", nullptr, nullptr, nullptr, "snd/pcmC0D0p"},
      {"a PulseAudio socket", nullptr, nullptr, "run/pulse/native", nullptr, nullptr,
       "run/pulse/native"},
      {"a PipeWire socket", "--- no soundcards ---\n", nullptr, "run/pipewire-0", nullptr, nullptr,
       "run/pipewire-0"},
      {"the system's ALSA configuration", nullptr, nullptr, "asound.conf", nullptr, nullptr,
       "asound.conf"},
      {"the user's ALSA configuration", nullptr, "pcmC0D0p", "home/.asoundrc", nullptr, nullptr,
       "home/.asoundrc"},
      {"a named PulseAudio server", nullptr, nullptr, nullptr, "tcp:host:4713", nullptr,
       "PULSE_SERVER=tcp:host:4713"},
      {"the user's ALSA configuration path", nullptr, "pcmC0D0p", nullptr, nullptr,
       "/x/asound.conf", "ALSA_CONFIG_PATH=/x/asound.conf"},
  };
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path host = testing::MakeTempFolder("sound-probe");
    for (const char* folder : {"snd", "run", "home"}) fs::create_directories(host / folder);
    if (c.cards != nullptr) testing::WriteFile(host / "cards", c.cards);
    if (c.deviceNode != nullptr) testing::WriteFile(host / "snd" / c.deviceNode, "");
    if (c.hostEntry != nullptr) {
      fs::create_directories((host / c.hostEntry).parent_path());
      testing::WriteFile(host / c.hostEntry, "");
    }
    ScopedEnv runtime("XDG_RUNTIME_DIR", (host / "run").string());
    ScopedEnv home("HOME", (host / "home").string());
    ScopedEnv pulse("PULSE_SERVER", c.pulseServer);
    ScopedEnv alsa("ALSA_CONFIG_PATH", c.alsaConfigPath);
    HostSoundProbe probe(SoundPlaces{(host / "cards").string(), (host / "snd").string(),
                                     (host / "asound.conf").string()});
    EXPECT_EQ(probe.SoundMayWork(), c.found != nullptr);
    const std::optional<std::string> found = probe.Find();
    if (c.found == nullptr) {
      EXPECT_FALSE(found.has_value()) << *found;
    } else {
      const std::string expected = std::string(c.found).find('=') != std::string::npos
                                       ? std::string(c.found)
                                       : (host / c.found).string();
      EXPECT_EQ(found.value_or("(nothing)"), expected);
    }
    fs::remove_all(host);
  }
}

// A host without sound, as the speaker is told.
class NoSound final : public SoundProbe {
 public:
  explicit NoSound(int& asked) : asked_(asked) {}
  bool SoundMayWork() override {
    ++asked_;
    return false;
  }

 private:
  int& asked_;
};

TEST(SoundProbeTest, WithoutSoundTheSpeakerLoadsNothingAndIsSilentAtOnce) {
  // A copy of ALSA's library under a name of its own, so that a load of it
  // shows.
  void* real = dlopen(kAlsaLibrary, RTLD_NOW | RTLD_LOCAL);
  if (real == nullptr) GTEST_SKIP() << kAlsaLibrary << " is not installed";
  Dl_info info{};
  ASSERT_NE(dladdr(dlsym(real, "snd_pcm_open"), &info), 0);
  const fs::path dir = testing::MakeTempFolder("sound-none");
  const fs::path copy = dir / "libasound-copy.so";
  fs::copy_file(info.dli_fname, copy);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  int asked = 0;
  const auto start = std::chrono::steady_clock::now();
  {
    AlsaSpeaker speaker(copy.c_str(), std::make_unique<NoSound>(asked));
    for (int i = 0; i < 3; ++i) {
      speaker.Tone(440);
      speaker.Beep();
      speaker.Tone(0);
    }
    EXPECT_EQ(dlopen(copy.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "ALSA was loaded";
  }
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr(),
            "");
  EXPECT_EQ(asked, 1) << "asked once, at the first sound";
  EXPECT_LT(took, std::chrono::milliseconds(50));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kx

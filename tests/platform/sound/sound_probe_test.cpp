// The sound probe on made-up hosts (a card list, device nodes, server
// sockets, the environment), and the speaker that finds no sound: it loads
// nothing and stays silent at once.
#include "platform/sound/sound_probe.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/sound/speaker_sdl.h"
#include "tests/support/test_files.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using kx::testing::ScopedEnv;

struct ProbeCase {
  const char* name;
  const char* cards;           // the card list's text; nullptr: no list
  const char* deviceNode;      // a name in the device folder; nullptr: none
  const char* runtimeEntry;    // a path below XDG_RUNTIME_DIR; nullptr: none
  const char* pulseServer;     // PULSE_SERVER
  const char* sdlAudioDriver;  // SDL_AUDIODRIVER
  bool soundMayWork;
};

TEST(SoundProbeTest, FindsADeviceOrServerOrTheUsersChoice) {
  const ProbeCase cases[] = {
      {"nothing at all", nullptr, nullptr, nullptr, nullptr, nullptr, false},
      {"ALSA without cards", "--- no soundcards ---\n", "timer", nullptr, nullptr, nullptr, false},
      {"empty driver choice", nullptr, "seq", nullptr, "", "", false},
      {"other sockets only", nullptr, nullptr, "bus", nullptr, nullptr, false},
      {"an ALSA card",
       " 0 [PCH            ]: HDA-Intel - HDA Intel PCH\n"
       "                      HDA Intel PCH at 0xf7f10000 irq 32\n",
       nullptr, nullptr, nullptr, nullptr, true},
      {"a PCM device node", nullptr, "pcmC0D0p", nullptr, nullptr, nullptr, true},
      {"a PulseAudio socket", nullptr, nullptr, "pulse/native", nullptr, nullptr, true},
      {"a PipeWire socket", nullptr, nullptr, "pipewire-0", nullptr, nullptr, true},
      {"a named PulseAudio server", nullptr, nullptr, nullptr, "tcp:host:4713", nullptr, true},
      {"the user's driver", nullptr, nullptr, nullptr, nullptr, "dummy", true},
  };
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path host = testing::MakeTempFolder("sound-probe");
    fs::create_directories(host / "snd");
    fs::create_directories(host / "run");
    if (c.cards != nullptr) testing::WriteFile(host / "cards", c.cards);
    if (c.deviceNode != nullptr) testing::WriteFile(host / "snd" / c.deviceNode, "");
    if (c.runtimeEntry != nullptr) {
      fs::create_directories((host / "run" / c.runtimeEntry).parent_path());
      testing::WriteFile(host / "run" / c.runtimeEntry, "");
    }
    ScopedEnv runtime("XDG_RUNTIME_DIR", (host / "run").string());
    ScopedEnv pulse("PULSE_SERVER", c.pulseServer);
    ScopedEnv driver("SDL_AUDIODRIVER", c.sdlAudioDriver);
    HostSoundProbe probe(SoundPlaces{(host / "cards").string(), (host / "snd").string()});
    EXPECT_EQ(probe.SoundMayWork(), c.soundMayWork);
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
  // A copy of SDL under a name of its own, so that a load of it shows.
  void* real = dlopen(kSdlLibrary, RTLD_NOW | RTLD_LOCAL);
  if (real == nullptr) GTEST_SKIP() << kSdlLibrary << " is not installed";
  Dl_info info{};
  ASSERT_NE(dladdr(dlsym(real, "SDL_Init"), &info), 0);
  const fs::path dir = testing::MakeTempFolder("sound-none");
  const fs::path copy = dir / "libSDL2-copy.so";
  fs::copy_file(info.dli_fname, copy);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  int asked = 0;
  const auto start = std::chrono::steady_clock::now();
  {
    SdlSpeaker speaker(copy.c_str(), std::make_unique<NoSound>(asked));
    for (int i = 0; i < 3; ++i) {
      speaker.Tone(440);
      speaker.Beep();
      speaker.Tone(0);
    }
    EXPECT_EQ(dlopen(copy.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "SDL was loaded";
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

// The speaker through ALSA: what it plays reaches ALSA's device (a file
// device of a configuration of the test's own), and where the library or
// the device is missing it stays silent, quiet and quick.
#include "platform/sound/speaker_alsa.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_files.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using kx::testing::ScopedEnv;
using namespace std::chrono_literals;

// A host that may have sound, whatever this machine has.
class SoundHere final : public SoundProbe {
 public:
  bool SoundMayWork() override { return true; }
};

// Plays a few notes the way the programs do.
void PlayTune(Speaker& speaker) {
  speaker.Tone(440);
  speaker.Beep();
  speaker.Advance(10);
  speaker.Tone(0);
}

// The file of the real ALSA library, to copy it under a name of its own
// (so that a load of the copy shows); empty where it is not installed.
std::string AlsaLibraryFile() {
  void* real = dlopen(kAlsaLibrary, RTLD_NOW | RTLD_LOCAL);
  if (real == nullptr) return "";
  Dl_info info{};
  if (dladdr(dlsym(real, "snd_pcm_open"), &info) == 0) return "";
  return info.dli_fname;
}

// An ALSA configuration of the test's own, the only one ALSA reads while
// it lives: its default device writes what it is given into a raw file.
class AlsaFileDevice {
 public:
  AlsaFileDevice() : folder_(kx::testing::MakeTempFolder("alsa-file")) {
    kx::testing::WriteFile(folder_ / "asound.conf",
                           "pcm.default {\n"
                           "  type file\n"
                           "  slave.pcm { type null }\n"
                           "  file \"" +
                               (folder_ / "played.raw").string() +
                               "\"\n"
                               "  format \"raw\"\n"
                               "}\n");
    config_.emplace("ALSA_CONFIG_PATH", (folder_ / "asound.conf").string());
  }
  ~AlsaFileDevice() {
    config_.reset();
    fs::remove_all(folder_);
  }
  // The samples played so far.
  std::vector<std::int16_t> Played() const {
    const std::string bytes = kx::testing::ReadFile(folder_ / "played.raw");
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      samples[i] = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                             static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    }
    return samples;
  }

 private:
  fs::path folder_;
  std::optional<ScopedEnv> config_;
};

TEST(AlsaSpeakerTest, PlaysTheSquareWaveOnAlsasDefaultDevice) {
  if (AlsaLibraryFile().empty()) GTEST_SKIP() << kAlsaLibrary << " is not installed";
  AlsaFileDevice device;
  {
    AlsaSpeaker speaker(kAlsaLibrary, std::make_unique<SoundHere>());
    speaker.Tone(480);  // 100 samples a cycle: 50 high, 50 low
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(speaker.GetOutcome(), AlsaSpeaker::Outcome::kPlaying) << speaker.Detail();
    EXPECT_NE(speaker.Detail().find("libasound"), std::string::npos) << speaker.Detail();
    speaker.Tone(0);
  }
  const std::vector<std::int16_t> played = device.Played();
  ASSERT_GE(played.size(), 400u) << "less than a few cycles reached the device";
  // A device that takes everything at once is fed as fast as it would play:
  // 200 ms, and what ALSA keeps queued.
  EXPECT_LE(played.size(), 48000u / 2) << "fed far ahead of the clock";
  // The first four cycles, as the square wave makes them.
  SquareWave wave;
  for (std::size_t i = 0; i < 400; ++i) {
    ASSERT_EQ(played[i], wave.Next(480)) << "sample " << i;
  }
  EXPECT_EQ(played[0], SquareWave::kAmplitude);
  EXPECT_EQ(played[50], -SquareWave::kAmplitude);
}

TEST(AlsaSpeakerTest, WithoutAUsableLibraryOrDeviceStaysSilentQuietAndQuick) {
  struct Case {
    const char* name;
    const char* library;
    const char* device;
    AlsaSpeaker::Outcome outcome;
  };
  const Case cases[] = {
      {"no such library", "libkx-no-such-sound-library.so.0", kAlsaDevice,
       AlsaSpeaker::Outcome::kNoLibrary},
      {"a library that is not ALSA", "libm.so.6", kAlsaDevice, AlsaSpeaker::Outcome::kNoLibrary},
      {"no such device", kAlsaLibrary, "kx_no_such_device", AlsaSpeaker::Outcome::kNoDevice},
  };
  AlsaFileDevice config;  // a configuration without the device asked for
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.library == kAlsaLibrary && AlsaLibraryFile().empty()) continue;
    ::testing::internal::CaptureStdout();
    const auto start = std::chrono::steady_clock::now();
    {
      AlsaSpeaker speaker(c.library, std::make_unique<SoundHere>(), c.device);
      PlayTune(speaker);
      PlayTune(speaker);
      EXPECT_EQ(speaker.GetOutcome(), c.outcome);
      EXPECT_NE(speaker.Detail(), "");
    }
    const auto took = std::chrono::steady_clock::now() - start;
    // ALSA's own complaint goes to standard error, which the programs keep
    // in the library log; the speaker itself says nothing.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_LT(took, 500ms);
  }
}

// What must be done while the process has one thread is done before the
// sound system is looked for, once; where sound cannot work no thread will
// come, and it is left for later.
TEST(AlsaSpeakerTest, WorkBeforeTheSoundThreadIsDoneOnceWhereSoundMayStart) {
  struct Probe : SoundProbe {
    explicit Probe(bool soundMayWork) : may(soundMayWork) {}
    bool SoundMayWork() override { return may; }
    bool may;
  };
  for (const bool soundMayWork : {true, false}) {
    int done = 0;
    {
      AlsaSpeaker speaker("libkx-no-such-sound-library.so.0",
                          std::make_unique<Probe>(soundMayWork));
      speaker.BeforeItsThread([&] { ++done; });
      PlayTune(speaker);
      PlayTune(speaker);
      EXPECT_EQ(speaker.GetOutcome(),
                soundMayWork ? AlsaSpeaker::Outcome::kNoLibrary : AlsaSpeaker::Outcome::kNoSound);
    }
    EXPECT_EQ(done, soundMayWork ? 1 : 0) << "sound may work: " << soundMayWork;
  }
}

TEST(AlsaSpeakerTest, DoesNotLookForTheLibraryAgainAfterAFailure) {
  const std::string real = AlsaLibraryFile();
  if (real.empty()) GTEST_SKIP() << kAlsaLibrary << " is not installed";
  const fs::path dir = kx::testing::MakeTempFolder("alsa-again");
  const fs::path copy = dir / "libasound-copy.so";
  {
    AlsaSpeaker speaker(copy.c_str(), std::make_unique<SoundHere>());
    speaker.Tone(440);  // not there yet: silent from now on
    // A copy is a file of its own, so a later load cannot pass for the one above.
    fs::copy_file(real, copy);
    PlayTune(speaker);
    EXPECT_EQ(dlopen(copy.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "loaded on a later sound";
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kx

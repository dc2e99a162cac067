// The WAV speaker's recordings (tones along the timeline, the header as the
// file grows, a recording continued by a child, links and others' files
// refused) and the KUBARIX_SOUND setting.
#include "platform/sound/speaker.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/sound/sound_probe.h"
#include "tests/support/test_files.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

constexpr int kRate = 48000;

using kx::testing::ScopedEnv;

std::uint32_t U32(const std::string& b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
std::uint16_t U16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    static_cast<unsigned char>(b[at + 1]) << 8);
}

// A WAV file as written: its header checked, its samples decoded.
struct Recording {
  std::vector<std::int16_t> samples;

  static Recording Read(const fs::path& path) {
    const std::string b = kx::testing::ReadFile(path);

    Recording r;
    EXPECT_GE(b.size(), 44u);
    if (b.size() < 44) return r;
    EXPECT_EQ(b.substr(0, 4), "RIFF");
    EXPECT_EQ(U32(b, 4), b.size() - 8) << "RIFF size";
    EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(U32(b, 16), 16u);
    EXPECT_EQ(U16(b, 20), 1) << "PCM";
    EXPECT_EQ(U16(b, 22), 1) << "mono";
    EXPECT_EQ(U32(b, 24), static_cast<std::uint32_t>(kRate));
    EXPECT_EQ(U32(b, 28), static_cast<std::uint32_t>(kRate * 2));
    EXPECT_EQ(U16(b, 32), 2);
    EXPECT_EQ(U16(b, 34), 16);
    EXPECT_EQ(b.substr(36, 4), "data");
    EXPECT_EQ(U32(b, 40), b.size() - 44) << "data size";
    for (std::size_t at = 44; at + 1 < b.size(); at += 2) {
      r.samples.push_back(static_cast<std::int16_t>(U16(b, at)));
    }
    return r;
  }

  // The frequency of samples [from, to) by counting sign changes; 0 when
  // they are all silent.
  double Frequency(int from_ms, int to_ms) const {
    const auto from = static_cast<std::size_t>(from_ms * kRate / 1000);
    const auto to = static_cast<std::size_t>(to_ms * kRate / 1000);
    int changes = 0;
    bool any = false;
    for (std::size_t i = from; i < to && i < samples.size(); ++i) {
      any = any || samples[i] != 0;
      if (i > from && (samples[i] < 0) != (samples[i - 1] < 0)) ++changes;
    }
    if (!any) return 0;
    return changes / 2.0 / ((to_ms - from_ms) / 1000.0);
  }
};

class WavSpeakerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("kx-speaker-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path File() const { return dir_ / "sound.wav"; }
  std::unique_ptr<Speaker> Open() {
    ScopedEnv sound("KUBARIX_SOUND", ("wav:" + File().string()).c_str());
    return SpeakerFromEnvironment();
  }
  // The file holds 440 Hz for 100 ms, 1000 Hz for 50 ms, then 20 ms of
  // silence.
  void ExpectToneThenHigherToneThenSilence() const {
    const Recording r = Recording::Read(File());
    EXPECT_EQ(r.samples.size(), 170u * kRate / 1000);
    EXPECT_NEAR(r.Frequency(0, 100), 440, 440 * 0.02);
    EXPECT_NEAR(r.Frequency(100, 150), 1000, 1000 * 0.02);
    EXPECT_EQ(r.Frequency(150, 170), 0);
  }

  fs::path dir_;
};

TEST_F(WavSpeakerTest, RecordsTonesAlongTheTimeline) {
  {
    auto speaker = Open();
    speaker->Tone(440);
    speaker->Advance(100);
    speaker->Tone(1000);
    speaker->Advance(50);
    speaker->Tone(0);
    speaker->Advance(20);
  }
  ExpectToneThenHigherToneThenSilence();
}

TEST_F(WavSpeakerTest, HeaderIsRightWhileTheFileGrows) {
  // A program killed mid-way leaves a file that players still read whole.
  auto speaker = Open();
  speaker->Tone(440);
  speaker->Advance(30);
  EXPECT_EQ(Recording::Read(File()).samples.size(), 30u * kRate / 1000);
  speaker->Advance(30);
  EXPECT_EQ(Recording::Read(File()).samples.size(), 60u * kRate / 1000);
}

TEST_F(WavSpeakerTest, BeepTakesItsOwnTimeAndTheToneGoesOn) {
  {
    auto speaker = Open();
    speaker->Tone(440);
    speaker->Beep();
    speaker->Advance(100);
    speaker->Tone(0);
    speaker->Beep();
  }
  const Recording r = Recording::Read(File());
  EXPECT_EQ(r.samples.size(), 500u * kRate / 1000);
  EXPECT_NEAR(r.Frequency(0, 200), 800, 800 * 0.02);
  EXPECT_NEAR(r.Frequency(200, 300), 440, 440 * 0.02);
  EXPECT_NEAR(r.Frequency(300, 500), 800, 800 * 0.02);
}

TEST_F(WavSpeakerTest, ProgramStartedMeanwhileContinuesTheRecording) {
  // A program started by a recording one inherits the setting; it must add
  // to the file, not start it anew under its parent.
  auto speaker = Open();
  speaker->Tone(440);
  speaker->Advance(100);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int code = 1;
    {
      auto own = Open();
      own->Tone(1000);
      own->Advance(50);
      code = 0;
    }
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  speaker->Tone(0);
  speaker->Advance(20);
  speaker.reset();
  ExpectToneThenHigherToneThenSilence();
}

TEST_F(WavSpeakerTest, NewRunStartsTheFileAnew) {
  {
    auto speaker = Open();
    speaker->Tone(440);
    speaker->Advance(100);
  }
  {
    auto speaker = Open();
    speaker->Advance(10);
  }
  EXPECT_EQ(Recording::Read(File()).samples.size(), 10u * kRate / 1000);
}

// A WAV file named in a folder others can write may be a link put there,
// or a file of another user's: neither is written, and the file it leads
// to is left as it was.
TEST_F(WavSpeakerTest, ALinkOrAnotherUsersFileIsNotWritten) {
  const fs::path target = dir_ / "brief.txt";
  kx::testing::WriteFile(target, "mein Brief");
  fs::create_symlink(target, File());
  EXPECT_THROW(Open(), std::runtime_error);
  EXPECT_EQ(kx::testing::ReadFile(target), "mein Brief");
  fs::remove(File());
  // Only root can give a file away.
  if (geteuid() != 0) return;
  kx::testing::WriteFile(File(), "fremd");
  ASSERT_EQ(chown(File().c_str(), 65534, 65534), 0);
  fs::permissions(File(), fs::perms::all);
  EXPECT_THROW(Open(), std::runtime_error);
  EXPECT_EQ(kx::testing::ReadFile(File()), "fremd");
}

TEST(SpeakerSettingTest, UnusableValuesAreRefusedByName) {
  for (const char* value :
       {"", "yes", "ON", "wav:", "wav", "wav:/nonexistent-kx-folder/sound.wav"}) {
    ScopedEnv sound("KUBARIX_SOUND", value);
    try {
      SpeakerFromEnvironment();
      ADD_FAILURE() << "accepted \"" << value << "\"";
    } catch (const std::runtime_error& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find("KUBARIX_SOUND"), std::string::npos) << message;
      EXPECT_NE(message.find(std::string("\"") + value + "\""), std::string::npos) << message;
    }
  }
}

TEST(SpeakerSettingTest, OffAndOnNeedNoSoundDevice) {
  // ALSA's default device is one that takes everything and plays nothing.
  const fs::path config = kx::testing::MakeTempFolder("alsa-null") / "asound.conf";
  kx::testing::WriteFile(config, "pcm.default { type null }\n");
  ScopedEnv alsa("ALSA_CONFIG_PATH", config.string());
  for (const char* value : {"off", "on", static_cast<const char*>(nullptr)}) {
    ScopedEnv sound("KUBARIX_SOUND", value);
    const auto start = std::chrono::steady_clock::now();
    {
      auto speaker = SpeakerFromEnvironment();
      ASSERT_NE(speaker, nullptr);
      speaker->Tone(440);
      speaker->Beep();
      speaker->Advance(10);
      speaker->Tone(0);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  }
  fs::remove_all(config.parent_path());
}

}  // namespace
}  // namespace kx

// The alarm as the speaker records it into a WAV file.
#include <gtest/gtest.h>

#include "heroshow_fixture.h"
#include "platform/sound/speaker.h"
#include "wav_reader.h"

namespace kx::heroshow::testing {
namespace {

// The in-memory console with its tones and pauses passed on to a speaker,
// as the terminal passes them.
class SpeakerDevice : public MemoryDevice {
 public:
  explicit SpeakerDevice(Speaker& speaker) : speaker_(speaker) {}
  void Tone(int hz) override {
    MemoryDevice::Tone(hz);
    speaker_.Tone(hz);
  }
  void Pause(int ms) override {
    MemoryDevice::Pause(ms);
    speaker_.Advance(ms);
  }

 private:
  Speaker& speaker_;
};

TEST(HeroshowAlarmWavTest, SweepsFiveTimesBetween50And5000Hz) {
  TempFolder folder;
  const fs::path wavPath = folder.Path() / "alarm.wav";
  {
    const kx::testing::ScopedEnv sound("KUBARIX_SOUND", ("wav:" + wavPath.string()).c_str());
    std::unique_ptr<Speaker> speaker = SpeakerFromEnvironment();
    SpeakerDevice device(*speaker);
    Console console(device);
    PlayAlarm(console);
  }
  ExpectAlarm(ReadWav(wavPath));
}

}  // namespace
}  // namespace kx::heroshow::testing

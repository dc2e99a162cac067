// Reads a PCM WAV file and measures the frequency of the square wave in it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_files.h"

namespace kx::heroshow::testing {

struct Wav {
  int rate = 0;
  std::vector<int> samples;  // first channel, signed, silence at 0

  // Index of the first and last sample that is not silence.
  std::size_t FirstSound() const {
    for (std::size_t i = 0; i < samples.size(); ++i) {
      if (std::abs(samples[i]) > kThreshold) return i;
    }
    return samples.size();
  }
  std::size_t LastSound() const {
    for (std::size_t i = samples.size(); i-- > 0;) {
      if (std::abs(samples[i]) > kThreshold) return i;
    }
    return 0;
  }
  // Sign changes of the wave between two times (ms from `origin`).
  int Crossings(std::size_t origin, double fromMs, double toMs) const {
    const auto from = origin + static_cast<std::size_t>(fromMs * rate / 1000.0);
    const auto to = origin + static_cast<std::size_t>(toMs * rate / 1000.0);
    int count = 0;
    int last = 0;
    for (std::size_t i = from; i < to && i < samples.size(); ++i) {
      const int sign = samples[i] > kThreshold ? 1 : samples[i] < -kThreshold ? -1 : 0;
      if (sign != 0 && last != 0 && sign != last) ++count;
      if (sign != 0) last = sign;
    }
    return count;
  }
  // The frequency heard between two times, from the sign changes.
  double Hz(std::size_t origin, double fromMs, double toMs) const {
    return Crossings(origin, fromMs, toMs) / 2.0 / ((toMs - fromMs) / 1000.0);
  }

  static constexpr int kThreshold = 64;
};

inline std::uint32_t Le(const std::string& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes; i-- > 0;)
    v = (v << 8) | static_cast<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
  return v;
}

// Parses RIFF/WAVE with 8- or 16-bit PCM; fails the test on anything else.
inline Wav ReadWav(const std::filesystem::path& path) {
  const std::string b = kx::testing::ReadFile(path);
  Wav wav;
  if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) {
    ADD_FAILURE() << "not a WAV file: " << path << " (" << b.size() << " bytes)";
    return wav;
  }
  int channels = 1, bits = 16;
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const std::string id = b.substr(at, 4);
    const std::size_t size = Le(b, at + 4, 4);
    const std::size_t body = at + 8;
    if (id == "fmt ") {
      EXPECT_EQ(Le(b, body, 2), 1u) << "PCM expected";
      channels = static_cast<int>(Le(b, body + 2, 2));
      wav.rate = static_cast<int>(Le(b, body + 4, 4));
      bits = static_cast<int>(Le(b, body + 14, 2));
    } else if (id == "data") {
      const std::size_t step = static_cast<std::size_t>(channels * bits / 8);
      const std::size_t end = std::min(b.size(), body + size);
      for (std::size_t i = body; i + step <= end; i += step) {
        if (bits == 8) {
          wav.samples.push_back((static_cast<int>(static_cast<std::uint8_t>(b[i])) - 128) * 256);
        } else {
          wav.samples.push_back(static_cast<std::int16_t>(Le(b, i, 2)));
        }
      }
    }
    at = body + size + (size & 1);
  }
  EXPECT_GT(wav.rate, 0);
  EXPECT_TRUE(bits == 8 || bits == 16) << bits << " bits";
  return wav;
}

// The alarm's shape: five sweeps from 50 Hz to 5000 Hz and back, 2 ms a
// step, about two seconds from the first sound to the last.
inline void ExpectAlarm(const Wav& wav) {
  ASSERT_FALSE(wav.samples.empty());
  const std::size_t origin = wav.FirstSound();
  ASSERT_LT(origin, wav.samples.size());
  const double lengthMs = static_cast<double>(wav.LastSound() - origin) * 1000.0 / wav.rate;
  EXPECT_NEAR(lengthMs, 2000.0, 25.0);

  for (int cycle = 0; cycle < 5; ++cycle) {
    const double start = cycle * 400.0;
    SCOPED_TRACE("cycle " + std::to_string(cycle + 1));
    // Steps 40..59 rise from 2050 to 3000 Hz: 2525 Hz on average.
    EXPECT_NEAR(wav.Hz(origin, start + 80, start + 120), 2525.0, 150.0);
    // The top: 5000 Hz for two steps, 4900..5000 Hz around them.
    EXPECT_NEAR(wav.Hz(origin, start + 196, start + 204), 4975.0, 300.0);
    // Falling, steps 140..159 from 3000 to 2050 Hz.
    EXPECT_NEAR(wav.Hz(origin, start + 280, start + 320), 2525.0, 150.0);
    // Near the bottom the tone stays low: 50..500 Hz.
    EXPECT_LT(wav.Hz(origin, start + 380, start + 400), 800.0);
  }
}

}  // namespace kx::heroshow::testing

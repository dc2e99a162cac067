// The platform's settings: a bad pause factor is refused naming the setting.
#include "platform/host/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string>

namespace kx {
namespace {

TEST(PauseScaleTest, AcceptsFactorsOfZeroOrMore) {
  EXPECT_EQ(ParsePauseScale(nullptr), 1.0);
  EXPECT_EQ(ParsePauseScale("0"), 0.0);
  EXPECT_EQ(ParsePauseScale("0.25"), 0.25);
  EXPECT_EQ(ParsePauseScale("3"), 3.0);
  // Too small for a double: as good as no pause at all.
  EXPECT_EQ(ParsePauseScale("1e-320"), 0.0);
  EXPECT_EQ(ParsePauseScale("1e-400"), 0.0);
  // Too small for the game's clock, which counts milliseconds divided by
  // the factor: as good as 0 too, not a clock that overflows at once.
  EXPECT_EQ(ParsePauseScale("1e-300"), 0.0);
  EXPECT_EQ(ParsePauseScale("0.0000009"), 0.0);
  EXPECT_EQ(ParsePauseScale("0.000001"), 0.000001);
  EXPECT_EQ(ParsePauseScale("1000000"), 1000000.0);
}

TEST(PauseScaleTest, RejectsOtherValuesNamingTheSetting) {
  const std::string tooLarge[] = {"1e999", "1e300", "1000001"};
  for (const char* value : {"abc", "-1", "", "1x", " 1", "nan", "inf", "-0.5", "-1e-300", "1e999",
                            "1e300", "1000001"}) {
    SCOPED_TRACE(value);
    try {
      ParsePauseScale(value);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find("KUBARIX_PAUSE_SCALE"), std::string::npos) << message;
      EXPECT_NE(message.find(std::string("\"") + value + "\""), std::string::npos) << message;
      EXPECT_EQ(message.find("not larger than 1000000") != std::string::npos,
                std::find(std::begin(tooLarge), std::end(tooLarge), value) != std::end(tooLarge))
          << message;
    }
  }
}

}  // namespace
}  // namespace kx

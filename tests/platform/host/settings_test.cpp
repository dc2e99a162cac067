// The platform's settings: a bad pause factor is refused naming the setting.
#include "platform/host/settings.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace kx {
namespace {

TEST(PauseScaleTest, AcceptsFactorsOfZeroOrMore) {
  EXPECT_EQ(ParsePauseScale(nullptr), 1.0);
  EXPECT_EQ(ParsePauseScale("0"), 0.0);
  EXPECT_EQ(ParsePauseScale("0.25"), 0.25);
  EXPECT_EQ(ParsePauseScale("3"), 3.0);
}

TEST(PauseScaleTest, RejectsOtherValuesNamingTheSetting) {
  for (const char* value : {"abc", "-1", "", "1x", " 1", "nan", "inf", "-0.5"}) {
    SCOPED_TRACE(value);
    try {
      ParsePauseScale(value);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find("KUBARIX_PAUSE_SCALE"), std::string::npos) << message;
      EXPECT_NE(message.find(std::string("\"") + value + "\""), std::string::npos) << message;
    }
  }
}

}  // namespace
}  // namespace kx

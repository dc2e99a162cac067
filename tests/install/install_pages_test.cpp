// The question pages of INSTALL on the in-memory console: their screens,
// the keys they take and refuse, and the values they store.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "install/config_record.h"
#include "install/install_program.h"
#include "tests/support/expected_screen.h"
#include "tests/support/memory_console.h"

namespace kx::install {
namespace {

using kx::testing::Attr;
using kx::testing::ExpectedScreen;
using kx::testing::KeysExhausted;
using kx::testing::MemoryDevice;

constexpr std::uint8_t kWhiteOnBlue = Attr(15, 1);
constexpr std::uint8_t kBlueOnCyan = Attr(1, 3);
constexpr std::uint8_t kBlackOnRed = Attr(0, 4);
constexpr std::uint8_t kBlackOnGreen = Attr(0, 2);
constexpr std::uint8_t kWhiteOnBlack = Attr(15, 0);

constexpr KeyStroke kLeft{0, 75}, kRight{0, 77}, kUp{0, 72}, kDown{0, 80};

ExpectedScreen RedPage() {
  ExpectedScreen screen(kBlackOnRed);
  screen.Text(14, 2, "  Installations-Programm  für  K U B A R I X  ( D )  ", kBlackOnGreen);
  return screen;
}

TEST(ConfigRecordTest, SerializesLittleEndianWithoutGaps) {
  const ConfigRecord arrows{331, 333, 328, 336, 1, 1, 1, 2};
  EXPECT_EQ(SerializeConfig(arrows), (ConfigBytes{0x4B, 0x01, 0x4D, 0x01, 0x48, 0x01, 0x50, 0x01,
                                                  0x01, 0x01, 0x01, 0x02, 0x00}));
  // High bytes in every word show each field's place and byte order.
  const ConfigRecord wide{0x0102, 0x0304, 0x0506, 0x0708, 0x09, 0x0A, 0x0B, 0x0D0C};
  EXPECT_EQ(SerializeConfig(wide), (ConfigBytes{2, 1, 4, 3, 6, 5, 8, 7, 9, 10, 11, 12, 13}));
}

class PageTest : public ::testing::Test {
 protected:
  MemoryDevice device_;
  Console console_{device_};
  ConfigRecord config_;
};

// ---- control keys ----

struct KeyCase {
  const char* name;
  KeyStroke key;
  KeyCode code;
};
// Names the case in test listings.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

const KeyCase kRefusedKeys[] = {
    {"Esc", {27, 1}, 27},    {"Space", {32, 57}, 32},        {"Seven", {'7', 8}, 55},
    {"Eight", {'8', 9}, 56}, {"KeypadSeven", {'7', 71}, 55}, {"F1", {0, 59}, 315},
    {"F2", {0, 60}, 316},    {"F3", {0, 61}, 317},           {"F4", {0, 62}, 318},
    {"F5", {0, 63}, 319},    {"F6", {0, 64}, 320},           {"F7", {0, 65}, 321},
    {"F8", {0, 66}, 322},
};

const KeyCase kAllowedKeys[] = {
    {"Return", {13, 28}, 13},  {"Tab", {9, 15}, 9},          {"LetterA", {'a', 30}, 97},
    {"Left", kLeft, 331},      {"Right", kRight, 333},       {"Up", kUp, 328},
    {"Down", kDown, 336},      {"F9", {0, 67}, 323},         {"F10", {0, 68}, 324},
    {"ShiftF1", {0, 84}, 340}, {"KeypadHome", {0, 71}, 327}, {"Six", {'6', 7}, 54},
    {"Nine", {'9', 10}, 57},   {"Umlaut", {132, 40}, 132},
};

class RefusedKeyTest : public PageTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(RefusedKeyTest, IsSwallowedWithoutASign) {
  EXPECT_TRUE(IsReservedKeyCode(GetParam().code));
  device_.Type(GetParam().key);
  device_.Type({'k', 37});
  EXPECT_EQ(ReadControlKey(console_), 'k');
  EXPECT_EQ(device_.Beeps(), 0);
  EXPECT_TRUE(device_.Tones().empty());
}

INSTANTIATE_TEST_SUITE_P(Keys, RefusedKeyTest, ::testing::ValuesIn(kRefusedKeys),
                         [](const auto& param) { return std::string(param.param.name); });

class AllowedKeyTest : public PageTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(AllowedKeyTest, GivesItsKeyCode) {
  device_.Type(GetParam().key);
  EXPECT_EQ(ReadControlKey(console_), GetParam().code);
  EXPECT_EQ(device_.KeysLeft(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Keys, AllowedKeyTest, ::testing::ValuesIn(kAllowedKeys),
                         [](const auto& param) { return std::string(param.param.name); });

constexpr const char* kPrompts[] = {
    "  Drücken Sie die Taste für das Verschieben eines Steines nach links  ",
    "  Drücken Sie die Taste für das Verschieben eines Steines nach rechts  ",
    "  Drücken Sie die Taste für das Verdrehen eines Steins nach rechts  ",
    "  Drücken Sie die Taste für das Verdrehen eines Steins nach links  ",
};

// The control key page with `codes` taken so far; the question once all four are in.
ExpectedScreen ControlKeyPage(const std::vector<std::string>& codes) {
  ExpectedScreen screen = RedPage();
  for (std::size_t i = 0; i <= codes.size() && i < 4; ++i) {
    const int row = 5 + 4 * static_cast<int>(i);
    screen.Text(5, row, kPrompts[i], kWhiteOnBlue);
    if (i < codes.size()) {
      screen.Text(5, row + 2, "  Tastaturcode des gewählten Zeichens : #" + codes[i], kWhiteOnBlue);
    }
  }
  if (codes.size() == 4) {
    screen.Text(5, 23, "  Tastatur - Steuerung O.K.  < J / N > ??  ", Attr(1, 2));
  }
  return screen;
}

TEST_F(PageTest, ControlKeyPageShowsEachPromptAndCodeAndAsksForConfirmation) {
  device_.Type({kLeft, kRight, kUp, kDown});
  EXPECT_THROW(CaptureControlKeys(console_, config_), KeysExhausted);
  EXPECT_TRUE(ControlKeyPage({"331", "333", "328", "336"}).Matches(device_.Video()));
}

TEST_F(PageTest, ControlKeyPageStartsAgainClearedAfterN) {
  device_.Type({kLeft, kRight, kUp, kDown, {'n', 49}});
  EXPECT_THROW(CaptureControlKeys(console_, config_), KeysExhausted);
  EXPECT_TRUE(ControlKeyPage({}).Matches(device_.Video()));
}

TEST_F(PageTest, ReturnIsAControlKey) {
  device_.Type({kLeft, kRight, {13, 28}});
  EXPECT_THROW(CaptureControlKeys(console_, config_), KeysExhausted);
  EXPECT_TRUE(ControlKeyPage({"331", "333", "13"}).Matches(device_.Video()));
}

TEST_F(PageTest, RefusedAndRepeatedKeysChangeNothingOnTheScreen) {
  device_.Type(kLeft);
  device_.Type({{27, 1}, {32, 57}, {'7', 8}, {'8', 9}});
  for (std::uint8_t scan = 59; scan <= 66; ++scan) device_.TypeExtended(scan);
  device_.Type(kLeft);  // already taken for moving left
  EXPECT_THROW(CaptureControlKeys(console_, config_), KeysExhausted);
  EXPECT_TRUE(ControlKeyPage({"331"}).Matches(device_.Video()));
  EXPECT_EQ(device_.Beeps(), 0);
}

TEST_F(PageTest, EveryKeyMustDifferFromThoseTakenBefore) {
  device_.Type({kLeft, kLeft, kRight, kLeft, kRight, kUp, kUp, kRight, kLeft, kDown});
  device_.TypeText("J");
  CaptureControlKeys(console_, config_);
  EXPECT_EQ(config_.keyLeft, 331);
  EXPECT_EQ(config_.keyRight, 333);
  EXPECT_EQ(config_.keyRotateRight, 328);
  EXPECT_EQ(config_.keyRotateLeft, 336);
  EXPECT_EQ(device_.KeysLeft(), 0u);
}

TEST_F(PageTest, ConfirmationTakesJOrNInEitherCaseAndNStartsAfresh) {
  // Pass one is refused with n; the same keys are free again in pass two.
  device_.TypeText("abcd");
  device_.TypeExtended(36);  // 0 and scan 36, the character '$'
  device_.TypeText("xyN");
  device_.TypeText("dcba");
  device_.TypeText("1\rj");
  CaptureControlKeys(console_, config_);
  EXPECT_EQ(config_.keyLeft, 'd');
  EXPECT_EQ(config_.keyRight, 'c');
  EXPECT_EQ(config_.keyRotateRight, 'b');
  EXPECT_EQ(config_.keyRotateLeft, 'a');
  EXPECT_EQ(device_.KeysLeft(), 0u);
}

TEST_F(PageTest, ControlKeysStayUnsetUntilConfirmed) {
  device_.TypeText("abcd");
  EXPECT_THROW(CaptureControlKeys(console_, config_), KeysExhausted);
  EXPECT_EQ(SerializeConfig(config_), ConfigBytes{});
}

// ---- graphics card ----

ExpectedScreen GraphicsPage() {
  ExpectedScreen screen = RedPage();
  screen.Text(5, 5, "  Geben Sie an , mit welcher Grafikkarte Ihr Computer arbeitet   ",
              kWhiteOnBlue);
  screen.Text(5, 9, "  EGA (HIGH) : 640 x 350 PIXEL  /  16 Farben     < 1 >           ",
              kWhiteOnBlue);
  screen.Text(5, 11, "  VGA (MED ) : 640 x 350 PIXEL  /  16 Farben     < 2 >           ",
              kWhiteOnBlue);
  screen.Text(5, 13, "  VGA (HIGH) : 640 x 480 PIXEL  /  16 Farben     < 3 >           ",
              kWhiteOnBlue);
  screen.Text(5, 15, "  Automatische Karten-Erkennung  ( DETECT )      < 4 >           ",
              kWhiteOnBlue);
  screen.Text(5, 17, "  Die letzte Option empfiehlt sich besonders für hochauflösende  ",
              kBlueOnCyan);
  screen.Text(5, 18, "  Grafik-Karten wie z.B. SUPER-VGA( 1024 x 768 )-Karten,es läßt  ",
              kBlueOnCyan);
  screen.Text(5, 19, "  sich hiermit eine bedeutende Verbesserung der  Bild-Auflösung  ",
              kBlueOnCyan);
  screen.Text(5, 20, "  erzielen, da bei der DETECT-Option der höchstmögliche Auflö-   ",
              kBlueOnCyan);
  screen.Text(5, 21, "  sungs-Modus eingeschaltet wird.                                ",
              kBlueOnCyan);
  return screen;
}

// Keys typed on a one-digit page and the value they leave.
struct DigitCase {
  const char* name;
  std::vector<KeyStroke> keys;
  int stored;
};
// Names the case in test listings.
void PrintTo(const DigitCase& c, std::ostream* os) { *os << c.name; }

class GraphicsCardTest : public PageTest, public ::testing::WithParamInterface<DigitCase> {};

TEST_P(GraphicsCardTest, StoresTheEntryOfTheFirstAcceptedDigit) {
  for (const KeyStroke key : GetParam().keys) device_.Type(key);
  AskGraphicsCard(console_, config_);
  EXPECT_EQ(config_.graphicsMode, GetParam().stored);
  EXPECT_EQ(device_.KeysLeft(), 0u);
  EXPECT_TRUE(GraphicsPage().Matches(device_.Video()));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, GraphicsCardTest,
    ::testing::Values(DigitCase{"One", {{'1', 2}}, 0}, DigitCase{"Two", {{'2', 3}}, 1},
                      DigitCase{"Three", {{'3', 4}}, 2},
                      DigitCase{"FourAfterOthers",
                                {{'5', 6}, {'0', 11}, {'J', 36}, {13, 28}, {'9', 10}, {'4', 5}},
                                3},
                      // Alt+N: 0, then the scan code 49, which is the character 1.
                      DigitCase{"AltN", {{0, 49}}, 0}),
    [](const auto& param) { return std::string(param.param.name); });

// ---- frame colour and sound ----

ExpectedScreen FramePage(bool withSoundQuestion) {
  ExpectedScreen screen = RedPage();
  screen.Text(5, 5,
              "  Wählen Sie die Rahmenfarbe für Ihre Steine aus :               ", kWhiteOnBlue);
  screen.Text(5, 9, "  W E I S S     [ Standard-Einstellung ]                  < 1 >  ",
              kWhiteOnBlue);
  screen.Text(5, 11, "  S C H W A R Z                                           < 2 >  ",
              kWhiteOnBlue);
  screen.Text(5, 13, "  R O T                                                   < 3 >  ",
              kWhiteOnBlue);
  screen.Text(5, 15, "  B L A U                                                 < 4 >  ",
              kWhiteOnBlue);
  screen.Text(5, 17, "  H E L L G R Ü N                                         < 5 >  ",
              kWhiteOnBlue);
  screen.Text(5, 19, "  Steine ohne jede Rahmenfarbe zeichnen                   < 6 >  ",
              kWhiteOnBlue);
  if (withSoundQuestion) {
    screen.Text(5, 21, "  Möchten Sie Sound - Effekte                        < J/N >  ?  ",
                kBlueOnCyan);
  }
  return screen;
}

TEST_F(PageTest, SoundQuestionAppearsOnlyAfterTheFrameColour) {
  device_.TypeText("7 0jnA");
  EXPECT_THROW(AskFrameColorAndSound(console_, config_), KeysExhausted);
  EXPECT_TRUE(FramePage(false).Matches(device_.Video()));

  device_.TypeText("6");
  EXPECT_THROW(AskFrameColorAndSound(console_, config_), KeysExhausted);
  EXPECT_TRUE(FramePage(true).Matches(device_.Video()));
}

struct FrameCase {
  const char* keys;
  int frameColor;
  int sound;
};
// Names the case in test listings.
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.keys; }

class FrameColorTest : public PageTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(FrameColorTest, StoresTheDigitAndTheSoundAnswer) {
  device_.TypeText(GetParam().keys);
  AskFrameColorAndSound(console_, config_);
  EXPECT_EQ(config_.frameColor, GetParam().frameColor);
  EXPECT_EQ(config_.sound, GetParam().sound);
  EXPECT_EQ(device_.KeysLeft(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Keys, FrameColorTest,
                         ::testing::Values(FrameCase{"1J", 1, 1}, FrameCase{"2N", 2, 0},
                                           FrameCase{"x73j", 3, 1}, FrameCase{"4a1n", 4, 0},
                                           FrameCase{"5\rY J", 5, 1}, FrameCase{"0906n", 6, 0}),
                         [](const auto& param) {
                           // Test names take letters and digits only.
                           std::string name;
                           for (const char* c = param.param.keys; *c != '\0'; ++c) {
                             if (*c == '\r') {
                               name += "Return";
                             } else if (*c == ' ') {
                               name += "Space";
                             } else {
                               name += *c;
                             }
                           }
                           return name;
                         });

// ---- help-grid colour ----

ExpectedScreen GridPage(bool promptWiped) {
  ExpectedScreen screen(kWhiteOnBlack);
  screen.Text(14, 2, "  Installations-Programm  für  K U B A R I X  ( D )  ", kBlackOnGreen);
  screen.Text(5, 4, "Wählen Sie nun Ihre bevorzugte Gitterfarbe aus : ", kWhiteOnBlack);
  const char* lines[] = {
      "Während des Spiels können Sie mit der F8 - Taste ein Hilfsgitter  ",
      "ein/ausschalten, mit dem Sie die virtuellen Felder der Spielmatrix",
      "sichtbar machen können. Diese Option eignet sich besonders für An-",
      "fänger oder für das Spiel mit der großen (650-Steine) Matrix. Wenn",
      "das Hilfsgitter eingeschaltet ist,können Sie sich besser orientie-",
      "ren, um die Steine über die Matrix zu steuern.Folgende Farben ste-",
      "hen für die Linien des Hilfsgitters zur Verfügung :",
  };
  int row = 6;
  for (const char* line : lines) {
    screen.Text(5, row, line, kWhiteOnBlack);
    row += 2;
  }
  const int blocks[][2] = {{30, 1}, {35, 4}, {40, 2}, {45, 6}, {50, 5}};
  for (int i = 0; i < 5; ++i) {
    screen.Put(blocks[i][0], 19, 219, Attr(blocks[i][1], 0));
    screen.Put(blocks[i][0], 20, static_cast<std::uint8_t>('1' + i), kWhiteOnBlack);
  }
  if (!promptWiped) screen.Text(60, 20, " Ihre Wahl ???  ", Attr(14, 1, true));
  return screen;
}

TEST_F(PageTest, GridPageBlinksItsPromptUntilADigitAndThenWipesIt) {
  device_.TypeText("0 6 9 aJ\r");
  device_.TypeExtended(72);
  EXPECT_THROW(AskGridColor(console_, config_), KeysExhausted);
  EXPECT_TRUE(GridPage(false).Matches(device_.Video()));

  device_.TypeText("2");
  AskGridColor(console_, config_);
  EXPECT_TRUE(GridPage(true).Matches(device_.Video()));
  EXPECT_EQ(console_.TextAttr(), kWhiteOnBlack);
}

TEST_F(PageTest, GridKeysStoreTheColourOfTheBlockAboveThem) {
  const std::array<int, 5> colours{1, 4, 2, 6, 5};
  for (int digit = 1; digit <= 5; ++digit) {
    device_.TypeText(std::string(1, static_cast<char>('0' + digit)));
    AskGridColor(console_, config_);
    EXPECT_EQ(config_.gridColor, colours[digit - 1]) << "key " << digit;
  }
}

// INSTALL's questions show the cursor where the answer is awaited, after
// the prompt; between them it is hidden.
TEST_F(PageTest, TheCursorShowsAfterEachQuestionWhileItWaits) {
  console_.ShowCursor(false);  // as INSTALL starts
  device_.Type({kLeft});
  EXPECT_THROW(CaptureControlKeys(console_, config_), KeysExhausted);
  EXPECT_TRUE(device_.CursorWhenKeysRanOut().shown);
  EXPECT_EQ(device_.CursorWhenKeysRanOut().row, 9);  // after the second prompt (71 characters)
  EXPECT_EQ(device_.CursorWhenKeysRanOut().column, 5 + 71);

  device_.Type({kLeft, kRight, kUp, kDown});
  EXPECT_THROW(CaptureControlKeys(console_, config_), KeysExhausted);
  EXPECT_TRUE(device_.CursorWhenKeysRanOut().shown) << "at the question J/N";
  EXPECT_EQ(device_.CursorWhenKeysRanOut().row, 23);

  device_.Type({kLeft, kRight, kUp, kDown, {'j', 36}});
  CaptureControlKeys(console_, config_);
  EXPECT_FALSE(console_.CursorShown()) << "answered: hidden again";
}

}  // namespace
}  // namespace kx::install

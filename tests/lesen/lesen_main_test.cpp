// The viewer's main block on the in-memory console with drive C: over a
// fresh folder: the document read through the DOS layer, the usage and
// error screens with their key and exit code 1, and Esc's cleared screen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "lesen/lesen.h"
#include "platform/dos/dos.h"
#include "platform/host/cp437.h"
#include "platform/host/program_exit.h"
#include "support/expected_screen.h"
#include "support/memory_console.h"
#include "support/test_files.h"

namespace kx::lesen {
namespace {

namespace fs = std::filesystem;
using kx::testing::Attr;
using kx::testing::ExpectedScreen;
using kx::testing::ExpectScreen;
using kx::testing::KeysExhausted;
using kx::testing::MemoryDevice;
using kx::testing::NoLauncher;
using kx::testing::RowUtf8;
using kx::testing::WriteFile;

constexpr std::uint8_t kWhite = Attr(15, 0);

// Keys from the script, but the first `idlePolls` looks for a waiting key
// find none (the user has not typed yet), and before the first key is
// taken `beforeKey` runs (something else changes the file meanwhile).
class SlowTypist : public MemoryDevice {
 public:
  int idlePolls = 0;
  std::function<void()> beforeKey;

  std::optional<KeyStroke> PollKey() override {
    if (idlePolls > 0) {
      --idlePolls;
      return std::nullopt;
    }
    RunBeforeKey();
    return MemoryDevice::PollKey();
  }
  KeyStroke WaitKey() override {
    RunBeforeKey();
    return MemoryDevice::WaitKey();
  }

 private:
  void RunBeforeKey() {
    if (beforeKey) std::exchange(beforeKey, nullptr)();
  }
};

// Numbered lines "Zeile 1" on up to `bytes` bytes; how many came.
int WriteNumberedLines(const fs::path& file, std::size_t bytes) {
  std::string text;
  int lines = 0;
  while (text.size() < bytes) text += "Zeile " + std::to_string(++lines) + "\r\n";
  WriteFile(file, text);
  return lines;
}

class LesenMainTest : public ::testing::Test {
 protected:
  LesenMainTest()
      : folder_(kx::testing::MakeTempFolder("lesen")), dos_(Drives(), folder_, launcher_) {}
  ~LesenMainTest() override { fs::remove_all(folder_); }

  static constexpr int kWaitedForKey = -1;

  DriveTable Drives() const {
    DriveTable drives;
    drives.roots[2] = folder_;
    return drives;
  }
  // Runs the viewer with `tail`: its exit code, or kWaitedForKey when it
  // waits for a key the script does not hold.
  int Run(std::string_view tail) {
    try {
      LesenMain(console_, dos_, tail);
      return 0;
    } catch (const ProgramExit& exit) {
      return exit.code;
    } catch (const KeysExhausted&) {
      return kWaitedForKey;
    }
  }

  // The framed box of a message screen with its lines from row 10.
  static ExpectedScreen MessageBox(std::initializer_list<std::string_view> utf8Lines) {
    ExpectedScreen screen(kWhite);
    std::string edge;
    for (int i = 0; i < 58; ++i) edge += "═";
    screen.Text(10, 8, "╔" + edge + "╗", kWhite);
    for (int row = 9; row <= 16; ++row)
      screen.Text(10, row, "║", kWhite).Text(69, row, "║", kWhite);
    screen.Text(10, 17, "╚" + edge + "╝", kWhite);
    int row = 10;
    for (const std::string_view line : utf8Lines) screen.Text(13, row++, line, kWhite);
    return screen;
  }

  // The right end of the title line, as wide as the position part.
  std::string TitleEnd(int width = 38) { return RowUtf8(device_.Video(), 1, 81 - width, 80); }

  fs::path folder_;
  NoLauncher launcher_{"the viewer starts no program"};
  SlowTypist device_;
  Console console_{device_};
  Dos dos_;
};

TEST_F(LesenMainTest, NoTailShowsHowToCallItThenEndsWithOneAfterAKey) {
  for (const std::string_view tail : {"", "   "}) {
    EXPECT_EQ(Run(tail), kWaitedForKey);
    ExpectScreen(
        device_.Video(),
        MessageBox({"LESEN - der Text-Betrachter", "", "Aufruf:    LESEN Dateiname",
                    "Beispiel:  LESEN KUBARIX.DOK", "", "Weiter mit einer beliebigen Taste"}));
  }
  device_.TypeText("x");
  EXPECT_EQ(Run(""), 1);
  ExpectScreen(device_.Video(), ExpectedScreen(kWhite));
  EXPECT_EQ(device_.KeysLeft(), 0u);
}

TEST_F(LesenMainTest, AFileItCannotReadIsNamedWithTheReason) {
  fs::create_directory(folder_ / "ORDNER.DOK");
  struct Case {
    std::string_view tail;
    std::string_view name;
    std::string_view reason;
  } cases[] = {
      {"FEHLT.DOK", "FEHLT.DOK", "Datei nicht gefunden"},
      {"KEIN\\FEHLT.DOK", "KEIN\\FEHLT.DOK", "Pfad nicht gefunden"},
      {"ORDNER.DOK", "ORDNER.DOK", "Zugriff verweigert"},
      {"Q:\\X.DOK", "Q:\\X.DOK", "Ungültiges Laufwerk"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.tail), kWaitedForKey) << c.tail;
    ExpectScreen(
        device_.Video(),
        MessageBox({"LESEN kann die Datei nicht zeigen:", "", "   " + std::string(c.name),
                    "   " + std::string(c.reason), "", "Weiter mit einer beliebigen Taste"}));
  }
  device_.TypeExtended(72);  // any key, an extended one too
  EXPECT_EQ(Run("FEHLT.DOK"), 1);
  ExpectScreen(device_.Video(), ExpectedScreen(kWhite));
}

TEST_F(LesenMainTest, ShowsTheFileOfTheTailAndEscClearsTheScreen) {
  std::string text;
  for (int i = 1; i <= 30; ++i) text += "Zeile " + std::to_string(i) + "\r\n";
  WriteFile(folder_ / "Kubarix.dok", text + "ohne Ende");
  device_.TypeExtended(80);
  device_.TypeExtended(79);
  EXPECT_EQ(Run(" kubarix.dok weitere Wörter"), kWaitedForKey);
  EXPECT_EQ(RowUtf8(device_.Video(), 1, 1, 20), " LESEN  kubarix.dok ");
  EXPECT_EQ(RowUtf8(device_.Video(), 1, 42, 80), " Zeile 9 von 31   Spalte 1   F7 Suchen ");
  EXPECT_EQ(RowUtf8(device_.Video(), 2, 1, 8), "Zeile 9 ");
  EXPECT_EQ(RowUtf8(device_.Video(), 24, 1, 10), "ohne Ende ");

  device_.Type(KeyStroke{27, 1});
  EXPECT_EQ(Run("KUBARIX.DOK"), 0);
  ExpectScreen(device_.Video(), ExpectedScreen(kWhite));
}

TEST_F(LesenMainTest, AnEmptyFileShowsAnEmptyPage) {
  WriteFile(folder_ / "LEER.DOK", "");
  EXPECT_EQ(Run("LEER.DOK"), kWaitedForKey);
  EXPECT_EQ(RowUtf8(device_.Video(), 1, 44, 80), "Zeile 0 von 0   Spalte 1   F7 Suchen ");
  EXPECT_EQ(RowUtf8(device_.Video(), 2), std::string(80, ' '));
}

TEST_F(LesenMainTest, ALargeFileShowsAtOnceAndCountsItsLinesWhileNoKeyWaits) {
  const int lines = WriteNumberedLines(folder_ / "GROSS.DOK", 20'000'000);
  // End at once: the last page, its line numbers not yet counted.
  device_.TypeExtended(79);
  EXPECT_EQ(Run("GROSS.DOK"), kWaitedForKey);
  EXPECT_EQ(TitleEnd(), " Zeile ? von ?   Spalte 1   F7 Suchen ");
  EXPECT_EQ(RowUtf8(device_.Video(), 24, 1, 14), "Zeile " + std::to_string(lines) + " ");
  EXPECT_EQ(RowUtf8(device_.Video(), 2, 1, 14), "Zeile " + std::to_string(lines - 22) + " ");

  // The same with time to count before the key (more looks at the keyboard
  // than the count has steps): the numbers come.
  device_.idlePolls = 100;
  device_.TypeExtended(79);
  EXPECT_EQ(Run("GROSS.DOK"), kWaitedForKey);
  const std::string position = " Zeile " + std::to_string(lines - 22) + " von " +
                               std::to_string(lines) + "   Spalte 1   F7 Suchen ";
  EXPECT_EQ(TitleEnd(static_cast<int>(position.size())), position);
}

TEST_F(LesenMainTest, AHugeSparseFileShowsItsBlankPages) {
  // 100 GB that take no room on the disk: pages of NUL bytes, a line cut
  // every 64 kB, both ends shown without reading what lies between.
  const fs::path file = folder_ / "RIESIG.DAT";
  WriteFile(file, "Anfang\r\n");
  if (::truncate(file.c_str(), 100LL << 30) != 0) GTEST_SKIP() << "no sparse file here";
  device_.TypeExtended(79);
  device_.TypeExtended(73);
  EXPECT_EQ(Run("RIESIG.DAT"), kWaitedForKey);
  EXPECT_EQ(TitleEnd(), " Zeile ? von ?   Spalte 1   F7 Suchen ");
  EXPECT_EQ(RowUtf8(device_.Video(), 2), std::string(80, ' '));
  device_.TypeExtended(71);
  EXPECT_EQ(Run("RIESIG.DAT"), kWaitedForKey);
  EXPECT_EQ(RowUtf8(device_.Video(), 2, 1, 7), "Anfang ");
  EXPECT_EQ(TitleEnd(), " Zeile 1 von ?   Spalte 1   F7 Suchen ");
  device_.Type(KeyStroke{27, 1});
  EXPECT_EQ(Run("RIESIG.DAT"), 0);
}

TEST_F(LesenMainTest, AFileThatShrinksWhileShownGetsTheMessageScreen) {
  const fs::path file = folder_ / "KURZ.DOK";
  WriteNumberedLines(file, 5'000'000);
  device_.beforeKey = [&] { fs::resize_file(file, 100); };
  device_.TypeExtended(79);
  EXPECT_EQ(Run("KURZ.DOK"), kWaitedForKey);
  ExpectScreen(device_.Video(), MessageBox({"LESEN kann die Datei nicht zeigen:", "", "   KURZ.DOK",
                                            "   Die Datei wurde während des Lesens kürzer", "",
                                            "Weiter mit einer beliebigen Taste"}));
  // A key ends it with exit code 1.
  WriteNumberedLines(file, 5'000'000);
  device_.beforeKey = [&] { fs::resize_file(file, 100); };
  device_.TypeExtended(79);
  device_.TypeText("x");
  EXPECT_EQ(Run("KURZ.DOK"), 1);
}

TEST_F(LesenMainTest, AFileThatShrinksBeforeASearchGetsTheMessageScreen) {
  // The page on the screen stays whole; the search reads on into what is
  // gone.
  const fs::path file = folder_ / "KURZ.DOK";
  WriteNumberedLines(file, 5'000'000);
  device_.beforeKey = [&] { fs::resize_file(file, 64 * 1024); };
  device_.TypeExtended(65);
  device_.TypeText("Zeile 99999");
  device_.Type(KeyStroke{13, 28});
  EXPECT_EQ(Run("KURZ.DOK"), kWaitedForKey);
  ExpectScreen(device_.Video(), MessageBox({"LESEN kann die Datei nicht zeigen:", "", "   KURZ.DOK",
                                            "   Die Datei wurde während des Lesens kürzer", "",
                                            "Weiter mit einer beliebigen Taste"}));
}

}  // namespace
// A viewer has no cursor: hidden while the document is shown.
TEST_F(LesenMainTest, TheCursorIsHiddenWhileTheDocumentIsShown) {
  WriteFile(folder_ / "KUBARIX.DOK", "Zeile 1\r\n");
  EXPECT_EQ(Run("KUBARIX.DOK"), kWaitedForKey);
  EXPECT_FALSE(device_.CursorWhenKeysRanOut().shown);
  EXPECT_FALSE(console_.CursorShown());
}

}  // namespace kx::lesen

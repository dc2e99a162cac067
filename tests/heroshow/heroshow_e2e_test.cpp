// HEROSHOW.EXE in a real pseudo-terminal.
#include <gtest/gtest.h>

#include "e2e/pty_session.h"
#include "heroshow_fixture.h"
#include "wav_reader.h"

namespace kx::heroshow::testing {
namespace {

using kx::e2e::PtySession;
using kx::e2e::SessionOptions;

SessionOptions Options(const fs::path& folder) {
  SessionOptions options;
  options.program = kx::e2e::PackageDir() / "HEROSHOW.EXE";
  options.cwd = folder;
  options.env = {{"KUBARIX_DRIVE_C", folder.string()},
                 {"KUBARIX_PAUSE_SCALE", "0"},
                 {"KUBARIX_SOUND", "off"},
                 {"KUBARIX_PRINTER", (folder / "printer.out").string()}};
  return options;
}

void LeaveTitleScreen(PtySession& session) {
  ASSERT_TRUE(session.WaitForText(25, 16, "  Press Return to start .....  "));
  session.Type("\r");
}

TEST(HeroshowE2eTest, ListsPrintsAndWritesThenClearsTheScreen) {
  TempFolder folder;
  WriteFile(folder.Path() / "WALHALLA.DAT", Bytes(FixtureRecords()));
  PtySession session(Options(folder.Path()));

  LeaveTitleScreen(session);
  ASSERT_TRUE(session.WaitForText(8, 21, "  Ausgabe auf   < D >rucker"));
  EXPECT_EQ(session.RowText(6, 19, 60), "ANNA          MARATHON      07         950");
  EXPECT_EQ(session.RowText(8, 19, 60), "JÜRGEN        SUDDEN DEATH  00        -250");
  const auto band = session.Cell(14, 6);
  EXPECT_EQ(band.fg, 0);
  EXPECT_EQ(band.bg, 3);
  const auto frame = session.Cell(1, 1);
  EXPECT_EQ(frame.ch, U'░');
  EXPECT_EQ(frame.fg, 15);
  EXPECT_EQ(frame.bg, 4);
  EXPECT_EQ(session.Cell(80, 25).ch, U'░');
  EXPECT_EQ(session.Cell(10, 10).bg, 4);

  session.Type("b");
  EXPECT_EQ(session.WaitForExit(), 0);
  EXPECT_EQ(ReadFile(folder.Path() / "WALHALLA.TXT"), ExpectedTable());
  EXPECT_EQ(ReadFile(folder.Path() / "printer.out"), "\r\n\r\n" + ExpectedTable() + "\r\n");
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const auto cell = session.Cell(column, row);
      ASSERT_TRUE(cell.ch == U' ' && cell.bg == 0) << "cell (" << column << "," << row << ")";
    }
  }
}

TEST(HeroshowE2eTest, MissingFileSoundsTheAlarmAndEndsWithCode1) {
  TempFolder folder;
  const fs::path wavPath = folder.Path() / "alarm.wav";
  SessionOptions options = Options(folder.Path());
  for (auto& [name, value] : options.env) {
    if (name == "KUBARIX_SOUND") value = "wav:" + wavPath.string();
  }
  PtySession session(options);

  LeaveTitleScreen(session);
  ASSERT_TRUE(session.WaitForText(5, 3, "Im aktuellen Verzeichnis"));
  EXPECT_EQ(session.RowText(5, 5, 9), "►C:\\◄");
  EXPECT_EQ(session.Cell(5, 3).fg, 0);
  EXPECT_EQ(session.Cell(5, 3).bg, 4);
  session.Type("x");
  session.Type("\r");
  EXPECT_EQ(session.WaitForExit(), 1);
  ExpectAlarm(ReadWav(wavPath));
}

}  // namespace
}  // namespace kx::heroshow::testing

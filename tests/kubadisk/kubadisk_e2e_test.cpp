// KUBADISK.EXE in a real terminal, started in A:\ of a demo machine whose
// A: is a copy of the built package: every file of the package that exists
// arrives byte for byte through COMMAND.COM, the missing ones are reported
// by the interpreter on the shared screen, and the run ends at the closing
// line, which tells whether every file was copied (exit code 0) or names
// the first that was not (exit code 1).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/pty_session.h"
#include "tests/support/test_files.h"

namespace kx::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::vector<std::string> kCopyList = {
    "KUBARIX.EXE", "KUBAHOME.EXE", "HEROSHOW.EXE", "INSTALL.EXE",
    "KUBARIX.DOK", "LESEN.COM",    "LESEN.DOK",    "KUBADISK.EXE",
};
const std::string kClosing = "Installation abgeschlossen --- Drücken Sie Return";
const std::string kFailed = "Installation fehlgeschlagen: LESEN.DOK nicht kopiert.";

using kx::testing::ReadFile;

std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The first row whose text, without trailing blanks, is `text`.
std::optional<int> FindRow(PtySession& session, const std::string& text) {
  for (int row = 1; row <= 25; ++row) {
    if (Trimmed(session.RowText(row)) == text) return row;
  }
  return std::nullopt;
}

SessionOptions KubadiskOn(const fs::path& driveA, const fs::path& driveC) {
  SessionOptions options;
  options.program = driveA / "KUBADISK.EXE";
  options.cwd = driveA;
  for (char drive = 'A'; drive <= 'Z'; ++drive) {
    options.env.emplace_back(std::string("KUBARIX_DRIVE_") + drive, std::nullopt);
  }
  options.env.emplace_back("KUBARIX_DRIVE_A", driveA.string());
  options.env.emplace_back("KUBARIX_DRIVE_C", driveC.string());
  options.env.emplace_back("COMSPEC", "A:\\COMMAND.COM");
  options.env.emplace_back("KUBARIX_PAUSE_SCALE", "0");
  options.env.emplace_back("KUBARIX_SOUND", "off");
  options.env.emplace_back("KUBARIX_PRINTER",
                           (driveC.parent_path() / "kubadisk-printer.txt").string());
  return options;
}

// Where files are missing, the closing line says that the installation
// failed and names the first of them; the interpreter's own reports stay.
TEST(KubadiskEndToEnd, MissingFilesAreReportedAndTheInstallationFails) {
  const fs::path driveA = MakeTempDir("kubadisk-a");
  const fs::path driveC = MakeTempDir("kubadisk-c");
  fs::copy(PackageDir(), driveA,
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  ASSERT_TRUE(fs::exists(driveA / "KUBADISK.EXE"));
  ASSERT_TRUE(fs::exists(driveA / "COMMAND.COM"));
  ASSERT_TRUE(fs::exists(driveA / "KUBARIX.EXE"));
  ASSERT_TRUE(fs::exists(driveA / "LESEN.COM"));
  // A file of the list gone from the floppy, near the list's end so that
  // its report is still on the screen at the closing line.
  fs::remove(driveA / "LESEN.DOK");
  PtySession session(KubadiskOn(driveA, driveC));

  ASSERT_TRUE(session.WaitUntil([&] { return FindRow(session, kFailed).has_value(); }))
      << session.Output();
  session.WaitQuiet();

  const int closing = *FindRow(session, kFailed);
  EXPECT_EQ(Trimmed(session.RowText(closing + 1)), "Drücken Sie Return");
  for (int column = 1; column <= 49; ++column) {
    const ScreenCell cell = session.Cell(column, closing);
    EXPECT_EQ(cell.fg, 15) << "column " << column;
    EXPECT_EQ(cell.bg, 0) << "column " << column;
  }

  // The interpreter's report on the missing LESEN.DOK stands between the
  // file's two lines and the next file's, not overwritten by either.
  const auto source = FindRow(session, "A:\\LESEN.DOK  nach");
  const auto destination = FindRow(session, "C:\\GAMES\\KUBARIX\\LESEN.DOK");
  const auto next = FindRow(session, "A:\\KUBADISK.EXE  nach");
  ASSERT_TRUE(source && destination && next);
  EXPECT_EQ(*destination, *source + 1);
  EXPECT_GT(*next, *destination + 1);
  EXPECT_NE(Trimmed(session.RowText(*destination + 1)), "");
  EXPECT_EQ(session.Cell(1, *source).fg, 4);
  EXPECT_EQ(session.Cell(1, *destination).fg, 2);

  // Everything but Return is ignored; Return ends the run, the list stays.
  session.Type("x");
  session.TypeKey(VTERM_KEY_UP);
  session.WaitQuiet();
  EXPECT_TRUE(session.Running());
  session.Type("\r");
  EXPECT_EQ(session.WaitForExit(), 1);
  EXPECT_TRUE(FindRow(session, kFailed).has_value());

  const fs::path target = driveC / "GAMES" / "KUBARIX";
  EXPECT_TRUE(fs::exists(target / "LESEN.COM"));
  for (const auto& name : kCopyList) {
    if (fs::exists(driveA / name)) {
      ASSERT_TRUE(fs::exists(target / name)) << name;
      EXPECT_EQ(ReadFile(target / name), ReadFile(driveA / name)) << name;
    } else {
      EXPECT_FALSE(fs::exists(target / name)) << name;
    }
  }

  fs::remove_all(driveA);
  fs::remove_all(driveC);
}

// With every file there, every copy arrives and the closing line is the
// usual one, exit code 0.
TEST(KubadiskEndToEnd, InstallsThePackageThroughTheCommandInterpreter) {
  const fs::path driveA = MakeTempDir("kubadisk-a");
  const fs::path driveC = MakeTempDir("kubadisk-c");
  fs::copy(PackageDir(), driveA,
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  PtySession session(KubadiskOn(driveA, driveC));

  ASSERT_TRUE(session.WaitUntil([&] { return FindRow(session, kClosing).has_value(); }))
      << session.Output();
  session.WaitQuiet();
  EXPECT_EQ(*FindRow(session, kClosing), 24);
  EXPECT_FALSE(FindRow(session, kFailed).has_value());
  session.Type("\r");
  EXPECT_EQ(session.WaitForExit(), 0);
  const fs::path target = driveC / "GAMES" / "KUBARIX";
  for (const auto& name : kCopyList) {
    EXPECT_EQ(ReadFile(target / name), ReadFile(driveA / name)) << name;
  }
  // The game arrives runnable, as the package has it.
  EXPECT_EQ(fs::status(target / "KUBARIX.EXE").permissions() & fs::perms::owner_exec,
            fs::perms::owner_exec);
  fs::remove_all(driveA);
  fs::remove_all(driveC);
}

// Started in a folder whose host name DOS could not hold (a blank), the
// installer says so before it takes the screen, copies nothing and fails.
TEST(KubadiskEndToEnd, AFolderWithoutADosNameIsRefusedWithAMessage) {
  const fs::path driveA = MakeTempDir("kubadisk-a");
  const fs::path driveC = MakeTempDir("kubadisk-c");
  const fs::path folder = driveA / "Meine Spiele";
  fs::create_directories(folder);
  fs::copy(PackageDir(), folder,
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  SessionOptions options = KubadiskOn(driveA, driveC);
  options.program = folder / "KUBADISK.EXE";
  options.cwd = folder;
  options.env.emplace_back("COMSPEC", "A:\\MEINE SPIELE\\COMMAND.COM");
  PtySession session(options);
  EXPECT_EQ(session.WaitForExit(), 1);
  EXPECT_NE(session.Output().find("\"Meine Spiele\" is no DOS name"), std::string::npos)
      << session.Output();
  EXPECT_TRUE(fs::is_empty(driveC));
  fs::remove_all(driveA);
  fs::remove_all(driveC);
}

}  // namespace
}  // namespace kx::e2e

// COMMAND.COM from the built package in a pseudo-terminal: the tail arrives
// as one argument, the message stands on the terminal, the exit code tells.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/pty_session.h"
#include "tests/support/test_files.h"

namespace kx::e2e {
namespace {

namespace fs = std::filesystem;

using kx::testing::ReadFile;

SessionOptions Options(const fs::path& disk, const std::string& tail) {
  SessionOptions o;
  o.program = PackageDir() / "COMMAND.COM";
  o.args = {tail};
  o.cwd = disk;
  o.env = {{"KUBARIX_DRIVE_C", disk.string()},
           {"KUBARIX_DRIVE_A", std::nullopt},
           {"KUBARIX_PRINTER", (disk / "printer.txt").string()},
           {"KUBARIX_PAUSE_SCALE", "0"}};
  return o;
}

TEST(CommandE2eTest, CopiesAndReportsOnTheTerminal) {
  const fs::path disk = MakeTempDir("command");
  fs::create_directory(disk / "GAMES");
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  std::ofstream(disk / "QUELLE.DAT", std::ios::binary) << bytes;

  {
    PtySession s(Options(disk, "/C COPY C:\\QUELLE.DAT C:\\GAMES"));
    EXPECT_TRUE(s.WaitForText(1, 1, "        1 Datei(en) kopiert")) << s.RowText(1);
    EXPECT_EQ(s.WaitForExit(), 0);
  }
  EXPECT_EQ(ReadFile(disk / "GAMES" / "QUELLE.DAT"), bytes);

  {
    PtySession s(Options(disk, "/C COPY C:\\FEHLT.DAT C:\\GAMES"));
    EXPECT_TRUE(s.WaitForText(1, 1, "Datei nicht gefunden - C:\\FEHLT.DAT")) << s.RowText(1);
    EXPECT_EQ(s.WaitForExit(), 1);
  }
  fs::remove_all(disk);
}

// Typed in a host shell, the command line is UTF-8: "ä" is the DOS name's
// code-page-437 "ä", not the two bytes "├ñ".
TEST(CommandE2eTest, HostCommandLineIsReadAsUtf8) {
  const fs::path disk = MakeTempDir("command-utf8");
  std::ofstream(disk / "\xC3\xA4.txt") << "umlaut";
  {
    PtySession s(Options(disk, "/C COPY C:\\\xC3\xA4.txt C:\\\xC3\xB6.txt"));
    EXPECT_TRUE(s.WaitForText(1, 1, "        1 Datei(en) kopiert")) << s.RowText(1);
    EXPECT_EQ(s.WaitForExit(), 0);
  }
  std::vector<std::string> copies;
  for (const auto& entry : fs::directory_iterator(disk)) {
    if (ReadFile(entry.path()) == "umlaut") copies.push_back(entry.path().filename().string());
  }
  std::sort(copies.begin(), copies.end());
  // A new name is made as written, its letters a to z in upper case: "ö.TXT".
  EXPECT_EQ(copies, (std::vector<std::string>{"\xC3\xA4.txt", "\xC3\xB6.TXT"}));
  fs::remove_all(disk);
}

}  // namespace
}  // namespace kx::e2e

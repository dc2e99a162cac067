// COMMAND.COM's COPY on a DOS machine of two temporary drives, its messages
// on the in-memory console.
#include "command/interpreter.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/host/cp437.h"
#include "platform/host/held_messages.h"
#include "platform/host/host_text.h"
#include "tests/support/memory_console.h"
#include "tests/support/test_files.h"

namespace kx::command {
namespace {

namespace fs = std::filesystem;
using kx::testing::MakeTempFolder;
using kx::testing::NoLauncher;
using kx::testing::ReadFile;
using kx::testing::ScopedEnv;
using kx::testing::WriteFile;
using testing::Attr;
using testing::MemoryDevice;
using testing::RowText;

// Every byte value, CR LF and Ctrl-Z included, in a file larger than one
// chunk of the copy.
std::string AllBytes() {
  std::string bytes;
  for (int round = 0; round < 300; ++round) {
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>((b + round) & 0xFF);
  }
  return bytes;
}

class CommandTest : public ::testing::Test {
 protected:
  CommandTest()
      : root_(MakeTempFolder("kx-command")),
        floppy_(root_ / "a"),
        disk_(root_ / "c"),
        printer_(root_ / "printer.txt"),
        printerEnv_("KUBARIX_PRINTER", printer_.string()) {
    fs::create_directories(floppy_);
    fs::create_directories(disk_ / "GAMES");
    DriveTable drives;
    drives.roots[0] = floppy_;
    drives.roots[2] = disk_;
    dos_.emplace(drives, floppy_, launcher_);
    // The interpreter finds the screen as its caller left it: yellow on
    // blue under the cursor at (21,15).
    device_.Video().At(21, 15).attr = Attr(14, 1);
    device_.Video().cursorColumn = 21;
    device_.Video().cursorRow = 15;
    console_.emplace(device_);
  }
  ~CommandTest() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  int Run(const std::string& line) { return RunCommandLine(*console_, *dos_, line); }
  std::string Row(int row) { return RowText(device_.Video(), row); }

  fs::path root_, floppy_, disk_, printer_;
  ScopedEnv printerEnv_;
  NoLauncher launcher_{"COPY started a program"};
  std::optional<Dos> dos_;
  MemoryDevice device_;
  std::optional<Console> console_;
};

TEST_F(CommandTest, CopiesByteForByteAndReportsAtTheCursorInTheFoundColours) {
  const std::string bytes = AllBytes();
  WriteFile(floppy_ / "KUBARIX.DOK", bytes);
  EXPECT_EQ(Run("/C COPY A:\\KUBARIX.DOK C:\\GAMES\\KUBARIX.DOK"), 0);
  EXPECT_EQ(ReadFile(disk_ / "GAMES" / "KUBARIX.DOK"), bytes);

  const std::string message = "        1 Datei(en) kopiert";
  EXPECT_EQ(RowText(device_.Video(), 15, 21, 20 + static_cast<int>(message.size())), message);
  EXPECT_EQ(device_.Video().At(21, 15).attr, Attr(14, 1));
  EXPECT_EQ(device_.Video().At(40, 15).attr, Attr(14, 1));
  EXPECT_EQ(console_->CursorColumn(), 1);
  EXPECT_EQ(console_->CursorRow(), 16);
}

TEST_F(CommandTest, DestinationsThatNameAFolderTakeTheSourceName) {
  WriteFile(floppy_ / "LESEN.DOK", "Text\r\n");
  struct Case {
    const char* command;
    fs::path result;
  };
  const Case cases[] = {
      {"/C COPY LESEN.DOK C:\\GAMES", disk_ / "GAMES" / "LESEN.DOK"},
      {"/C COPY A:\\LESEN.DOK C:\\GAMES\\", disk_ / "GAMES" / "LESEN.DOK"},
      {"/C COPY A:LESEN.DOK C:\\", disk_ / "LESEN.DOK"},
      {"/c copy a:\\lesen.dok c:\\games\\neu.txt", disk_ / "GAMES" / "NEU.TXT"},
  };
  for (const Case& c : cases) {
    std::error_code ec;
    fs::remove(c.result, ec);
    EXPECT_EQ(Run(c.command), 0) << c.command;
    EXPECT_EQ(ReadFile(c.result), "Text\r\n") << c.command;
  }
}

TEST_F(CommandTest, ACopyReplacesAnExistingFileAndKeepsProgramsRunnable) {
  WriteFile(floppy_ / "KUBAHOME.EXE", "neu");
  fs::permissions(floppy_ / "KUBAHOME.EXE", fs::perms::owner_all | fs::perms::group_read);
  // An existing file of another case is the same DOS name and is replaced.
  WriteFile(disk_ / "GAMES" / "kubahome.exe", "alt und viel laenger");
  EXPECT_EQ(Run("/C COPY A:\\KUBAHOME.EXE C:\\GAMES\\KUBAHOME.EXE"), 0);
  EXPECT_EQ(ReadFile(disk_ / "GAMES" / "kubahome.exe"), "neu");
  EXPECT_TRUE((fs::status(disk_ / "GAMES" / "kubahome.exe").permissions() &
               fs::perms::owner_exec) != fs::perms::none);
  // Nothing else is left in the folder: the file was written beside and renamed.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(disk_ / "GAMES")) ++entries;
  EXPECT_EQ(entries, 1);
}

// A read-only file is not overwritten, and a copy of a read-only source is
// an ordinary file that a later copy may replace.
TEST_F(CommandTest, ReadOnlyFilesAreNeverReplacedAndCopiesAreNotReadOnly) {
  const auto readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  WriteFile(floppy_ / "LESEN.DOK", "neu");
  WriteFile(disk_ / "GAMES" / "LESEN.DOK", "schreibgeschuetzt");
  fs::permissions(disk_ / "GAMES" / "LESEN.DOK", readOnly);
  console_->ClearScreen();
  EXPECT_EQ(Run("/C COPY A:\\LESEN.DOK C:\\GAMES\\LESEN.DOK"), 1);
  EXPECT_EQ(Row(1).substr(0, 50), "Fehler beim Anlegen der Datei - C:\\GAMES\\LESEN.DOK");
  EXPECT_EQ(ReadFile(disk_ / "GAMES" / "LESEN.DOK"), "schreibgeschuetzt");

  WriteFile(floppy_ / "KUBAHOME.EXE", "paket");
  fs::permissions(floppy_ / "KUBAHOME.EXE", readOnly | fs::perms::owner_exec);
  EXPECT_EQ(Run("/C COPY A:\\KUBAHOME.EXE C:\\GAMES"), 0);
  const fs::perms copied = fs::status(disk_ / "GAMES" / "KUBAHOME.EXE").permissions();
  EXPECT_NE(copied & fs::perms::owner_write, fs::perms::none);
  EXPECT_NE(copied & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(Run("/C COPY A:\\KUBAHOME.EXE C:\\GAMES"), 0);
  EXPECT_EQ(ReadFile(disk_ / "GAMES" / "KUBAHOME.EXE"), "paket");
}

TEST_F(CommandTest, EveryPrinterNameGetsTheBytesUnchanged) {
  const std::string bytes = AllBytes();
  WriteFile(floppy_ / "KUBARIX.DOK", bytes);
  std::string expected;
  for (const char* device :
       {"PRN:", "PRN", "LPT1", "lpt1:", "LPT2", "lpt3:", "PRN.TXT", "C:\\GAMES\\LPT1", "C:/PRN",
        "C:/GAMES/lpt2", "C:\\GAMES/LPT1", "\\PRN.DOC", "C:PRN"}) {
    EXPECT_EQ(Run(std::string("/C COPY KUBARIX.DOK ") + device), 0) << device;
    expected += bytes;
  }
  EXPECT_EQ(ReadFile(printer_), expected);
  EXPECT_EQ(kx::testing::Names(floppy_), std::vector<std::string>{"KUBARIX.DOK"});
  EXPECT_EQ(kx::testing::Names(disk_), std::vector<std::string>{"GAMES"});
  EXPECT_TRUE(fs::is_empty(disk_ / "GAMES"));
}

// The other DOS devices as the target of a COPY: NUL swallows the bytes,
// CON shows them at the cursor, AUX and COM1 to COM4 are refused as ports
// that are not there. No host file of a device's name is made.
TEST_F(CommandTest, DeviceTargetsAreDevicesNotFiles) {
  WriteFile(floppy_ / "KUBARIX.DOK", "Hallo\r\nWelt");
  struct Case {
    const char* target;
    int exitCode;
    std::string firstLine;   // the screen's row 1 after the copy
    std::string secondLine;  // row 2
  };
  const std::string copied = "        1 Datei(en) kopiert";
  const std::string refused = "        0 Datei(en) kopiert";
  const Case cases[] = {
      {"NUL", 0, copied, ""},
      {"nul:", 0, copied, ""},
      {"NUL.TXT", 0, copied, ""},
      {"C:\\GAMES\\NUL", 0, copied, ""},
      {"C:\\GAMES\\", 0, copied, ""},  // + the source's name: ordinary file
      {"CON", 0, "Hallo", "Welt" + copied},
      {"con.dat", 0, "Hallo", "Welt" + copied},
      {"AUX", 1, Cp437("Schreibfehler auf Gerät AUX"), refused},
      {"COM1:", 1, Cp437("Schreibfehler auf Gerät COM1"), refused},
      {"com4", 1, Cp437("Schreibfehler auf Gerät COM4"), refused},
      {"C:\\NIRGENDS\\NUL", 1, "Fehler beim Anlegen der Datei - C:\\NIRGENDS\\NUL", refused},
      // "/" separates names as "\\" does, for the device names too.
      {"C:/NUL", 0, copied, ""},
      {"C:/GAMES\\nul.txt", 0, copied, ""},
      {"C:\\GAMES/NUL:", 0, copied, ""},
      {"A:/AUX.TXT", 1, Cp437("Schreibfehler auf Gerät AUX"), refused},
      {"C:/CON", 0, "Hallo", "Welt" + copied},
      {"C:\\NIRGENDS/NUL", 1, "Fehler beim Anlegen der Datei - C:\\NIRGENDS/NUL", refused},
      // A device's name on the way is a folder that is not there.
      {"C:/NUL/X.TXT", 1, "Fehler beim Anlegen der Datei - C:/NUL/X.TXT", refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    console_->ClearScreen();
    EXPECT_EQ(Run(std::string("/C COPY KUBARIX.DOK ") + c.target), c.exitCode);
    EXPECT_EQ(Row(1).substr(0, c.firstLine.size()), c.firstLine);
    EXPECT_EQ(Row(2).substr(0, c.secondLine.size()), c.secondLine);
  }
  EXPECT_EQ(ReadFile(disk_ / "GAMES" / "KUBARIX.DOK"), "Hallo\r\nWelt");
  EXPECT_EQ(kx::testing::Names(floppy_), std::vector<std::string>{"KUBARIX.DOK"});
  EXPECT_EQ(kx::testing::Names(disk_ / "GAMES"), std::vector<std::string>{"KUBARIX.DOK"});
  EXPECT_FALSE(fs::exists(disk_ / "NIRGENDS"));
  EXPECT_FALSE(fs::exists(printer_));
}

// NUL as the source gives nothing: the copy is an empty file, as with
// DOS's COPY NUL. The serial ports give nothing to read.
TEST_F(CommandTest, DeviceSources) {
  WriteFile(disk_ / "ALT.TXT", "alt");
  struct Case {
    const char* command;
    int exitCode;
    std::string firstLine;
  };
  const Case cases[] = {
      {"/C COPY NUL C:\\LEER.TXT", 0, "        1 Datei(en) kopiert"},
      {"/C COPY nul.txt C:\\ALT.TXT", 0, "        1 Datei(en) kopiert"},
      {"/C COPY NUL NUL", 0, "        1 Datei(en) kopiert"},
      {"/C COPY AUX C:\\X.TXT", 1, Cp437("Lesefehler auf Gerät AUX")},
      {"/C COPY COM2: C:\\X.TXT", 1, Cp437("Lesefehler auf Gerät COM2")},
      {"/C COPY C:/NUL C:\\LEER.TXT", 0, "        1 Datei(en) kopiert"},
      {"/C COPY C:\\GAMES/AUX.TXT C:\\X.TXT", 1, Cp437("Lesefehler auf Gerät AUX")},
      {"/C COPY C:/PRN C:\\X.TXT", 1, "Datei nicht gefunden - C:/PRN"},
      {"/C COPY C:\\NIRGENDS/NUL C:\\X.TXT", 1, "Datei nicht gefunden - C:\\NIRGENDS/NUL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    console_->ClearScreen();
    EXPECT_EQ(Run(c.command), c.exitCode);
    EXPECT_EQ(Row(1).substr(0, c.firstLine.size()), c.firstLine);
  }
  EXPECT_EQ(ReadFile(disk_ / "LEER.TXT"), "");
  EXPECT_EQ(ReadFile(disk_ / "ALT.TXT"), "");
  EXPECT_FALSE(fs::exists(disk_ / "X.TXT"));
  EXPECT_FALSE(fs::exists(floppy_ / "NUL"));
}

TEST_F(CommandTest, FailuresAreReportedWithANonZeroExitCode) {
  WriteFile(floppy_ / "KUBARIX.DOK", "Inhalt");
  WriteFile(disk_ / "ALT.DOK", "bleibt");
  struct Case {
    const char* command;
    std::string firstLine;
    bool countLine;
  };
  const Case cases[] = {
      {"/C COPY A:\\FEHLT.DOK C:\\", "Datei nicht gefunden - A:\\FEHLT.DOK", true},
      {"/C COPY A:\\ C:\\", "Datei nicht gefunden - A:\\", true},
      {"/C COPY PRN C:\\X", "Datei nicht gefunden - PRN", true},
      {"/C COPY KUBARIX.DOK C:\\NIRGENDS\\X.DOK",
       "Fehler beim Anlegen der Datei - C:\\NIRGENDS\\X.DOK", true},
      {"/C COPY KUBARIX.DOK Q:\\X.DOK", Cp437("Ungültige Laufwerksangabe"), true},
      {"/C COPY Q:\\X.DOK C:\\", Cp437("Ungültige Laufwerksangabe"), true},
      {"/C COPY KUBARIX.DOK A:\\KUBARIX.DOK", "Datei kann nicht auf sich selbst kopiert werden",
       true},
      {"/C COPY KUBARIX.DOK", "Datei kann nicht auf sich selbst kopiert werden", true},
      {"/C COPY", Cp437("Ungültige Anzahl von Parametern"), false},
      {"/C COPY A B C", Cp437("Ungültige Anzahl von Parametern"), false},
      {"/C DIR", "Befehl oder Dateiname nicht gefunden", false},
      {"/C DEL KUBARIX.DOK", "Befehl oder Dateiname nicht gefunden", false},
      {"COPY KUBARIX.DOK C:\\", "Aufruf: COMMAND /C Befehl", false},
  };
  for (const Case& c : cases) {
    console_->ClearScreen();
    EXPECT_EQ(Run(c.command), 1) << c.command;
    EXPECT_EQ(Row(1).substr(0, c.firstLine.size()), c.firstLine) << c.command;
    EXPECT_EQ(Row(2).substr(0, 27),
              c.countLine ? "        0 Datei(en) kopiert" : std::string(27, ' '))
        << c.command;
  }
  EXPECT_EQ(ReadFile(floppy_ / "KUBARIX.DOK"), "Inhalt");
  EXPECT_EQ(ReadFile(disk_ / "ALT.DOK"), "bleibt");
  EXPECT_FALSE(fs::exists(disk_ / "NIRGENDS"));
  EXPECT_FALSE(fs::exists(disk_ / "KUBARIX.DOK"));
  EXPECT_FALSE(fs::exists(printer_));
}

// The printer's reason follows DOS's words, and the interpreter waits for
// a key, so that whoever started the print reads why it failed.
TEST_F(CommandTest, APrinterThatCannotTakeTheBytesIsReported) {
  WriteFile(floppy_ / "KUBARIX.DOK", "Inhalt");
  // The printer file would lie below a plain file: it cannot be opened.
  ScopedEnv broken("KUBARIX_PRINTER", (floppy_ / "KUBARIX.DOK" / "drucker.txt").string());
  console_->ClearScreen();
  device_.TypeText("x");
  // As in a program, the printer's own message is held while the screen is up.
  HeldMessages held;
  EXPECT_EQ(Run("/C COPY KUBARIX.DOK LPT1:"), 1);
  EXPECT_EQ(device_.KeysLeft(), 0u) << "no key was waited for";
  const std::string fault = Cp437("Nicht bereit beim Schreiben auf Gerät LPT1");
  EXPECT_EQ(Row(1).substr(0, fault.size()), fault);
  EXPECT_EQ(Row(2).substr(0, 27), "        0 Datei(en) kopiert");
  // The reason, as the printer told it (in the language of whoever runs
  // the test), then the request for a key.
  std::string below;  // the rows one after the other: a long line runs on
  for (int row = 3; row <= 8; ++row) below += Row(row);
  EXPECT_NE(below.find("(KUBARIX_PRINTER=\"" + (floppy_ / "KUBARIX.DOK" / "drucker.txt").string() +
                       "\")"),
            std::string::npos)
      << below;
  EXPECT_NE(below.find(Cp437(HostText("Press a key to go on."))), std::string::npos) << below;
}

TEST_F(CommandTest, AnEmptyCommandDoesNothing) {
  EXPECT_EQ(Run("/C"), 0);
  EXPECT_EQ(Run("/C   "), 0);
  EXPECT_EQ(Row(15), std::string(80, ' '));
}

TEST_F(CommandTest, CopyFileGivesItsOutcome) {
  WriteFile(floppy_ / "A.DAT", "");
  const CopyOutcome empty = CopyFile(*dos_, "A.DAT", "C:\\B.DAT");
  EXPECT_EQ(empty.exitCode, 0);
  EXPECT_EQ(empty.copied, 1);
  EXPECT_TRUE(fs::exists(disk_ / "B.DAT"));
  EXPECT_EQ(fs::file_size(disk_ / "B.DAT"), 0u);

  const CopyOutcome missing = CopyFile(*dos_, "C.DAT", "C:\\");
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.copied, 0);
  EXPECT_EQ(missing.message, "Datei nicht gefunden - C.DAT");
}

}  // namespace
}  // namespace kx::command

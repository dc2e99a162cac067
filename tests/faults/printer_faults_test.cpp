// Printers that cannot take the bytes, under the built programs: nothing
// hangs, Ctrl-C and signals end the wait, the printer command dies with the
// program, a failure stops HEROSHOW on its line and COMMAND.COM reports it
// once, and a program that does not print starts whatever the setting says.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/e2e/menu_keys.h"
#include "tests/faults/fault_machine.h"
#include "tests/support/silent_server.h"

namespace kx::e2e::faults {
namespace {

void ToTheChoice(PtySession& s) {
  ASSERT_TRUE(s.WaitForText(25, 16, "  Press Return to start .....  ")) << AllRows(s);
  s.Type("\r");
  ASSERT_TRUE(s.WaitForText(8, 21, "  Ausgabe auf   < D >rucker")) << AllRows(s);
}

// Whether the screen, rows one after the other, shows `text` (a message
// may run over a row's end).
bool Contains(PtySession& s, const std::string& text) {
  std::string screen;
  for (int row = 1; row <= 25; ++row) screen += s.RowText(row);
  return screen.find(text) != std::string::npos;
}

// A printer command that starts a child of its own in the background,
// writes both process ids (SCRIPT.bg, SCRIPT.pid) and then reads nothing,
// or with `reads` takes every byte and ends.
fs::path PrinterWithChild(const Machine& m, bool reads) {
  const fs::path script = m.C().parent_path() / (m.C().filename().string() + "-printer.sh");
  WriteFile(script, "#!/bin/sh\nsleep 300 &\necho $! > " + script.string() + ".bg\necho $$ > " +
                        script.string() + ".pid\n" +
                        (reads ? "cat > /dev/null\n" : "exec sleep 30\n"));
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

bool Alive(const fs::path& pidFile) {
  const pid_t pid = std::stoi(ReadFile(pidFile));
  return kill(pid, 0) == 0;
}

// The failure is told after the program, in the user's language.
TEST(PrinterFaultsTest, FailingCommandStopsBeforeTheTextFile) {
  const struct {
    const char* language;  // LANGUAGE (the session's locale is C.UTF-8); "": unset
    const char* said;
  } cases[] = {
      {"",
       "HEROSHOW: the printer (KUBARIX_PRINTER=\"|false\") failed (exit code 1); try the "
       "command by hand, or print into a file with --printer FILE"},
      {"de",
       "HEROSHOW: der Drucker (KUBARIX_PRINTER=\"|false\"): ist fehlgeschlagen (Rückgabewert "
       "1); versuchen Sie den Befehl von Hand, oder drucken Sie mit --printer DATEI in eine "
       "Datei"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    Machine m;
    fs::copy_file(m.A() / "WALHALLA.DAT", m.C() / "WALHALLA.DAT");
    PtySession s(m.Options(
        "HEROSHOW.EXE",
        {{"KUBARIX_PRINTER", "|false"},
         {"LANGUAGE", *c.language != '\0' ? std::optional<std::string>(c.language) : std::nullopt}},
        m.C()));
    ToTheChoice(s);
    s.Type("b");
    EXPECT_EQ(s.WaitForExit(), 160);
    EXPECT_TRUE(Contains(s, "Runtime error 160 at ")) << AllRows(s);
    EXPECT_NE(s.Output().find(c.said), std::string::npos) << s.Output();
    EXPECT_FALSE(fs::exists(m.C() / "WALHALLA.TXT"));
  }
}

// A printer that fails only when its job ends, after the program's body: on
// a terminal with an alternate screen, DOS's run-time line is told again on
// the shell's screen, as for any other run-time error.
TEST(PrinterFaultsTest, APrinterFailingAtTheEndIsToldOnTheShellsScreen) {
  Machine m;
  fs::copy_file(m.A() / "WALHALLA.DAT", m.C() / "WALHALLA.DAT");
  // Takes every line, then fails: the failure shows when the job is closed.
  const fs::path command = m.C() / "printer.sh";
  WriteFile(command, "#!/bin/sh\ncat >/dev/null\nexit 1\n");
  fs::permissions(command, fs::perms::owner_all);
  SessionOptions o =
      m.Options("HEROSHOW.EXE", {{"KUBARIX_PRINTER", "|" + command.string()}}, m.C());
  o.alternateScreen = true;
  PtySession s(o);
  ToTheChoice(s);
  s.Type("d");
  EXPECT_EQ(s.WaitForExit(), 160);
  EXPECT_FALSE(s.OnAlternateScreen());
  EXPECT_TRUE(Contains(s, "Runtime error 160 at ")) << AllRows(s);
}

TEST(PrinterFaultsTest, FifoWithoutReaderIsNotReadyInBoundedTime) {
  Machine m;
  fs::copy_file(m.A() / "WALHALLA.DAT", m.C() / "WALHALLA.DAT");
  const fs::path fifo = m.C() / "printer.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  PtySession s(m.Options("HEROSHOW.EXE", {{"KUBARIX_PRINTER", fifo.string()}}, m.C()));
  ToTheChoice(s);
  s.Type("d");
  EXPECT_EQ(s.WaitForExit(15s), 152);
  EXPECT_TRUE(Contains(s, "Runtime error 152 at ")) << AllRows(s);
}

// Ctrl-C ends the wait on a printer that reads nothing, as at any other
// moment; SIGTERM ends the program; the printer command goes with it.
TEST(PrinterFaultsTest, CtrlCAndSigtermEndTheWaitAndTheCommand) {
  for (const bool ctrlC : {true, false}) {
    Machine m;
    fs::copy_file(m.A() / "WALHALLA.DAT", m.C() / "WALHALLA.DAT");
    const fs::path printer = PrinterWithChild(m, false);
    const fs::path pidFile = printer.string() + ".pid";
    const fs::path childFile = printer.string() + ".bg";
    PtySession s(m.Options("HEROSHOW.EXE", {{"KUBARIX_PRINTER", "|" + printer.string()}}, m.C()));
    ToTheChoice(s);
    s.Type("d");
    ASSERT_TRUE(s.WaitUntil([&] { return fs::exists(pidFile) && fs::file_size(pidFile) > 0; }));
    std::this_thread::sleep_for(200ms);
    const auto start = std::chrono::steady_clock::now();
    if (ctrlC) {
      s.Type("\x03");
      EXPECT_EQ(s.WaitForExit(3s), 255);
    } else {
      s.Signal(SIGTERM);
      EXPECT_EQ(s.WaitForExit(3s), 128 + SIGTERM);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_TRUE(s.WaitUntil([&] { return !Alive(pidFile); }, 2s)) << "orphaned printer command";
    EXPECT_TRUE(s.WaitUntil([&] { return !Alive(childFile); }, 2s))
        << "the printer command's own child outlived it";
    for (const fs::path& file : {printer, pidFile, childFile}) fs::remove(file);
  }
}

// A CUPS server that accepts and never answers: HEROSHOW's print is not
// ready after the printer's wait, saying that the server did not answer
// and what to do, or ends at once on Ctrl-C or SIGTERM.
TEST(PrinterFaultsTest, ACupsServerThatNeverAnswersHoldsNobody) {
  kx::testing::SilentServer server;
  const struct {
    const char* what;
    const char* key;
    int signal;
    int exitCode;
  } cases[] = {{"waited out", nullptr, 0, 152},
               {"Ctrl-C", "\x03", 0, 255},
               {"SIGTERM", nullptr, SIGTERM, 128 + SIGTERM}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m;
    fs::copy_file(m.A() / "WALHALLA.DAT", m.C() / "WALHALLA.DAT");
    PtySession s(m.Options("HEROSHOW.EXE",
                           {{"KUBARIX_PRINTER", "cups:QUEUE"}, {"CUPS_SERVER", server.Address()}},
                           m.C()));
    ToTheChoice(s);
    const auto start = std::chrono::steady_clock::now();
    s.Type("d");
    std::this_thread::sleep_for(500ms);
    if (c.key != nullptr) s.Type(c.key);
    if (c.signal != 0) s.Signal(c.signal);
    EXPECT_EQ(s.WaitForExit(15s), c.exitCode);
    const auto took = std::chrono::steady_clock::now() - start;
    if (c.exitCode == 152) {
      EXPECT_LT(took, 9s);
      EXPECT_TRUE(Contains(s, "Runtime error 152 at ")) << AllRows(s);
      const std::string out = s.Output();
      EXPECT_NE(out.find("HEROSHOW: the printer (KUBARIX_PRINTER=\"cups:QUEUE\") is not ready: "
                         "the CUPS server at " +
                         server.Address() +
                         " did not answer; see whether CUPS runs with lpstat -r, or print into "
                         "a file with --printer FILE"),
                std::string::npos)
          << out.substr(out.size() > 600 ? out.size() - 600 : 0);
    } else {
      EXPECT_LT(took, 3s);
    }
  }
}

// COMMAND.COM run from a host shell with one command.
SessionOptions Command(const Machine& m, const std::string& command,
                       std::vector<std::pair<std::string, std::optional<std::string>>> env) {
  SessionOptions o = m.Options("COMMAND.COM", std::move(env), m.C());
  o.args = {"/C", command};
  return o;
}

// A command that prints and ends, leaving a child of its own running in
// the background: the print succeeds and the child is ended with it.
TEST(PrinterFaultsTest, ThePrinterCommandsBackgroundChildEndsWithIt) {
  Machine m;
  const fs::path printer = PrinterWithChild(m, true);
  PtySession s(
      Command(m, "COPY A:\\KUBARIX.DOK PRN:", {{"KUBARIX_PRINTER", "|" + printer.string()}}));
  EXPECT_EQ(s.WaitForExit(), 0) << s.Output();
  ASSERT_TRUE(fs::exists(printer.string() + ".bg"));
  EXPECT_TRUE(s.WaitUntil([&] { return !Alive(printer.string() + ".bg"); }, 2s))
      << "the printer command's own child outlived it";
  for (const char* end : {"", ".pid", ".bg"}) fs::remove(printer.string() + end);
}

TEST(PrinterFaultsTest, CopyRefusesThePrintersOwnFile) {
  Machine m;
  // (A file named PRN.TXT cannot be the source: DOS takes that name for the
  // printer device itself.)
  WriteFile(m.C() / "DRUCK.TXT", "schon gedruckt\r\n");
  PtySession s(
      Command(m, "COPY DRUCK.TXT PRN", {{"KUBARIX_PRINTER", (m.C() / "DRUCK.TXT").string()}}));
  EXPECT_EQ(s.WaitForExit(), 1);
  EXPECT_TRUE(Contains(s, "Datei kann nicht auf sich selbst kopiert werden")) << AllRows(s);
  EXPECT_EQ(ReadFile(m.C() / "DRUCK.TXT"), "schon gedruckt\r\n");
}

// One failure, one message in the interpreter's words, exit code 1.
TEST(PrinterFaultsTest, InterpreterReportsAFailingPrinterOnce) {
  struct Case {
    std::string printer;
    std::string message;
  };
  for (const Case& c : {Case{"|false", "Schreibfehler auf Gerät PRN"},
                        Case{"|kx-no-such-printer", "Nicht bereit beim Schreiben auf Gerät PRN"}}) {
    Machine m;
    PtySession s(Command(m, "COPY A:\\KUBARIX.DOK PRN:", {{"KUBARIX_PRINTER", c.printer}}));
    // The reason is shown and a key awaited before the interpreter ends.
    ASSERT_TRUE(s.WaitUntil([&] { return Contains(s, "Press a key to go on."); }, 10s))
        << AllRows(s);
    s.Type("x");
    EXPECT_EQ(s.WaitForExit(), 1) << c.printer;
    const std::string& out = s.Output();
    const std::size_t first = out.find(c.message);
    EXPECT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find(c.message, first + 1), std::string::npos) << out;
    EXPECT_EQ(out.find("Runtime error"), std::string::npos) << out;
  }
}

// INSTALL never prints: a printer file that cannot be written does not
// keep it from starting.
TEST(PrinterFaultsTest, ProgramThatDoesNotPrintStartsWithAnyPrinter) {
  Machine m;
  WriteFile(m.C() / "plain-file", "x");
  PtySession s(m.Options("INSTALL.EXE",
                         {{"KUBARIX_PRINTER", (m.C() / "plain-file" / "printer.txt").string()}}));
  EXPECT_TRUE(s.WaitForText(27, 16, "Press Return to start .....")) << AllRows(s) << s.Output();
}

// HEROSHOW started from the menu, with a printer that fails: what it says
// on standard error is not written over the menu while the menu runs, but
// told once the menu has given the terminal back, on the shell's screen
// (the menu's, the alternate screen, is gone) and on a line of its own.
TEST(PrinterFaultsTest, ChildsMessageIsToldAfterTheMenuNotOverIt) {
  Machine m;
  SessionOptions options = m.Options("KUBAHOME.EXE", {{"KUBARIX_PRINTER", "|false"}});
  options.alternateScreen = true;
  options.shellText = "$ kubarix\r\n";
  PtySession s(options);
  const std::string title = " START-Menü des KUBARIX - Programm-Paketes ";
  ASSERT_TRUE(s.WaitForText(18, 2, title)) << AllRows(s);
  ASSERT_TRUE(s.WaitForText(13, 5, "►"));
  s.WaitQuiet();
  s.TypeKey(VTERM_KEY_DOWN);
  s.TypeKey(VTERM_KEY_DOWN);
  ASSERT_TRUE(s.WaitForText(14, 9, "►")) << AllRows(s);
  s.TypeKey(VTERM_KEY_ENTER);
  ASSERT_NO_FATAL_FAILURE(ToTheChoice(s));
  s.Type("d");
  // HEROSHOW stops on its printer; the menu is back, as it was drawn.
  ASSERT_TRUE(s.WaitUntil([&] { return s.RowText(2, 18, 60) == title; }, 15s)) << AllRows(s);
  ASSERT_TRUE(s.WaitForText(13, 5, "►"));
  s.WaitQuiet();
  const std::string said = "HEROSHOW: ";
  EXPECT_EQ(s.Output().find(said), std::string::npos) << AllRows(s);
  EXPECT_FALSE(Contains(s, "KUBARIX_PRINTER")) << AllRows(s);

  ASSERT_NO_FATAL_FAILURE(ChooseLastMenuItem(s));
  ASSERT_EQ(s.WaitForExit(), 0);
  int messageRow = 0;
  int lastRow = 0;  // where the message ends (it may run over a row's end)
  int bottomRow = 0;
  for (int row = 1; row <= 25; ++row) {
    const std::string text = s.RowText(row);
    if (messageRow == 0 && text.starts_with(said)) messageRow = row;
    if (text != std::string(80, ' ')) lastRow = row;
    if (text.starts_with("╚")) bottomRow = row;
  }
  ASSERT_GT(messageRow, 0) << AllRows(s);
  EXPECT_NE(s.RowText(messageRow).find("KUBARIX_PRINTER=\"|false\""), std::string::npos)
      << AllRows(s);
  // On the shell's screen, where the shell goes on: after its own line,
  // with no line of the menu's frame anywhere.
  EXPECT_FALSE(s.OnAlternateScreen());
  EXPECT_EQ(s.RowText(1, 1, 9), "$ kubarix") << AllRows(s);
  EXPECT_EQ(messageRow, 2) << AllRows(s);
  EXPECT_EQ(bottomRow, 0) << AllRows(s);
  EXPECT_LT(lastRow, 24) << AllRows(s);
}

}  // namespace
}  // namespace kx::e2e::faults

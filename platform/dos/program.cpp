// The program entry on the terminal: the settings checked first, the DOS
// machine set up, the body run, and what is to be said told after the screen.
#include "platform/dos/program.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/dos/dos_emulator.h"
#include "platform/dos/drive_settings.h"
#include "platform/dos/host_launcher.h"
#include "platform/host/child_messages.h"
#include "platform/host/held_messages.h"
#include "platform/host/host_text.h"
#include "platform/host/library_log.h"
#include "platform/host/program_exit.h"
#include "platform/host/settings.h"
#include "platform/host/shown_text.h"
#include "platform/host/standard_descriptors.h"
#include "platform/host/working_folder.h"
#include "platform/printer/print_notice.h"
#include "platform/printer/printer_setting.h"
#include "platform/printer/printer_wait.h"
#include "platform/screen/colour_setting.h"
#include "platform/screen/terminal_device.h"
#include "platform/sound/speaker.h"

namespace kx {
namespace {

void Complain(const std::string& message) {
  const std::string line = ShownText(ProgramName() + ": " + message) + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

// The terminal as what ends a wait on the printer early: its input may bring
// a Ctrl-Break, which then stays for the console to end the program with.
class TerminalPrinterBreak final : public PrinterBreak {
 public:
  explicit TerminalPrinterBreak(TerminalDevice& device) : device_(device) {}
  int BreakFd() const override { return device_.BreakFd(); }
  bool BreakPending() override { return device_.BreakPending(); }

 private:
  TerminalDevice& device_;
};

std::filesystem::path ProgramDir() { return ProgramFile().parent_path(); }

// Messages told after the screen go below it, each on a line of its own:
// the cursor may stand anywhere on the last screen. Only on the terminal
// itself; a child's messages go to its parent's collection.
void MoveBelowScreen() {
  if (!isatty(1) || !isatty(2)) return;
  constexpr char kBelowScreen[] = "\x1b[25;1H\r\n";
  TerminalGuard::WriteAll(1, kBelowScreen, sizeof kBelowScreen - 1);
}

}  // namespace

int RunBody(Console& console, Dos& dos, const ProgramBody& body, BodyStop* stop) {
  int code = 0;
  try {
    try {
      body(console, dos);
    } catch (const ProgramExit& exit) {
      code = exit.code;
    }
    // The printer's job ends with the program: a printer that failed in
    // the middle of it (its command gone or ended with an error) is a
    // run-time error of the program, after the lines it took.
    dos.ClosePrinter();
  } catch (const ProgramExit& exit) {
    return exit.code;
  } catch (const RunTimeError& error) {
    const std::string message = RunTimeErrorMessage(error);
    if (stop != nullptr) *stop = BodyStop{message, error.hostDetail};
    try {
      console.PutText(message);
    } catch (const ProgramExit& exit) {
      return exit.code;  // Ctrl-Break while the message was written
    }
    return error.code;
  }
  return code;
}

int RunOnTerminal(const ProgramBody& body, Printing printing) {
  // Done at start already; this also keeps that start-up step linked in.
  OpenMissingStandardDescriptors();
  UseHostLanguageOnFirstText([] {
    return FindLocaleDir(RunningBinaryDir(), KUBARIX_LOCALE_FROM_BIN, KUBARIX_INSTALLED_LOCALEDIR);
  });
  // Every setting is checked before the terminal is touched, so that a bad
  // one leaves nothing but its message.
  HostLauncher launcher;
  std::unique_ptr<Speaker> speaker;
  double pauseScale = 1;
  std::optional<Dos> dos;
  std::optional<DosEmulator> emulator;
  try {
    pauseScale = PauseScaleFromEnvironment();
    // Checked here as well as where the terminal device reads it, so that
    // a bad value is refused before the terminal is taken.
    ColourSettingFromEnvironment();
    speaker = SpeakerFromEnvironment();
    if (printing == Printing::kAtStart) {
      Dos::CheckPrinterSetting();
    } else {
      PreparePrinterSetting();
    }
    const bool defaultDrives = !AnyDriveSetting();
    DriveTable drives = DrivesFromEnvironment(ProgramDir());
    const std::filesystem::path start = StartFolder(drives, WorkingFolder(), defaultDrives);
    // A child starts in the host folder of the current directory.
    if (::chdir(start.c_str()) != 0) {
      throw std::runtime_error(Fill(HostText("the folder {1} cannot be entered: {2}."),
                                    {start.string(), HostErrorText(errno)}));
    }
    emulator.emplace(DosEmulatorSettingFromEnvironment());
    dos.emplace(std::move(drives), start, launcher);
    dos->SetDosProgramRunner(&*emulator);
    dos->SetDefaultComspecOnFirstUse(ProgramDir());
    speaker->BeforeItsThread([&dos] {
      ChooseHostLanguageNow();
      dos->SetPendingComspec();
    });
  } catch (const std::exception& error) {
    Complain(error.what());
    return 1;
  }

  // Our own messages wait until the screen is given back (a printer that
  // failed says why there), and so do those of the programs started from
  // here.
  // The top-most program of the screen tells where a print into the default
  // printer file went (its own or its children's), once.
  std::optional<PrintNotice> printNotice;
  if (!StandardErrorGoesToParent()) printNotice.emplace();
  HeldMessages held;
  ChildMessages childMessages;
  std::optional<TerminalDevice> device;
  try {
    device.emplace(std::move(speaker), pauseScale);
  } catch (const std::exception& error) {
    Complain(Fill(HostText("this program {1}"), {error.what()}));
    return 1;
  }
  device->SetChildStderr(childMessages.ChildFd());
  launcher.SetHandover(&*device);
  // Ctrl-Break ends a wait on the printer as it ends a wait for a key.
  TerminalPrinterBreak printerBreak(*device);
  dos->SetPrinterBreak(&printerBreak);
  dos->SetPrinterJobName(ProgramName());
  emulator->SetHandover(&*device);

  int code = 1;
  std::string failure;
  BodyStop stop;
  try {
    Console console(*device);
    ConsoleEmulatorNotice notice(console);
    emulator->SetNotice(&notice);
    code = RunBody(console, *dos, body, &stop);
  } catch (const std::exception& error) {
    failure = error.what();
  }
  const bool stopped = !stop.message.empty();
  const std::string& hostDetail = stop.hostDetail;
  emulator->SetNotice(nullptr);
  // A printer job still open (the program stopped in the middle of it) is
  // given up while the terminal is still there to end its waits.
  dos.reset();
  // On the alternate screen the messages come after the shell's own text,
  // where its screen comes back with its cursor.
  const bool shellScreenBack = device->OwnsAlternateScreen();
  device->Close();
  launcher.SetHandover(nullptr);
  emulator->SetHandover(nullptr);
  device.reset();
  const bool librariesNamed = (stopped || !failure.empty()) && TerminalGuard::LibrariesLogged();
  if (printNotice) {
    if (const std::string line = printNotice->Line(); !line.empty()) TellOnStandardError(line);
  }
  if (!shellScreenBack && (held.Any() || childMessages.Any() || !failure.empty() ||
                           !hostDetail.empty() || librariesNamed)) {
    MoveBelowScreen();
  }
  // The run-time error stood on the screen as DOS wrote it; the alternate
  // screen is gone now, so it is written again on the shell's.
  if (shellScreenBack && stopped) {
    std::string line = stop.message;
    line.replace(line.size() - 2, 2, "\n");
    TerminalGuard::WriteAll(1, line.data(), line.size());
  }
  // What the children said came first.
  childMessages.Tell(2, LibraryLogPath());
  held.Release();
  if (!failure.empty()) {
    Complain(failure);
    code = 1;
  } else if (!hostDetail.empty()) {
    // The screen showed the error as DOS did; the host folder behind it is
    // told here, where the terminal is the shell's again.
    char number[16];
    std::snprintf(number, sizeof number, "%03d", code % 1000);
    Complain(Fill(HostText("run-time error {1}: {2}"), {number, hostDetail}));
  }
  // What the libraries said went to their log, off the screen; a program
  // that ends in an error says where it is.
  if (librariesNamed) {
    Complain(Fill(HostText("messages of the libraries it uses are in {1}"), {LibraryLogPath()}));
  }
  return code;
}

}  // namespace kx

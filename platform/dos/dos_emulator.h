// DOS programs (an "MZ" executable, or a .COM file that is not a host
// executable) run in a DOS emulator, DOSBox or one that takes its -c
// commands: every drive mounted under its own letter, the current drive and
// directory made current, the program started with its tail, and the
// emulator ended with it. Where no emulator can run, the screen says so and
// waits for Return.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos_program_runner.h"

namespace kx {

class ChildHandover;
class Console;
class FileConfinement;
class LandlockCalls;

inline constexpr const char* kDosEmulatorVariable = "KUBARIX_DOS_EMULATOR";
// The emulator looked for on PATH when the setting is not given.
inline constexpr const char* kDefaultDosEmulator = "dosbox";

// The KUBARIX_DOS_EMULATOR setting: off, a program name looked up on PATH
// when a DOS program is run, or a path to the emulator's program.
struct DosEmulatorSetting {
  bool off = false;
  std::string program = kDefaultDosEmulator;  // a name (no '/') or an absolute path
  // Whether the emulator may run where the kernel cannot confine it
  // (KUBARIX_EMULATOR_UNCONFINED): then it runs after a warning on the
  // screen, once for each start of a program; with "no" it does not run.
  bool unconfinedAllowed = true;
};
// Reads a value (null: unset). A path that is not a runnable file throws
// std::runtime_error naming the setting; a relative path becomes absolute.
DosEmulatorSetting ParseDosEmulatorSetting(const char* value);

inline constexpr const char* kEmulatorUnconfinedVariable = "KUBARIX_EMULATOR_UNCONFINED";
// "yes" or "no" (any case; null or empty: yes); anything else throws
// std::runtime_error naming the setting.
bool ParseEmulatorUnconfined(const char* value);
// The setting from the environment, checked; a relative path is made absolute
// in the environment too, for the programs started later.
DosEmulatorSetting DosEmulatorSettingFromEnvironment();

// Whether the emulator's window can open: an X or Wayland display, or an SDL
// video driver that needs none. Empty values count as unset.
bool HasDisplay(const char* display, const char* waylandDisplay, const char* sdlVideoDriver);

// The emulator's arguments for a run (after its program name), or why the
// run cannot be handed over.
struct EmulatorCommand {
  std::vector<std::string> args;
  std::string refusal;  // German, code page 437; empty when args are good
};
// Every drive the emulator can take is mounted ("mount c \"/host\""), each
// drive's current directory set, the current drive made current, the program
// started by its path from its drive's root with the tail, then "exit".
// `configFile` is given with -conf, so the user's own configuration is never
// read or written.
EmulatorCommand BuildEmulatorCommand(const DosProgramRun& run,
                                     const std::filesystem::path& configFile);

// Shows a few lines on the shared screen at the cursor and waits for Return.
class EmulatorNotice {
 public:
  virtual ~EmulatorNotice() = default;
  virtual void ShowAndWaitForReturn(const std::vector<std::string>& cp437Lines) = 0;
};

// The notice on the console, in the colours found there, like the command
// interpreter's messages.
class ConsoleEmulatorNotice : public EmulatorNotice {
 public:
  explicit ConsoleEmulatorNotice(Console& console) : console_(console) {}
  void ShowAndWaitForReturn(const std::vector<std::string>& cp437Lines) override;

 private:
  Console& console_;
};

// Runs DOS programs in the emulator of the setting, or shows why not.
class DosEmulator : public DosProgramRunner {
 public:
  // `landlock` confines the emulator (a test's calls in place of the
  // kernel's).
  explicit DosEmulator(DosEmulatorSetting setting);
  DosEmulator(DosEmulatorSetting setting, const LandlockCalls& landlock)
      : setting_(std::move(setting)), landlock_(&landlock) {}

  // The terminal's owner, handed over for the time of the run (none: the
  // terminal is not touched).
  void SetHandover(ChildHandover* handover) { handover_ = handover; }
  // Where the reason goes when no emulator can run (none: nowhere).
  void SetNotice(EmulatorNotice* notice) { notice_ = notice; }

  // Ran where the emulator was started; the DOS
  // program's own code does not come back from DOSBox.
  DosProgramEnd RunDosProgram(const DosProgramRun& run) override;

 private:
  DosEmulatorSetting setting_;
  const LandlockCalls* landlock_;
  ChildHandover* handover_ = nullptr;
  EmulatorNotice* notice_ = nullptr;
  bool toldUnconfined_ = false;

  enum class SpawnEnd { kRan, kNotStarted, kNotConfined };
  // Starts the emulator, confined, and waits for it; `cleanUp` runs once it
  // has ended, before a signal that came meanwhile ends this program.
  SpawnEnd Spawn(const std::filesystem::path& emulator, const std::vector<std::string>& args,
                 const FileConfinement& confinement, const std::function<void()>& cleanUp);
  // Why the run cannot go ahead where a folder on the way holds two names
  // with one DOS form; empty where none does.
  static std::vector<std::string> NamesakesOnTheWay(const DosProgramRun& run);
  void Tell(const DosProgramRun& run, std::vector<std::string> why);
  // Where the kernel cannot confine the emulator: false where the setting
  // forbids the run (and says so), else true, after a warning on the screen
  // before the first such run.
  bool ConfirmUnconfined(const DosProgramRun& run);
};

}  // namespace kx

// Reading the kubarix command's arguments.
#include "kubarix/command_line.h"

#include <array>
#include <string_view>
#include <utility>

namespace kx::launcher {
namespace {

struct ProgramWord {
  std::string_view word;
  std::string_view file;
};
constexpr std::array<ProgramWord, 4> kPrograms = {{
    {"install", "INSTALL.EXE"},
    {"heroshow", "HEROSHOW.EXE"},
    {"kubadisk", "KUBADISK.EXE"},
    {"lesen", "LESEN.COM"},
}};

struct ValueOption {
  std::string_view option;
  std::string_view setting;  // empty for --drive, whose letter names it
};
constexpr std::array<ValueOption, 4> kValueOptions = {{
    {"--drive", ""},
    {"--printer", "KUBARIX_PRINTER"},
    {"--sound", "KUBARIX_SOUND"},
    {"--pause-scale", "KUBARIX_PAUSE_SCALE"},
}};

Setting DriveSetting(const std::string& value) {
  // X=DIR, the letter in either case.
  const char letter = value.size() >= 2 && value[1] == '=' ? value[0] : '\0';
  const bool isLetter = (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
  if (!isLetter) {
    throw UsageError(
        "--drive takes a drive letter, \"=\" and a host folder (--drive D=/media/usb), "
        "not \"" +
        value + "\"");
  }
  const char upper = letter >= 'a' ? static_cast<char>(letter - 'a' + 'A') : letter;
  return {std::string("KUBARIX_DRIVE_") + upper, value.substr(2), "--drive"};
}

}  // namespace

CommandLine ParseCommandLine(std::span<const std::string> args) {
  CommandLine line;
  bool programGiven = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      line.action = CommandLine::Action::kHelp;
      return line;
    }
    if (arg == "--version") {
      line.action = CommandLine::Action::kVersion;
      return line;
    }
    if (arg.starts_with("-")) {
      const std::size_t eq = arg.find('=');
      const std::string option = arg.substr(0, eq);
      const ValueOption* known = nullptr;
      for (const auto& candidate : kValueOptions) {
        if (candidate.option == option) known = &candidate;
      }
      if (known == nullptr) throw UsageError("unknown option " + option);
      std::string value;
      if (eq != std::string::npos) {
        value = arg.substr(eq + 1);
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        throw UsageError(option + " needs a value");
      }
      line.settings.push_back(known->setting.empty()
                                  ? DriveSetting(value)
                                  : Setting{std::string(known->setting), value, option});
      continue;
    }
    if (programGiven) throw UsageError("one program at a time: \"" + arg + "\" is one too many");
    const ProgramWord* program = nullptr;
    for (const auto& candidate : kPrograms) {
      if (candidate.word == arg) program = &candidate;
    }
    if (program == nullptr) {
      throw UsageError("unknown program \"" + arg + "\"; the programs are install, heroshow, " +
                       "kubadisk and lesen FILE");
    }
    programGiven = true;
    line.program = program->file;
    if (program->word == "lesen") {
      if (i + 1 >= args.size())
        throw UsageError("lesen needs the file to show (lesen KUBARIX.DOK)");
      line.tail = args[++i];
    }
  }
  return line;
}

std::string UsageText() {
  return R"(usage: kubarix [OPTION...] [install | heroshow | kubadisk | lesen FILE]

Starts the KUBARIX companion package in this terminal: with no program the
start menu (KUBAHOME), else that one program (INSTALL, HEROSHOW, KUBADISK,
or the text viewer LESEN on FILE: a file of yours, e.g. ~/notiz.txt, whose
folder becomes a drive for that run, or a DOS path, e.g. KUBARIX.DOK).
The programs speak German, as the originals did.

Options:
  --drive X=DIR         host folder DIR is DOS drive X: (repeatable; A: is
                        always your copy of the package)
  --printer FILE        printer output is appended to FILE
  --printer '|COMMAND'  printer output is fed to COMMAND (no shell involved)
  --printer cups        printer output goes to the default CUPS printer
  --printer cups:QUEUE  ... or to that CUPS queue
  --sound on|off|wav:PATH
                        the PC speaker: sound system, silent, or a WAV file
  --pause-scale N       factor on every pause (0: no pauses)
  --help                this text
  --version             the package's version

Settings: an option wins over the environment (KUBARIX_DRIVE_B ...
KUBARIX_DRIVE_Z, KUBARIX_PRINTER, KUBARIX_PRINTER_CHARSET, KUBARIX_SOUND,
KUBARIX_PAUSE_SCALE, KUBARIX_DOS_EMULATOR), which wins over the file
$XDG_CONFIG_HOME/kubarix/kubarix.conf (else ~/.config/kubarix/kubarix.conf:
lines NAME=VALUE with the same names, # starts a comment), which wins over
the defaults. A value that cannot be used is refused before anything is
drawn, naming where it came from.

Your files: $XDG_DATA_HOME/kubarix (else ~/.local/share/kubarix).
  A/  drive A:, your copy of the package, kept up to date with the installed
      one; KUBARIX.CFG, WALHALLA.DAT and WALHALLA.TXT there are yours and
      are never overwritten
  C/  drive C:, your hard disk (KUBADISK installs into C/GAMES/KUBARIX)
Printer output goes by default to
$XDG_STATE_HOME/kubarix/kubarix-printer.txt (else ~/.local/state/kubarix/).

Printing on paper: --printer cups, or --printer '|lp' with
KUBARIX_PRINTER_CHARSET=utf-8 so that the printer gets UTF-8 text.
The files are in code page 437 with DOS line ends; read them with
  iconv -f CP437 -t UTF-8 ~/.local/share/kubarix/A/WALHALLA.TXT

Exit status: the program's own (0 normal end), 1 when a setting cannot be
used or the package cannot be prepared, 2 for a command line that cannot be
understood.
)";
}

}  // namespace kx::launcher

// Reading the kubarix command's arguments.
#include "kubarix/command_line.h"

#include <array>
#include <string_view>
#include <utility>

#include "platform/host/host_text.h"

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
constexpr std::array<ValueOption, 5> kValueOptions = {{
    {"--drive", ""},
    {"--printer", "KUBARIX_PRINTER"},
    {"--sound", "KUBARIX_SOUND"},
    {"--pause-scale", "KUBARIX_PAUSE_SCALE"},
    {"--colors", "KUBARIX_COLORS"},
}};

Setting DriveSetting(const std::string& value) {
  // X=DIR, the letter in either case.
  const char letter = value.size() >= 2 && value[1] == '=' ? value[0] : '\0';
  const bool isLetter = (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
  if (!isLetter) {
    throw UsageError(Fill(HostText("--drive takes a drive letter, \"=\" and a host folder "
                                   "(--drive D=/media/usb), not \"{1}\""),
                          {value}));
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
    if (arg == "--sound-check") {
      line.action = CommandLine::Action::kSoundCheck;
      return line;
    }
    if (arg.starts_with("-")) {
      const std::size_t eq = arg.find('=');
      const std::string option = arg.substr(0, eq);
      const ValueOption* known = nullptr;
      for (const auto& candidate : kValueOptions) {
        if (candidate.option == option) known = &candidate;
      }
      if (known == nullptr) throw UsageError(Fill(HostText("unknown option {1}"), {option}));
      std::string value;
      if (eq != std::string::npos) {
        value = arg.substr(eq + 1);
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        throw UsageError(Fill(HostText("{1} needs a value"), {option}));
      }
      line.settings.push_back(known->setting.empty()
                                  ? DriveSetting(value)
                                  : Setting{std::string(known->setting), value, option});
      continue;
    }
    if (programGiven) {
      throw UsageError(Fill(HostText("one program at a time: \"{1}\" is one too many"), {arg}));
    }
    const ProgramWord* program = nullptr;
    for (const auto& candidate : kPrograms) {
      if (candidate.word == arg) program = &candidate;
    }
    if (program == nullptr) {
      throw UsageError(Fill(HostText("unknown program \"{1}\"; the programs are install, "
                                     "heroshow, kubadisk and lesen FILE"),
                            {arg}));
    }
    programGiven = true;
    line.program = program->file;
    if (program->word == "lesen") {
      if (i + 1 >= args.size())
        throw UsageError(HostText("lesen needs the file to show (lesen KUBARIX.DOK)"));
      line.tail = args[++i];
    }
  }
  return line;
}

std::string UsageText() {
  // One screen of 80 x 25 at most; the details are in the manual page.
  return HostText(R"(usage: kubarix [OPTION...] [install | heroshow | kubadisk | lesen FILE]

Starts the falling-block game KUBARIX and its programs in this terminal
(80 x 25 at least): with no program the start menu, whose first item plays
the game, else that one program ("kubarix lesen KUBARIX.DOK" shows the
document). The programs speak German, as the originals did.

Options:
  --drive X=DIR           host folder DIR is DOS drive X: (repeatable)
  --printer FILE          printer output is appended to FILE
  --printer '|COMMAND'    printer output is fed to COMMAND (such as '|lp')
  --printer cups[:QUEUE]  printer output goes to CUPS (its default, or QUEUE)
  --sound on|off|wav:PATH the PC speaker: sound system, silent, or a WAV file
  --pause-scale N         factor on every pause (0: no pauses)
  --colors pc|terminal    the PC's own colours (24-bit) or the terminal's 16
  --sound-check           what plays the sound here, and a tone through it
  --help, --version       this text; the package's version

An option wins over the environment (KUBARIX_PRINTER, KUBARIX_SOUND, ...),
which wins over ~/.config/kubarix/kubarix.conf (lines NAME=VALUE).
Your files: ~/.local/share/kubarix (A/ your copy of the package, C/ drive C:).
Printer output by default: ~/.local/state/kubarix/kubarix-printer.txt
Exit status: the program's own; 1 for a setting that cannot be used,
2 for a command line that cannot be understood.
Everything else: man 6 kubarix
)");
}

}  // namespace kx::launcher

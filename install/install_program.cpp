// INSTALL's question pages, the keys and digits each of them takes, and the
// save of the answers into KUBARIX.CFG.
#include "install/install_program.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "platform/host/cp437.h"
#include "platform/host/text.h"
#include "toolkit/program_dir_path.h"
#include "toolkit/screen_toolkit.h"
#include "toolkit/title_screen.h"

namespace kx::install {
namespace {

constexpr std::uint8_t kMarkerRight = 16;  // ►
constexpr std::uint8_t kMarkerLeft = 17;   // ◄
constexpr std::uint8_t kBlock = 219;       // █

void PutUtf8(Console& console, std::string_view utf8) { console.PutText(Cp437(utf8)); }

void PutAt(Console& console, int column, int row, std::string_view utf8) {
  console.MoveCursor(column, row);
  PutUtf8(console, utf8);
}

// Reads characters until one is a digit from `first` to `last`; gives its
// value. Each half of an extended key is tested on its own.
int ReadDigit(Console& console, char first, char last) {
  const PromptCursor cursor(console);
  for (;;) {
    const std::uint8_t ch = console.NextKey();
    if (ch >= first && ch <= last) return ch - '0';
  }
}

// Reads characters until one is J or N in either case; true for J.
bool ReadYesNo(Console& console) {
  const PromptCursor cursor(console);
  for (;;) {
    const std::uint8_t ch = UpperCaseLetter(console.NextKey());
    if (ch == 'J') return true;
    if (ch == 'N') return false;
  }
}

// A red screen with the page heading, then white on blue for the questions.
void StartQuestionPage(Console& console) {
  console.SetForeground(0);
  console.SetBackground(4);
  console.ClearScreen();
  DrawPageHeading(console);
  console.SetForeground(15);
  console.SetBackground(1);
}

// A question page: the question in row 5, the choices from row 9 on in
// every other row.
void ShowChoices(Console& console, std::string_view question,
                 std::initializer_list<std::string_view> choices) {
  StartQuestionPage(console);
  PutAt(console, 5, 5, question);
  int row = 9;
  for (const std::string_view choice : choices) {
    PutAt(console, 5, row, choice);
    row += 2;
  }
}

// Blue on light cyan, for the notes under the choices.
void NoteColors(Console& console) {
  console.SetForeground(1);
  console.SetBackground(11);
}

// " ►text◄ " (text in code page 437).
void PutMarked(Console& console, std::string_view cp437) {
  console.PutChar(' ');
  console.PutChar(kMarkerRight);
  console.PutText(cp437);
  console.PutChar(kMarkerLeft);
  console.PutChar(' ');
}

struct ControlKeyPrompt {
  int row;
  std::string_view text;
};

constexpr std::array<ControlKeyPrompt, 4> kControlKeyPrompts{{
    {5, "  Drücken Sie die Taste für das Verschieben eines Steines nach links  "},
    {9, "  Drücken Sie die Taste für das Verschieben eines Steines nach rechts  "},
    {13, "  Drücken Sie die Taste für das Verdrehen eines Steins nach rechts  "},
    {17, "  Drücken Sie die Taste für das Verdrehen eines Steins nach links  "},
}};

// One pass of the control key page; true when the player confirms.
bool CaptureControlKeysOnce(Console& console, std::array<KeyCode, 4>& keys) {
  StartQuestionPage(console);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const ControlKeyPrompt& prompt = kControlKeyPrompts[i];
    PutAt(console, 5, prompt.row, prompt.text);
    KeyCode key = 0;
    bool taken = true;
    while (taken) {
      key = ReadControlKey(console);
      taken = false;
      for (std::size_t j = 0; j < i; ++j) taken = taken || keys[j] == key;
    }
    keys[i] = key;
    PutAt(console, 5, prompt.row + 2, "  Tastaturcode des gewählten Zeichens : #");
    console.PutNumber(key);
  }
  console.MoveCursor(5, 23);
  console.SetForeground(1);
  console.SetBackground(10);
  PutUtf8(console, "  Tastatur - Steuerung O.K.  < J / N > ??  ");
  return ReadYesNo(console);
}

}  // namespace

void DrawPageHeading(Console& console) {
  console.SetForeground(0);
  console.SetBackground(10);
  PutAt(console, 14, 2, "  Installations-Programm  für  K U B A R I X  ( D )  ");
}

KeyCode ReadControlKey(Console& console) {
  const PromptCursor cursor(console);
  for (;;) {
    const KeyCode code = KeyCodeOf(console.ReadKeyStroke());
    if (!IsReservedKeyCode(code)) return code;
  }
}

void CaptureControlKeys(Console& console, ConfigRecord& config) {
  std::array<KeyCode, 4> keys{};
  while (!CaptureControlKeysOnce(console, keys)) {
  }
  config.keyLeft = keys[0];
  config.keyRight = keys[1];
  config.keyRotateRight = keys[2];
  config.keyRotateLeft = keys[3];
}

void AskGraphicsCard(Console& console, ConfigRecord& config) {
  ShowChoices(console, "  Geben Sie an , mit welcher Grafikkarte Ihr Computer arbeitet   ",
              {"  EGA (HIGH) : 640 x 350 PIXEL  /  16 Farben     < 1 >           ",
               "  VGA (MED ) : 640 x 350 PIXEL  /  16 Farben     < 2 >           ",
               "  VGA (HIGH) : 640 x 480 PIXEL  /  16 Farben     < 3 >           ",
               "  Automatische Karten-Erkennung  ( DETECT )      < 4 >           "});
  NoteColors(console);
  PutAt(console, 5, 17, "  Die letzte Option empfiehlt sich besonders für hochauflösende  ");
  PutAt(console, 5, 18, "  Grafik-Karten wie z.B. SUPER-VGA( 1024 x 768 )-Karten,es läßt  ");
  PutAt(console, 5, 19, "  sich hiermit eine bedeutende Verbesserung der  Bild-Auflösung  ");
  PutAt(console, 5, 20, "  erzielen, da bei der DETECT-Option der höchstmögliche Auflö-   ");
  PutAt(console, 5, 21, "  sungs-Modus eingeschaltet wird.                                ");
  config.graphicsMode = static_cast<std::uint8_t>(ReadDigit(console, '1', '4') - 1);
}

void AskFrameColorAndSound(Console& console, ConfigRecord& config) {
  ShowChoices(console, "  Wählen Sie die Rahmenfarbe für Ihre Steine aus :               ",
              {"  W E I S S     [ Standard-Einstellung ]                  < 1 >  ",
               "  S C H W A R Z                                           < 2 >  ",
               "  R O T                                                   < 3 >  ",
               "  B L A U                                                 < 4 >  ",
               "  H E L L G R Ü N                                         < 5 >  ",
               "  Steine ohne jede Rahmenfarbe zeichnen                   < 6 >  "});
  config.frameColor = static_cast<std::uint8_t>(ReadDigit(console, '1', '6'));

  NoteColors(console);
  PutAt(console, 5, 21, "  Möchten Sie Sound - Effekte                        < J/N >  ?  ");
  config.sound = ReadYesNo(console) ? 1 : 0;
}

void AskGridColor(Console& console, ConfigRecord& config) {
  NormalColors(console);
  console.ClearScreen();
  DrawPageHeading(console);
  NormalColors(console);
  PutAt(console, 5, 4, "Wählen Sie nun Ihre bevorzugte Gitterfarbe aus : ");
  PutAt(console, 5, 6, "Während des Spiels können Sie mit der F8 - Taste ein Hilfsgitter  ");
  PutAt(console, 5, 8, "ein/ausschalten, mit dem Sie die virtuellen Felder der Spielmatrix");
  PutAt(console, 5, 10, "sichtbar machen können. Diese Option eignet sich besonders für An-");
  PutAt(console, 5, 12, "fänger oder für das Spiel mit der großen (650-Steine) Matrix. Wenn");
  PutAt(console, 5, 14, "das Hilfsgitter eingeschaltet ist,können Sie sich besser orientie-");
  PutAt(console, 5, 16, "ren, um die Steine über die Matrix zu steuern.Folgende Farben ste-");
  PutAt(console, 5, 18, "hen für die Linien des Hilfsgitters zur Verfügung :");

  // The colour of each block is what its digit stores.
  constexpr std::array<std::array<int, 2>, 5> kGridChoices{{
      {30, 1},
      {35, 4},
      {40, 2},
      {45, 6},
      {50, 5},
  }};
  for (const auto& [column, color] : kGridChoices) {
    console.MoveCursor(column, 19);
    console.SetForeground(color);
    console.PutChar(kBlock);
  }
  console.SetForeground(15);
  for (std::size_t i = 0; i < kGridChoices.size(); ++i) {
    console.MoveCursor(kGridChoices[i][0], 20);
    console.PutChar(static_cast<std::uint8_t>('1' + i));
  }
  console.MoveCursor(60, 20);
  console.SetBackground(1);
  console.SetForeground(142);  // yellow, blinking
  PutUtf8(console, " Ihre Wahl ???  ");

  const int digit = ReadDigit(console, '1', '5');

  NormalColors(console);
  console.MoveCursor(60, 20);
  console.PutText(RepeatChar(' ', 16));
  config.gridColor = static_cast<std::uint16_t>(kGridChoices[digit - 1][1]);
}

void SaveConfiguration(Console& console, Dos& dos, const ConfigRecord& config) {
  console.SetForeground(0);
  console.SetBackground(10);
  const Text<67> directory(dos.GetCurrentDir(67));
  const PathText path = ProgramDirPath(directory, "KUBARIX.CFG");

  // The file is written beside its final name and takes it only when
  // closed, so a failed write leaves an earlier file whole.
  RecordFile file = dos.CreateRecordFile(path, kConfigRecordSize, IoMode::kResult);
  if (dos.LastIoResult() != 0) {
    PutAt(console, 5, 21, "   Installations-Datei kann nicht angelegt werden  ");
  } else {
    PutAt(console, 5, 21, "   Sicherung der Installationsdaten in der Datei   ");
    console.MoveCursor(1, 23);
    PutMarked(console, path);

    const ConfigBytes bytes = SerializeConfig(config);
    file.WriteRecord(bytes);
    file.CloseFile();

    console.MoveCursor(1, 24);
    PutMarked(console, "Weiter = Return");
  }
  WaitForReturn(console);
}

void RunInstall(Console& console, Dos& dos) {
  console.ShowCursor(false);
  ShowTitleScreen(console, InstallTitle());
  ConfigRecord config;
  CaptureControlKeys(console, config);
  AskGraphicsCard(console, config);
  AskFrameColorAndSound(console, config);
  AskGridColor(console, config);
  SaveConfiguration(console, dos, config);
}

}  // namespace kx::install

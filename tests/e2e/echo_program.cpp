// kxecho: a small program for the end-to-end tests. It draws a frame, a line
// of glyphs and a line of colours, then shows every key it reads until 'q'.
//
// Mode (first argument, else KXECHO_MODE):
//   (none)         keys read with ReadKeyStroke: "#001 KEY 00:48"
//   nextkey        keys read with NextKey, an extended key as a pair: "#001 NEXT 00 48"
//   pause          shows "PAUSE", pauses 1 s, then reads keys as above
//   runtime-error  stops with run-time error 2 after drawing
//   nobreak        Ctrl-C is the key code 3
//   crash          dies of SIGSEGV after drawing
//   noisy          after drawing, writes a line to standard error as a library
//                  underneath would ("ALSA lib: cannot find card '0'"), then
//                  reads keys as above
//   noisy-error    the same line, then stops with run-time error 2
//   paste          counts the keys up to a '.', each checked against the
//                  letters a to z over and over: "PASTE 10000" on row 12,
//                  then "PASTED 10000 IN ORDER" (or "... WRONG AT n") on row 15
//   events         key and focus events on, each shown as it is read:
//                  "#001 PRESS 00:4B", "#002 FOCUS OUT"; the keystroke 'c'
//                  crashes (SIGSEGV), 'x' runs the DOS program KXECHO_CHILD
//
// Layout: frame rows 1-5 (columns 1-22), glyphs at (3,2), colours at (3,3),
// mode at (3,4), last key on row 12, printable keys so far on row 13
// ("TYPED:..."), "BYE" on row 15 at the end.
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/dos/program.h"
#include "platform/host/cp437.h"
#include "platform/host/program_exit.h"
#include "toolkit/screen_toolkit.h"

namespace {

std::string Hex(std::uint8_t b) {
  char buf[3];
  std::snprintf(buf, sizeof buf, "%02X", b);
  return buf;
}

std::string Counter(int n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%03d ", n % 1000);
  return buf;
}

void Draw(kx::Console& con, const std::string& mode) {
  con.ClearScreen();
  kx::FrameDrawer frame;
  std::int16_t height = 3, width = 20, left = 1, top = 1;
  kx::NormalColors(con);
  frame.DrawFrame(con, height, width, left, top, kx::kDoubleLine);

  con.MoveCursor(3, 2);
  con.SetForeground(11);
  con.SetBackground(1);
  static constexpr std::uint8_t kGlyphs[] = {16, 17, 176, 201, 219};
  for (std::uint8_t glyph : kGlyphs) con.PutChar(glyph);
  con.PutText(kx::Cp437("ÄÖÜß"));

  con.MoveCursor(3, 3);
  struct Colour {
    char ch;
    int fg;
    int bg;
  };
  for (const Colour c :
       {Colour{'R', 4, 0}, Colour{'G', 10, 1}, Colour{'W', 15, 7}, Colour{'Y', 142, 2}}) {
    con.SetForeground(c.fg);  // 142: yellow, blinking
    con.SetBackground(c.bg);
    con.PutChar(static_cast<std::uint8_t>(c.ch));
  }
  kx::InverseColors(con);
  con.PutChar('I');

  kx::NormalColors(con);
  con.MoveCursor(3, 4);
  con.PutText(mode.empty() ? "keys" : mode);
  con.MoveCursor(1, 13);
  con.PutText("TYPED:");
}

void ShowKey(kx::Console& con, int count, const std::string& text, std::string& typed,
             std::uint8_t ch) {
  con.MoveCursor(1, 12);
  con.PutText(Counter(count) + text + "   ");
  if (ch >= 32) {
    typed += static_cast<char>(ch);
    con.MoveCursor(1, 13);
    con.PutText("TYPED:" + typed);
  }
}

// A paste of the letters a to z over and over, ended by a '.'.
void CountPaste(kx::Console& con) {
  int count = 0;
  int firstWrong = 0;
  for (;;) {
    const kx::KeyStroke key = con.ReadKeyStroke();
    if (key.ch == '.') break;
    ++count;
    if (key.ch != 'a' + (count - 1) % 26 && firstWrong == 0) firstWrong = count;
    con.MoveCursor(1, 12);
    con.PutText("PASTE " + std::to_string(count));
  }
  con.MoveCursor(1, 15);
  con.PutText("PASTED " + std::to_string(count) +
              (firstWrong == 0 ? " IN ORDER" : " WRONG AT " + std::to_string(firstWrong)));
  con.PutLineBreak();
}

// Every input event shown as it is read, until the keystroke 'q'.
void ShowEvents(kx::Console& con, kx::Dos& dos) {
  con.SetKeyEvents(true);
  con.SetFocusEvents(true);
  static constexpr const char* kKinds[] = {"KEY",     "PRESS",    "REPEAT",
                                           "RELEASE", "FOCUS IN", "FOCUS OUT"};
  std::string typed;
  for (int count = 1;; ++count) {
    const std::optional<kx::InputEvent> event = con.ReadEventUntil(LONG_MAX);
    if (!event) continue;
    std::string text = kKinds[static_cast<int>(event->kind)];
    if (event->kind != kx::InputKind::kFocusIn && event->kind != kx::InputKind::kFocusOut) {
      text += " " + Hex(event->stroke.ch) + ":" + Hex(event->stroke.scan);
    }
    text.resize(16, ' ');  // over the longest before
    ShowKey(con, count, text, typed, 0);
    if (!kx::IsKeystroke(*event)) continue;
    if (event->stroke.ch == 'q') break;
    if (event->stroke.ch == 'c') {
      con.Present();
      std::raise(SIGSEGV);
    }
    if (const char* child = std::getenv("KXECHO_CHILD"); event->stroke.ch == 'x' && child) {
      dos.RunProgram(child, "");
    }
  }
  con.MoveCursor(1, 15);
  con.PutText("BYE");
  con.PutLineBreak();
}

void Run(kx::Console& con, kx::Dos& dos, const std::string& mode) {
  if (mode == "pause") {
    con.ClearScreen();
    con.PutText("PAUSE");
    con.Present();
    con.Pause(1000);
  }
  if (mode == "nobreak") con.SetBreakCheck(false);
  Draw(con, mode);
  if (mode == "noisy" || mode == "noisy-error") {
    con.Present();
    // As a library writes: straight to descriptor 2, past every stream.
    constexpr char kNoise[] = "ALSA lib: cannot find card '0'\n";
    const ssize_t written = write(2, kNoise, sizeof kNoise - 1);
    (void)written;
  }
  if (mode == "runtime-error" || mode == "noisy-error") {
    con.MoveCursor(1, 20);
    kx::StopWithRunTimeError(2);
  }
  if (mode == "crash") {
    con.Present();
    std::raise(SIGSEGV);
  }

  if (mode == "paste") {
    CountPaste(con);
    return;
  }
  if (mode == "events") {
    ShowEvents(con, dos);
    return;
  }
  std::string typed;
  for (int count = 1;; ++count) {
    std::uint8_t ch;
    if (mode == "nextkey") {
      ch = con.NextKey();
      std::string text = "NEXT " + Hex(ch);
      if (ch == 0) text += " " + Hex(con.NextKey());
      ShowKey(con, count, text, typed, ch);
    } else {
      const kx::KeyStroke key = con.ReadKeyStroke();
      ch = key.ch;
      ShowKey(con, count, "KEY " + Hex(key.ch) + ":" + Hex(key.scan), typed, ch);
    }
    if (ch == 'q') break;
  }
  con.MoveCursor(1, 15);
  con.PutText("BYE");
  con.PutLineBreak();
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode;
  if (argc > 1) {
    mode = argv[1];
  } else if (const char* env = std::getenv("KXECHO_MODE"); env != nullptr) {
    mode = env;
  }
  return kx::RunOnTerminal([&](kx::Console& con, kx::Dos& dos) { Run(con, dos, mode); });
}

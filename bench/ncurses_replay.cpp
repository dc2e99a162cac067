// The ncurses side of the replay. Kept in its own file: the curses header
// defines names (clear, move, refresh …) that collide with ordinary C++.
#define NCURSES_NOMACROS
#include <curses.h>
#include <sys/stat.h>
#include <time.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "bench/screen_replay.h"
#include "platform/host/cp437.h"

namespace kx::bench {
namespace {

std::size_t FileSize(std::FILE* file) {
  struct stat st {};
  fstat(fileno(file), &st);
  return static_cast<std::size_t>(st.st_size);
}

// BIOS colour order is blue-green-red, curses' red-green-blue.
short CursesColor(int bios) {
  const int base = ((bios & 1) << 2) | (bios & 2) | ((bios & 4) >> 2);
  return static_cast<short>(base + (bios & 8));
}

// One colour pair per foreground (0..15) and background (0..7).
short PairOf(std::uint8_t attr) {
  return static_cast<short>(1 + Foreground(attr) * 8 + Background(attr));
}

}  // namespace

FrameCosts ReplayThroughNcurses(const Frames& frames,
                                const std::vector<std::vector<CellChange>>& changes,
                                const std::filesystem::path& outFile) {
  std::setlocale(LC_ALL, "C.UTF-8");
  std::FILE* out = std::fopen(outFile.c_str(), "w+");
  std::FILE* in = std::fopen("/dev/null", "r");
  if (out == nullptr || in == nullptr) throw std::runtime_error("cannot open replay files");
  // A file has no window size: the size comes from the environment, or
  // ncurses would take the terminal description's 24 lines.
  setenv("LINES", "25", 1);
  setenv("COLUMNS", "80", 1);
  char term[] = "xterm-256color";
  SCREEN* screen = newterm(term, out, in);
  if (screen == nullptr) throw std::runtime_error("ncurses: no terminal description");
  set_term(screen);
  start_color();
  for (int fg = 0; fg < 16; ++fg) {
    for (int bg = 0; bg < 8; ++bg) {
      init_pair(static_cast<short>(1 + fg * 8 + bg), CursesColor(fg), CursesColor(bg));
    }
  }
  leaveok(stdscr, FALSE);

  FrameCosts costs;
  std::size_t before = FileSize(out);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const VideoState& video = frames[i];
    const double start = ThreadCpuNs();
    for (const CellChange change : changes[i]) {
      const Cell cell = video.At(change.column, change.row);
      wchar_t glyph[2] = {static_cast<wchar_t>(Cp437ToUnicode(cell.ch)), L'\0'};
      if (glyph[0] < 0x20 || glyph[0] == 0x7F) glyph[0] = L' ';
      cchar_t wide;
      setcchar(&wide, glyph, Blinks(cell.attr) ? A_BLINK : A_NORMAL, PairOf(cell.attr), nullptr);
      mvwadd_wch(stdscr, change.row - 1, change.column - 1, &wide);
    }
    wmove(stdscr, video.cursorRow - 1, video.cursorColumn - 1);
    wrefresh(stdscr);
    costs.cpuNs.push_back(ThreadCpuNs() - start);
    const std::size_t after = FileSize(out);
    costs.bytes.push_back(after - before);
    before = after;
  }
  endwin();
  delscreen(screen);
  std::fclose(out);
  std::fclose(in);
  return costs;
}

}  // namespace kx::bench

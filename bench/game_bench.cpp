// kx_game_bench: what a minute of play costs, against two floors.
//
// In this process: the game's own loop (rules, screens, the renderer) plays
// seeded games on a device with a virtual clock, keys typed at a player's
// pace; every frame is rendered as the terminal device renders it and
// written to /dev/null. Its floor is a run encoder sending the very same
// cell changes: per row the changed cells in runs, one cursor move per run
// (a line break where the run starts the next row), a gap of unchanged
// cells written through where that is shorter than a move, colours only
// where they differ from the last sent (kept across frames). Bytes and
// processor time per minute of play, both.
//
// As a process: the built KUBARIX.EXE in a pseudo-terminal of its own,
// keys typed at the same pace in real time, against the bare loop
// kx_bench_floor replaying exactly the bytes that run sent, at the moments
// they came. Both sides alternate (game, replay, game, replay, ...); CPU
// time from wait4, the ratio per pair, its median and range.
//
//   kx_game_bench [--process-only | --in-process-only]
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/program_run.h"
#include "game/kubarix_game.h"
#include "install/config_record.h"
#include "platform/host/cp437.h"
#include "platform/screen/terminal_renderer.h"

namespace {

using namespace kx;

// The CPU time of this thread.
double CpuMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct CellChange {
  std::uint8_t column, row;
  Cell cell;
};

// Keys at a player's pace from a seeded generator, a virtual clock, frames
// rendered and the changed cells of each frame recorded.
class PlayDevice : public ConsoleDevice {
 public:
  PlayDevice(int sink, bool pcColours) : sink_(sink) {
    traits_.pcColours = pcColours;
    video_.Reset();
    shadow_.Invalidate();
    std::memcpy(previous_, video_.cells, sizeof previous_);
  }

  VideoState& Video() override { return video_; }
  void Present() override {
    out_.clear();
    RenderScreen(video_, shadow_, out_, traits_);
    if (!out_.empty()) {
      bytes_ += out_.size();
      if (::write(sink_, out_.data(), out_.size()) < 0) std::perror("write");
      ++frames_;
    }
    if (!record_) return;
    // Row by row, each row from the left: the order the run encoder takes.
    std::vector<CellChange> changes;
    for (int row = 0; row < kRows; ++row) {
      for (int column = 0; column < kColumns; ++column) {
        if (!(video_.cells[row][column] == previous_[row][column])) {
          changes.push_back(CellChange{static_cast<std::uint8_t>(column + 1),
                                       static_cast<std::uint8_t>(row + 1),
                                       video_.cells[row][column]});
          previous_[row][column] = video_.cells[row][column];
        }
      }
    }
    if (!changes.empty()) recorded_.push_back(std::move(changes));
  }
  std::optional<KeyStroke> PollKey() override { return NextKeyAt(clock_); }
  KeyStroke WaitKey() override {
    clock_ = nextKeyAt_;
    return *NextKeyAt(clock_);
  }
  void Pause(int ms) override { clock_ += ms; }
  long ClockMs() const override { return clock_; }
  bool ClockRuns() const override { return true; }
  std::optional<KeyStroke> WaitKeyUntil(long deadlineMs) override {
    Present();
    if (nextKeyAt_ <= deadlineMs) {
      clock_ = std::max(clock_, nextKeyAt_);
      return NextKeyAt(clock_);
    }
    clock_ = std::max(clock_, deadlineMs);
    return std::nullopt;
  }
  void Tone(int) override {}
  void Beep() override {}
  void SetBreakKey(bool) override {}
  bool TakeBreak() override { return false; }

  // After `endMs` the keys are Esc and J: the game is given up.
  void SetEnd(long endMs) { endMs_ = endMs; }
  void SetRecording(bool on) { record_ = on; }
  std::size_t Bytes() const { return bytes_; }
  long Frames() const { return frames_; }
  const std::vector<std::vector<CellChange>>& Recorded() const { return recorded_; }

 private:
  std::optional<KeyStroke> NextKeyAt(long now) {
    if (now < nextKeyAt_) return std::nullopt;
    KeyStroke key;
    if (now >= endMs_) {
      key = ending_++ % 2 == 0 ? KeyStroke{27, 1} : KeyStroke{'J', 0};
    } else {
      // Left, right, turn, turn back, and a drop now and then.
      state_ = state_ * 134775813u + 1u;
      const unsigned pick = (state_ >> 16) % 10;
      static constexpr KeyStroke kKeys[] = {{0, 75}, {0, 77}, {0, 72},  {0, 80}, {0, 75},
                                            {0, 77}, {0, 72}, {'7', 8}, {0, 77}, {' ', 57}};
      key = kKeys[pick];
    }
    nextKeyAt_ = now + 150;
    return key;
  }

  int sink_;
  VideoState video_{};
  ScreenShadow shadow_{};
  TerminalTraits traits_{true, 80, 25, true};
  Cell previous_[kRows][kColumns];
  std::string out_;
  std::size_t bytes_ = 0;
  long frames_ = 0;
  long clock_ = 0;
  long nextKeyAt_ = 150;
  long endMs_ = 1L << 40;
  int ending_ = 0;
  std::uint32_t state_ = 99;
  bool record_ = true;
  std::vector<std::vector<CellChange>> recorded_;
};

class NoRun : public ProgramLauncher {
 public:
  void Run(const RunRequest&) override {}
};

// The floor: a plain run encoder over the same changes (see the top).
std::size_t RunEncoder(const std::vector<std::vector<CellChange>>& frames, int sink) {
  std::size_t bytes = 0;
  Cell screen[kRows][kColumns] = {};
  std::string out;
  int lastAttr = -1;  // none sent yet
  int cursorRow = -1, cursorColumn = -1;
  char move[32];
  const auto put = [&](const Cell& cell) {
    if (cell.attr != lastAttr) {
      out += "\x1b[";
      out += SgrParameters(cell.attr);
      out += 'm';
      lastAttr = cell.attr;
    }
    AppendUtf8(out, Cp437ToUnicode(cell.ch));
  };
  for (const auto& frame : frames) {
    out.clear();
    for (const CellChange& c : frame) screen[c.row - 1][c.column - 1] = c.cell;
    for (const CellChange& c : frame) {
      const int row = c.row, column = c.column;
      if (row == cursorRow && column > cursorColumn) {
        // A gap in the row: written through when its cells are in the
        // colours last sent and that is shorter than a move.
        const int gap = column - cursorColumn;
        const int moveBytes = std::snprintf(move, sizeof move, "\x1b[%d;%dH", row, column);
        bool through = gap < moveBytes;
        for (int k = cursorColumn; through && k < column; ++k) {
          const Cell& cell = screen[row - 1][k - 1];
          through = cell.attr == lastAttr && cell.ch >= 32 && cell.ch < 127;
        }
        if (through) {
          for (int k = cursorColumn; k < column; ++k) put(screen[row - 1][k - 1]);
        } else {
          out.append(move, static_cast<std::size_t>(moveBytes));
        }
      } else if (row == cursorRow + 1 && column == 1 && cursorRow > 0) {
        out += "\r\n";
      } else if (row != cursorRow || column != cursorColumn) {
        out.append(move, static_cast<std::size_t>(
                             std::snprintf(move, sizeof move, "\x1b[%d;%dH", row, column)));
      }
      put(c.cell);
      cursorRow = row;
      cursorColumn = column + 1;
    }
    bytes += out.size();
    if (::write(sink, out.data(), out.size()) < 0) std::perror("write");
  }
  return bytes;
}

namespace fs = std::filesystem;
using kx::bench::ProgramRun;
using kx::bench::RunOptions;
using namespace std::chrono_literals;

double MedianOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? -1 : values[values.size() / 2];
}

// The arrow keys' sequences and a drop, as a player types them.
const char* const kTypedKeys[] = {"\x1b[D", "\x1b[C", "\x1b[A", "\x1b[B", "\x1b[D",
                                  "\x1b[C", "\x1b[A", "\x1b[B", "\x1b[C", " "};

struct ProcessPlay {
  double cpuMs = -1;
  std::size_t bytes = 0;
  std::string script;  // for kx_bench_floor: the bytes as they came, with the pauses between
};

// KUBARIX.EXE in a pseudo-terminal: its start page, Return, then a key every
// 150 ms for `seconds`; ended there. Its bytes with the moments they came.
ProcessPlay PlayGameProcess(const fs::path& folder, int seconds) {
  RunOptions o;
  o.program = fs::path(KX_PACKAGE_DIR) / "KUBARIX.EXE";
  o.cwd = folder;
  for (char d = 'A'; d <= 'Z'; ++d)
    o.env.push_back({std::string("KUBARIX_DRIVE_") + d, std::nullopt});
  o.env.push_back({"KUBARIX_DRIVE_A", folder.string()});
  o.env.push_back({"KUBARIX_SOUND", "off"});
  o.env.push_back({"KUBARIX_PAUSE_SCALE", "1"});
  o.env.push_back({"KUBARIX_SEED", "4711"});
  o.env.push_back({"COMSPEC", std::nullopt});
  ProcessPlay play;
  ProgramRun run(o);
  if (!run.WaitFor("Spielart", 0, 10s)) return play;
  run.WaitQuiet(100ms);
  run.Type("\r");
  std::uint32_t state = 99;
  const auto end = ProgramRun::Clock::now() + std::chrono::seconds(seconds);
  while (ProgramRun::Clock::now() < end) {
    run.ReadFor(150ms);
    state = state * 134775813u + 1u;
    run.Type(kTypedKeys[(state >> 16) % 10]);
  }
  run.ReadFor(50ms);
  play.cpuMs = run.Finish().cpuSeconds * 1e3;
  play.bytes = run.Output().size();
  // The script: each arrival's bytes and the pause to the next one, in whole
  // ms of the time since the start (so that rounding does not add up).
  const auto& arrivals = run.Arrivals();
  std::size_t from = 0;
  const auto msAt = [&](std::size_t i) {
    return static_cast<std::int64_t>(
        std::chrono::duration<double, std::milli>(arrivals[i].first - run.ExecAt()).count() + 0.5);
  };
  for (std::size_t i = 0; i < arrivals.size(); ++i) {
    const std::size_t to = arrivals[i].second;
    const std::uint32_t pause =
        i + 1 < arrivals.size() ? static_cast<std::uint32_t>(msAt(i + 1) - msAt(i)) : 0;
    const auto length = static_cast<std::uint32_t>(to - from);
    play.script.append(reinterpret_cast<const char*>(&pause), 4);
    play.script.append(reinterpret_cast<const char*>(&length), 4);
    play.script.append(run.Output(), from, to - from);
    from = to;
  }
  return play;
}

// The bare loop replaying a script in a pseudo-terminal of its own; its CPU
// time.
double ReplayProcess(const fs::path& script) {
  RunOptions o;
  o.program = KX_BENCH_FLOOR;
  o.args = {script.string()};
  ProgramRun run(o);
  const auto usage = run.WaitForExit(120s);
  return usage ? usage->cpuSeconds * 1e3 : -1;
}

// The game as a process against the replay of its bytes, in a folder where
// INSTALL's answers (cursor keys, the first choice of each option) are saved.
void CompareProcesses(const fs::path& folder) {
  const install::ConfigRecord config{256 + 75, 256 + 77, 256 + 72, 256 + 80, 1, 1, 1, 1};
  const install::ConfigBytes configBytes = install::SerializeConfig(config);
  std::ofstream(folder / "KUBARIX.CFG", std::ios::binary)
      .write(reinterpret_cast<const char*>(configBytes.data()),
             static_cast<std::streamsize>(configBytes.size()));
  constexpr int kPairs = 5;
  constexpr int kSeconds = 15;
  std::vector<double> game, replay, ratios;
  std::size_t bytes = 0;
  for (int pair = 0; pair < kPairs; ++pair) {
    const ProcessPlay play = PlayGameProcess(folder, kSeconds);
    if (play.cpuMs < 0) {
      std::printf("  the game did not start (no KUBARIX.EXE in %s?)\n", KX_PACKAGE_DIR);
      return;
    }
    const fs::path script = folder / "replay.bin";
    std::ofstream(script, std::ios::binary) << play.script;
    const double floor = ReplayProcess(script);
    if (floor <= 0) continue;
    game.push_back(play.cpuMs);
    replay.push_back(floor);
    ratios.push_back(play.cpuMs / floor);
    bytes = play.bytes;
  }
  if (ratios.empty()) return;
  std::printf("game as a process, %d s of play in real time, %zu pairs (game, replay, ...)\n",
              kSeconds, ratios.size());
  std::printf("  KUBARIX.EXE, exec to the end     %9zu bytes       %7.2f ms CPU (median)\n", bytes,
              MedianOf(game));
  std::printf("  kx_bench_floor, its bytes        %9zu bytes       %7.2f ms CPU (median)\n", bytes,
              MedianOf(replay));
  std::printf("  ratio, median of the pairs         %7.3f       range %.3f-%.3f\n",
              MedianOf(ratios), *std::min_element(ratios.begin(), ratios.end()),
              *std::max_element(ratios.begin(), ratios.end()));
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string only = argc > 1 ? argv[1] : "";
  constexpr long kPlayMs = 10 * 60'000;  // ten minutes of play, reported per minute
  const int sink = ::open("/dev/null", O_WRONLY);
  char pattern[] = "/tmp/kx-game-bench-XXXXXX";
  const char* folder = ::mkdtemp(pattern);
  if (only == "--process-only") {
    CompareProcesses(folder);
    fs::remove_all(folder);
    return 0;
  }
  DriveTable drives;
  drives.roots[2] = folder;
  NoRun launcher;
  Dos dos(drives, folder, launcher);

  for (const auto& [name, mode] : {std::pair{"two cells a field (VGA medium)", std::uint8_t{1}},
                                   std::pair{"half blocks (VGA high)", std::uint8_t{2}}}) {
    install::ConfigRecord config{256 + 75, 256 + 77, 256 + 72, 256 + 80, mode, 1, 1, 1};
    const install::ConfigBytes bytes = install::SerializeConfig(config);
    FILE* cfg = std::fopen((std::string(folder) + "/KUBARIX.CFG").c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), cfg);
    std::fclose(cfg);

    // The same play twice: first recording the cell changes, then timed.
    struct Run {
      std::size_t bytes;
      long frames;
      double cpuMs;
      double minutes;
      int games;
      std::vector<std::vector<CellChange>> changes;
    };
    const auto play = [&](bool record, bool pcColours) {
      PlayDevice device(sink, pcColours);
      device.SetRecording(record);
      device.SetEnd(kPlayMs);
      Console console(device);
      game::KubarixGame game(console, dos, 1);
      int games = 0;
      const double start = CpuMs();
      while (console.ClockMs() < kPlayMs) {
        game::Round round(game::GameSetup{}, static_cast<std::uint32_t>(games++));
        game.PlayRound(round);
      }
      const double cpu = CpuMs() - start;
      return Run{
          device.Bytes(), device.Frames(),  cpu, static_cast<double>(console.ClockMs()) / 60'000.0,
          games,          device.Recorded()};
    };
    const Run recorded = play(true, false);
    const Run timed = play(false, false);
    const Run pc = play(false, true);

    const double floorStart = CpuMs();
    const std::size_t floorBytes = RunEncoder(recorded.changes, sink);
    const double floor = CpuMs() - floorStart;
    const double gameBytes = static_cast<double>(timed.bytes) / timed.minutes;
    const double encoderBytes = static_cast<double>(floorBytes) / recorded.minutes;

    std::printf("game, %s: %.1f minutes of play, %d games, %ld frames\n", name, timed.minutes,
                timed.games, timed.frames);
    std::printf("  game loop and renderer   %9.0f bytes/min   %7.2f ms CPU/min\n", gameBytes,
                timed.cpuMs / timed.minutes);
    std::printf("  the same, PC colours     %9.0f bytes/min   %7.2f ms CPU/min\n",
                static_cast<double>(pc.bytes) / pc.minutes, pc.cpuMs / pc.minutes);
    std::printf("  run encoder, same changes%9.0f bytes/min   %7.2f ms CPU/min\n", encoderBytes,
                floor / recorded.minutes);
    std::printf("  bytes, game / run encoder   %.3f\n", gameBytes / encoderBytes);
    std::remove((std::string(folder) + "/KUBARIX.CFG").c_str());
  }
  if (only != "--in-process-only") {
    CompareProcesses(folder);
  }
  ::close(sink);
  fs::remove_all(folder);
  return 0;
}

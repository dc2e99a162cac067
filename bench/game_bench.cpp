// kx_game_bench: what a minute of play costs. The game's own loop (rules,
// screens, the renderer) plays seeded games on a device with a virtual
// clock, keys typed at a player's pace; every frame is rendered as the
// terminal device renders it and written to /dev/null. Against it, a bare
// loop sends the very same cell changes, each cell on its own (cursor
// position, colours, character), to /dev/null. Prints bytes and processor
// time per minute of play for both.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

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

// The bare loop: every changed cell on its own, cursor, colours, character.
std::size_t BareLoop(const std::vector<std::vector<CellChange>>& frames, int sink) {
  std::size_t bytes = 0;
  std::string out;
  char cell[64];
  for (const auto& frame : frames) {
    out.clear();
    for (const CellChange& c : frame) {
      const int n = std::snprintf(cell, sizeof cell, "\x1b[%d;%dH\x1b[%sm", c.row, c.column,
                                  SgrParameters(c.cell.attr).c_str());
      out.append(cell, static_cast<std::size_t>(n));
      AppendUtf8(out, Cp437ToUnicode(c.cell.ch));
    }
    bytes += out.size();
    if (::write(sink, out.data(), out.size()) < 0) std::perror("write");
  }
  return bytes;
}

}  // namespace

int main() {
  constexpr long kPlayMs = 10 * 60'000;  // ten minutes of play, reported per minute
  const int sink = ::open("/dev/null", O_WRONLY);
  char pattern[] = "/tmp/kx-game-bench-XXXXXX";
  const char* folder = ::mkdtemp(pattern);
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

    const double bareStart = CpuMs();
    const std::size_t bareBytes = BareLoop(recorded.changes, sink);
    const double bare = CpuMs() - bareStart;

    std::printf("game, %s: %.1f minutes of play, %d games, %ld frames\n", name, timed.minutes,
                timed.games, timed.frames);
    std::printf("  game loop and renderer   %9.0f bytes/min   %7.2f ms CPU/min\n",
                static_cast<double>(timed.bytes) / timed.minutes, timed.cpuMs / timed.minutes);
    std::printf("  the same, PC colours     %9.0f bytes/min   %7.2f ms CPU/min\n",
                static_cast<double>(pc.bytes) / pc.minutes, pc.cpuMs / pc.minutes);
    std::printf("  bare loop, same changes  %9.0f bytes/min   %7.2f ms CPU/min\n",
                static_cast<double>(bareBytes) / recorded.minutes, bare / recorded.minutes);
    std::remove((std::string(folder) + "/KUBARIX.CFG").c_str());
  }
  ::close(sink);
  ::rmdir(folder);
  return 0;
}

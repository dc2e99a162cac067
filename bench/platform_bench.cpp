// kx_bench: what the terminal output costs and how exact pauses are.
//
//   kx_bench            prints the table
//
// Renderer: bytes sent for a full repaint of a busy and of a plain screen,
// for one changed cell, and for no change; time per full repaint.
// Pauses: wall time of 1000 × Pause(2) through the terminal device, which
// should come to 2.0 s. The device needs a terminal, so the bench runs itself
// again in a pseudo-terminal for that part.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "platform/shared_screen.h"
#include "platform/speaker.h"
#include "platform/terminal_device.h"
#include "platform/terminal_renderer.h"
#include "platform/video.h"
#include "tests/e2e/pty_session.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPauses = 1000;
constexpr int kPauseMs = 2;

class SilentSpeaker : public kx::Speaker {
 public:
  void Tone(int) override {}
  void Beep() override {}
  void Advance(int) override {}
};

// Text in changing colours over the whole screen, as a busy program screen.
void FillBusy(kx::VideoState& video) {
  video.Reset();
  for (int row = 1; row <= kx::kRows; ++row) {
    for (int col = 1; col <= kx::kColumns; ++col) {
      kx::Cell& cell = video.At(col, row);
      cell.ch = static_cast<std::uint8_t>(32 + (row * 7 + col) % 224);
      cell.attr = static_cast<std::uint8_t>(((col / 8 + row) % 16) | (((row / 3) % 8) << 4));
      video.touched[row - 1][col - 1] = 1;
    }
  }
}

// Blanks, light grey on black, every cell written.
void FillPlain(kx::VideoState& video) {
  video.Reset();
  std::memset(video.touched, 1, sizeof video.touched);
}

std::size_t RepaintBytes(const kx::VideoState& video) {
  auto shadow = std::make_unique<kx::ScreenShadow>();
  shadow->Invalidate();
  std::string out;
  kx::RenderScreen(video, *shadow, out);
  return out.size();
}

void RendererTable() {
  auto video = std::make_unique<kx::VideoState>();
  auto shadow = std::make_unique<kx::ScreenShadow>();

  FillPlain(*video);
  const std::size_t plain = RepaintBytes(*video);

  FillBusy(*video);
  const std::size_t busy = RepaintBytes(*video);

  constexpr int kRounds = 2000;
  std::string out;
  const auto start = Clock::now();
  for (int i = 0; i < kRounds; ++i) {
    shadow->Invalidate();
    out.clear();
    kx::RenderScreen(*video, *shadow, out);
  }
  const double usPerRepaint =
      std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kRounds;

  out.clear();
  kx::RenderScreen(*video, *shadow, out);
  const std::size_t unchanged = out.size();

  video->At(40, 12).ch = '#';
  out.clear();
  kx::RenderScreen(*video, *shadow, out);
  const std::size_t oneCell = out.size();

  video->At(41, 12).attr = 0x9E;
  out.clear();
  kx::RenderScreen(*video, *shadow, out);
  const std::size_t oneAttr = out.size();

  std::printf("%-44s %10s\n", "renderer", "bytes");
  std::printf("%-44s %10zu\n", "full repaint, plain screen", plain);
  std::printf("%-44s %10zu\n", "full repaint, busy screen", busy);
  std::printf("%-44s %10zu\n", "one changed character", oneCell);
  std::printf("%-44s %10zu\n", "one changed attribute (blink, yellow)", oneAttr);
  std::printf("%-44s %10zu\n", "nothing changed", unchanged);
  std::printf("%-44s %10.1f\n", "time per full repaint, busy screen (us)", usPerRepaint);
}

// Runs inside the pseudo-terminal: times the pauses and writes the seconds
// into `resultFile`.
int PauseChild(const char* resultFile) {
  double seconds = -1;
  {
    kx::TerminalDevice device(std::make_unique<SilentSpeaker>(), 1.0);
    device.Present();
    const auto start = Clock::now();
    for (int i = 0; i < kPauses; ++i) device.Pause(kPauseMs);
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    device.Close();
  }
  std::ofstream(resultFile) << seconds << "\n";
  return 0;
}

void PauseTable(const char* self) {
  const auto dir = kx::e2e::MakeTempDir("bench");
  const auto result = dir / "pause.txt";
  kx::e2e::SessionOptions options;
  options.program = self;
  options.args = {"--pause-child", result.string()};
  options.cwd = dir;
  kx::e2e::PtySession session(options);
  const auto code = session.WaitForExit(std::chrono::seconds(30));
  double seconds = -1;
  std::ifstream(result) >> seconds;
  std::filesystem::remove_all(dir);

  std::printf("\n%-44s %10s\n", "pauses", "seconds");
  if (!code || *code != 0 || seconds < 0) {
    std::printf("%-44s %10s\n", "1000 x Pause(2), expected 2.000", "failed");
    return;
  }
  std::printf("%-44s %10.3f\n", "1000 x Pause(2), expected 2.000", seconds);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--pause-child") == 0) return PauseChild(argv[2]);
  RendererTable();
  PauseTable("/proc/self/exe");
  return 0;
}

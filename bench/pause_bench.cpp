// The pauses of the terminal device, timed in a child of kx_bench that has
// the pseudo-terminal as its own terminal.
#include "bench/pause_bench.h"

#include <time.h>

#include <fstream>
#include <memory>

#include "bench/proc_readings.h"
#include "bench/table.h"
#include "platform/screen/terminal_device.h"
#include "platform/sound/speaker.h"

namespace kx::bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kPauses = 1000;
constexpr int kPauseMs = 2;

class SilentSpeaker : public Speaker {
 public:
  void Tone(int) override {}
  void Beep() override {}
  void Advance(int) override {}
};

}  // namespace

int PauseChild(const char* resultFile) {
  double seconds = -1;
  double cpuSeconds = -1;
  {
    TerminalDevice device(std::make_unique<SilentSpeaker>(), 1.0);
    device.Present();
    const auto start = Clock::now();
    const double cpuStart = ProcessCpuSeconds();
    for (int i = 0; i < kPauses; ++i) device.Pause(kPauseMs);
    seconds = Seconds(Clock::now() - start);
    cpuSeconds = ProcessCpuSeconds() - cpuStart;
    device.Close();
  }
  // The floor: the same waits as bare absolute sleeps, nothing else.
  const double floorCpuStart = ProcessCpuSeconds();
  const auto floorStart = Clock::now();
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  for (int i = 0; i < kPauses; ++i) {
    deadline.tv_nsec += kPauseMs * 1'000'000L;
    if (deadline.tv_nsec >= 1'000'000'000L) {
      deadline.tv_nsec -= 1'000'000'000L;
      ++deadline.tv_sec;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
  }
  const double floorSeconds = Seconds(Clock::now() - floorStart);
  const double floorCpuSeconds = ProcessCpuSeconds() - floorCpuStart;
  std::ofstream(resultFile) << seconds << " " << cpuSeconds << " " << floorSeconds << " "
                            << floorCpuSeconds << "\n";
  return 0;
}

PauseFigures RunPauses(const Machine& m) {
  const fs::path result = m.scratch / "pause.txt";
  SessionOptions o;
  o.program = fs::read_symlink("/proc/self/exe");
  o.args = {"--pause-child", result.string()};
  o.cwd = m.scratch;
  PtySession session(o);
  const auto code = session.WaitForExit(30s);
  PauseFigures f;
  std::ifstream(result) >> f.seconds >> f.cpuSeconds >> f.floorSeconds >> f.floorCpuSeconds;
  if (!code || *code != 0) f = PauseFigures{};
  return f;
}

void PrintPauseTiming(const PauseFigures& f) {
  Row("1000 x Pause(2)", Fmt("%.3f s", f.seconds), "2.000 s", f.seconds / 2.0, 1.02, true);
}

void PrintPauseCost(const PauseFigures& f) {
  Note("  1000 x Pause(2) alone, no drawing", Fmt("%.2f %%", 100 * f.cpuSeconds / f.seconds), "");
  Note("  1000 bare 2 ms clock_nanosleep", Fmt("%.2f %%", 100 * f.floorCpuSeconds / f.floorSeconds),
       "");
}

}  // namespace kx::bench

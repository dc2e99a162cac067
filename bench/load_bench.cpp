// KUBAHOME in a folder of its own with KUBARIX.EXE a copy of /bin/true:
// Return on item 1, again and again, watched through /proc.
#include "bench/load_bench.h"

#include <algorithm>
#include <string>

#include "bench/proc_readings.h"
#include "bench/table.h"

namespace kx::bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kRoundTrips = 1000;
constexpr int kWarmUpTrips = 10;

LoadSample SampleLoad(pid_t pid) {
  return LoadSample{OpenFds(pid), Children(pid), StatusKb(pid, "VmRSS:")};
}

}  // namespace

LoadFigures RunLoad(const Machine& m) {
  LoadFigures f;
  const fs::path drive = m.scratch / "load";
  fs::create_directories(drive);
  fs::copy_file(m.package / "KUBAHOME.EXE", drive / "KUBAHOME.EXE");
  fs::copy_file("/bin/true", drive / "KUBARIX.EXE");
  Started s = Start(ProgramOptions(m, drive / "KUBAHOME.EXE", drive, 0, {{'C', drive}}));
  PtySession& pty = *s.session;
  if (!WaitFor(pty, kMenuMarker, 0, 10s)) return f;
  pty.WaitQuiet(200ms);
  const pid_t pid = pty.Pid();
  f.before = SampleLoad(pid);

  const auto start = Clock::now();
  for (int i = 0; i < kRoundTrips; ++i) {
    const std::size_t from = pty.Output().size();
    pty.TypeKey(VTERM_KEY_ENTER);
    if (!WaitFor(pty, kMenuMarker, from, 10s)) break;
    ++f.trips;
    if (f.trips == kWarmUpTrips) {
      pty.WaitQuiet(200ms);
      f.warm = SampleLoad(pid);
    }
  }
  f.seconds = Seconds(Clock::now() - start);
  pty.WaitQuiet(300ms);
  f.menuBack = pty.RowText(2).find("START-Menü") != std::string::npos && pty.Running();
  f.after = SampleLoad(pid);
  return f;
}

void PrintLoad(const LoadFigures& load) {
  Section("Load: menu round trips with a child", "before", "after");
  Note("round trips done", "", std::to_string(load.trips) + " / " + std::to_string(kRoundTrips));
  Note("time per round trip", "", Fmt("%.2f ms", load.seconds * 1e3 / std::max(load.trips, 1)));
  Row("open file descriptors", std::to_string(load.before.fds), std::to_string(load.after.fds),
      static_cast<double>(load.after.fds) / load.before.fds, 1.0, true);
  Row("child processes", std::to_string(load.before.children), std::to_string(load.after.children),
      static_cast<double>(load.after.children - load.before.children), 0.0, true);
  Row("resident memory (VmRSS), first draw", Fmt("%.0f kB", static_cast<double>(load.before.rssKb)),
      Fmt("%.0f kB", static_cast<double>(load.after.rssKb)),
      static_cast<double>(load.after.rssKb) / static_cast<double>(load.before.rssKb), 1.0, true);
  Row("resident memory (VmRSS), after " + std::to_string(kWarmUpTrips) + " trips",
      Fmt("%.0f kB", static_cast<double>(load.warm.rssKb)),
      Fmt("%.0f kB", static_cast<double>(load.after.rssKb)),
      static_cast<double>(load.after.rssKb) / static_cast<double>(load.warm.rssKb), 1.0, true);
  Note("menu back and running at the end", "", load.menuBack ? "yes" : "NO");
}

}  // namespace kx::bench

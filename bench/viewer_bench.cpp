// kx_viewer_bench: how fast LESEN opens a 10 MB document and answers each
// key, in processor time. Prints one line per measurement with its limit (100 ms to open, one
// frame of 1/60 s per key) and ends with 1 when one is over it.
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>

#include "lesen/document.h"
#include "lesen/lesen.h"
#include "lesen/viewer_screen.h"
#include "platform/dos/dos.h"
#include "platform/screen/console.h"

namespace {

namespace fs = std::filesystem;

// The CPU time of this thread: on a busy machine the wall clock would count
// the time other programs had the processor.
struct Clock {
  using duration = std::chrono::nanoseconds;
  using time_point = std::chrono::time_point<Clock>;
  static time_point now() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
  }
};

constexpr double kOpenLimitMs = 100.0;
constexpr double kFrameMs = 1000.0 / 60.0;

// A screen in memory and keys from a queue; an empty queue gives Esc.
class BenchDevice : public kx::ConsoleDevice {
 public:
  kx::VideoState& Video() override { return video_; }
  void Present() override {}
  std::optional<kx::KeyStroke> PollKey() override { return std::nullopt; }
  kx::KeyStroke WaitKey() override { return kx::KeyStroke{27, 1}; }
  void Pause(int) override {}
  void Tone(int) override {}
  void Beep() override {}
  void SetBreakKey(bool) override {}
  bool TakeBreak() override { return false; }

 private:
  kx::VideoState video_{};
};

class NoRun : public kx::ProgramLauncher {
 public:
  void Run(const kx::RunRequest&) override {}
};

// About 10 MB of German text lines, a TAB now and then, the word to find
// only near the end.
std::string TenMegabytes() {
  std::string text;
  text.reserve(10'500'000);
  long n = 0;
  while (text.size() < 10'000'000) {
    ++n;
    text += "Zeile " + std::to_string(n) +
            ((n % 7) ? " Die Steine fallen in den Schacht, gr\x81n und blau.\r\n"
                     : "\tEine Reihe ist voll und verschwindet, alles rutscht nach.\r\n");
  }
  text += "Hier steht das gesuchte Zauberwort.\r\n";
  return text;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

bool Report(const char* what, double ms, double limit) {
  const bool ok = ms <= limit;
  std::printf("%-34s %9.3f ms   limit %7.2f ms   %s\n", what, ms, limit, ok ? "ok" : "OVER");
  return ok;
}

}  // namespace

int main() {
  char pattern[] = "/tmp/kx-viewer-bench-XXXXXX";
  const fs::path folder = ::mkdtemp(pattern);
  const std::string text = TenMegabytes();
  std::ofstream(folder / "GROSS.DOK", std::ios::binary) << text;
  std::printf("document: %zu bytes\n", text.size());

  bool ok = true;
  kx::DriveTable drives;
  drives.roots[2] = folder;
  NoRun launcher;
  kx::Dos dos(drives, folder, launcher);

  // Opening: the whole run with an Esc at once (read, split, first page).
  // The first run counts: LESEN opens its document once, in a new process,
  // so its memory is touched for the first time (later runs here would reuse
  // pages the first one faulted in, and hide that cost).
  double open = 0;
  {
    BenchDevice device;
    kx::Console console(device);
    const auto start = Clock::now();
    kx::lesen::LesenMain(console, dos, "GROSS.DOK");
    open = Ms(Clock::now() - start);
  }
  ok &= Report("open 10 MB, first page, Esc", open, kOpenLimitMs);

  // Each key on its own, the slowest of several presses.
  const kx::lesen::Document document(text);
  BenchDevice device;
  kx::Console console(device);
  kx::lesen::ViewerScreen screen(console, document, "GROSS.DOK");
  screen.Draw();
  const struct {
    const char* what;
    std::vector<kx::KeyStroke> keys;
  } cases[] = {
      {"Down", {{0, 80}}},
      {"PgDn", {{0, 81}}},
      {"End", {{0, 79}}},
      {"PgUp", {{0, 73}}},
      {"Home", {{0, 71}}},
      {"Right", {{0, 77}}},
      {"Left", {{0, 75}}},
      {"F7 and a letter", {{0, 65}, {'Z', 0}}},
      {"Return: search 10 MB", {{'a', 0}, {'u', 0}, {'b', 0}, {'e', 0}, {'r', 0}, {13, 28}}},
      {"F3: search again (wraps)", {{0, 61}}},
  };
  for (const auto& c : cases) {
    double slowest = 0;
    for (int i = 0; i < 5; ++i) {
      for (const kx::KeyStroke key : c.keys) {
        const auto start = Clock::now();
        screen.HandleKey(key);
        slowest = std::max(slowest, Ms(Clock::now() - start));
      }
      if (c.keys.size() > 1) screen.HandleKey({27, 1});  // leaves the question
    }
    ok &= Report(c.what, slowest, kFrameMs);
  }

  fs::remove_all(folder);
  return ok ? 0 : 1;
}

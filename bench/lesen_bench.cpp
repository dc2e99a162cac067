// kx_lesen_bench: the built LESEN.COM beside `less` on documents of 1, 10
// and 185 MB and a sparse file of 2 GB (first screen, End, a search, a
// page down, peak memory), and the built KUBAHOME.EXE under a burst of
// 10,000 Down keys (bytes and CPU per key, against one draw). Each program
// runs in a pseudo-terminal of 80 x 25 of its own (bench/program_run.h);
// times are from typing to the arrival of a marker the answer holds. End
// is typed 150 ms after the first page, while LESEN's line count still
// runs on the larger files. LESEN and less run in turn, a few rounds each;
// each figure is the median with its range.
//
//   kx_lesen_bench [--before DIR]
//
// DIR: a package folder of an older build (LESEN.COM, KUBAHOME.EXE) whose
// rows are printed beside ours. Not a test: it prints a table and ends
// with 0.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/program_run.h"

namespace {

namespace fs = std::filesystem;
using kx::bench::ProgramRun;
using kx::bench::RunOptions;
using namespace std::chrono_literals;

constexpr const char* kFirstMarker = "MARKE23";
constexpr const char* kFoundMarker = "FUNDSTELLE";
constexpr const char* kEndMarker = "ENDMARKE";
constexpr const char* kWord = "gesuchte Zauberwort";

// Lines of text of about 60 bytes up to `bytes`: line 23 holds the first
// screen's marker, the line at nine tenths the word, the last line the
// end's marker.
void WriteDocument(const fs::path& path, std::uint64_t bytes) {
  std::ofstream out(path, std::ios::binary);
  std::string chunk;
  std::uint64_t written = 0;
  bool found = false;
  for (long n = 1; written < bytes; ++n) {
    std::string line = "Zeile " + std::to_string(n);
    if (n == 23) line += std::string(" ") + kFirstMarker;
    line += (n % 7) ? " Die Steine fallen in den Schacht, gruen und blau.\r\n"
                    : "\tEine Reihe ist voll und verschwindet.\r\n";
    if (!found && written > bytes / 10 * 9) {
      line = std::string("Hier steht das ") + kWord + ". " + kFoundMarker + "\r\n";
      found = true;
    }
    chunk += line;
    written += line.size();
    if (chunk.size() > (1 << 20)) {
      out << chunk;
      chunk.clear();
    }
  }
  out << chunk << "Das letzte Wort: " << kEndMarker << "\r\n";
}

// A sparse file: a first page of text, `bytes` of nothing, and at its end
// the word and the end's marker.
void WriteSparse(const fs::path& path, std::uint64_t bytes) {
  std::string head;
  for (int n = 1; n <= 30; ++n) {
    head +=
        "Zeile " + std::to_string(n) + (n == 23 ? std::string(" ") + kFirstMarker : "") + "\r\n";
  }
  std::string tail = std::string("\r\nHier steht das ") + kWord + ". " + kFoundMarker + "\r\n";
  for (int n = 1; n <= 30; ++n) tail += "Schluss " + std::to_string(n) + "\r\n";
  tail += std::string("Das letzte Wort: ") + kEndMarker + "\r\n";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  const bool ok = ::pwrite(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
                  ::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(bytes)) ==
                      static_cast<ssize_t>(tail.size());
  ::close(fd);
  if (!ok) fs::remove(path);
}

double Ms(ProgramRun::Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

struct ViewerFigures {
  double firstMs = -1, searchMs = -1, endMs = -1;
  long pageDownBytes = -1;
  long peakKb = -1;
};

// Types `keys` and waits for `marker` in what comes after; the time it took.
double Step(ProgramRun& run, const std::string& keys, const char* marker,
            std::chrono::milliseconds timeout = 20s) {
  const std::size_t from = run.Output().size();
  const auto start = ProgramRun::Clock::now();
  run.Type(keys);
  const auto at = run.WaitFor(marker, from, timeout);
  return at ? Ms(*at - start) : -1;
}

// LESEN.COM (or less, when `less`) on the document: the figures of one run.
ViewerFigures MeasureViewer(const fs::path& program, const fs::path& document, bool less,
                            std::chrono::milliseconds timeout) {
  RunOptions options;
  options.program = program;
  options.cwd = document.parent_path();
  if (less) {
    options.args = {"-PLESSREADY", document.filename().string()};
    options.env = {{"LESS", std::nullopt}, {"LESSOPEN", std::nullopt}};
  } else {
    options.args = {document.filename().string()};
    options.env = {{"KUBARIX_DRIVE_C", document.parent_path().string()},
                   {"KUBARIX_DRIVE_A", std::nullopt},
                   {"KUBARIX_SOUND", "off"}};
  }
  ViewerFigures figures;
  ProgramRun run(options);
  const auto first = run.WaitFor(kFirstMarker, 0, 20s);
  if (!first) return figures;
  figures.firstMs = Ms(*first - run.ExecAt());
  run.ReadFor(150ms);
  figures.endMs = Step(run, less ? "G" : "\x1b[F", kEndMarker, timeout);
  run.WaitQuiet(100ms);
  run.Type(less ? "g" : "\x1b[H");
  run.WaitQuiet(100ms);
  // One page down: the bytes it costs.
  const std::size_t before = run.Output().size();
  run.Type(less ? " " : "\x1b[6~");
  run.WaitQuiet(100ms);
  figures.pageDownBytes = static_cast<long>(run.Output().size() - before);
  run.Type(less ? "g" : "\x1b[H");
  run.WaitQuiet(100ms);
  figures.searchMs = Step(run, "/" + std::string(kWord) + "\r", kFoundMarker, timeout);
  run.WaitQuiet(50ms);
  figures.peakKb = run.PeakKb();
  run.Type(less ? "q" : "\x1b");
  run.WaitForExit(10s);
  return figures;
}

// The CPU time of a running process so far, in ms: the scheduler's count
// in nanoseconds (the tick counts of /proc/PID/stat are 10 ms coarse).
double CpuMs(pid_t pid) {
  std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
  double ns = -1;
  schedstat >> ns;
  return ns / 1e6;
}

struct BurstFigures {
  long oneMoveBytes = -1;
  long burstBytes = -1;
  double cpuMs = -1;
  bool barOnItemFive = false;
};

BurstFigures MeasureBurst(const fs::path& package) {
  RunOptions options;
  options.program = package / "KUBAHOME.EXE";
  options.cwd = package;
  options.env = {{"KUBARIX_DRIVE_A", package.string()},
                 {"KUBARIX_DRIVE_C", std::nullopt},
                 {"KUBARIX_PAUSE_SCALE", "0"},
                 {"KUBARIX_SOUND", "off"}};
  BurstFigures figures;
  ProgramRun run(options);
  if (!run.WaitFor("START-Men", 0, 10s)) return figures;
  run.WaitQuiet(200ms);
  std::size_t before = run.Output().size();
  run.Type("\x1b[B");
  run.WaitQuiet(100ms);
  figures.oneMoveBytes = static_cast<long>(run.Output().size() - before);
  // Back to item 1: six more.
  run.Type("\x1b[B\x1b[B\x1b[B\x1b[B\x1b[B\x1b[B");
  run.WaitQuiet(100ms);
  std::string burst;
  for (int i = 0; i < 10'000; ++i) burst += "\x1b[B";
  const double cpuBefore = CpuMs(run.Pid());
  before = run.Output().size();
  run.Type(burst);
  run.WaitQuiet(300ms);
  figures.cpuMs = CpuMs(run.Pid()) - cpuBefore;
  figures.burstBytes = static_cast<long>(run.Output().size() - before);
  // Where the bar stands: one more key from item 5 draws item 6's arrow.
  before = run.Output().size();
  run.Type("\x1b[B");
  run.WaitQuiet(100ms);
  // Item 6's text row is 15: the move goes to row 15.
  figures.barOnItemFive = run.Output().find("\x1b[15;", before) != std::string::npos;
  return figures;
}

// A figure over the rounds: "median (lowest-highest)".
std::string Spread(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  char text[64];
  std::snprintf(text, sizeof text, "%.1f (%.1f-%.1f)", values[values.size() / 2], values.front(),
                values.back());
  return text;
}

void PrintViewerRow(const char* what, const std::vector<ViewerFigures>& rounds) {
  if (rounds.empty()) return;
  std::vector<double> first, end, search;
  for (const ViewerFigures& f : rounds) {
    first.push_back(f.firstMs);
    end.push_back(f.endMs);
    search.push_back(f.searchMs);
  }
  std::printf("  %-14s %20s %20s %24s %7ld %7.1f\n", what, Spread(first).c_str(),
              Spread(end).c_str(), Spread(search).c_str(), rounds.back().pageDownBytes,
              static_cast<double>(rounds.back().peakKb) / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  // Each row as soon as it is measured: the slow ones take a while.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const fs::path ours = KX_PACKAGE_DIR;
  std::optional<fs::path> before;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--before") before = fs::absolute(argv[i + 1]);
  }
  const fs::path less = "/usr/bin/less";
  const bool haveLess = fs::exists(less);

  char pattern[] = "/tmp/kx-lesen-bench-XXXXXX";
  const fs::path folder = ::mkdtemp(pattern);
  struct Document {
    const char* label;
    const char* file;
    std::uint64_t bytes;
    bool sparse;
  } documents[] = {
      {"1 MB", "EINS.DOK", 1'000'000, false},
      {"10 MB", "ZEHN.DOK", 10'000'000, false},
      {"185 MB", "GROSS.DOK", 185'000'000, false},
      {"2 GB sparse", "LOCH.DOK", 2'000'000'000, true},
  };
  std::printf(
      "LESEN beside less, in turn (ms from typing to the answer, median (range); -1: none within "
      "the time out; End 150 ms after the first page; bytes of one PgDn; peak resident MB)\n");
  std::printf("  %-14s %20s %20s %24s %7s %7s\n", "", "first", "End", "search", "PgDn B", "peak");
  for (const Document& d : documents) {
    const fs::path path = folder / d.file;
    if (d.sparse) {
      WriteSparse(path, d.bytes);
    } else {
      WriteDocument(path, d.bytes);
    }
    if (!fs::exists(path)) continue;
    // less reads the whole sparse file for End and the search: it gets
    // less time there, and the big files fewer rounds.
    const auto timeout = d.sparse ? 5s : 20s;
    const int rounds = d.bytes > 100'000'000 ? 3 : 5;
    std::vector<ViewerFigures> lesen, older, pager;
    for (int round = 0; round < rounds; ++round) {
      lesen.push_back(MeasureViewer(ours / "LESEN.COM", path, false, timeout));
      if (before) older.push_back(MeasureViewer(*before / "LESEN.COM", path, false, timeout));
      if (haveLess) pager.push_back(MeasureViewer(less, path, true, timeout));
    }
    std::printf("%s (%d rounds)\n", d.label, rounds);
    PrintViewerRow("LESEN", lesen);
    PrintViewerRow("LESEN before", older);
    PrintViewerRow("less", pager);
    fs::remove(path);
  }

  std::printf("\nKUBAHOME: 10,000 Down keys in one burst (30,000 bytes typed)\n");
  std::printf("  %-16s %12s %12s %12s %12s %8s\n", "", "bytes out", "per key", "CPU ms",
              "CPU us/key", "item 5");
  const auto burstRow = [](const char* what, const BurstFigures& f) {
    std::printf("  %-16s %12ld %12.2f %12.1f %12.2f %8s\n", what, f.burstBytes,
                static_cast<double>(f.burstBytes) / 10'000.0, f.cpuMs, f.cpuMs * 1000.0 / 10'000.0,
                f.barOnItemFive ? "yes" : "NO");
    std::printf("  %-16s %12ld   (floor: one draw of the bar's move)\n", "  one move",
                f.oneMoveBytes);
  };
  burstRow("KUBAHOME", MeasureBurst(ours));
  if (before) burstRow("KUBAHOME before", MeasureBurst(*before));
  fs::remove_all(folder);
  return 0;
}

// kx_bench: how fast, light and frugal the package's programs are, printed
// as one table of ratios against their references.
//
//   scripts/bench.sh     builds in Release and runs this
//
// Timing, cost and load run the built programs in a pseudo-terminal and
// watch them from outside (/proc, the bytes they send). Output replays the
// screen updates of a recorded run through our renderer and through
// ncurses side by side.
#include <dirent.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/program_run.h"
#include "bench/recorded_runs.h"
#include "bench/screen_replay.h"
#include "platform/screen/terminal_device.h"
#include "platform/sound/sound_probe.h"
#include "platform/sound/speaker.h"
#include "platform/sound/speaker_sdl.h"
#include "tests/e2e/pty_session.h"

namespace kx::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using e2e::PtySession;
using e2e::SessionOptions;

constexpr double kTitlePauses = 1794 * 0.002 + 510 * 0.005;  // 6.138 s
constexpr double kAlarmPauses = 1000 * 0.002;
constexpr int kPauses = 1000;
constexpr int kPauseMs = 2;
constexpr int kRoundTrips = 1000;
constexpr int kReplayRepeats = 11;
constexpr int kFirstFrameStarts = 15;
constexpr int kTitleRounds = 3;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// ---------------------------------------------------------------- table

void Section(const char* title, const char* a, const char* b) {
  std::printf("\n%-44s %18s %18s %8s %9s %4s\n", title, a, b, "ratio", "aim", "met");
}

// `ratio` below `aim` (or at most, with `atMost`) meets the aim.
void Row(const std::string& label, const std::string& a, const std::string& b, double ratio,
         double aim, bool atMost = false) {
  const bool met = atMost ? ratio <= aim : ratio < aim;
  char aimText[32];
  std::snprintf(aimText, sizeof aimText, "%s %.2f", atMost ? "<=" : "<", aim);
  std::printf("%-44s %18s %18s %8.3f %9s %4s\n", label.c_str(), a.c_str(), b.c_str(), ratio,
              aimText, std::isfinite(ratio) && met ? "yes" : "NO");
}

void Note(const std::string& label, const std::string& a, const std::string& b) {
  std::printf("%-44s %18s %18s\n", label.c_str(), a.c_str(), b.c_str());
}

std::string Fmt(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// ---------------------------------------------------------------- /proc

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// CPU time of this process so far, from a clock that does not lag.
double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// A "Vm…:" figure of /proc/PID/status in kB.
long StatusKb(pid_t pid, const std::string& key) {
  std::istringstream in(ReadText("/proc/" + std::to_string(pid) + "/status"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  }
  return -1;
}

int OpenFds(pid_t pid) {
  int count = 0;
  std::error_code ec;
  for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       it != fs::directory_iterator(); ++it) {
    ++count;
  }
  return count;
}

// Processes whose parent is `pid`, zombies included.
int Children(pid_t pid) {
  int count = 0;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return -1;
  while (const dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    const std::string stat = ReadText(fs::path("/proc") / entry->d_name / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream in(stat.substr(close + 1));
    char state = 0;
    long parent = 0;
    in >> state >> parent;
    if (parent == pid) ++count;
  }
  closedir(proc);
  return count;
}

// ---------------------------------------------------------------- runs

struct Machine {
  fs::path package = e2e::PackageDir();
  fs::path scratch = e2e::MakeTempDir("bench");
  // KX_BENCH_KEEP=1 keeps the scratch folder (replay outputs) for a look.
  ~Machine() {
    if (std::getenv("KX_BENCH_KEEP") != nullptr) {
      std::printf("\nscratch folder kept: %s\n", scratch.c_str());
    } else {
      fs::remove_all(scratch);
    }
  }
};

// A program of the package on a demo machine: the given drives only,
// sound off, pauses scaled by `pauseScale`.
SessionOptions ProgramOptions(const Machine& m, const fs::path& program, const fs::path& cwd,
                              double pauseScale,
                              const std::vector<std::pair<char, fs::path>>& drives,
                              bool sound = false) {
  SessionOptions o;
  o.program = program;
  o.cwd = cwd;
  for (char d = 'A'; d <= 'Z'; ++d) {
    o.env.push_back({std::string("KUBARIX_DRIVE_") + d, std::nullopt});
  }
  for (const auto& [letter, folder] : drives) {
    o.env.push_back({std::string("KUBARIX_DRIVE_") + letter, folder.string()});
  }
  o.env.push_back({"KUBARIX_PAUSE_SCALE", Fmt("%g", pauseScale)});
  o.env.push_back({"KUBARIX_SOUND", sound ? "on" : "off"});
  o.env.push_back({"KUBARIX_PRINTER", (m.scratch / "printer.out").string()});
  o.env.push_back({"COMSPEC", "A:\\COMMAND.COM"});
  return o;
}

struct Started {
  std::unique_ptr<PtySession> session;
  Clock::time_point start;
};

// Starts the program in the end-to-end harness (for runs that type keys
// and time answers).
Started Start(const SessionOptions& options) {
  Started s;
  s.start = Clock::now();
  s.session = std::make_unique<PtySession>(options);
  return s;
}

struct FirstFrame {
  double medianMs = -1;
  double fastestMs = -1;
  double medianCpuMs = -1;  // CPU time the program used, to just after its first frame
  std::size_t bytes = 0;    // of the first frame, with what comes before it
};

RunOptions ToRun(const SessionOptions& o) { return RunOptions{o.program, o.args, o.cwd, o.env}; }

RunOptions WithPauseScale(RunOptions o, const char* scale) {
  o.env.push_back({"KUBARIX_PAUSE_SCALE", scale});
  return o;
}

// How many bytes a program sends up to the end of its first frame, with
// what comes before it: what has come when the program first falls quiet,
// in a start whose pauses (and child programs) are made long. The bytes
// are the same in every start.
std::size_t FirstFrameBytes(const RunOptions& calibration) {
  ProgramRun run(calibration);
  if (!run.WaitForBytes(1, 5s)) return 0;
  run.WaitQuiet(400ms);
  return run.Output().size();
}

// From exec to the whole first frame (`bytes`) on the terminal, over
// `kFirstFrameStarts` starts; the CPU time from wait4 after each start is
// ended right there.
FirstFrame MeasureFirstFrame(const RunOptions& options, std::size_t bytes) {
  FirstFrame f;
  f.bytes = bytes;
  if (bytes == 0) return f;
  std::vector<double> ms, cpuMs;
  for (int i = 0; i < kFirstFrameStarts; ++i) {
    ProgramRun run(options);
    const auto arrived = run.WaitForBytes(bytes, 5s);
    if (!arrived) return f;
    ms.push_back(std::chrono::duration<double, std::milli>(*arrived - run.ExecAt()).count());
    cpuMs.push_back(run.Finish().cpuSeconds * 1e3);
  }
  std::sort(ms.begin(), ms.end());
  f.medianMs = ms[ms.size() / 2];
  f.fastestMs = ms.front();
  f.medianCpuMs = Median(cpuMs);
  return f;
}

// The usual calibration: every pause a thousandfold.
FirstFrame MeasureFirstFrame(const RunOptions& options) {
  return MeasureFirstFrame(options, FirstFrameBytes(WithPauseScale(options, "1000")));
}

// Waits until `marker` has come after byte `from`; when it came.
std::optional<Clock::time_point> WaitFor(PtySession& s, std::string_view marker, std::size_t from,
                                         std::chrono::milliseconds timeout = 30s) {
  if (!s.WaitUntil([&] { return s.Output().find(marker, from) != std::string::npos; }, timeout)) {
    return std::nullopt;
  }
  return Clock::now();
}

// Waits for the answer to a key typed when `from` bytes had come, and for
// the screen to settle; the bytes of the answer.
std::size_t Answer(PtySession& s, std::size_t from) {
  s.WaitUntil([&] { return s.Output().size() > from; }, 10s);
  s.WaitQuiet(200ms);
  return s.Output().size() - from;
}

constexpr std::string_view kTitleMarker = "Press Return to start";
constexpr std::string_view kMenuMarker = "START-Men";

struct ProgramFigures {
  FirstFrame firstFrame;
  long peakKb = -1;
  long peakSoundKb = -1;  // the same with sound on
  long pssKb = -1;        // proportional share, libraries split among their users
};

// A figure of /proc/PID/smaps_rollup in kB.
long RollupKb(pid_t pid, const std::string& key) {
  std::istringstream in(ReadText("/proc/" + std::to_string(pid) + "/smaps_rollup"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  }
  return -1;
}

void TakeMemory(ProgramFigures& p, pid_t pid) {
  p.peakKb = std::max(p.peakKb, StatusKb(pid, "VmHWM:"));
  p.pssKb = std::max(p.pssKb, RollupKb(pid, "Pss:"));
}

struct PtyFigures {
  double titleSeconds = -1;
  double titleCpuSeconds = -1;  // exec to the title lines, median of the rounds
  double titleCpuRatio = -1;    // against the bare loop, median of the rounds
  double titleCpuShare = -1;    // CPU over wall time
  double floorTitleCpuShare = -1;
  std::size_t titleBytes = 0;
  double alarmSeconds = -1;
  std::size_t listBytes = 0;
  std::size_t menuBytes = 0;
  std::size_t barBytes = 0;
  double animationCpuSeconds = -1;  // from the first frame to the title lines
  double animationSeconds = -1;
  ProgramFigures home, install, hero, disk;
  FirstFrame floor;                  // the bare loop writing HEROSHOW's first frame
  double floorTitleCpuSeconds = -1;  // the bare loop: the title's writes and waits
  std::size_t titleDraws = 0;
};

// HEROSHOW with its pauses in full in a folder without a hall of fame: the
// title screen, then the alarm up to the red screen.
void RunTitleAndAlarm(const Machine& m, PtyFigures& f) {
  const fs::path empty = m.scratch / "no-hall";
  fs::create_directories(empty);
  Started s = Start(ProgramOptions(m, m.package / "HEROSHOW.EXE", empty, 1, {{'C', empty}}));
  PtySession& pty = *s.session;
  const auto title = WaitFor(pty, kTitleMarker, 0);
  if (!title) return;
  f.titleSeconds = Seconds(*title - s.start);
  pty.WaitQuiet(150ms);
  f.titleBytes = pty.Output().size();
  TakeMemory(f.hero, pty.Pid());

  const std::size_t from = pty.Output().size();
  const auto returnAt = Clock::now();
  pty.TypeKey(VTERM_KEY_ENTER);
  if (const auto red = WaitFor(pty, "Im aktuellen Verzeichnis", from, 15s)) {
    f.alarmSeconds = Seconds(*red - returnAt);
  }
  TakeMemory(f.hero, pty.Pid());
  pty.WaitQuiet(100ms);
  pty.TypeKey(VTERM_KEY_ENTER);
  pty.WaitForExit(5s);
}

// The bare loop over the title's frames and pauses as our renderer sends
// them; and over the first frame alone, from exec to its last byte.
void RunFloor(const Machine& m, const RecordedRun& hero, std::size_t titleFrames, PtyFigures& f) {
  const std::vector<std::string> bytes = RenderFrames(hero.frames);
  auto script = [&](std::size_t frames, bool pauses) {
    std::string text;
    for (std::size_t i = 0; i < frames && i < bytes.size(); ++i) {
      const std::uint32_t pause = pauses ? static_cast<std::uint32_t>(hero.pauseAfter[i]) : 0;
      const auto length = static_cast<std::uint32_t>(bytes[i].size());
      text.append(reinterpret_cast<const char*>(&pause), 4);
      text.append(reinterpret_cast<const char*>(&length), 4);
      text += bytes[i];
    }
    return text;
  };
  const fs::path title = m.scratch / "floor-title.bin";
  const fs::path first = m.scratch / "floor-first.bin";
  std::ofstream(title, std::ios::binary) << script(titleFrames, true);
  std::ofstream(first, std::ios::binary) << script(1, false);
  f.titleDraws = titleFrames;

  // HEROSHOW and the bare loop side by side, started together so that
  // both meet the same load, in `kTitleRounds` rounds: HEROSHOW from exec
  // until the title lines stand, ended there; the loop to its end. CPU
  // time from wait4; the ratio is the median of the rounds' ratios.
  const fs::path empty = m.scratch / "no-hall";
  fs::create_directories(empty);
  const RunOptions program =
      ToRun(ProgramOptions(m, m.package / "HEROSHOW.EXE", empty, 1, {{'C', empty}}));
  RunOptions o;
  o.program = KX_BENCH_FLOOR;
  o.cwd = m.scratch;
  o.args = {title.string()};
  std::vector<double> ratios, cpu, floorCpu, share, floorShare;
  for (int round = 0; round < kTitleRounds; ++round) {
    ProgramRun heroshow(program);
    ProgramRun loop(o);
    std::optional<Clock::time_point> titleAt;
    std::optional<Usage> loopUsage;
    std::optional<Clock::time_point> loopEnd;
    const auto end = Clock::now() + 30s;
    while ((!titleAt || !loopUsage) && Clock::now() < end) {
      if (!titleAt) titleAt = heroshow.WaitFor(kTitleMarker, 0, 5ms);
      if (!loopUsage) {
        loopUsage = loop.WaitForExit(5ms);
        if (loopUsage) loopEnd = Clock::now();
      }
    }
    if (!titleAt || !loopUsage) continue;
    const double heroCpu = heroshow.Finish().cpuSeconds;
    cpu.push_back(heroCpu);
    floorCpu.push_back(loopUsage->cpuSeconds);
    ratios.push_back(heroCpu / loopUsage->cpuSeconds);
    share.push_back(heroCpu / Seconds(*titleAt - heroshow.ExecAt()));
    floorShare.push_back(loopUsage->cpuSeconds / Seconds(*loopEnd - loop.ExecAt()));
  }
  f.titleCpuSeconds = Median(cpu);
  f.floorTitleCpuSeconds = Median(floorCpu);
  f.titleCpuRatio = Median(ratios);
  f.titleCpuShare = Median(share);
  f.floorTitleCpuShare = Median(floorShare);
  o.args = {first.string()};
  f.floor = MeasureFirstFrame(o, bytes.empty() ? 0 : bytes[0].size());
}

// Peak memory of a program with sound on (on this machine: whatever sound
// it has), typing `keys` with a pause between.
long PeakWithSound(const SessionOptions& options, const std::vector<std::string>& keys) {
  ProgramRun run(ToRun(options));
  run.WaitQuiet(300ms);
  for (const std::string& key : keys) {
    run.Type(key);
    run.WaitQuiet(300ms);
  }
  return run.PeakKb();
}

// HEROSHOW over the demo hall of fame: the list screen.
void RunList(const Machine& m, PtyFigures& f) {
  const fs::path folder = m.scratch / "hall";
  fs::create_directories(folder);
  fs::copy_file(m.package / "WALHALLA.DAT", folder / "WALHALLA.DAT",
                fs::copy_options::overwrite_existing);
  const SessionOptions o =
      ProgramOptions(m, m.package / "HEROSHOW.EXE", folder, 0, {{'C', folder}});
  f.hero.firstFrame = MeasureFirstFrame(ToRun(o));
  // Sound on: the alarm's tones of the missing-file screen.
  const fs::path empty = m.scratch / "no-hall";
  fs::create_directories(empty);
  f.hero.peakSoundKb = PeakWithSound(
      ProgramOptions(m, m.package / "HEROSHOW.EXE", empty, 0, {{'C', empty}}, true), {"\r"});
  Started s = Start(o);
  PtySession& pty = *s.session;
  if (!WaitFor(pty, kTitleMarker, 0, 10s)) return;
  pty.WaitQuiet(150ms);
  const std::size_t from = pty.Output().size();
  pty.TypeKey(VTERM_KEY_ENTER);
  f.listBytes = Answer(pty, from);
  TakeMemory(f.hero, pty.Pid());
}

void RunInstall(const Machine& m, PtyFigures& f) {
  const fs::path folder = m.scratch / "install";
  fs::create_directories(folder);
  const SessionOptions o = ProgramOptions(m, m.package / "INSTALL.EXE", folder, 0, {{'C', folder}});
  f.install.firstFrame = MeasureFirstFrame(ToRun(o));
  f.install.peakSoundKb = PeakWithSound(
      ProgramOptions(m, m.package / "INSTALL.EXE", folder, 0, {{'C', folder}}, true), {"\r"});
  Started s = Start(o);
  if (!WaitFor(*s.session, kTitleMarker, 0, 10s)) return;
  s.session->TypeKey(VTERM_KEY_ENTER);
  s.session->WaitQuiet(200ms);
  TakeMemory(f.install, s.session->Pid());
}

void RunKubadisk(const Machine& m, PtyFigures& f) {
  const fs::path disk = m.scratch / "kubadisk-c";
  fs::create_directories(disk);
  const SessionOptions o =
      ProgramOptions(m, m.package / "KUBADISK.EXE", m.package, 0, {{'A', m.package}, {'C', disk}});
  // KUBADISK draws its first frame just before it starts the command
  // interpreter: for the calibration that is a program that waits.
  const fs::path slow = disk / "SLOW.COM";
  std::ofstream(slow) << "#!/bin/sh\nsleep 2\n";
  fs::permissions(slow, fs::perms::owner_all);
  RunOptions calibration = WithPauseScale(ToRun(o), "1000");
  calibration.env.push_back({"COMSPEC", "C:\\SLOW.COM"});
  f.disk.firstFrame = MeasureFirstFrame(ToRun(o), FirstFrameBytes(calibration));
  f.disk.peakSoundKb = PeakWithSound(ProgramOptions(m, m.package / "KUBADISK.EXE", m.package, 0,
                                                    {{'A', m.package}, {'C', disk}}, true),
                                     {});
  Started s = Start(o);
  s.session->WaitQuiet(300ms);
  TakeMemory(f.disk, s.session->Pid());
}

void RunKubahome(const Machine& m, PtyFigures& f) {
  const fs::path disk = m.scratch / "kubahome-c";
  fs::create_directories(disk);
  const SessionOptions o =
      ProgramOptions(m, m.package / "KUBAHOME.EXE", m.package, 0, {{'A', m.package}, {'C', disk}});
  f.home.firstFrame = MeasureFirstFrame(ToRun(o));
  f.home.peakSoundKb = PeakWithSound(ProgramOptions(m, m.package / "KUBAHOME.EXE", m.package, 0,
                                                    {{'A', m.package}, {'C', disk}}, true),
                                     {"\x1b[B"});
  {
    Started s = Start(o);
    PtySession& pty = *s.session;
    if (!WaitFor(pty, kMenuMarker, 0, 10s)) return;
    pty.WaitQuiet(200ms);
    f.menuBytes = pty.Output().size();
    const std::size_t from = pty.Output().size();
    pty.TypeKey(VTERM_KEY_DOWN);
    f.barBytes = Answer(pty, from);
    TakeMemory(f.home, pty.Pid());
  }
}

struct LoadSample {
  int fds = -1;
  int children = -1;
  long rssKb = -1;
};

struct LoadFigures {
  int trips = 0;
  double seconds = 0;
  // After the first draw, after the warm-up trips, after all trips.
  LoadSample before, warm, after;
  bool menuBack = false;
};

constexpr int kWarmUpTrips = 10;

LoadSample SampleLoad(pid_t pid) {
  return LoadSample{OpenFds(pid), Children(pid), StatusKb(pid, "VmRSS:")};
}

// KUBAHOME starting a game that ends at once, again and again.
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

// ---------------------------------------------------------------- pauses

class SilentSpeaker : public Speaker {
 public:
  void Tone(int) override {}
  void Beep() override {}
  void Advance(int) override {}
};

// Runs inside the pseudo-terminal: times the pauses of the terminal device
// and writes the seconds into `resultFile`.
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

struct PauseFigures {
  double seconds = -1;
  double cpuSeconds = -1;
  double floorSeconds = -1;  // bare clock_nanosleep
  double floorCpuSeconds = -1;
};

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

// ---------------------------------------------------------------- replay

struct Segment {
  const char* name;
  const RecordedRun* run;
  std::size_t first, last;  // frames [first, last)
  std::size_t ptyBytes;
};

struct SegmentCost {
  std::size_t bytes = 0;
  double cpuNs = 0;
};

SegmentCost Sum(const FrameCosts& costs, const Segment& seg) {
  SegmentCost c;
  for (std::size_t i = seg.first; i < seg.last; ++i) {
    c.bytes += costs.bytes[i];
    c.cpuNs += costs.cpuNs[i];
  }
  return c;
}

struct Compared {
  SegmentCost ours, theirs;
  std::size_t cells = 0;
};

// Each run replayed `kReplayRepeats` times through both; bytes of one
// replay, CPU the median over the replays.
std::vector<Compared> Replay(const Machine& m, const std::vector<Segment>& segments,
                             const std::vector<const RecordedRun*>& runs) {
  std::vector<Compared> result(segments.size());
  for (const RecordedRun* run : runs) {
    const auto changes = ChangedCells(run->frames);
    std::vector<std::vector<double>> oursCpu(segments.size()), theirsCpu(segments.size());
    for (int r = 0; r < kReplayRepeats; ++r) {
      const FrameCosts ours = ReplayThroughRenderer(run->frames, m.scratch / "ours.out");
      const FrameCosts theirs =
          ReplayThroughNcurses(run->frames, changes, m.scratch / "ncurses.out");
      for (std::size_t s = 0; s < segments.size(); ++s) {
        if (segments[s].run != run) continue;
        const SegmentCost o = Sum(ours, segments[s]);
        const SegmentCost t = Sum(theirs, segments[s]);
        result[s].ours.bytes = o.bytes;
        result[s].theirs.bytes = t.bytes;
        oursCpu[s].push_back(o.cpuNs);
        theirsCpu[s].push_back(t.cpuNs);
      }
    }
    for (std::size_t s = 0; s < segments.size(); ++s) {
      if (segments[s].run != run) continue;
      result[s].ours.cpuNs = Median(oursCpu[s]);
      result[s].theirs.cpuNs = Median(theirsCpu[s]);
      for (std::size_t i = segments[s].first; i < segments[s].last; ++i) {
        result[s].cells += changes[i].size();
      }
    }
  }
  return result;
}

// ---------------------------------------------------------------- machine

void PrintMachine() {
  std::string model = "unknown";
  std::istringstream cpu(ReadText("/proc/cpuinfo"));
  for (std::string line; std::getline(cpu, line);) {
    if (line.rfind("model name", 0) == 0) {
      model = line.substr(line.find(':') + 2);
      break;
    }
  }
  utsname u{};
  uname(&u);
  std::printf("machine: %ld CPUs (nproc), %s, Linux %s\n", sysconf(_SC_NPROCESSORS_ONLN),
              model.c_str(), u.release);
  std::string load = ReadText("/proc/loadavg");
  if (!load.empty() && load.back() == '\n') load.pop_back();
  std::printf("load average at start: %s\n", load.c_str());
  std::printf("build: %s%s\n", KX_BENCH_BUILD_TYPE, KX_BENCH_SANITIZE ? " with sanitizers" : "");
}

int Main() {
  Machine m;
  if (!fs::exists(m.package / "KUBAHOME.EXE")) {
    std::fprintf(stderr, "kx_bench: no package in %s\n", m.package.c_str());
    return 1;
  }
  PrintMachine();
  std::fflush(stdout);

  PtyFigures pty;
  RunTitleAndAlarm(m, pty);
  RunList(m, pty);
  RunInstall(m, pty);
  RunKubadisk(m, pty);
  RunKubahome(m, pty);
  const PauseFigures pauseRun = RunPauses(m);
  const double pauses = pauseRun.seconds;
  const LoadFigures load = RunLoad(m);

  const RecordedRun hero = RecordHeroshow(m.package / "WALHALLA.DAT");
  const RecordedRun home = RecordKubahome();
  const std::size_t heroMark = hero.keyMarks.empty() ? hero.frames.size() : hero.keyMarks[0];
  const std::size_t homeMark = home.keyMarks.empty() ? home.frames.size() : home.keyMarks[0];
  const std::vector<Segment> segments = {
      {"title screen (HEROSHOW)", &hero, 0, heroMark, pty.titleBytes},
      {"first menu draw (KUBAHOME)", &home, 0, homeMark, pty.menuBytes},
      {"one bar move (Down)", &home, homeMark, home.frames.size(), pty.barBytes},
      {"list screen (HEROSHOW)", &hero, heroMark, hero.frames.size(), pty.listBytes},
  };
  const std::vector<Compared> compared = Replay(m, segments, {&hero, &home});
  RunFloor(m, hero, heroMark, pty);

  // The first tone on this machine, sound on, in this process.
  const bool soundHere = HostSoundProbe().SoundMayWork();
  double firstToneMs = -1;
  {
    SdlSpeaker speaker;
    const auto start = Clock::now();
    speaker.Tone(440);
    firstToneMs = Seconds(Clock::now() - start) * 1e3;
    speaker.Tone(0);
  }

  Section("Timing", "measured", "reference");
  Row("title screen, start to title lines", Fmt("%.3f s", pty.titleSeconds),
      Fmt("%.3f s", kTitlePauses), pty.titleSeconds / kTitlePauses, 1.02, true);
  Row("alarm, Return to red screen", Fmt("%.3f s", pty.alarmSeconds), Fmt("%.3f s", kAlarmPauses),
      pty.alarmSeconds / kAlarmPauses, 1.02, true);
  Row("1000 x Pause(2)", Fmt("%.3f s", pauses), "2.000 s", pauses / 2.0, 1.02, true);

  Section("Output: bytes to the terminal", "kubarix (pty)", "ncurses");
  std::size_t oursBytes = 0, theirsBytes = 0, ptyBytes = 0, cells = 0;
  for (std::size_t s = 0; s < segments.size(); ++s) {
    const Compared& c = compared[s];
    Row(segments[s].name,
        std::to_string(c.ours.bytes) + " (" + std::to_string(segments[s].ptyBytes) + ")",
        std::to_string(c.theirs.bytes),
        static_cast<double>(c.ours.bytes) / static_cast<double>(c.theirs.bytes), 1.0);
    oursBytes += c.ours.bytes;
    theirsBytes += c.theirs.bytes;
    ptyBytes += segments[s].ptyBytes;
    cells += c.cells;
  }
  const double perCell = static_cast<double>(oursBytes) / static_cast<double>(cells);
  const double perCellNc = static_cast<double>(theirsBytes) / static_cast<double>(cells);
  Row("per changed cell (" + std::to_string(cells) + " cells)",
      Fmt("%.2f", perCell) +
          Fmt(" (%.2f)", static_cast<double>(ptyBytes) / static_cast<double>(cells)),
      Fmt("%.2f", perCellNc), perCell / perCellNc, 1.0);

  Section("Output: CPU time of the updates", "kubarix", "ncurses");
  for (std::size_t s = 0; s < segments.size(); ++s) {
    const Compared& c = compared[s];
    Row(segments[s].name, Fmt("%.1f us", c.ours.cpuNs / 1e3), Fmt("%.1f us", c.theirs.cpuNs / 1e3),
        c.ours.cpuNs / c.theirs.cpuNs, 1.0);
  }

  Section("Output: the floor", "measured", "aim");
  Row("title screen (HEROSHOW), bytes", std::to_string(compared[0].ours.bytes), "36000",
      static_cast<double>(compared[0].ours.bytes) / 36000.0, 1.0, true);
  Note("  draws (one per Present) up to the title lines", std::to_string(pty.titleDraws), "");

  Section("Cost", "measured", "reference");
  Row("title CPU with pauses, against the bare loop", Fmt("%.2f ms", pty.titleCpuSeconds * 1e3),
      Fmt("%.2f ms", pty.floorTitleCpuSeconds * 1e3), pty.titleCpuRatio, 1.15, true);
  Note("  CPU / wall time, title screen", Fmt("%.3f %%", 100 * pty.titleCpuShare),
       Fmt("%.3f %%", 100 * pty.floorTitleCpuShare));
  Note("  1000 x Pause(2) alone, no drawing",
       Fmt("%.2f %%", 100 * pauseRun.cpuSeconds / pauseRun.seconds), "");
  Note("  1000 bare 2 ms clock_nanosleep",
       Fmt("%.2f %%", 100 * pauseRun.floorCpuSeconds / pauseRun.floorSeconds), "");
  const std::pair<const char*, const ProgramFigures*> programs[] = {{"KUBAHOME", &pty.home},
                                                                    {"INSTALL", &pty.install},
                                                                    {"HEROSHOW", &pty.hero},
                                                                    {"KUBADISK", &pty.disk}};
  for (const auto& [name, p] : programs) {
    Row(std::string("exec to first full frame, ") + name + ", median",
        Fmt("%.3f ms", p->firstFrame.medianMs), "1.4 ms", p->firstFrame.medianMs / 1.4, 1.0, true);
    Note("  fastest; CPU time (wait4), median", Fmt("%.3f ms", p->firstFrame.fastestMs),
         Fmt("%.3f ms", p->firstFrame.medianCpuMs));
  }
  Note("  the bare loop writing that frame: median", Fmt("%.3f ms", pty.floor.medianMs),
       Fmt("%.3f ms", pty.floor.medianCpuMs));
  for (const auto& [name, p] : programs) {
    Row(std::string("peak resident memory, sound off, ") + name,
        Fmt("%.2f MB", static_cast<double>(p->peakKb) / 1024), "3.0 MB",
        static_cast<double>(p->peakKb) / 1024 / 3.0, 1.0, true);
    Note(std::string("  proportional share (Pss), ") + name,
         Fmt("%.2f MB", static_cast<double>(p->pssKb) / 1024), "");
  }
  for (const auto& [name, p] : programs) {
    Row(std::string("peak resident memory, sound on, ") + name,
        Fmt("%.2f MB", static_cast<double>(p->peakSoundKb) / 1024),
        soundHere ? "(device)" : "3.2 MB", static_cast<double>(p->peakSoundKb) / 1024 / 3.2, 1.0,
        true);
  }
  Row(soundHere ? "first tone (this machine has sound)" : "first tone, no sound device",
      Fmt("%.3f ms", firstToneMs), "2 ms", firstToneMs / 2.0, 1.0, true);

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
  return 0;
}

}  // namespace
}  // namespace kx::bench

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--pause-child") == 0) {
    return kx::bench::PauseChild(argv[2]);
  }
  return kx::bench::Main();
}

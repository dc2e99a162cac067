// Each program of the package in a pseudo-terminal of its own, on a scratch
// machine: its first frame, its memory, the bytes of its screens.
#include "bench/programs_bench.h"

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/table.h"
#include "platform/sound/sound_probe.h"
#include "platform/sound/speaker_alsa.h"

namespace kx::bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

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

using NamedFigures = std::pair<const char*, const ProgramFigures*>;

std::vector<NamedFigures> Programs(const PackageFigures& f) {
  return {
      {"KUBAHOME", &f.home}, {"INSTALL", &f.install}, {"HEROSHOW", &f.hero}, {"KUBADISK", &f.disk}};
}

// The program's first frame against the bare loop writing the same bytes,
// in turn; and its system calls before the first write.
// Returns the bare loop's start.
RunOptions MeasureStart(const Machine& m, const RunOptions& program, const RunOptions& calibration,
                        const char* name, ProgramFigures& p) {
  RunOptions floor;
  p.againstFloor = MeasureAgainstFloor(program, calibration, m.scratch, name, &floor);
  p.firstFrame = p.againstFloor.a;
  p.syscalls = SyscallsBeforeFirstWrite(program, m.scratch);
  p.floorSyscalls = SyscallsBeforeFirstWrite(floor, m.scratch);
  return floor;
}

}  // namespace

void RunList(const Machine& m, PackageFigures& f) {
  const fs::path folder = m.scratch / "hall";
  fs::create_directories(folder);
  fs::copy_file(m.package / "WALHALLA.DAT", folder / "WALHALLA.DAT",
                fs::copy_options::overwrite_existing);
  const SessionOptions o =
      ProgramOptions(m, m.package / "HEROSHOW.EXE", folder, 0, {{'C', folder}});
  MeasureStart(m, ToRun(o), WithPauseScale(ToRun(o), "1000"), "heroshow", f.hero);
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

void RunInstall(const Machine& m, PackageFigures& f) {
  const fs::path folder = m.scratch / "install";
  fs::create_directories(folder);
  const SessionOptions o = ProgramOptions(m, m.package / "INSTALL.EXE", folder, 0, {{'C', folder}});
  MeasureStart(m, ToRun(o), WithPauseScale(ToRun(o), "1000"), "install", f.install);
  f.install.peakSoundKb = PeakWithSound(
      ProgramOptions(m, m.package / "INSTALL.EXE", folder, 0, {{'C', folder}}, true), {"\r"});
  Started s = Start(o);
  if (!WaitFor(*s.session, kTitleMarker, 0, 10s)) return;
  s.session->TypeKey(VTERM_KEY_ENTER);
  s.session->WaitQuiet(200ms);
  TakeMemory(f.install, s.session->Pid());
}

void RunKubadisk(const Machine& m, PackageFigures& f) {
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
  MeasureStart(m, ToRun(o), calibration, "kubadisk", f.disk);
  f.disk.peakSoundKb = PeakWithSound(ProgramOptions(m, m.package / "KUBADISK.EXE", m.package, 0,
                                                    {{'A', m.package}, {'C', disk}}, true),
                                     {});
  Started s = Start(o);
  s.session->WaitQuiet(300ms);
  TakeMemory(f.disk, s.session->Pid());
}

void RunKubahome(const Machine& m, PackageFigures& f) {
  const fs::path disk = m.scratch / "kubahome-c";
  fs::create_directories(disk);
  const SessionOptions o =
      ProgramOptions(m, m.package / "KUBAHOME.EXE", m.package, 0, {{'A', m.package}, {'C', disk}});
  const RunOptions floor =
      MeasureStart(m, ToRun(o), WithPauseScale(ToRun(o), "1000"), "kubahome", f.home);
  RunOptions linked = floor;
  linked.program = KX_BENCH_FLOOR_LINKED;
  const std::size_t frame = f.home.againstFloor.a.bytes;
  f.linkedFloor = MeasurePaired(linked, frame, floor, frame);
  f.linkedFloorSyscalls = SyscallsBeforeFirstWrite(linked, m.scratch);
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

void RunLesen(const Machine& m, PackageFigures& f) {
  SessionOptions o = ProgramOptions(m, m.package / "LESEN.COM", m.package, 0, {{'A', m.package}});
  o.args = {"KUBARIX.DOK"};
  MeasureStart(m, ToRun(o), WithPauseScale(ToRun(o), "1000"), "lesen", f.lesen);
}

FirstTone MeasureFirstTone() {
  FirstTone t;
  t.soundHere = HostSoundProbe().SoundMayWork();
  AlsaSpeaker speaker;
  const auto start = Clock::now();
  speaker.Tone(440);
  t.ms = Seconds(Clock::now() - start) * 1e3;
  speaker.Tone(0);
  return t;
}

void PrintFirstFrames(const PackageFigures& f) {
  std::vector<NamedFigures> programs = Programs(f);
  programs.emplace_back("LESEN", &f.lesen);
  for (const auto& [name, p] : programs) {
    const PairedFrames& paired = p->againstFloor;
    Row(std::string("exec to first full frame, ") + name + ", median",
        Fmt("%.3f ms", paired.a.medianMs), Fmt("%.3f ms", paired.b.medianMs), paired.ratio, 1.3,
        true);
    Note("  ratio's range over the pairs; bytes of the frame",
         Fmt("%.3f", paired.lowest) + Fmt("-%.3f", paired.highest),
         Fmt("%.0f B", static_cast<double>(paired.a.bytes)));
    Note("  fastest; CPU time (wait4), median",
         Fmt("%.3f ms", paired.a.fastestMs) + " /" + Fmt("%.3f", paired.b.fastestMs),
         Fmt("%.3f ms", paired.a.medianCpuMs) + " /" + Fmt("%.3f", paired.b.medianCpuMs));
    Note("  page faults; system calls before the frame",
         Fmt("%.0f", paired.a.medianFaults) + " /" + Fmt("%.0f", paired.b.medianFaults),
         Fmt("%.0f", p->syscalls) + " /" + Fmt("%.0f", p->floorSyscalls));
  }
  Note("  (reference: kx_bench_floor writing the same frame, started in turn with each)", "", "");
  // No aim: what linking as the programs are linked adds to any start.
  const PairedFrames& linked = f.linkedFloor;
  RatioRow("bare loop linked as the programs are, median", Fmt("%.3f ms", linked.a.medianMs),
           Fmt("%.3f ms", linked.b.medianMs), linked.ratio);
  Note("  ratio's range over the pairs", Fmt("%.3f", linked.lowest) + Fmt("-%.3f", linked.highest),
       "");
  Note("  page faults; system calls before the frame",
       Fmt("%.0f", linked.a.medianFaults) + " /" + Fmt("%.0f", linked.b.medianFaults),
       Fmt("%.0f", f.linkedFloorSyscalls) + " /" + Fmt("%.0f", f.home.floorSyscalls));
  Note("  (KUBAHOME's frame; libtinfo loaded, full RELRO, BIND_NOW, packed relocations,", "", "");
  Note("   against kx_bench_floor, in turn: what linking so adds to a start, without", "", "");
  Note("   the loading of the programs' own larger binary and their #! line)", "", "");
}

void PrintMemory(const PackageFigures& f, const FirstTone& tone) {
  for (const auto& [name, p] : Programs(f)) {
    Row(std::string("peak resident memory, sound off, ") + name,
        Fmt("%.2f MB", static_cast<double>(p->peakKb) / 1024), "3.0 MB",
        static_cast<double>(p->peakKb) / 1024 / 3.0, 1.0, true);
    Note(std::string("  proportional share (Pss), ") + name,
         Fmt("%.2f MB", static_cast<double>(p->pssKb) / 1024), "");
  }
  for (const auto& [name, p] : Programs(f)) {
    Row(std::string("peak resident memory, sound on, ") + name,
        Fmt("%.2f MB", static_cast<double>(p->peakSoundKb) / 1024),
        tone.soundHere ? "(device)" : "3.2 MB", static_cast<double>(p->peakSoundKb) / 1024 / 3.2,
        1.0, true);
  }
  Row(tone.soundHere ? "first tone (this machine has sound)" : "first tone, no sound device",
      Fmt("%.3f ms", tone.ms), "2 ms", tone.ms / 2.0, 1.0, true);
}

}  // namespace kx::bench

// The recording console and the runs it records: HEROSHOW and KUBAHOME
// driven by a few keys typed ahead, until the keys run out.
#include "bench/recorded_runs.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <optional>

#include "heroshow/heroshow.h"
#include "kubahome/start_menu.h"
#include "platform/dos/dos.h"
#include "platform/host/program_exit.h"
#include "platform/screen/console.h"
#include "tests/e2e/pty_session.h"
#include "tests/support/memory_console.h"

namespace kx::bench {
namespace {

namespace fs = std::filesystem;

class RecordingDevice : public testing::MemoryDevice {
 public:
  explicit RecordingDevice(RecordedRun& run) : run_(run) {}

  void Present() override {
    MemoryDevice::Present();
    run_.frames.push_back(Video());
    run_.pauseAfter.push_back(0);
    // Drawn: the rows written so far are up to date.
    std::fill(std::begin(Video().dirtyRows), std::end(Video().dirtyRows), 0);
  }
  void Pause(int ms) override {
    MemoryDevice::Pause(ms);
    if (!run_.pauseAfter.empty()) run_.pauseAfter.back() += ms;
  }
  std::optional<KeyStroke> PollKey() override {
    auto key = MemoryDevice::PollKey();
    if (key) run_.keyMarks.push_back(run_.frames.size());
    return key;
  }
  KeyStroke WaitKey() override {
    const KeyStroke key = MemoryDevice::WaitKey();
    run_.keyMarks.push_back(run_.frames.size());
    return key;
  }

 private:
  RecordedRun& run_;
};

class NoLauncher : public ProgramLauncher {
 public:
  void Run(const RunRequest&) override {}
};

// Runs `body` until the keys run out (or the program ends).
template <typename Body>
RecordedRun Record(const fs::path& folder, std::initializer_list<KeyStroke> keys, Body body) {
  RecordedRun run;
  run.frames.reserve(4096);
  RecordingDevice device(run);
  device.Type(keys);
  Console console(device);
  DriveTable drives;
  drives.roots[2] = folder;
  NoLauncher launcher;
  Dos dos(drives, folder, launcher);
  try {
    body(console, dos);
  } catch (const testing::KeysExhausted&) {
  } catch (const ProgramExit&) {
  }
  return run;
}

}  // namespace

RecordedRun RecordHeroshow(const fs::path& hallFile) {
  const fs::path folder = e2e::MakeTempDir("bench-record-hero");
  fs::copy_file(hallFile, folder / "WALHALLA.DAT");
  setenv("KUBARIX_PRINTER", (folder / "printer.out").c_str(), 1);
  RecordedRun run = Record(folder, {KeyStroke{13, 28}}, [](Console& console, Dos& dos) {
    heroshow::Heroshow(console, dos).Run();
  });
  fs::remove_all(folder);
  return run;
}

RecordedRun RecordKubahome() {
  const fs::path folder = e2e::MakeTempDir("bench-record-home");
  RecordedRun run = Record(folder, {KeyStroke{0, 80}}, kubahome::KubahomeMain);
  fs::remove_all(folder);
  return run;
}

}  // namespace kx::bench

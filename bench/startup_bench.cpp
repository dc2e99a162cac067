// Start-up, disk and the launcher (see startup_bench.h).
#include "bench/startup_bench.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "bench/proc_readings.h"
#include "bench/table.h"

namespace kx::bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Bytes as du counts them for dpkg's Installed-Size: each file rounded up
// to whole KiB.
std::uintmax_t TreeBytes(const fs::path& root) {
  std::uintmax_t total = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->is_regular_file(ec)) total += (it->file_size(ec) + 1023) / 1024 * 1024;
  }
  return total;
}

std::uintmax_t ProgramBytes(const fs::path& prefix) {
  std::uintmax_t total = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(prefix, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    struct stat st {};
    if (::stat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0) {
      total += static_cast<std::uintmax_t>(st.st_size);
    }
  }
  return total;
}

pid_t FirstChild(pid_t pid) {
  std::istringstream children(
      ReadText("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
  pid_t child = -1;
  children >> child;
  return child;
}

RunOptions Launcher(const fs::path& kubarix, const fs::path& home, const fs::path& cwd) {
  RunOptions o;
  o.program = kubarix;
  o.cwd = cwd;
  o.env = {{"HOME", home.string()},
           {"XDG_DATA_HOME", (home / "data").string()},
           {"XDG_CONFIG_HOME", (home / "config").string()},
           {"XDG_STATE_HOME", (home / "state").string()},
           {"KUBARIX_SOUND", "off"},
           {"KUBARIX_PACKAGE_DIR", std::nullopt},
           {"KUBARIX_DRIVE_A", std::nullopt},
           {"KUBARIX_DRIVE_C", std::nullopt},
           {"COMSPEC", std::nullopt}};
  return o;
}

}  // namespace

StartupFigures RunStartup(const Machine& m) {
  StartupFigures f;
  // The package as `cmake --install` puts it, stripped.
  const fs::path prefix = m.scratch / "installed";
  const std::string install = std::string("'") + KX_BENCH_CMAKE + "' --install '" +
                              KX_BENCH_BUILD_DIR + "' --prefix '" + prefix.string() +
                              "' > /dev/null";
  if (std::system(install.c_str()) != 0) return f;
  f.installedBytes = TreeBytes(prefix);
  f.programBytes = ProgramBytes(prefix);
  f.packageBytes = TreeBytes(prefix / KX_BENCH_PACKAGEDIR);
  const fs::path kubarix = prefix / "bin" / "kubarix";

  RunOptions version = Launcher(kubarix, m.scratch / "home-version", m.scratch);
  version.args = {"--version"};
  RunOptions floor{KX_BENCH_PUTS, {}, m.scratch, {}};
  f.version = MeasurePaired(version, FirstFrameBytes(version), floor, FirstFrameBytes(floor));

  // The user's first start (the calibration) makes drive A:; the starts
  // measured after it are the everyday ones.
  const fs::path home = m.scratch / "home";
  const RunOptions menu = Launcher(kubarix, home, m.scratch);
  const std::size_t menuBytes = FirstFrameBytes(WithPauseScale(menu, "1000"));
  f.firstStartBytes = TreeBytes(home / "data" / "kubarix" / "A");
  const fs::path disk = m.scratch / "startup-c";
  fs::create_directories(disk);
  const RunOptions direct = ToRun(
      ProgramOptions(m, m.package / "KUBAHOME.EXE", m.package, 0, {{'A', m.package}, {'C', disk}}));
  f.launcherMenu = MeasurePaired(WithPauseScale(menu, "0"), menuBytes, direct,
                                 FirstFrameBytes(WithPauseScale(direct, "1000")));

  // The menu with INSTALL (item 2) running.
  SessionOptions session;
  session.program = kubarix;
  session.cwd = m.scratch;
  session.env = WithPauseScale(menu, "0").env;
  Started s = Start(session);
  PtySession& pty = *s.session;
  if (WaitFor(pty, kMenuMarker, 0, 10s)) {
    pty.WaitQuiet(200ms);
    pty.TypeKey(VTERM_KEY_DOWN);
    pty.WaitQuiet(200ms);
    pty.TypeKey(VTERM_KEY_ENTER);
    pty.WaitQuiet(500ms);
    const pid_t child = FirstChild(pty.Pid());
    if (child > 0) {
      f.menuPssKb = RollupKb(pty.Pid(), "Pss:");
      f.childPssKb = RollupKb(child, "Pss:");
    }
  }
  return f;
}

void PrintStartup(const StartupFigures& f) {
  Section("Start-up and disk", "measured", "reference");
  const auto range = [](const PairedFrames& p) {
    Note("  ratio's range over the pairs (started in turn)",
         Fmt("%.3f", p.lowest) + Fmt("-%.3f", p.highest), "");
  };
  Row("kubarix --version, exec to its line, median", Fmt("%.3f ms", f.version.a.medianMs),
      Fmt("%.3f ms", f.version.b.medianMs), f.version.ratio, 1.3, true);
  range(f.version);
  Note("  (reference: a C program's puts of the same line)", "", "");
  Row("kubarix to the menu's first frame, median", Fmt("%.3f ms", f.launcherMenu.a.medianMs),
      Fmt("%.3f ms", f.launcherMenu.b.medianMs), f.launcherMenu.ratio, 1.3, true);
  range(f.launcherMenu);
  Note("  (reference: KUBAHOME.EXE started directly)", "", "");
  const double pssMb = static_cast<double>(f.menuPssKb + f.childPssKb) / 1024;
  Row("Pss of the menu with INSTALL running, the two", Fmt("%.2f MB", pssMb), "2.0 MB", pssMb / 2.0,
      1.0, true);
  Note("  menu; child", Fmt("%.2f MB", static_cast<double>(f.menuPssKb) / 1024),
       Fmt("%.2f MB", static_cast<double>(f.childPssKb) / 1024));
  const double installedMb = static_cast<double>(f.installedBytes) / (1024 * 1024);
  Row("installed size (cmake --install, KiB per file)", Fmt("%.2f MB", installedMb), "3.0 MB",
      installedMb / 3.0, 1.0, true);
  Note("  of it the executables (kubarix and the program scripts)",
       Fmt("%.0f B", static_cast<double>(f.programBytes)), "");
  Row("a user's first start copies to A:",
      Fmt("%.1f kB", static_cast<double>(f.firstStartBytes) / 1024),
      Fmt("%.1f kB", static_cast<double>(f.packageBytes) / 1024),
      static_cast<double>(f.firstStartBytes) / static_cast<double>(f.packageBytes), 1.0, true);
  Note("  (reference: the installed package folder)", "", "");
}

}  // namespace kx::bench

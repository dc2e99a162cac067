// Starts a built program in a pseudo-terminal of its own and records what
// it sends and what the kernel counted for it, for the benchmark.
#include "bench/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "tests/e2e/program_environment.h"

namespace kx::bench {

ProgramRun::ProgramRun(const RunOptions& options) {
  std::vector<std::string> envStrings = e2e::ProgramEnvironment(options.env);
  const std::vector<char*> envp = e2e::ExecList(envStrings);
  std::string program = options.program.string();
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), options.args.begin(), options.args.end());
  const std::vector<char*> argv = e2e::ExecList(argStrings);
  const std::string cwd = options.cwd.string();

  // posix_spawn starts the program without copying this process's memory
  // (vfork-like): neither the start nor the program's CPU time then pays
  // for the size of the benchmark. The child leads a session of its own
  // whose controlling terminal is the pseudo-terminal opened as its input.
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  int slave = -1;
  char slaveName[256];
  if (openpty(&master_, &slave, slaveName, nullptr, &ws) != 0) throw std::runtime_error("openpty");
  close(slave);
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, slaveName, O_RDWR, 0);
  posix_spawn_file_actions_adddup2(&actions, 0, 1);
  posix_spawn_file_actions_adddup2(&actions, 0, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGCHLD}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, static_cast<short>(POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                                     POSIX_SPAWN_SETSIGDEF));
  execAt_ = Clock::now();
  const int error = posix_spawn(&pid_, program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    pid_ = -1;
    throw std::runtime_error("posix_spawn " + program + ": " + std::strerror(error));
  }
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

ProgramRun::~ProgramRun() {
  Finish();
  if (master_ >= 0) close(master_);
}

bool ProgramRun::Pump(std::chrono::milliseconds wait) {
  pollfd input{master_, POLLIN, 0};
  if (poll(&input, 1, static_cast<int>(wait.count())) <= 0) return true;
  char buffer[16384];
  for (;;) {
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) {
      output_.append(buffer, static_cast<std::size_t>(n));
      arrivals_.emplace_back(Clock::now(), output_.size());
      continue;
    }
    return n < 0 && (errno == EAGAIN || errno == EINTR);
  }
}

std::optional<ProgramRun::Clock::time_point> ProgramRun::WaitForBytes(
    std::size_t bytes, std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  bool open = true;
  while (output_.size() < bytes) {
    if (!open || Clock::now() >= end) return std::nullopt;
    open = Pump(std::chrono::milliseconds(5));
  }
  return Clock::now();
}

std::optional<ProgramRun::Clock::time_point> ProgramRun::WaitFor(
    std::string_view marker, std::size_t from, std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  bool open = true;
  while (output_.find(marker, from) == std::string::npos) {
    if (!open || Clock::now() >= end) return std::nullopt;
    open = Pump(std::chrono::milliseconds(5));
  }
  return Clock::now();
}

void ProgramRun::WaitQuiet(std::chrono::milliseconds quiet) {
  std::size_t seen = output_.size();
  auto last = Clock::now();
  while (Clock::now() - last < quiet) {
    if (!Pump(std::chrono::milliseconds(10))) return;
    if (output_.size() != seen) {
      seen = output_.size();
      last = Clock::now();
    }
  }
}

void ProgramRun::ReadFor(std::chrono::milliseconds time) {
  const auto end = Clock::now() + time;
  for (auto now = Clock::now(); now < end; now = Clock::now()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
    if (!Pump(std::max(left, std::chrono::milliseconds(1)))) return;
  }
}

void ProgramRun::Type(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EAGAIN) {
      // The program does not read: it may be waiting to write. Take its
      // output so that it can go on.
      Pump(std::chrono::milliseconds(1));
    } else if (n < 0 && errno != EINTR) {
      return;
    }
  }
}

bool ProgramRun::Reap(int options) {
  if (ended_) return true;
  int status = 0;
  rusage usage{};
  pid_t r;
  while ((r = wait4(pid_, &status, options, &usage)) < 0 && errno == EINTR) {
  }
  if (r != pid_) return false;
  ended_ = true;
  auto seconds = [](timeval t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  usage_.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  usage_.pageFaults = usage.ru_minflt + usage.ru_majflt;
  return true;
}

long ProgramRun::PeakKb() const {
  if (ended_) return -1;
  const std::string path = "/proc/" + std::to_string(pid_) + "/status";
  FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return -1;
  char line[256];
  long kb = -1;
  while (std::fgets(line, sizeof line, file) != nullptr) {
    if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::strtol(line + 6, nullptr, 10);
  }
  std::fclose(file);
  return kb;
}

Usage ProgramRun::Finish() {
  if (pid_ > 0 && !ended_) {
    const long peak = PeakKb();
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    Reap(0);
    usage_.peakKb = peak;
  }
  return usage_;
}

std::optional<Usage> ProgramRun::WaitForExit(std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  while (!Reap(WNOHANG)) {
    if (Clock::now() >= end) return std::nullopt;
    Pump(std::chrono::milliseconds(5));
  }
  return usage_;
}

}  // namespace kx::bench

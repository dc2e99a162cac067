#include "bench/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>

extern char** environ;

namespace kx::bench {

ProgramRun::ProgramRun(const RunOptions& options) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const auto eq = entry.find('=');
    if (eq != std::string_view::npos) {
      env[std::string(entry.substr(0, eq))] = std::string(entry.substr(eq + 1));
    }
  }
  env["TERM"] = "xterm-256color";
  env["LANG"] = "C.UTF-8";
  env["LC_ALL"] = "C.UTF-8";
  env.erase("LINES");
  env.erase("COLUMNS");
  env.erase("KUBARIX_SCREEN");
  for (const auto& [name, value] : options.env) {
    if (value) {
      env[name] = *value;
    } else {
      env.erase(name);
    }
  }
  std::vector<std::string> envStrings;
  for (const auto& [name, value] : env) envStrings.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string program = options.program.string();
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);
  const std::string cwd = options.cwd.string();

  execStamp_ =
      mmap(nullptr, sizeof(timespec), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (execStamp_ == MAP_FAILED) throw std::runtime_error("mmap");
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  pid_ = forkpty(&master_, nullptr, nullptr, &ws);
  if (pid_ < 0) throw std::runtime_error("forkpty");
  if (pid_ == 0) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGCHLD}) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    clock_gettime(CLOCK_MONOTONIC, static_cast<timespec*>(execStamp_));
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

ProgramRun::~ProgramRun() {
  Finish();
  if (master_ >= 0) close(master_);
  if (execStamp_ != nullptr && execStamp_ != MAP_FAILED) munmap(execStamp_, sizeof(timespec));
}

ProgramRun::Clock::time_point ProgramRun::ExecAt() const {
  // steady_clock is CLOCK_MONOTONIC on Linux.
  const timespec at = *static_cast<const timespec*>(execStamp_);
  return Clock::time_point(std::chrono::seconds(at.tv_sec) + std::chrono::nanoseconds(at.tv_nsec));
}

bool ProgramRun::Pump(std::chrono::milliseconds wait) {
  pollfd input{master_, POLLIN, 0};
  if (poll(&input, 1, static_cast<int>(wait.count())) <= 0) return true;
  char buffer[16384];
  for (;;) {
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) {
      output_.append(buffer, static_cast<std::size_t>(n));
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

void ProgramRun::Type(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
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

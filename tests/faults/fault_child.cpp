// A program that misbehaves on purpose, started from the menu in place of
// the game. KX_FAULT_CHILD says how:
//   segv    scribbles on the terminal and dies of SIGSEGV
//   hang    scribbles, writes its pid to KX_FAULT_PIDFILE and waits to be
//           killed
//   mess    leaves the terminal in raw mode, non-blocking, the cursor
//           hidden, the alternate screen on, a scrolling region, origin
//           and insert mode and the line-drawing character set, and ends
//           with 0
//   printer reads KX_FAULT_LINES lines from standard input, appends them to
//           KX_FAULT_OUT and ends with 0 without reading the rest
// With the arguments "--nonblocking PROGRAM", it makes the terminal
// non-blocking and runs PROGRAM in its place.
// With "--job-shell [--background] PROGRAM ARGS", it is a small job-control
// shell: it runs PROGRAM as a job of its own process group, in the
// foreground (or in the background), writes the job's pid to
// KX_FAULT_PIDFILE and a line per event to KX_FAULT_OUT ("stopped N" with
// the stop signal, "continued"), takes the terminal back while the job is
// stopped, and on SIGUSR1 does what `fg` does: gives the job the terminal
// and continues it. It ends with the job's exit code (128 + signal).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Say(const char* text) {
  const ssize_t n = write(1, text, std::strlen(text));
  (void)n;
}

void Scribble() { Say("\x1b[2J\x1b[H\x1b[1;33;41mTHIS IS NOT THE MENU\r\n"); }

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

int Printer() {
  const int lines = std::atoi(Env("KX_FAULT_LINES").c_str());
  std::string taken;
  int seen = 0;
  char c = 0;
  // One byte at a time, so that nothing past the last line is taken.
  while (seen < lines && read(0, &c, 1) == 1) {
    taken += c;
    if (c == '\n') ++seen;
  }
  FILE* out = std::fopen(Env("KX_FAULT_OUT").c_str(), "ab");
  if (out == nullptr) return 2;
  std::fwrite(taken.data(), 1, taken.size(), out);
  std::fclose(out);
  return 0;
}

void Note(const std::string& line) {
  if (FILE* out = std::fopen(Env("KX_FAULT_OUT").c_str(), "a")) {
    std::fprintf(out, "%s\n", line.c_str());
    std::fclose(out);
  }
}

int JobShell(int argc, char** argv) {
  bool background = false;
  int first = 0;
  if (first < argc && std::string(argv[first]) == "--background") {
    background = true;
    ++first;
  }
  if (first >= argc) return 2;
  // As every job-control shell: the terminal may be handed around from the
  // background without being stopped for it.
  signal(SIGTTOU, SIG_IGN);
  signal(SIGTTIN, SIG_IGN);
  signal(SIGTSTP, SIG_IGN);
  sigset_t wanted;
  sigemptyset(&wanted);
  sigaddset(&wanted, SIGCHLD);
  sigaddset(&wanted, SIGUSR1);
  sigprocmask(SIG_BLOCK, &wanted, nullptr);
  const pid_t job = fork();
  if (job < 0) return 2;
  if (job == 0) {
    setpgid(0, 0);
    if (!background) tcsetpgrp(0, getpid());
    for (int sig : {SIGTTOU, SIGTTIN, SIGTSTP}) signal(sig, SIG_DFL);
    sigprocmask(SIG_UNBLOCK, &wanted, nullptr);
    execv(argv[first], argv + first);
    _exit(127);
  }
  setpgid(job, job);
  if (!background) tcsetpgrp(0, job);
  if (FILE* f = std::fopen(Env("KX_FAULT_PIDFILE").c_str(), "w")) {
    std::fprintf(f, "%d\n", static_cast<int>(job));
    std::fclose(f);
  }
  for (;;) {
    int sig = 0;
    sigwait(&wanted, &sig);
    if (sig == SIGUSR1) {
      tcsetpgrp(0, job);
      kill(-job, SIGCONT);
      continue;
    }
    int status = 0;
    pid_t reaped = 0;
    while ((reaped = waitpid(job, &status, WNOHANG | WUNTRACED | WCONTINUED)) > 0) {
      if (WIFSTOPPED(status)) {
        tcsetpgrp(0, getpgrp());
        Note("stopped " + std::to_string(WSTOPSIG(status)));
      } else if (WIFCONTINUED(status)) {
        Note("continued");
      } else {
        tcsetpgrp(0, getpgrp());
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--job-shell") return JobShell(argc - 2, argv + 2);
  if (argc > 2 && std::string(argv[1]) == "--nonblocking") {
    fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
    execv(argv[2], argv + 2);
    return 127;
  }
  const std::string mode = Env("KX_FAULT_CHILD");
  if (mode == "printer") return Printer();
  Scribble();
  if (mode == "segv") {
    raise(SIGSEGV);
    return 3;
  }
  if (mode == "hang") {
    if (FILE* f = std::fopen(Env("KX_FAULT_PIDFILE").c_str(), "w")) {
      std::fprintf(f, "%d\n", static_cast<int>(getpid()));
      std::fclose(f);
    }
    for (;;) pause();
  }
  if (mode == "mess") {
    termios t{};
    tcgetattr(0, &t);
    cfmakeraw(&t);
    tcsetattr(0, TCSANOW, &t);
    fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
    Say("\x1b[?1049h\x1b[2J\x1b[?25l\x1b[5;10r\x1b[?6h\x1b[4h\x1b(0\x1b[7m");
    Say("lqqqk ALTERNATE x");
    return 0;
  }
  return 4;
}

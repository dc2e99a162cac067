// The pseudo-terminal harness: the program forked on its pty, libvterm fed
// with its output, and the screen read back; see pty_session.h.
#include "tests/e2e/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "tests/e2e/program_environment.h"

namespace kx::e2e {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// SGR colour numbers count red as 1 and blue as 4; the BIOS the other way round.
int SwapRedBlue(int c) { return (c & 0x0A) | ((c & 1) << 2) | ((c & 4) >> 2); }

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// How many bytes at the end of `bytes` begin a UTF-8 sequence that the next
// read will finish.
std::size_t UnfinishedUtf8Tail(std::string_view bytes) {
  for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const auto c = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

int CountCodePoints(std::string_view utf8) {
  int n = 0;
  for (char c : utf8) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

}  // namespace

struct PtySession::Callbacks {
  static int Damage(VTermRect, void* user) {
    static_cast<PtySession*>(user)->lastChange_ = Clock::now();
    return 1;
  }
  static int MoveCursor(VTermPos, VTermPos, int, void* user) {
    static_cast<PtySession*>(user)->lastChange_ = Clock::now();
    return 1;
  }
  static int SetTermProp(VTermProp prop, VTermValue* val, void* user) {
    auto* session = static_cast<PtySession*>(user);
    switch (prop) {
      case VTERM_PROP_CURSORVISIBLE:
        session->cursorVisible_ = val->boolean != 0;
        break;
      case VTERM_PROP_CURSORSHAPE:
        session->cursorShape_ = val->number;
        break;
      case VTERM_PROP_CURSORBLINK:
        session->cursorBlink_ = val->boolean != 0;
        break;
      case VTERM_PROP_ALTSCREEN:
        // libvterm tells only a switch it made (with its alternate screen on).
        if (val->boolean != 0 && !session->onAlternate_) ++session->alternateEntries_;
        session->onAlternate_ = val->boolean != 0;
        break;
      default:
        break;
    }
    return 1;
  }
};

PtySession::PtySession(const SessionOptions& options) : kittyKeyboard_(options.kittyKeyboard) {
  vt_ = vterm_new(options.rows, options.columns);
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  static const VTermScreenCallbacks callbacks = {
      .damage = &Callbacks::Damage,
      .moverect = nullptr,
      .movecursor = &Callbacks::MoveCursor,
      .settermprop = &Callbacks::SetTermProp,
      .bell = nullptr,
      .resize = nullptr,
      .sb_pushline = nullptr,
      .sb_popline = nullptr,
  };
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  if (options.alternateScreen) vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
  if (!options.shellText.empty()) {
    vterm_input_write(vt_, options.shellText.data(), options.shellText.size());
  }
  lastChange_ = Clock::now();

  // Everything the child needs is prepared before the fork.
  EnvironmentChanges changes{{"KUBARIX_SOUND", "off"}};
  changes.insert(changes.end(), options.env.begin(), options.env.end());
  std::vector<std::string> envStrings = ProgramEnvironment(changes);
  const std::vector<char*> envp = ExecList(envStrings);
  std::string program = options.program.string();
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), options.args.begin(), options.args.end());
  const std::vector<char*> argv = ExecList(argStrings);
  const std::string cwd = options.cwd.string();

  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(options.rows);
  ws.ws_col = static_cast<unsigned short>(options.columns);
  pid_ = forkpty(&master_, nullptr, nullptr, &ws);
  if (pid_ < 0) {
    vterm_free(vt_);
    Fail("forkpty");
  }
  if (pid_ == 0) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGCHLD}) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtySession::~PtySession() {
  if (pid_ > 0 && !exitCode_) {
    // The program leads its own process group: its children go with it.
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (master_ >= 0) close(master_);
  if (vt_ != nullptr) vterm_free(vt_);
}

void PtySession::WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      // The program does not read; keep taking its output so that it can go on.
      Pump(std::chrono::milliseconds(5));
    } else {
      return;  // the program is gone
    }
  }
}

void PtySession::FlushTerminalOutput() {
  char buf[256];
  std::size_t n;
  while ((n = vterm_output_read(vt_, buf, sizeof buf)) > 0) WriteAll(std::string_view(buf, n));
}

void PtySession::Type(std::string_view bytes) { WriteAll(bytes); }

void PtySession::TypeKey(VTermKey key, VTermModifier mod) {
  vterm_keyboard_key(vt_, key, mod);
  FlushTerminalOutput();
}

void PtySession::TypeChar(char32_t ch, VTermModifier mod) {
  vterm_keyboard_unichar(vt_, static_cast<uint32_t>(ch), mod);
  FlushTerminalOutput();
}

void PtySession::Pump(std::chrono::milliseconds wait) {
  pollfd pfd{master_, POLLIN, 0};
  const int ready = poll(&pfd, 1, static_cast<int>(wait.count()));
  if (ready <= 0) return;
  bool gotAny = false;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) {
      gotAny = true;
      output_.append(buf, static_cast<std::size_t>(n));
      // libvterm 0.1 draws a character split between two writes inside a run
      // of text as U+FFFD and a stray cell; the pty splits wherever its buffer
      // ends, so a sequence's first bytes wait here for the rest.
      unfinishedUtf8_.append(buf, static_cast<std::size_t>(n));
      const std::size_t keep = UnfinishedUtf8Tail(unfinishedUtf8_);
      vterm_input_write(vt_, unfinishedUtf8_.data(), unfinishedUtf8_.size() - keep);
      unfinishedUtf8_.erase(0, unfinishedUtf8_.size() - keep);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // EAGAIN: all read; EIO: no program holds the terminal any more
  }
  if (gotAny) {
    lastChange_ = Clock::now();
    // Answers to the program's queries: the keyboard protocol's first, as
    // a terminal answers in the order it was asked; then libvterm's (cursor
    // position, device attributes).
    FollowModes(kittyKeyboard_);
    FlushTerminalOutput();
  } else if ((pfd.revents & (POLLHUP | POLLERR)) != 0) {
    // Hung up: poll returns at once from now on, so wait here instead.
    std::this_thread::sleep_for(wait);
  }
}

void PtySession::FollowModes(bool kittyKeyboard) {
  while (followed_ < output_.size()) {
    const std::size_t at = output_.find("\x1b[", followed_);
    if (at == std::string::npos) {
      // A lone Esc at the end may begin a sequence.
      followed_ = output_.back() == '\x1b' ? output_.size() - 1 : output_.size();
      return;
    }
    std::size_t end = at + 2;
    while (end < output_.size() && !(output_[end] >= 0x40 && output_[end] <= 0x7E)) ++end;
    if (end >= output_.size()) {
      followed_ = at;  // the rest comes with the next read
      return;
    }
    followed_ = end + 1;
    const std::string_view params(output_.data() + at + 2, end - at - 2);
    const char final = output_[end];
    const auto number = [&](int fallback) {
      return params.size() > 1 ? std::atoi(std::string(params.substr(1)).c_str()) : fallback;
    };
    if (final == 'u' && params == "?") {
      ++keyboardQueries_;
      if (kittyKeyboard) WriteAll("\x1b[?" + std::to_string(KeyboardFlags()) + "u");
    } else if (final == 'u' && !params.empty() && params[0] == '>') {
      keyboardStack_.push_back(number(0));
    } else if (final == 'u' && !params.empty() && params[0] == '<') {
      for (int n = number(1); n > 0 && !keyboardStack_.empty(); --n) keyboardStack_.pop_back();
    } else if ((final == 'h' || final == 'l') && params == "?1004") {
      focusReporting_ = final == 'h';
    }
  }
}

bool PtySession::WaitForText(int column, int row, std::string_view utf8,
                             std::chrono::milliseconds timeout) {
  const int last = column + CountCodePoints(utf8) - 1;
  return WaitUntil([&] { return RowText(row, column, last) == utf8; }, timeout);
}

void PtySession::WaitQuiet(std::chrono::milliseconds quiet) {
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() - lastChange_ < quiet && Clock::now() < end) {
    Pump(std::chrono::milliseconds(10));
  }
}

bool PtySession::Reap(int waitOptions) {
  if (exitCode_) return true;
  int status = 0;
  const pid_t r = waitpid(pid_, &status, waitOptions);
  if (r != pid_) return false;
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

std::optional<int> PtySession::WaitForExit(std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  while (!Reap(WNOHANG)) {
    if (Clock::now() >= end) return std::nullopt;
    Pump(std::chrono::milliseconds(10));
  }
  // Take what the program wrote just before it ended.
  for (std::size_t before = output_.size() + 1; before != output_.size();) {
    before = output_.size();
    Pump(std::chrono::milliseconds(0));
  }
  return exitCode_;
}

bool PtySession::Running() { return !Reap(WNOHANG); }

std::string PtySession::RowText(int row, int first, int last) {
  int rows = 0;
  int cols = 0;
  vterm_get_size(vt_, &rows, &cols);
  std::string text;
  if (row < 1 || row > rows) return text;
  if (first < 1) first = 1;
  if (last > cols) last = cols;
  for (int col = first; col <= last; ++col) {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &cell);
    if (cell.chars[0] == static_cast<uint32_t>(-1)) continue;  // right half of a wide glyph
    if (cell.chars[0] == 0) {
      text += ' ';
      continue;
    }
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
      AppendUtf8(text, static_cast<char32_t>(cell.chars[i]));
    }
  }
  return text;
}

int PtySession::BiosColor(VTermColor color, bool foreground) const {
  if (foreground && VTERM_COLOR_IS_DEFAULT_FG(&color)) return 7;
  if (!foreground && VTERM_COLOR_IS_DEFAULT_BG(&color)) return 0;
  if (VTERM_COLOR_IS_INDEXED(&color) && color.indexed.idx < 16) {
    return SwapRedBlue(color.indexed.idx);
  }
  // An RGB colour or one of the 256: find it among the 16 of the palette.
  vterm_screen_convert_color_to_rgb(screen_, &color);
  const VTermState* state = vterm_obtain_state(vt_);
  for (int i = 0; i < 16; ++i) {
    VTermColor p;
    vterm_state_get_palette_color(state, i, &p);
    vterm_screen_convert_color_to_rgb(screen_, &p);
    if (p.rgb.red == color.rgb.red && p.rgb.green == color.rgb.green &&
        p.rgb.blue == color.rgb.blue) {
      return SwapRedBlue(i);
    }
  }
  return -1;
}

ScreenCell PtySession::Cell(int column, int row) {
  VTermScreenCell cell;
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
  ScreenCell out;
  out.ch = cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
  out.fg = BiosColor(cell.fg, true);
  out.bg = BiosColor(cell.bg, false);
  if (cell.attrs.reverse) std::swap(out.fg, out.bg);
  out.blink = cell.attrs.blink != 0;
  return out;
}

CellRgb PtySession::Rgb(int column, int row) {
  VTermScreenCell cell;
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
  CellRgb out;
  out.fgIsRgb = VTERM_COLOR_IS_RGB(&cell.fg);
  out.bgIsRgb = VTERM_COLOR_IS_RGB(&cell.bg);
  if (out.fgIsRgb) {
    out.fg[0] = cell.fg.rgb.red;
    out.fg[1] = cell.fg.rgb.green;
    out.fg[2] = cell.fg.rgb.blue;
  }
  if (out.bgIsRgb) {
    out.bg[0] = cell.bg.rgb.red;
    out.bg[1] = cell.bg.rgb.green;
    out.bg[2] = cell.bg.rgb.blue;
  }
  return out;
}

std::pair<int, int> PtySession::Cursor() {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return {pos.col + 1, pos.row + 1};
}

termios PtySession::Modes() const {
  termios t{};
  if (tcgetattr(master_, &t) != 0) Fail("tcgetattr");
  return t;
}

void PtySession::Resize(int rows, int columns) {
  vterm_set_size(vt_, rows, columns);
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(columns);
  // The kernel tells the program with SIGWINCH.
  if (ioctl(master_, TIOCSWINSZ, &ws) != 0) Fail("TIOCSWINSZ");
}

void PtySession::Signal(int sig) {
  if (!exitCode_) kill(pid_, sig);
}

std::filesystem::path PackageDir() {
  if (const char* dir = std::getenv("KUBARIX_PACKAGE_DIR"); dir != nullptr && *dir != '\0') {
    return dir;
  }
#ifdef KX_DEFAULT_PACKAGE_DIR
  return KX_DEFAULT_PACKAGE_DIR;
#else
  return {};
#endif
}

std::filesystem::path MakeTempDir(std::string_view tag) {
  std::filesystem::path base = std::filesystem::temp_directory_path();
  std::string pattern = (base / ("kx-e2e-" + std::string(tag) + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp");
  return pattern;
}

}  // namespace kx::e2e

// The terminal device: drawing at Present, keys read and decoded, the pauses'
// timeline, Ctrl-Break, a window too small and the terminal handed to children.
#include "platform/screen/terminal_device.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "platform/host/host_text.h"
#include "platform/host/program_exit.h"
#include "platform/screen/colour_setting.h"
#include "platform/screen/room_message.h"
#include "platform/screen/terminal_renderer.h"

namespace kx {
namespace {

using std::chrono::milliseconds;

// How long a lone Esc waits for the rest of a sequence.
constexpr milliseconds kEscapeDelay{25};
// How often output checks the terminal for a Ctrl-C typed meanwhile.
constexpr milliseconds kBreakPollInterval{20};

constexpr KeyStroke kCtrlC{3, 46};
constexpr KeyStroke kEsc{27, 1};

// The exit code of a program ended by Ctrl-Break.
constexpr int kBreakExitCode = 255;

// Keys read ahead of the program at most (a long paste); each byte gives
// at most one key.
constexpr std::size_t kMaxWaitingKeys = 64 * 1024;

constexpr char kClear[] = "\x1b[0m\x1b[H\x1b[2J";

// kitty's progressive keyboard protocol: the query of its flags, and the
// primary device attributes, which every terminal answers (after the
// first, where it knows the protocol).
constexpr char kKeyProtocolQuery[] = "\x1b[?u";
constexpr char kDeviceAttributesQuery[] = "\x1b[c";
// The flag that reports repeats and releases.
constexpr int kEventTypesFlag = 2;

// What a foreign program may have switched on and left behind, each put back
// to what the screen is drawn with: the whole screen as scrolling region,
// absolute cursor positions, replacing instead of inserting, line wrap, the
// ASCII character set, normal cursor keys and keypad, no mouse reports, no
// bracketed paste, plain attributes and the cursor shown. The screen (the
// normal or the alternate one) is chosen before.
constexpr char kModesAfterForeignChild[] =
    "\x1b[r\x1b[?6l\x1b[4l\x1b[?7h\x1b(B\x0f\x1b[?1l\x1b>"
    "\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1006l\x1b[?2004l\x1b[0m\x1b[?25h";
constexpr char kLeaveAlternateScreen[] = "\x1b[?1049l";
// Focus reports off and one push of kitty's key flags popped (popping an
// empty stack changes nothing; terminals without the protocol ignore it).
constexpr char kReportsAfterHeldChild[] = "\x1b[?1004l\x1b[<u";

// The break check runs at every character written: a clock that the kernel
// serves without a system call on any clock source, to a few milliseconds.
std::chrono::nanoseconds CoarseNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace

PauseTimeline::Clock::time_point PauseTimeline::Next(Clock::time_point now,
                                                     Clock::duration length) {
  // After a longer gap (work, a wait for a key) timing starts afresh.
  const Clock::time_point base = deadline_ && now - *deadline_ <= kCarry ? *deadline_ : now;
  deadline_ = base + length;
  return *deadline_;
}

TerminalDevice::TerminalDevice(std::unique_ptr<Speaker> speaker, double pauseScale)
    : speaker_(std::move(speaker)), pauseScale_(pauseScale) {
  TerminalIdentity here;
  struct stat output {};
  if (fstat(guard_.OutputFd(), &output) == 0) here.device = output.st_rdev;
  if (const char* term = std::getenv("TERM")) here.term = term;
  bool ownsSwitch = false;
  AlternateScreenSwitch alternate;
  traits_ = LineTerminfoTraits(screen_.Segment(), screen_.Inherited(), here, [&] {
    // The program that reads terminfo is the first on this terminal: the
    // switch to the alternate screen is its own.
    ownsSwitch = true;
    return TerminfoTraits(guard_.OutputFd(), &alternate);
  });
  SetUpScreenTraits(ownsSwitch, alternate);
  QuerySize();
  TakeTypeAhead();
}

void TerminalDevice::SetUpScreenTraits(bool ownsSwitch, const AlternateScreenSwitch& alternate) {
  // A setting that cannot be used stops the program before it draws.
  const ColourSetting colours = ColourSettingFromEnvironment();
  traits_.pcColours =
      UsesPcColours(colours, TakesDirectColour(std::getenv("COLORTERM"), traits_.directColour));
  traits_.cursorAsDos = true;
  traits_.setsCursorShape = SetsCursorShape(std::getenv("TERM"));
  ScreenSegment& segment = screen_.Segment();
  if (ownsSwitch) {
    ownsAlternate_ =
        traits_.alternateScreen && guard_.EnterAlternateScreen(alternate.enter, alternate.leave);
    traits_.alternateScreen = ownsAlternate_;
    segment.alternateScreen = ownsAlternate_ ? 1 : 0;
    // The alternate screen comes up cleared; the screen's cells are all
    // to be drawn on it.
    if (ownsAlternate_) screen_.Shadow().Invalidate();
  }
}

void TerminalDevice::UpdateWindowTraits() {
  traits_.originColumn = CentringOffset(traits_.columns, kColumns);
  traits_.originRow = CentringOffset(traits_.rows, kRows);
  // The alternate screen is the line's alone; a window larger than the
  // screen, or one resized, holds text that is not the screen's.
  traits_.clearsWindow =
      traits_.alternateScreen || traits_.columns > kColumns || traits_.rows > kRows || resizeSeen_;
}

void TerminalDevice::TakeTypeAhead() {
  // The terminal's normal modes turned a Return typed ahead (before the
  // start, or while a child had the terminal) into a line feed: it is taken
  // back as the Return it was.
  const bool mapReturn = guard_.NormalModesMapReturn();
  char buffer[4096];
  pollfd input{guard_.InputFd(), POLLIN, 0};
  while (InputRoom() > 0 && poll(&input, 1, 0) > 0 && (input.revents & POLLIN) != 0) {
    const ssize_t n = read(guard_.InputFd(), buffer, std::min(sizeof buffer, InputRoom()));
    if (n <= 0) break;
    if (mapReturn) std::replace(buffer, buffer + n, '\n', '\r');
    Decode(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
  if (decoder_.Pending()) escapeDeadline_ = Clock::now() + kEscapeDelay;
  Deliver();
}

std::size_t TerminalDevice::InputRoom() const {
  const std::size_t waiting = waiting_.size() + events_.size();
  return waiting < kMaxWaitingKeys ? kMaxWaitingKeys - waiting : 0;
}

void TerminalDevice::Decode(std::string_view bytes) {
  decoder_.SetKittyKeys(TerminalGuard::KeyEventsShown());
  decoder_.Feed(bytes, decoded_);
  Deliver();
}

TerminalDevice::~TerminalDevice() {
  try {
    Close();
  } catch (...) {
    // The guard below gives the terminal back in any case.
  }
}

void TerminalDevice::Write(const std::string& bytes) {
  TerminalGuard::WriteAll(guard_.OutputFd(), bytes.data(), bytes.size());
}

void TerminalDevice::QuerySize() {
  winsize size{};
  if (ioctl(guard_.OutputFd(), TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    traits_.columns = 0;
    traits_.rows = 0;
    UpdateWindowTraits();
    return;
  }
  traits_.columns = size.ws_col;
  traits_.rows = size.ws_row;
  UpdateWindowTraits();
}

bool TerminalDevice::SizeIsEnough() const {
  // A terminal that does not tell its size is taken to be large enough.
  if (traits_.columns == 0) return true;
  return traits_.columns >= kColumns && traits_.rows >= kRows;
}

bool TerminalDevice::ServiceSignals() {
  bool recheck = false;
  if (TerminalGuard::TakeInterrupt()) {
    // Ctrl-C sent from outside (kill -INT) counts as typed.
    if (waitingForRoom_) {
      leaveWhileWaiting_ = true;
    } else if (breakKey_) {
      break_ = true;
    } else {
      screen_.Keys().Push(kCtrlC);
    }
  }
  if (TerminalGuard::TakeContinued()) {
    // The shell wrote on the terminal while we were stopped, and a resize
    // meanwhile went to the shell.
    screen_.Shadow().Invalidate();
    QuerySize();
    recheck = true;
  }
  if (TerminalGuard::TakeResized()) {
    // Terminals may reflow or scroll their contents on a resize (VTE shows
    // rows of the old screen again below it): the whole window is cleared
    // and drawn anew.
    resizeSeen_ = true;
    screen_.Shadow().Invalidate();
    QuerySize();
    recheck = true;
  }
  return recheck;
}

std::string TerminalDevice::RoomRequest() const {
  // xterm's window operation "resize to rows x columns in characters";
  // terminals that do not allow it ignore it. A dimension that is already
  // larger stays as it is.
  const int rows = std::max(traits_.rows, kRows);
  const int columns = std::max(traits_.columns, kColumns);
  return "\x1b[8;" + std::to_string(rows) + ";" + std::to_string(columns) + "t";
}

void TerminalDevice::WaitForRoom() {
  int shownColumns = -1;
  int shownRows = -1;
  waitingForRoom_ = true;
  bool asked = false;
  while (!SizeIsEnough()) {
    const int columns = traits_.columns;
    const int rows = traits_.rows;
    // A program on its way out (Ctrl-Break, the terminal gone, its end)
    // does not wait: what fits of its last screen is shown.
    if (break_ || ending_ || inputClosed_) break;
    if (leaveWhileWaiting_) {
      waitingForRoom_ = false;
      // The message goes; the shell's prompt comes at the top.
      Write(kClear);
      leftWaiting_ = true;
      ending_ = true;
      throw ProgramExit{kBreakExitCode};
    }
    if (!asked) {
      if (AsksToGrow([](const char* name) { return std::getenv(name); })) Write(RoomRequest());
      asked = true;
    }
    if (columns != shownColumns || rows != shownRows) {
      Write(kClear + RoomMessage(columns, rows));
      shownColumns = columns;
      shownRows = rows;
    }
    ReadInput(milliseconds(200));
    ServiceSignals();
    // Asked again now and then, in case a resize signal went elsewhere.
    QuerySize();
  }
  waitingForRoom_ = false;
  if (shownColumns < 0) return;
  // The message goes; every written cell is drawn again.
  Write(kClear);
  screen_.Shadow().Invalidate();
}

void TerminalDevice::Present() {
  if (closed_) return;
  ServiceSignals();
  if (!SizeIsEnough()) WaitForRoom();
  out_.clear();
  ++draws_;
  RenderScreen(screen_.Video(), screen_.Shadow(), out_, traits_);
  if (!out_.empty()) Write(out_);
}

void TerminalDevice::Deliver() {
  // A Ctrl-Break counts when it is typed, however many keys wait before it.
  std::vector<TerminalInput> inputs;
  inputs.swap(decoded_);
  for (const TerminalInput& input : inputs) {
    if (input.type != TerminalInput::Type::kEvent) {
      TakeAnswer(input);
      continue;
    }
    InputEvent event = input.event;
    // A press before the terminal has our flags in force is told the old
    // way: no release follows it.
    if (event.kind == InputKind::kPress && !keyEventsReported_) event.kind = InputKind::kKey;
    const bool focus = event.kind == InputKind::kFocusIn || event.kind == InputKind::kFocusOut;
    if (focus && !focusEventsWanted_) continue;
    const bool keystroke = event.kind == InputKind::kKey || event.kind == InputKind::kPress ||
                           event.kind == InputKind::kRepeat;
    const KeyStroke key = event.stroke;
    if (!keystroke) {
      if (EventsWanted()) events_.push_back(event);
    } else if (waitingForRoom_ &&
               (key.ch == kCtrlC.ch || (key.ch == kEsc.ch && key.scan == kEsc.scan))) {
      // Whatever the program does with these keys, the wait for room ends
      // with them: no screen of the program is there to tell otherwise.
      leaveWhileWaiting_ = true;
    } else if (key.ch == kCtrlC.ch && breakKey_) {
      break_ = true;
    } else if (EventsWanted()) {
      events_.push_back(event);
    } else {
      waiting_.push_back(key);
    }
  }
  KeyRing& ring = screen_.Keys();
  while (!waiting_.empty() && ring.Push(waiting_.front())) waiting_.pop_front();
}

void TerminalDevice::ReadInput(Clock::duration wait) {
  lastPoll_ = CoarseNow();
  if (decoder_.Pending()) {
    const Clock::duration escapeLeft =
        std::max(Clock::duration::zero(), escapeDeadline_ - Clock::now());
    wait = wait < Clock::duration::zero() ? escapeLeft : std::min(wait, escapeLeft);
  }
  // One wait to the nanosecond: it ends at the time or at input, never on
  // the way.
  timespec timeout{};
  const timespec* limit = nullptr;
  if (wait >= Clock::duration::zero()) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
    timeout.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    timeout.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    limit = &timeout;
  }
  // With no room for more keys the input stays in the kernel and the wait
  // only sleeps (a signal still ends it).
  const std::size_t room = InputRoom();
  pollfd input{guard_.InputFd(), POLLIN, 0};
  const int ready = ppoll(room > 0 ? &input : nullptr, room > 0 ? 1 : 0, limit, nullptr);
  if (ready > 0) {
    char buffer[4096];
    const ssize_t n = read(guard_.InputFd(), buffer, std::min(sizeof buffer, room));
    if (n > 0) {
      Decode(std::string_view(buffer, static_cast<std::size_t>(n)));
      if (decoder_.Pending()) escapeDeadline_ = Clock::now() + kEscapeDelay;
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      inputClosed_ = true;
    }
  }
  if (decoder_.Pending() && Clock::now() >= escapeDeadline_) decoder_.Flush(decoded_);
  Deliver();
}

std::optional<KeyStroke> TerminalDevice::PollKey() {
  Present();
  ReadInput(Clock::duration::zero());
  ServiceSignals();
  if (std::optional<InputEvent> event = TakeInput(true)) return event->stroke;
  // A program that polls in a loop gives the processor a little rest.
  if (!break_) ReadInput(milliseconds(1));
  if (std::optional<InputEvent> event = TakeInput(true)) return event->stroke;
  return std::nullopt;
}

KeyStroke TerminalDevice::WaitKey() { return NextInput(std::nullopt, true)->stroke; }

std::optional<InputEvent> TerminalDevice::TakeInput(bool keystrokesOnly) {
  if (std::optional<KeyStroke> key = screen_.Keys().Pop()) {
    return InputEvent{InputKind::kKey, *key, *key};
  }
  while (!events_.empty()) {
    const InputEvent event = events_.front();
    events_.pop_front();
    if (!keystrokesOnly || IsKeystroke(event)) return event;
  }
  return std::nullopt;
}

std::optional<InputEvent> TerminalDevice::NextInput(std::optional<long> deadlineMs,
                                                    bool keystrokesOnly) {
  bool looked = false;
  for (;;) {
    Deliver();
    if (std::optional<InputEvent> event = TakeInput(keystrokesOnly)) return event;
    // Ctrl-Break during the wait: the console ends the program on return.
    if (break_) return InputEvent{InputKind::kKey, kCtrlC, kCtrlC};
    if (inputClosed_) throw std::runtime_error(HostText("the terminal was closed"));
    if (!looked) {
      // Keys already in the terminal's input are taken before anything is
      // drawn: the screen is drawn once the burst is handled.
      looked = true;
      ReadInput(Clock::duration::zero());
      ServiceSignals();
      continue;
    }
    Present();
    Clock::duration wait = milliseconds(500);
    if (deadlineMs) {
      const long now = ClockMs();
      if (now >= *deadlineMs) return std::nullopt;
      // With the clock standing (scale 0) only a key ends the wait.
      wait = pauseScale_ <= 0
                 ? Clock::duration(-1)
                 : std::chrono::duration_cast<Clock::duration>(
                       std::chrono::duration<double, std::milli>(std::min(
                           static_cast<double>(*deadlineMs - now) * pauseScale_, 86'400'000.0)));
    }
    ReadInput(wait);
    if (ServiceSignals()) Present();
  }
}

void TerminalDevice::Pause(int ms) {
  // The console has shown the screen just before: drawing again here would
  // find nothing to send.
  if (ms <= 0) return;
  const auto now = Clock::now();
  const auto length = std::chrono::duration_cast<Clock::duration>(
      // A day at most, whatever the factor: the clock must not overflow.
      std::chrono::duration<double, std::milli>(std::min(ms * pauseScale_, 86'400'000.0)));
  const Clock::time_point deadline = pauses_.Next(now, length);
  // Asleep until the deadline; keys typed meanwhile end the wait early only
  // to be read.
  for (Clock::time_point at = now; at < deadline && !inputClosed_; at = Clock::now()) {
    ReadInput(deadline - at);
    if (ServiceSignals()) Present();
  }
  speaker_->Advance(ms);
  speakerAtMs_ = ClockMs();
}

long TerminalDevice::ClockMs() const {
  if (pauseScale_ <= 0) return 0;
  const std::chrono::duration<double, std::milli> elapsed = Clock::now() - clockStart_;
  return static_cast<long>(elapsed.count() / pauseScale_);
}

std::optional<KeyStroke> TerminalDevice::WaitKeyUntil(long deadlineMs) {
  const std::optional<InputEvent> event = WaitInputUntil(deadlineMs, true);
  if (!event) return std::nullopt;
  return event->stroke;
}

std::optional<InputEvent> TerminalDevice::WaitEventUntil(long deadlineMs) {
  return WaitInputUntil(deadlineMs, false);
}

std::optional<InputEvent> TerminalDevice::WaitInputUntil(long deadlineMs, bool keystrokesOnly) {
  const std::optional<InputEvent> event = NextInput(deadlineMs, keystrokesOnly);
  // The speaker's timeline (a recording) follows the clock.
  const long now = ClockMs();
  if (now > speakerAtMs_)
    speaker_->Advance(static_cast<int>(std::min(now - speakerAtMs_, 86'400'000L)));
  speakerAtMs_ = now;
  return event;
}

void TerminalDevice::SetKeyEvents(bool on) {
  if (closed_ || on == keyEventsWanted_) return;
  keyEventsWanted_ = on;
  keyEventsReported_ = false;
  confirmingAnswer_.reset();
  if (on && keyProtocol_ == KeyProtocol::kNotAsked) {
    keyProtocol_ = KeyProtocol::kAsked;
    ++flagQueries_;
    Write(std::string(kKeyProtocolQuery) + kDeviceAttributesQuery);
  }
  ShowReportModes();
  if (!EventsWanted()) EventsToKeys();
}

void TerminalDevice::SetFocusEvents(bool on) {
  if (closed_ || on == focusEventsWanted_) return;
  focusEventsWanted_ = on;
  ShowReportModes();
  if (!EventsWanted()) EventsToKeys();
}

void TerminalDevice::ShowReportModes() {
  const bool pushKeys = keyEventsWanted_ && keyProtocol_ == KeyProtocol::kKnown;
  const bool pushed = TerminalGuard::KeyEventsShown();
  guard_.SetReportModes(pushKeys, focusEventsWanted_);
  if (pushKeys && !pushed) {
    // The answer to this query comes after every key typed before the push
    // took effect.
    ++flagQueries_;
    confirmingAnswer_ = flagQueries_;
    Write(kKeyProtocolQuery);
  }
}

void TerminalDevice::TakeAnswer(const TerminalInput& answer) {
  if (answer.type == TerminalInput::Type::kDeviceAttributes) {
    // No answer to the protocol's query came before: the terminal does not
    // know it.
    if (keyProtocol_ == KeyProtocol::kAsked) keyProtocol_ = KeyProtocol::kUnknown;
    return;
  }
  if (answer.type != TerminalInput::Type::kKeyboardFlags) return;
  ++flagAnswers_;
  if (keyProtocol_ == KeyProtocol::kAsked || keyProtocol_ == KeyProtocol::kUnknown) {
    keyProtocol_ = KeyProtocol::kKnown;
    ShowReportModes();
  } else if (confirmingAnswer_ && flagAnswers_ >= *confirmingAnswer_) {
    confirmingAnswer_.reset();
    keyEventsReported_ = keyEventsWanted_ && (answer.flags & kEventTypesFlag) != 0;
  }
}

void TerminalDevice::EventsToKeys() {
  // Out of play, a repeat is a keystroke as the terminal's own repeat gives.
  for (const InputEvent& event : events_) {
    if (IsKeystroke(event) || event.kind == InputKind::kRepeat) waiting_.push_back(event.stroke);
  }
  events_.clear();
  Deliver();
}

void TerminalDevice::Tone(int hz) { speaker_->Tone(hz); }

void TerminalDevice::Beep() { speaker_->Beep(); }

bool TerminalDevice::TakeBreak() {
  // Called at every character written: look at the terminal now and then
  // only, so that a Ctrl-C during long output is still seen in time.
  if (!closed_ && CoarseNow() - lastPoll_ >= kBreakPollInterval) {
    ReadInput(Clock::duration::zero());
    ServiceSignals();
  }
  const bool pressed = break_;
  break_ = false;
  // The console ends the program now.
  if (pressed) ending_ = true;
  return pressed;
}

bool TerminalDevice::BreakPending() {
  if (!closed_) {
    ReadInput(Clock::duration::zero());
    ServiceSignals();
  }
  return break_;
}

void TerminalDevice::BeforeChild() {
  Present();
  // Keys typed so far wait in the shared ring for the child.
  decoder_.Flush(decoded_);
  Deliver();
  EventsToKeys();
  attachBefore_ = screen_.AttachCount();
  // Giving the terminal back resets its colours (SGR 0) and its cursor.
  screen_.Shadow().ForgetColours();
  screen_.Shadow().ForgetCursorLook();
  guard_.Release();
}

void TerminalDevice::ChildHeld() {
  guard_.PutNormalModes();
  // A child stopped or killed in the game's play could not switch off the
  // focus reports (the terminal's, whatever screen) nor pop kitty's key
  // flags (pushed on the stack of the screen it drew on, which is ours):
  // done for it, before the shell's screen is shown.
  Write(kReportsAfterHeldChild);
  if (ownsAlternate_) guard_.ShowTheShellsScreen();
}

void TerminalDevice::ChildContinues() {
  if (ownsAlternate_) guard_.ReenterAlternateScreen();
}

void TerminalDevice::AfterChild(bool crashed) {
  // A child that did not take over the shared screen (or died in the middle
  // of drawing) left the terminal in a state we do not know: its modes are
  // put right and every cell is drawn again. Its focus reports and its push
  // of kitty's key flags go before ours are on again.
  const bool modesUnknown = crashed || screen_.AttachCount() == attachBefore_;
  if (modesUnknown) Write(kReportsAfterHeldChild);
  guard_.Retake();
  TakeTypeAhead();
  // The terminal may have been resized while the child had it.
  QuerySize();
  if (modesUnknown) {
    // The line's screen again: the alternate one where it draws there (a
    // program that used it too may have left it), else the normal one.
    if (ownsAlternate_) {
      guard_.ReenterAlternateScreen();
    } else if (!traits_.alternateScreen) {
      Write(kLeaveAlternateScreen);
    }
    Write(kModesAfterForeignChild);
    screen_.Shadow().Invalidate();
  }
  // A child of ours reset the colours and the cursor when it gave the
  // terminal back.
  screen_.Shadow().ForgetColours();
  screen_.Shadow().ForgetCursorLook();
  pauses_.Reset();
}

void TerminalDevice::Close() {
  if (closed_) return;
  ending_ = true;
  // A program left while it waited for room has no screen on the terminal.
  if (!leftWaiting_) Present();
  decoder_.Flush(decoded_);
  Deliver();
  closed_ = true;
  // The last screen stays. The first program of the line leaves the
  // cursor at the start of a fresh line for the shell's prompt; a child
  // leaves it where its parent expects it. On the alternate screen the
  // shell's screen comes back with its own cursor.
  const VideoState& video = screen_.Video();
  if (!leftWaiting_ && !screen_.Inherited() && !ownsAlternate_ && video.cursorColumn > 1 &&
      video.cursorRow < kRows) {
    Write("\r\n");
  }
  guard_.Finish();
}

}  // namespace kx

// The console device of the real programs: the screen on the terminal that
// runs the program, keys from it, pauses against the clock and the speaker.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/child_job.h"
#include "platform/screen/console.h"
#include "platform/screen/key_decoder.h"
#include "platform/screen/shared_screen.h"
#include "platform/screen/terminal_guard.h"
#include "platform/screen/terminal_renderer.h"
#include "platform/screen/terminfo_traits.h"
#include "platform/sound/speaker.h"

namespace kx {

// The deadlines of consecutive pauses: a pause that follows the previous
// one closely starts at that one's deadline, so that many short pauses add
// up to their sum, however late each wake-up came.
class PauseTimeline {
 public:
  using Clock = std::chrono::steady_clock;
  // How far back the previous deadline may lie to be carried on.
  static constexpr std::chrono::milliseconds kCarry{50};

  // The deadline of a pause of `length` that begins `now`.
  Clock::time_point Next(Clock::time_point now, Clock::duration length);
  // Timing starts afresh (after a child ran).
  void Reset() { deadline_.reset(); }

 private:
  std::optional<Clock::time_point> deadline_;
};

class TerminalDevice : public ConsoleDevice, public ChildHandover {
 public:
  // Takes the terminal (std::runtime_error when there is none) and the
  // screen left by a parent program, if any. `pauseScale` is the factor on
  // every pause.
  TerminalDevice(std::unique_ptr<Speaker> speaker, double pauseScale);
  ~TerminalDevice() override;

  VideoState& Video() override { return screen_.Video(); }
  void Present() override;
  // Nothing: WaitKey and WaitKeyUntil draw only once no key is left
  // waiting, neither read nor in the terminal's input, so a burst of keys
  // costs one draw.
  void PresentBeforeKey() override {}
  std::optional<KeyStroke> PollKey() override;
  KeyStroke WaitKey() override;
  // Waits only: the console draws before every pause.
  void Pause(int ms) override;
  long ClockMs() const override;
  bool ClockRuns() const override { return pauseScale_ > 0; }
  std::optional<KeyStroke> WaitKeyUntil(long deadlineMs) override;
  // The first ask sends the keyboard protocol's query (CSI ? u) and the
  // device attributes' (CSI c), which every terminal answers: an answer to
  // the first says the terminal knows the protocol, the second alone that
  // it does not. Nothing waits for them: the flags are pushed when the
  // answer comes, and presses are kPress once the terminal has answered a
  // second query, sent after the push, with them in force.
  void SetKeyEvents(bool on) override;
  void SetFocusEvents(bool on) override;
  std::optional<InputEvent> WaitEventUntil(long deadlineMs) override;
  void Tone(int hz) override;
  void Beep() override;
  void SetBreakKey(bool breakKey) override { breakKey_ = breakKey; }
  bool TakeBreak() override;

  // ChildHandover: the terminal in its normal modes while a child runs.
  void BeforeChild() override;
  void AfterChild(bool crashed) override;
  void ChildHeld() override;
  void ChildContinues() override;
  int SharedFd() const override { return screen_.Fd(); }
  // A child writes into `fd` (the messages the top-most program collects,
  // see ChildMessages) where set, else to standard error as it was before
  // the terminal was taken.
  int ChildStderr() const override {
    return childStderr_ >= 0 ? childStderr_ : guard_.OriginalStderr();
  }
  void SetChildStderr(int fd) { childStderr_ = fd; }

  // What ends a wait outside the console (on the printer) early: the
  // terminal's input, which may bring a Ctrl-Break (where the break check is
  // on), and the signals. A Ctrl-Break so seen stays for the console to end
  // the program with.
  int BreakFd() const { return guard_.InputFd(); }
  bool BreakPending();

  // The end of the program: the screen shown, the cursor left after it and
  // the terminal in its normal modes, on its normal screen where the
  // program took the alternate one. Idempotent.
  void Close();

  // Whether this program switched the terminal to its alternate screen
  // (the first program of a line does where terminfo says how).
  bool OwnsAlternateScreen() const { return ownsAlternate_; }

  // How many times the screen was drawn (brought up to date with the
  // terminal) so far.
  std::uint64_t Draws() const { return draws_; }

 private:
  using Clock = std::chrono::steady_clock;

  // Reads what the terminal sent, waiting at most `wait` (negative: until
  // something comes) for it, in one wait that only input ends early.
  void ReadInput(Clock::duration wait);
  // The next key (`keystrokesOnly`) or input event, or none once the
  // device's clock reaches `deadlineMs` (never without one); the screen is
  // drawn before every wait.
  std::optional<InputEvent> NextInput(std::optional<long> deadlineMs, bool keystrokesOnly);
  // NextInput up to a deadline, with the speaker's timeline brought along.
  std::optional<InputEvent> WaitInputUntil(long deadlineMs, bool keystrokesOnly);
  // A key from the key ring, else the next waiting event (passing over
  // those that are no keystrokes where `keystrokesOnly`).
  std::optional<InputEvent> TakeInput(bool keystrokesOnly);
  // Whether events are kept for WaitEventUntil (key or focus events on).
  bool EventsWanted() const { return keyEventsWanted_ || focusEventsWanted_; }
  // Acts on the terminal's answer to a query.
  void TakeAnswer(const TerminalInput& answer);
  // The report modes as wanted on the terminal (through the guard).
  void ShowReportModes();
  // Events no longer wanted: their keystrokes go to the key ring.
  void EventsToKeys();
  // Takes the keys typed while the terminal was in its normal modes.
  void TakeTypeAhead();
  // Decodes bytes read from the terminal into waiting keys.
  void Decode(std::string_view bytes);
  // Moves waiting keys into the key ring as far as it has room.
  void Deliver();
  // How many more bytes may be read: as many as keys may still wait.
  std::size_t InputRoom() const;
  // Acts on the flags the signal handlers raised; true if the screen must be
  // checked again (size or terminal contents changed).
  bool ServiceSignals();
  // Asks the terminal its size: at the start, after a resize or a stop, and
  // after a child; every update goes by the size known.
  void QuerySize();
  bool SizeIsEnough() const;
  // Until the terminal has room for the screen: asks it to grow, says what
  // is missing and how to leave, and waits. Ctrl-C or Esc meanwhile ends
  // the program as a Ctrl-Break does (ProgramExit 255), whatever its break
  // check says.
  void WaitForRoom();
  // The window-size request for at least 80 x 25, never smaller than now.
  std::string RoomRequest() const;
  // The terminal's traits that follow from its size and the screens used.
  void UpdateWindowTraits();
  // The colours, the cursor and the alternate screen, as terminfo, the
  // environment and KUBARIX_COLORS say, at the start.
  void SetUpScreenTraits(bool ownsSwitch, const AlternateScreenSwitch& alternate);
  void Write(const std::string& bytes);

  TerminalGuard guard_;
  SharedScreen screen_;
  std::unique_ptr<Speaker> speaker_;
  double pauseScale_;
  KeyDecoder decoder_;
  std::vector<TerminalInput> decoded_;
  // While key or focus events are on: what came after the keys in the ring.
  std::deque<InputEvent> events_;
  // kitty's progressive keyboard protocol: whether the terminal knows it.
  enum class KeyProtocol { kNotAsked, kAsked, kKnown, kUnknown };
  KeyProtocol keyProtocol_ = KeyProtocol::kNotAsked;
  bool keyEventsWanted_ = false;
  bool focusEventsWanted_ = false;
  // The terminal reports releases: presses are kPress.
  bool keyEventsReported_ = false;
  // Answers to the protocol's query seen, and the number of the one that
  // tells that our flags are in force.
  std::uint32_t flagQueries_ = 0;
  std::uint32_t flagAnswers_ = 0;
  std::optional<std::uint32_t> confirmingAnswer_;
  // Keys read but not yet in the key ring (which holds kKeyRingSize, as
  // the BIOS buffer did): nothing typed is dropped. Past kMaxWaitingKeys
  // the terminal's input is left to the kernel, which then holds the
  // typist back.
  std::deque<KeyStroke> waiting_;
  Clock::time_point escapeDeadline_{};
  // When the terminal's input was last looked at, on the coarse clock.
  std::chrono::nanoseconds lastPoll_{};
  TerminalTraits traits_;
  PauseTimeline pauses_;
  // The start of ClockMs, and where the speaker's timeline stands on it.
  Clock::time_point clockStart_ = Clock::now();
  long speakerAtMs_ = 0;
  std::string out_;
  std::uint32_t attachBefore_ = 0;
  int childStderr_ = -1;
  std::uint64_t draws_ = 0;
  bool breakKey_ = true;
  bool break_ = false;
  bool ending_ = false;  // Ctrl-Break taken or Close begun: no more waiting
  bool inputClosed_ = false;
  bool closed_ = false;
  bool waitingForRoom_ = false;
  bool ownsAlternate_ = false;      // the switch to the alternate screen is ours
  bool resizeSeen_ = false;         // the window was resized since the start
  bool leaveWhileWaiting_ = false;  // Ctrl-C or Esc came while waiting for room
  bool leftWaiting_ = false;        // the program ends from that wait
};

}  // namespace kx

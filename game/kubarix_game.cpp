// The game's main block and its loop against the clock.
#include "game/kubarix_game.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <climits>
#include <stdexcept>
#include <string>

#include "platform/host/cp437.h"
#include "toolkit/screen_toolkit.h"

namespace kx::game {
namespace {

constexpr std::array<int, 5> kGridColors = {1, 4, 2, 6, 5};
constexpr std::uint8_t kCtrlC = 3;

// While a game is played or its result entered, Ctrl-C is typed as key
// code 3 instead of ending the program: it ends the game as Esc and J do,
// and a result that takes a place is still entered.
class CtrlCAsKey {
 public:
  explicit CtrlCAsKey(Console& console) : console_(console), was_(console.BreakCheck()) {
    console_.SetBreakCheck(false);
  }
  ~CtrlCAsKey() { console_.SetBreakCheck(was_); }
  CtrlCAsKey(const CtrlCAsKey&) = delete;
  CtrlCAsKey& operator=(const CtrlCAsKey&) = delete;

 private:
  Console& console_;
  bool was_;
};

// The cursor is hidden while the game runs, as the game's own screens have
// no place for it, and shown again when it ends.
class HiddenCursor {
 public:
  explicit HiddenCursor(Console& console) : console_(console) { console_.ShowCursor(false); }
  ~HiddenCursor() { console_.ShowCursor(true); }
  HiddenCursor(const HiddenCursor&) = delete;
  HiddenCursor& operator=(const HiddenCursor&) = delete;

 private:
  Console& console_;
};

// Key and focus events while the stones fall; the pages around a game get
// the terminal's own key repeat back, however the play ends.
class PlayInput {
 public:
  explicit PlayInput(Console& console) : console_(console) {
    console_.SetKeyEvents(true);
    console_.SetFocusEvents(true);
  }
  ~PlayInput() {
    console_.SetFocusEvents(false);
    console_.SetKeyEvents(false);
  }
  PlayInput(const PlayInput&) = delete;
  PlayInput& operator=(const PlayInput&) = delete;

 private:
  Console& console_;
};

// A key the game repeats while it is held: which (the key alone, as its
// release names it), its code, and when it acts next.
struct HeldKey {
  KeyStroke key;
  KeyCode code = 0;
  long nextMs = 0;
};

}  // namespace

std::optional<std::uint32_t> ParseSeed(const char* value) {
  if (value == nullptr || *value == '\0') return std::nullopt;
  const std::string_view text(value);
  std::uint32_t seed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seed);
  if (error != std::errc() || end != text.data() + text.size()) {
    throw std::runtime_error(std::string(kSeedVariable) + "=\"" + std::string(text) +
                             "\" cannot be used: it must be a whole number from 0 to "
                             "4294967295 (the same number gives the same stones)");
  }
  return seed;
}

KubarixGame::KubarixGame(Console& console, Dos& dos, std::optional<std::uint32_t> seed)
    : console_(console),
      dos_(dos),
      config_(ReadGameConfig(dos)),
      screen_(console, config_),
      sound_(console),
      seed_(seed) {
  view_.gridColor = config_.gridColor;
  view_.sound = config_.sound;
  sound_.SetOn(view_.sound);
}

std::uint32_t KubarixGame::NextSeed() {
  const int game = gamesPlayed_++;
  if (seed_) return *seed_ + static_cast<std::uint32_t>(game);
  return static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count() ^
                                    std::chrono::system_clock::now().time_since_epoch().count());
}

KeyStroke KubarixGame::WaitAnyKey() {
  // An effect still sounding plays on while the program waits.
  for (;;) {
    sound_.Update();
    if (const std::optional<KeyStroke> key = console_.ReadKeyStrokeUntil(sound_.Deadline())) {
      return *key;
    }
  }
}

KubarixGame::Answer KubarixGame::Ask(std::string_view question) {
  sound_.Silence();
  // Keys typed before the question (Space held as the stone fell) never
  // answer it. Emptied before it is shown: a key typed once it is there
  // counts.
  console_.FlushKeys();
  screen_.DrawQuestion(question);
  for (;;) {
    const std::uint8_t ch = UpperCaseLetter(WaitAnyKey().ch);
    if (ch == 'J') return Answer::kYes;
    if (ch == 'N' || ch == 27) return Answer::kNo;
    if (ch == kCtrlC) return Answer::kEndGame;
  }
}

void KubarixGame::Sound(const Landing& landing) {
  if (landing.over) {
    sound_.Play(Effect::kEnd);
  } else if (landing.newLevel) {
    sound_.Play(Effect::kNewLevel);
  } else if (landing.rows == 4) {
    sound_.Play(Effect::kFourRows);
  } else if (landing.rows > 0) {
    sound_.Play(Effect::kRows);
  } else {
    sound_.Play(Effect::kLanding);
  }
}

bool KubarixGame::RepeatsHeld(KeyCode key) const {
  return key == config_.keyLeft || key == config_.keyRight || key == kKeySeven;
}

void KubarixGame::MoveHeld(Round& round, KeyCode key) {
  if (key == config_.keyLeft) {
    round.MoveLeft();
  } else if (key == config_.keyRight) {
    round.MoveRight();
  } else {
    Landing landing;
    if (!round.StepDown(landing)) Sound(landing);
  }
}

bool KubarixGame::PlayRound(Round& round) {
  const CtrlCAsKey ctrlC(console_);
  const PlayInput playInput(console_);
  screen_.DrawGame(round, view_);
  long nextStep = console_.ClockMs() + round.StepMs();
  const auto restartClock = [&] { nextStep = console_.ClockMs() + round.StepMs(); };
  // Esc and J, or Ctrl-C anywhere in play (a pause, a page, a question).
  const auto endGame = [&] {
    round.GiveUp();
    sound_.Play(Effect::kEnd);
  };
  std::optional<HeldKey> held;
  // After a pause, a page or a question: the whole screen again. A key let
  // go meanwhile was not seen: none counts as held any more.
  const auto interlude = [&](auto&& show) {
    held.reset();
    sound_.Silence();
    show();
    screen_.DrawGame(round, view_);
    restartClock();
  };

  while (!round.Over()) {
    sound_.Update();
    long deadline = std::min(nextStep, sound_.Deadline());
    if (held) deadline = std::min(deadline, held->nextMs);
    const std::optional<InputEvent> event = console_.ReadEventUntil(deadline);
    if (!event) {
      const long now = console_.ClockMs();
      bool due = false;
      if (held && now >= held->nextMs) {
        due = true;
        held->nextMs = std::max(held->nextMs + kHeldKeyRepeatMs, now + 1);
        MoveHeld(round, held->code);
        if (held->code == kKeySeven) restartClock();
      }
      if (now >= nextStep && !round.Over()) {
        due = true;
        Landing landing;
        if (round.StepDown(landing)) {
          // A late wake-up does not make the stone fall twice.
          nextStep = std::max(nextStep + round.StepMs(), now + 1);
        } else {
          Sound(landing);
          restartClock();
        }
      }
      if (!due) continue;  // only a note ended
    } else if (event->kind == InputKind::kRelease) {
      if (held && held->key == event->key) held.reset();
    } else if (event->kind == InputKind::kFocusOut) {
      // The player is elsewhere: the game waits, as after 8, for a key.
      interlude([&] {
        screen_.DrawPause();
        if (WaitAnyKey().ch == kCtrlC) endGame();
      });
    } else if (event->kind == InputKind::kFocusIn) {
      // The pause box stays until a key is pressed.
    } else {
      // A control key typed in the other case (Caps Lock, Shift) is the
      // key set in INSTALL.
      const KeyCode key = AsControlKey(config_, install::KeyCodeOf(event->stroke));
      if (RepeatsHeld(key)) {
        // The game repeats these keys itself; a repeat of a key it does not
        // know as held (pressed before a pause) takes it up again.
        const bool heldAlready = held && held->key == event->key;
        if (event->kind != InputKind::kRepeat || !heldAlready) {
          MoveHeld(round, key);
          if (key == kKeySeven) restartClock();
          if (event->kind != InputKind::kKey) {
            const long wait = event->kind == InputKind::kPress ? kHeldKeyDelayMs : kHeldKeyRepeatMs;
            held = HeldKey{event->key, key, console_.ClockMs() + wait};
          }
        }
      } else if (key == config_.keyRotateRight) {
        round.TurnRight();
      } else if (key == config_.keyRotateLeft) {
        round.TurnLeft();
      } else if (key == kKeySpace) {
        Sound(round.Drop());
        restartClock();
      } else if (key == kKeyEight || key == FunctionKey(4)) {
        interlude([&] {
          screen_.DrawPause();
          if (WaitAnyKey().ch == kCtrlC) endGame();
        });
      } else if (key == FunctionKey(1)) {
        interlude([&] {
          screen_.DrawKeysPage();
          if (WaitAnyKey().ch == kCtrlC) endGame();
        });
      } else if (key == FunctionKey(2)) {
        view_.sound = !view_.sound;
        sound_.SetOn(view_.sound);
      } else if (key == FunctionKey(3)) {
        view_.preview = !view_.preview;
      } else if (key == FunctionKey(5)) {
        const auto at = std::find(kGridColors.begin(), kGridColors.end(), view_.gridColor);
        view_.gridColor =
            at == kGridColors.end() || at + 1 == kGridColors.end() ? kGridColors[0] : *(at + 1);
        view_.grid = true;
      } else if (key == FunctionKey(6)) {
        if (round.RaiseLevel()) sound_.Play(Effect::kNewLevel);
      } else if (key == FunctionKey(7)) {
        Answer answer = Answer::kNo;
        interlude([&] { answer = Ask("Neues Spiel beginnen?  (J/N)"); });
        if (answer == Answer::kYes) {
          round.GiveUp();
          return true;
        }
        if (answer == Answer::kEndGame) endGame();
      } else if (key == FunctionKey(8)) {
        view_.grid = !view_.grid;
      } else if (key == kKeyEsc) {
        Answer answer = Answer::kNo;
        interlude([&] { answer = Ask("Spiel wirklich beenden?  (J/N)"); });
        if (answer != Answer::kNo) endGame();
      } else if (key == kCtrlC) {
        endGame();
      }
    }
    screen_.DrawShaft(round, view_);
    screen_.DrawPanels(round, view_);
  }
  return false;
}

std::string KubarixGame::ReadName() {
  std::string name;
  console_.ShowCursor(true);
  for (;;) {
    screen_.DrawNameField(name);
    const KeyStroke key = WaitAnyKey();
    if (key.ch == 13) {
      if (!name.empty()) {
        console_.ShowCursor(false);
        return name;
      }
    } else if (key.ch == 8 || key.ch == 127) {
      if (!name.empty()) name.pop_back();
    } else if (key.ch >= 32 && key.ch != 255 && name.size() < 12) {
      // Umlauts typed on a UTF-8 terminal arrive as their code page 437
      // codes.
      name.push_back(static_cast<char>(key.ch));
    }
  }
}

bool KubarixGame::TakesAPlace(const Round& round) const {
  const HallOfFame hall = ReadHallOfFame(dos_);
  return hall.state == HallOfFame::State::kFine && PlaceFor(hall.places, round.Score());
}

void KubarixGame::FinishRound(const Round& round) {
  const CtrlCAsKey ctrlC(console_);
  // Keys typed as the game ended (Space held as the shaft filled) never
  // go into the name, nor past the end page.
  console_.FlushKeys();
  screen_.DrawEndPage(round);
  const HallOfFame hall = ReadHallOfFame(dos_);
  if (hall.state == HallOfFame::State::kDamaged || hall.state == HallOfFame::State::kUnreadable) {
    screen_.EndLine(2,
                    hall.state == HallOfFame::State::kDamaged
                        ? Cp437("WALHALLA.DAT ist beschädigt:")
                        : "WALHALLA.DAT kann nicht gelesen werden:",
                    14);
    screen_.EndLine(3, hall.reason, 14);
    screen_.EndLine(5, Cp437("Die Datei bleibt, wie sie ist; dieses Ergebnis"));
    screen_.EndLine(6, "wird nicht eingetragen.");
  } else if (const std::optional<int> place = PlaceFor(hall.places, round.Score())) {
    screen_.EndLine(2, PlaceLine(*place), 14);
    const std::string name = ReadName();
    EnterResult(round, name, *place);
  } else {
    screen_.EndLine(2, Cp437("Für einen Platz in der WALHALLA hat es"));
    screen_.EndLine(3, "diesmal nicht gereicht.");
  }
  screen_.DrawContinueLine();
  while (WaitAnyKey().ch != 13) {
  }
  sound_.Silence();
}

std::string KubarixGame::PlaceLine(int place) {
  return "Sie haben Platz " + std::to_string(place + 1) + " der WALHALLA erreicht!";
}

void KubarixGame::EnterResult(const Round& round, const std::string& name, int shownPlace) {
  const auto notEntered = [&](std::string_view why) {
    screen_.EndLine(5, "WALHALLA.DAT kann nicht geschrieben werden:", 14);
    screen_.EndLine(6, why, 14);
    screen_.EndLine(7, Cp437("Sie bleibt, wie sie war; nicht eingetragen."), 14);
  };
  // Read, changed and replaced under the lock that a second game or the
  // kubarix command takes too: neither loses the other's name.
  const FolderLock lock = LockHallOfFame(dos_);
  if (lock.state() == FolderLock::State::kBusy) {
    notEntered(WriteFailureText(dos_error::kSharingViolation));
    return;
  }
  // The name may take its time: HEROSHOW or a second game may have written
  // the file meanwhile. The result goes into the list as it is now.
  const HallOfFame hall = ReadHallOfFame(dos_);
  if (hall.state == HallOfFame::State::kDamaged || hall.state == HallOfFame::State::kUnreadable) {
    screen_.EndLine(5,
                    hall.state == HallOfFame::State::kDamaged
                        ? Cp437("WALHALLA.DAT ist inzwischen beschädigt:")
                        : "WALHALLA.DAT kann nicht mehr gelesen werden:",
                    14);
    screen_.EndLine(6, hall.reason, 14);
    screen_.EndLine(7, Cp437("Sie bleibt, wie sie ist; nicht eingetragen."), 14);
    return;
  }
  const std::optional<int> place = PlaceFor(hall.places, round.Score());
  if (!place) {
    screen_.EndLine(6, "Inzwischen sind bessere Ergebnisse eingetragen:", 14);
    screen_.EndLine(7, Cp437("für einen Platz reicht es nicht mehr."), 14);
    return;
  }
  if (*place != shownPlace) screen_.EndLine(2, PlaceLine(*place), 14);
  const int code = WriteHallOfFame(
      dos_, HallBytesWith(hall, *place,
                          ResultEntry(name, round.Score(), round.Setup().mode, round.Level())));
  // Told only once the new file has taken the old one's place.
  if (code == 0) {
    screen_.EndLine(6, "Eingetragen in WALHALLA.DAT.", 15);
  } else {
    notEntered(WriteFailureText(code));
  }
}

void KubarixGame::Run() {
  const HiddenCursor hidden(console_);
  GameSetup setup;
  for (;;) {
    screen_.DrawStartPage(setup);
    const KeyStroke stroke = WaitAnyKey();
    const KeyCode key = install::KeyCodeOf(stroke);
    if (key == '1') {
      setup.mode = setup.mode == Mode::kMarathon ? Mode::kSuddenDeath : Mode::kMarathon;
    } else if (key == '2') {
      setup.matrix = setup.matrix == Matrix::kNormal ? Matrix::kBig : Matrix::kNormal;
    } else if (key == '3') {
      setup.startLevel = setup.startLevel % kHighestStartLevel + 1;
    } else if (key == FunctionKey(1)) {
      screen_.DrawKeysPage();
      WaitAnyKey();
    } else if (key == 13) {
      bool again = true;
      while (again) {
        Round round(setup, NextSeed());
        again = PlayRound(round);
        // A new game asked for (F7) first enters a result that takes a
        // place in the hall of fame.
        if (!again || TakesAPlace(round)) FinishRound(round);
      }
    } else if (key == kKeyEsc) {
      break;
    }
  }
  sound_.Silence();
  NormalColors(console_);
  console_.ClearScreen();
}

}  // namespace kx::game

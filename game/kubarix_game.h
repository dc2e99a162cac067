// KUBARIX.EXE, the game: the start page, the games themselves against the
// clock, and the end page that enters a result into the hall of fame.
#pragma once

#include <cstdint>
#include <optional>

#include "game/game_config.h"
#include "game/game_screen.h"
#include "game/hall_of_fame.h"
#include "game/rules.h"
#include "game/sound_effects.h"
#include "platform/dos/dos.h"
#include "platform/screen/console.h"

namespace kx::game {

// The seed setting: KUBARIX_SEED, a number from 0 to 4294967295, makes the
// stones' sequence repeatable.
inline constexpr const char* kSeedVariable = "KUBARIX_SEED";
// None for no value; std::runtime_error naming the setting for one that is
// not such a number.
std::optional<std::uint32_t> ParseSeed(const char* value);

// A held key, where the terminal reports key events (presses and releases):
// left, right and 7 act at once, again after kHeldKeyDelayMs and then every
// kHeldKeyRepeatMs until the key is let go. Elsewhere the terminal's own key
// repeat acts.
inline constexpr long kHeldKeyDelayMs = 170;
inline constexpr long kHeldKeyRepeatMs = 50;

class KubarixGame {
 public:
  // Without a seed, every game draws its stones anew from the clock.
  KubarixGame(Console& console, Dos& dos, std::optional<std::uint32_t> seed);

  // The main block: the start page until ESC, a game for each RETURN.
  void Run();

  // One game of `setup` to its end; true when the player asked for a new
  // one (F7). Ctrl-C ends it as Esc and J do.
  bool PlayRound(Round& round);
  // Whether the result would take a place in WALHALLA.DAT as it is now.
  bool TakesAPlace(const Round& round) const;
  // The end page of a game: the hall of fame, the name, Return. Keys typed
  // before it appears are dropped.
  void FinishRound(const Round& round);

  const GameConfig& Config() const { return config_; }

 private:
  // kEndGame: Ctrl-C, which ends the game whatever the question.
  enum class Answer { kYes, kNo, kEndGame };
  Answer Ask(std::string_view question);
  KeyStroke WaitAnyKey();
  std::string ReadName();
  static std::string PlaceLine(int place);
  // Enters the result under `name` into WALHALLA.DAT as the file is now
  // (read again: it may have changed while the name was typed), and says
  // on the end page what became of it. `shownPlace` is the place told
  // before the name was asked.
  void EnterResult(const Round& round, const std::string& name, int shownPlace);
  std::uint32_t NextSeed();
  void Sound(const Landing& landing);
  // Whether the game repeats `key` itself while it is held.
  bool RepeatsHeld(KeyCode key) const;
  // The move of such a key: the stone left, right, or a row lower (7).
  void MoveHeld(Round& round, KeyCode key);

  Console& console_;
  Dos& dos_;
  GameConfig config_;
  GameScreen screen_;
  SoundEffects sound_;
  ViewOptions view_;
  std::optional<std::uint32_t> seed_;
  int gamesPlayed_ = 0;
};

}  // namespace kx::game

// The key decoder: terminals' byte sequences parsed (UTF-8, CSI, SS3, Esc)
// and turned into BIOS keystrokes and key events.
#include "platform/screen/key_decoder.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/host/cp437.h"

namespace kx {
namespace {

constexpr char kEsc = '\x1b';
// No key is longer; a longer sequence is cut short and dropped once it ends.
constexpr std::size_t kMaxPending = 64;

// Modifier bits as terminals encode them (the parameter minus one).
constexpr int kShift = 1;
constexpr int kAlt = 2;
constexpr int kCtrl = 4;

// The keys that have no character of their own.
enum Special : int {
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kPgUp,
  kPgDn,
  kIns,
  kDel,
  kBackTab,
  kF1,  // kF1 + n - 1 is Fn, up to F12
};

// What one sequence stands for, before it becomes a BIOS keystroke.
struct Key {
  enum class Type {
    kNone,
    kChar,
    kSpecial,
    kFocusIn,
    kFocusOut,
    kKeyboardFlags,
    kDeviceAttributes,
  };
  Type type = Type::kNone;
  // kChar: a Unicode character; kSpecial: a Special; kKeyboardFlags: the
  // flags in force.
  char32_t code = 0;
  int mods = 0;
  InputKind kind = InputKind::kPress;  // kPress, kRepeat or kRelease
  // kChar from the keyboard protocol: the character the key gives with
  // Shift (its "shifted key"); 0 when not told.
  char32_t shifted = 0;
};

// One decoding step: `used` bytes make `key`; 0 bytes used means more are
// needed before anything can be said.
struct Step {
  std::size_t used = 0;
  Key key;
};

Key Char(char32_t c, int mods = 0) { return Key{Key::Type::kChar, c, mods}; }
Key SpecialKey(int id, int mods = 0) {
  return Key{Key::Type::kSpecial, static_cast<char32_t>(id), mods};
}

// Scan code of the US-keyboard key that types an ASCII character; 0 for none.
std::uint8_t ScanOfAscii(char32_t c) {
  static constexpr std::string_view kRows[] = {
      "1234567890-=",  // scan codes 2..13
      "qwertyuiop[]",  // 16..27
      "asdfghjkl;'`",  // 30..41
      "zxcvbnm,./",    // 44..53
  };
  static constexpr std::string_view kShiftedRows[] = {
      "!@#$%^&*()_+",
      "QWERTYUIOP{}",
      "ASDFGHJKL:\"~",
      "ZXCVBNM<>?",
  };
  static constexpr int kFirstScan[] = {2, 16, 30, 44};
  if (c == ' ') return 57;
  if (c == '\\' || c == '|') return 43;
  if (c >= 128) return 0;
  const char ch = static_cast<char>(c);
  for (int row = 0; row < 4; ++row) {
    for (std::string_view keys : {kRows[row], kShiftedRows[row]}) {
      const std::size_t at = keys.find(ch);
      if (at != std::string_view::npos) return static_cast<std::uint8_t>(kFirstScan[row] + at);
    }
  }
  return 0;
}

KeyStroke Stroke(int ch, int scan) {
  return KeyStroke{static_cast<std::uint8_t>(ch), static_cast<std::uint8_t>(scan)};
}

bool IsLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// An ASCII character (controls included) typed without modifiers.
KeyStroke PlainAscii(char32_t c) {
  switch (c) {
    case 0:
      return Stroke(0, 3);  // Ctrl+2 / Ctrl+Space
    case 8:
    case 127:
      return Stroke(8, 14);  // Backspace, whichever byte the terminal sends
    case 9:
      return Stroke(9, 15);
    case 10:
      return Stroke(10, 36);  // Ctrl+J
    case 13:
      return Stroke(13, 28);
    case 27:
      return Stroke(27, 1);
    case 28:
      return Stroke(28, 43);
    case 29:
      return Stroke(29, 27);
    case 30:
      return Stroke(30, 7);
    case 31:
      return Stroke(31, 12);
    default:
      break;
  }
  if (c < 32) return Stroke(static_cast<int>(c), ScanOfAscii('a' + c - 1));
  return Stroke(static_cast<int>(c), ScanOfAscii(c));
}

// Alt held with an ASCII key: the BIOS gives character 0 and the key's scan
// code (the digit row moved to 120..131).
KeyStroke AltAscii(char32_t c) {
  switch (c) {
    case ' ':
      return Stroke(32, 57);
    case 13:
      return Stroke(0, 28);
    case 9:
      return Stroke(0, 165);
    case 8:
    case 127:
      return Stroke(0, 14);
    case 27:
      return Stroke(0, 1);
    default:
      break;
  }
  if (c < 32) return PlainAscii(c);
  const int scan = ScanOfAscii(c);
  if (scan >= 2 && scan <= 13) return Stroke(0, scan + 118);
  if (scan != 0) return Stroke(0, scan);
  return PlainAscii(c);
}

// Ctrl held with an ASCII key, as reported by the extended keyboard modes.
KeyStroke CtrlAscii(char32_t c) {
  if (IsLetter(c)) return Stroke(static_cast<int>(c & 31), ScanOfAscii(c));
  switch (c) {
    case '@':
    case '2':
      return Stroke(0, 3);
    case '[':
      return Stroke(27, 26);
    case '\\':
      return Stroke(28, 43);
    case ']':
      return Stroke(29, 27);
    case '^':
    case '6':
      return Stroke(30, 7);
    case '_':
    case '-':
      return Stroke(31, 12);
    case 13:
      return Stroke(10, 28);
    case 9:
      return Stroke(0, 148);
    case 8:
    case 127:
      return Stroke(127, 14);
    default:
      return PlainAscii(c);
  }
}

std::optional<KeyStroke> SpecialStroke(int id, int mods) {
  if (id == kBackTab) return Stroke(0, 15);
  if (id >= kF1) {
    const int n = id - kF1;  // 0 for F1
    if (n < 10) {
      if (mods & kAlt) return Stroke(0, 104 + n);
      if (mods & kCtrl) return Stroke(0, 94 + n);
      if (mods & kShift) return Stroke(0, 84 + n);
      return Stroke(0, 59 + n);
    }
    const int m = n - 10;  // F11, F12
    if (mods & kAlt) return Stroke(0, 139 + m);
    if (mods & kCtrl) return Stroke(0, 137 + m);
    if (mods & kShift) return Stroke(0, 135 + m);
    return Stroke(0, 133 + m);
  }
  // Plain, with Ctrl, with Alt; Shift changes nothing on these keys.
  static constexpr std::array<std::array<std::uint8_t, 3>, 10> kNav = {{
      {72, 141, 152},  // Up
      {80, 145, 160},  // Down
      {75, 115, 155},  // Left
      {77, 116, 157},  // Right
      {71, 119, 151},  // Home
      {79, 117, 159},  // End
      {73, 132, 153},  // PgUp
      {81, 118, 161},  // PgDn
      {82, 146, 162},  // Ins
      {83, 147, 163},  // Del
  }};
  const auto& codes = kNav[static_cast<std::size_t>(id)];
  return Stroke(0, (mods & kAlt) ? codes[2] : (mods & kCtrl) ? codes[1] : codes[0]);
}

std::optional<KeyStroke> ToStroke(const Key& key) {
  switch (key.type) {
    case Key::Type::kSpecial:
      return SpecialStroke(static_cast<int>(key.code), key.mods);
    case Key::Type::kChar:
      break;
    default:
      return std::nullopt;
  }
  char32_t c = key.code;
  if ((key.mods & kShift) && key.shifted != 0) {
    // The layout's own shifted character ("*" over "+" on a German keyboard).
    Key shifted = key;
    shifted.code = key.shifted;
    shifted.shifted = 0;
    shifted.mods &= ~kShift;
    if (shifted.code >= 'A' && shifted.code <= 'Z') shifted.mods |= kShift;
    return ToStroke(shifted);
  }
  if (c < 128) {
    if ((key.mods & kShift) && c >= 'a' && c <= 'z') c = c - 'a' + 'A';
    if (c == 9 && key.mods == kShift) return Stroke(0, 15);
    if (key.mods & kAlt) return AltAscii(c);
    if (key.mods & kCtrl) return CtrlAscii(c);
    return PlainAscii(c);
  }
  if (const auto byte = UnicodeToCp437(c)) return Stroke(*byte, 0);
  return std::nullopt;  // a character the code page lacks
}

// The numeric parameters of a CSI or SS3 sequence: `;` separates them, `:`
// their sub-parameters (kept up to three each); missing ones are -1.
class Params {
 public:
  explicit Params(std::string_view text) {
    std::size_t param = 0, sub = 0;
    for (auto& p : values_) p.fill(-1);
    for (char c : text) {
      if (c == ';') {
        ++param;
        sub = 0;
      } else if (c == ':') {
        ++sub;
      } else if (c >= '0' && c <= '9' && param < kMax && sub < kMaxSub) {
        int& v = values_[param][sub];
        if (v < 0) v = 0;
        if (v < 1000000) v = v * 10 + (c - '0');
      }
    }
    count_ = text.empty() ? 0 : param + 1;
  }
  std::size_t Count() const { return count_; }
  int Get(std::size_t i, int fallback, std::size_t sub = 0) const {
    if (i >= kMax || values_[i][sub] < 0) return fallback;
    return values_[i][sub];
  }
  // The modifier bits of parameter i (1 or missing: none).
  int Mods(std::size_t i) const {
    const int m = Get(i, 1);
    return m >= 1 ? (m - 1) & (kShift | kAlt | kCtrl) : 0;
  }

 private:
  static constexpr std::size_t kMax = 4;
  static constexpr std::size_t kMaxSub = 3;
  std::array<std::array<int, kMaxSub>, kMax> values_{};
  std::size_t count_ = 0;
};

bool IsFinal(char c) { return c >= 0x40 && c <= 0x7E; }
bool IsParam(char c) { return c >= 0x30 && c <= 0x3F; }
bool IsIntermediate(char c) { return c >= 0x20 && c <= 0x2F; }

// kitty's keypad keys, reported as code points of the Private Use Area from
// KP_0 (57399) on: the digits and signs with Num Lock, then the cursor keys.
Key KeypadKey(int cp, int mods) {
  constexpr int kKeypadZero = 57399;
  constexpr std::string_view kSigns = "0123456789./*-+\r=,";
  const int at = cp - kKeypadZero;
  if (at >= 0 && at < static_cast<int>(kSigns.size())) {
    return Char(static_cast<char32_t>(kSigns[static_cast<std::size_t>(at)]), mods);
  }
  // KP_LEFT (57417) to KP_DELETE (57426); KP_BEGIN is no key of the BIOS.
  static constexpr int kCursorKeys[] = {kLeft, kRight, kUp,  kDown, kPgUp,
                                        kPgDn, kHome,  kEnd, kIns,  kDel};
  const int cursor = cp - 57417;
  if (cursor >= 0 && cursor < 10) return SpecialKey(kCursorKeys[cursor], mods);
  return {};
}

// A character reported by code point with modifiers (modifyOtherKeys, CSI u).
Key CodePoint(int cp, int mods, int shifted = -1) {
  if (cp < 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
  if (cp >= 57399 && cp <= 57427) return KeypadKey(cp, mods);
  Key key = Char(static_cast<char32_t>(cp), mods);
  if (shifted > 0 && shifted <= 0x10FFFF && !(shifted >= 0xD800 && shifted <= 0xDFFF)) {
    key.shifted = static_cast<char32_t>(shifted);
  }
  return key;
}

// The event type of the keyboard protocol (a sub-parameter of the
// modifiers): 1 or none a press, 2 a repeat, 3 a release.
InputKind EventKind(int type) {
  if (type == 2) return InputKind::kRepeat;
  if (type == 3) return InputKind::kRelease;
  return InputKind::kPress;
}

// Answers to queries: the keyboard protocol's flags, the device attributes.
Key Report(std::string_view params, char final) {
  Key key;
  if (final == 'u') {
    key.type = Key::Type::kKeyboardFlags;
    key.code = static_cast<char32_t>(Params(params.substr(1)).Get(0, 0));
  } else if (final == 'c' && params[0] == '?') {
    key.type = Key::Type::kDeviceAttributes;
  }
  return key;
}

// The key of `CSI n ~` (and of rxvt's `$`, `^`, `@` endings).
Key TildeKey(int n, int mods) {
  switch (n) {
    case 1:
    case 7:
      return SpecialKey(kHome, mods);
    case 2:
      return SpecialKey(kIns, mods);
    case 3:
      return SpecialKey(kDel, mods);
    case 4:
    case 8:
      return SpecialKey(kEnd, mods);
    case 5:
      return SpecialKey(kPgUp, mods);
    case 6:
      return SpecialKey(kPgDn, mods);
    case 23:
    case 24:
      return SpecialKey(kF1 + 10 + (n - 23), mods);
    // The Linux console (with the keymaps of kbd and console-setup) and
    // older tmux: Shift+F1..F8 as F13..F20. (The kernel's built-in keymap
    // and rxvt count ten keys instead and send F13 for Shift+F3; the common
    // keymaps win.)
    case 25:
    case 26:
      return SpecialKey(kF1 + (n - 25), mods | kShift);
    case 28:
    case 29:
      return SpecialKey(kF1 + 2 + (n - 28), mods | kShift);
    case 31:
    case 32:
    case 33:
    case 34:
      return SpecialKey(kF1 + 4 + (n - 31), mods | kShift);
    default:
      break;
  }
  if (n >= 11 && n <= 15) return SpecialKey(kF1 + (n - 11), mods);
  if (n >= 17 && n <= 21) return SpecialKey(kF1 + 5 + (n - 17), mods);
  return {};
}

// Cursor keys and F1–F4 by their final letter, as CSI and SS3 send them.
Key LetterKey(char final, int mods) {
  switch (final) {
    case 'A':
      return SpecialKey(kUp, mods);
    case 'B':
      return SpecialKey(kDown, mods);
    case 'C':
      return SpecialKey(kRight, mods);
    case 'D':
      return SpecialKey(kLeft, mods);
    case 'H':
      return SpecialKey(kHome, mods);
    case 'F':
      return SpecialKey(kEnd, mods);
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return SpecialKey(kF1 + (final - 'P'), mods);
    default:
      return {};
  }
}

Key CsiKeyOfParams(const Params& p, char final);

// The editing keys as st sends them while the keypad is not in application
// mode (we never ask for it): its own sequences, which are the terminal's
// editing commands (DCH, IRM, ED, EL, IL) sent back as keys. Shift adds
// nothing to these keys on the PC.
Key StEditingKey(std::string_view params, char final) {
  const struct {
    std::string_view params;
    char final;
    int key;
    int mods;
  } kKeys[] = {
      {"", 'P', kDel, 0},         // Delete (DCH)
      {"2", 'K', kDel, kShift},   // Shift+Delete
      {"4", 'h', kIns, 0},        // Insert (IRM on)
      {"4", 'l', kIns, kShift},   // Shift+Insert
      {"", 'L', kIns, kCtrl},     // Ctrl+Insert (IL)
      {"2", 'J', kHome, kShift},  // Shift+Home
      {"", 'J', kEnd, kCtrl},     // Ctrl+End
      {"", 'K', kEnd, kShift},    // Shift+End
  };
  for (const auto& known : kKeys) {
    if (known.params == params && known.final == final) return SpecialKey(known.key, known.mods);
  }
  return {};
}

// rxvt's cursor keys with Shift (`CSI a`..`CSI d`) and with Ctrl (`SS3 a`..
// `SS3 d`): lower-case finals.
Key RxvtArrowKey(char final, int mods) {
  if (final < 'a' || final > 'd') return {};
  return LetterKey(static_cast<char>(final - 'a' + 'A'), mods);
}

Key CsiKey(std::string_view params, std::string_view intermediates, char final) {
  if (!intermediates.empty()) return {};
  // Private parameters come only in reports (mouse, device attributes, the
  // keyboard protocol's flags).
  if (!params.empty() && params[0] == '?') return Report(params, final);
  if (!params.empty() && !(params[0] >= '0' && params[0] <= ';')) return {};
  if (params.empty() && final == 'I') return Key{Key::Type::kFocusIn};
  if (params.empty() && final == 'O') return Key{Key::Type::kFocusOut};
  if (const Key st = StEditingKey(params, final); st.type != Key::Type::kNone) return st;
  if (params.empty()) {
    if (const Key rxvt = RxvtArrowKey(final, kShift); rxvt.type != Key::Type::kNone) return rxvt;
  }
  const Params p(params);
  Key key = CsiKeyOfParams(p, final);
  key.kind = EventKind(p.Get(1, 1, 1));
  return key;
}

Key CsiKeyOfParams(const Params& p, char final) {
  switch (final) {
    case '~': {
      const int n = p.Get(0, 0);
      if (n == 27) return CodePoint(p.Get(2, -1), p.Mods(1));  // modifyOtherKeys
      return TildeKey(n, p.Mods(1));  // 200/201 (paste markers) give nothing
    }
    case '$':
      return TildeKey(p.Get(0, 0), kShift);
    case '^':
      return TildeKey(p.Get(0, 0), kCtrl);
    case '@':
      return TildeKey(p.Get(0, 0), kCtrl | kShift);
    case 'u':
      return CodePoint(p.Get(0, -1), p.Mods(1), p.Get(0, -1, 1));
    case 'Z':
      return SpecialKey(kBackTab);
    default:
      return LetterKey(final, p.Mods(1));
  }
}

Step ParseKey(std::string_view s, bool eof);

Step ParseUtf8(std::string_view s, bool eof) {
  const auto lead = static_cast<unsigned char>(s[0]);
  std::size_t length = 0;
  char32_t cp = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07u;
  } else {
    return {1, {}};  // a stray continuation byte or a byte UTF-8 never uses
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= s.size()) return eof ? Step{1, {}} : Step{};
    const auto b = static_cast<unsigned char>(s[i]);
    unsigned char low = 0x80, high = 0xBF;
    if (i == 1) {  // no overlong forms, surrogates or code points past U+10FFFF
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    if (b < low || b > high) return {1, {}};
    cp = (cp << 6) | (b & 0x3Fu);
  }
  return {length, Char(cp)};
}

// `s` starts with ESC [.
Step ParseCsi(std::string_view s, bool eof) {
  const Step alt_bracket{2, Char('[', kAlt)};
  if (s.size() == 2) return eof ? alt_bracket : Step{};
  if (s[2] == '[') {  // the Linux console's F1..F5: ESC [ [ A..E
    if (s.size() == 3) return eof ? Step{3, {}} : Step{};
    if (s[3] >= 'A' && s[3] <= 'E') return {4, SpecialKey(kF1 + (s[3] - 'A'))};
    return IsFinal(s[3]) ? Step{4, {}} : Step{3, {}};
  }
  if (s[2] == 'M') {  // an X10 mouse report: three raw bytes follow
    if (s.size() < 6) return eof ? Step{s.size(), {}} : Step{};
    return {6, {}};
  }
  std::size_t i = 2;
  while (i < s.size() && IsParam(s[i])) ++i;
  const std::string_view params = s.substr(2, i - 2);
  // rxvt ends Shift+key with '$' after plain digits.
  if (i < s.size() && s[i] == '$' && !params.empty() &&
      params.find_first_not_of("0123456789") == std::string_view::npos) {
    return {i + 1, CsiKey(params, {}, '$')};
  }
  const std::size_t intermediates_at = i;
  while (i < s.size() && IsIntermediate(s[i])) ++i;
  if (i == s.size()) return eof ? Step{s.size(), {}} : Step{};
  if (!IsFinal(s[i])) return i == 2 ? alt_bracket : Step{i, {}};  // broken off: dropped
  return {i + 1, CsiKey(params, s.substr(intermediates_at, i - intermediates_at), s[i])};
}

// `s` starts with ESC O.
Step ParseSs3(std::string_view s, bool eof) {
  const Step alt_o{2, Char('O', kAlt)};
  if (s.size() == 2) return eof ? alt_o : Step{};
  std::size_t i = 2;
  while (i < s.size() && IsParam(s[i])) ++i;
  if (i == s.size()) return eof ? Step{s.size(), {}} : Step{};
  const char final = s[i];
  if (!IsFinal(final)) return i == 2 ? alt_o : Step{i, {}};
  const Params p(s.substr(2, i - 2));
  // ESC O 1;2 P and the older ESC O 2 P both carry modifiers.
  const int mods = p.Count() >= 2 ? p.Mods(1) : p.Mods(0);
  if (final == 'M') return {i + 1, Char(13, mods)};  // keypad Enter
  if (final == 'X') return {i + 1, Char('=', mods)};
  if (final >= 'j' && final <= 'y') {  // keypad * + , - . / 0..9
    return {i + 1, Char(static_cast<char32_t>("*+,-./0123456789"[final - 'j']), mods)};
  }
  if (const Key rxvt = RxvtArrowKey(final, mods | kCtrl); rxvt.type != Key::Type::kNone) {
    return {i + 1, rxvt};
  }
  return {i + 1, LetterKey(final, mods)};
}

// `s` starts with ESC.
Step ParseEscape(std::string_view s, bool eof) {
  if (s.size() == 1) return eof ? Step{1, Char(27)} : Step{};
  if (s[1] == '[') return ParseCsi(s, eof);
  if (s[1] == 'O') return ParseSs3(s, eof);
  if (s[1] == kEsc) {
    // ESC before a whole sequence is Alt with that key; otherwise two Escs.
    if (s.size() == 2) return eof ? Step{1, Char(27)} : Step{};
    if (s[2] == '[' || s[2] == 'O') {
      Step inner = ParseEscape(s.substr(1), eof);
      if (inner.used == 0) return {};
      if (inner.used > 2) {
        inner.key.mods |= kAlt;
        return {inner.used + 1, inner.key};
      }
    }
    return {1, Char(27)};
  }
  Step inner = ParseKey(s.substr(1), eof);
  if (inner.used == 0) return {};
  if (inner.key.type == Key::Type::kNone) return {1, Char(27)};
  inner.key.mods |= kAlt;
  return {inner.used + 1, inner.key};
}

Step ParseKey(std::string_view s, bool eof) {
  if (s[0] == kEsc) return ParseEscape(s, eof);
  if (static_cast<unsigned char>(s[0]) < 0x80) return {1, Char(static_cast<unsigned char>(s[0]))};
  return ParseUtf8(s, eof);
}

void Emit(const Key& key, std::vector<TerminalInput>& out) {
  switch (key.type) {
    case Key::Type::kNone:
      return;
    case Key::Type::kKeyboardFlags:
      out.push_back({TerminalInput::Type::kKeyboardFlags, {}, static_cast<int>(key.code)});
      return;
    case Key::Type::kDeviceAttributes:
      out.push_back({TerminalInput::Type::kDeviceAttributes, {}, 0});
      return;
    case Key::Type::kFocusIn:
    case Key::Type::kFocusOut: {
      InputEvent event;
      event.kind = key.type == Key::Type::kFocusIn ? InputKind::kFocusIn : InputKind::kFocusOut;
      out.push_back({TerminalInput::Type::kEvent, event, 0});
      return;
    }
    case Key::Type::kChar:
    case Key::Type::kSpecial:
      break;
  }
  Key bare = key;
  bare.mods = 0;
  bare.shifted = 0;
  const std::optional<KeyStroke> alone = ToStroke(bare);
  const std::optional<KeyStroke> stroke = ToStroke(key);
  InputEvent event;
  event.kind = key.kind;
  if (key.kind == InputKind::kRelease) {
    // Let go with other modifiers than it went down with: it is the key that
    // counts.
    if (!alone) return;
    event.stroke = *alone;
    event.key = *alone;
  } else {
    if (!stroke) return;
    event.stroke = *stroke;
    event.key = alone.value_or(*stroke);
  }
  out.push_back({TerminalInput::Type::kEvent, event, 0});
}

void KeepKeystrokes(const std::vector<TerminalInput>& in, std::vector<KeyStroke>& out) {
  for (const TerminalInput& input : in) {
    if (input.type == TerminalInput::Type::kEvent &&
        (input.event.kind == InputKind::kPress || input.event.kind == InputKind::kRepeat)) {
      out.push_back(input.event.stroke);
    }
  }
}

// Decodes what `pending` holds; with `eof` nothing is kept back.
// With kitty's keyboard protocol on, `CSI P` is F1 pressed (the protocol
// leaves out the parameters of a plain press), not st's Delete.
void Drain(std::string& pending, bool& overlong, bool eof, bool kittyKeys,
           std::vector<TerminalInput>& out) {
  std::size_t at = 0;
  while (at < pending.size()) {
    Step step = ParseKey(std::string_view(pending).substr(at), eof);
    if (step.used == 0) break;
    if (kittyKeys && std::string_view(pending).substr(at, step.used) == "\x1b[P") {
      step.key = SpecialKey(kF1);
    }
    at += step.used;
    if (overlong) {
      overlong = false;
      continue;
    }
    Emit(step.key, out);
  }
  pending.erase(0, at);
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes, std::vector<KeyStroke>& out) {
  std::vector<TerminalInput> inputs;
  Feed(bytes, inputs);
  KeepKeystrokes(inputs, out);
}

void KeyDecoder::Flush(std::vector<KeyStroke>& out) {
  std::vector<TerminalInput> inputs;
  Flush(inputs);
  KeepKeystrokes(inputs, out);
}

void KeyDecoder::Feed(std::string_view bytes, std::vector<TerminalInput>& out) {
  // Byte by byte, so that a sequence decodes the same however it was split.
  for (char c : bytes) {
    pending_ += c;
    Drain(pending_, overlong_, false, kittyKeys_, out);
    if (pending_.size() > kMaxPending) {
      // Only a sequence still missing its final byte gets this long; its
      // middle carries nothing, so the start is enough to keep.
      pending_.resize(kMaxPending / 2);
      overlong_ = true;
    }
  }
}

void KeyDecoder::Flush(std::vector<TerminalInput>& out) {
  Drain(pending_, overlong_, true, kittyKeys_, out);
  pending_.clear();
  overlong_ = false;
}

}  // namespace kx

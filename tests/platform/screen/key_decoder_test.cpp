// The key decoder: complete and split input, the common terminals' keys,
// flushes, endless and arbitrary bytes, key events, focus and answers.
#include "platform/screen/key_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace kx {
namespace {

using Keys = std::vector<KeyStroke>;

constexpr KeyStroke K(int ch, int scan) {
  return KeyStroke{static_cast<std::uint8_t>(ch), static_cast<std::uint8_t>(scan)};
}
constexpr KeyStroke X(int scan) { return K(0, scan); }  // an extended key

std::string Show(const Keys& keys) {
  std::string s;
  for (KeyStroke k : keys) s += "{" + std::to_string(k.ch) + "," + std::to_string(k.scan) + "}";
  return s;
}

std::string Escaped(const std::string& bytes) {
  std::string s;
  for (unsigned char c : bytes) {
    if (c == 0x1b) {
      s += "ESC";
    } else if (c < 32 || c >= 127) {
      s += "\\x" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 15];
    } else {
      s += static_cast<char>(c);
    }
  }
  return s;
}

struct Case {
  std::string bytes;
  Keys keys;
};

// Complete input: every key comes out at once, nothing waits for a timeout.
const std::vector<Case> kComplete = {
    // Typed characters with their US-keyboard scan codes.
    {"a", {K('a', 30)}},
    {"A", {K('A', 30)}},
    {"q", {K('q', 16)}},
    {"m", {K('m', 50)}},
    {"1", {K('1', 2)}},
    {"0", {K('0', 11)}},
    {"!", {K('!', 2)}},
    {" ", {K(32, 57)}},
    {"/", {K('/', 53)}},
    {"\r", {K(13, 28)}},
    {"\t", {K(9, 15)}},
    {"\x7f", {K(8, 14)}},
    {"\b", {K(8, 14)}},
    {"\x03", {K(3, 46)}},
    {"\x01", {K(1, 30)}},
    {"\x1a", {K(26, 44)}},
    {"ab\x1b[Ac", {K('a', 30), K('b', 48), X(72), K('c', 46)}},
    // UTF-8 back to code page 437.
    {"\xc3\xa4", {K(132, 0)}},                     // ä
    {"\xc3\x96\xc3\x9f", {K(153, 0), K(225, 0)}},  // Öß
    {"\xe2\x96\x91", {K(176, 0)}},                 // ░
    {"\xe2\x82\xac", {}},                          // € is not in the code page
    // Cursor and editing keys: xterm (normal and application mode), tmux,
    // rxvt, the Linux console.
    {"\x1b[A\x1b[B\x1b[C\x1b[D", {X(72), X(80), X(77), X(75)}},
    {"\x1bOA\x1bOB\x1bOC\x1bOD", {X(72), X(80), X(77), X(75)}},
    {"\x1b[H\x1b[F\x1bOH\x1bOF", {X(71), X(79), X(71), X(79)}},
    {"\x1b[1~\x1b[4~\x1b[7~\x1b[8~", {X(71), X(79), X(71), X(79)}},
    {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {X(82), X(83), X(73), X(81)}},
    {"\x1b[Z", {X(15)}},
    // Function keys.
    {"\x1bOP\x1bOQ\x1bOR\x1bOS", {X(59), X(60), X(61), X(62)}},
    {"\x1b[15~\x1b[17~\x1b[18~\x1b[19~", {X(63), X(64), X(65), X(66)}},
    {"\x1b[20~\x1b[21~\x1b[23~\x1b[24~", {X(67), X(68), X(133), X(134)}},
    {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {X(59), X(60), X(61), X(62)}},
    {"\x1b[[A\x1b[[E", {X(59), X(63)}},
    // Modifiers on function keys: xterm's CSI forms, old SS3 forms, the
    // Linux console's and old tmux's F13..F20, rxvt's endings.
    {"\x1b[1;2P\x1b[1;5P\x1b[1;3P", {X(84), X(94), X(104)}},
    {"\x1b[15;2~\x1b[21;5~\x1b[21;3~", {X(88), X(103), X(113)}},
    {"\x1b[23;2~\x1b[24;5~\x1b[24;3~", {X(135), X(138), X(140)}},
    {"\x1bO2P\x1bO1;5Q", {X(84), X(95)}},
    {"\x1b[25~\x1b[26~\x1b[28~\x1b[29~", {X(84), X(85), X(86), X(87)}},
    {"\x1b[31~\x1b[32~\x1b[33~\x1b[34~", {X(88), X(89), X(90), X(91)}},
    {"\x1b[11^\x1b[12$", {X(94), X(85)}},
    // Modifiers on cursor keys: Shift changes nothing, Ctrl and Alt have
    // their own codes.
    {"\x1b[1;2A\x1b[1;5D\x1b[1;5C\x1b[3;5~", {X(72), X(115), X(116), X(147)}},
    {"\x1b[1;3A\x1b\x1b[A\x1b\x1bOB", {X(152), X(152), X(160)}},
    // Esc before a key is Alt.
    {"\x1bq\x1bp\x1b"
     "a\x1bl\x1bz\x1bm",
     {X(16), X(25), X(30), X(38), X(44), X(50)}},
    {"\x1bX\x1b"
     "1\x1b"
     "0\x1b-",
     {X(45), X(120), X(129), X(130)}},
    {"\x1b\r\x1b\x7f", {X(28), X(14)}},
    {"\x1b\xc3\xa4", {K(132, 0)}},
    // modifyOtherKeys and CSI u.
    {"\x1b[27;5;97~\x1b[27;3;120~\x1b[27;2;9~\x1b[27;5;13~", {K(1, 30), X(45), X(15), K(10, 28)}},
    {"\x1b[97u\x1b[97;5u\x1b[97;2u\x1b[97;3u", {K('a', 30), K(1, 30), K('A', 30), X(30)}},
    {"\x1b[13u\x1b[27u\x1b[127u\x1b[228u", {K(13, 28), K(27, 1), K(8, 14), K(132, 0)}},
    {"\x1b[97;1:3u", {}},  // a key release
    // Reports and markers that are no keys at all.
    {"\x1b[200~hi\x1b[201~", {K('h', 35), K('i', 23)}},
    {"\x1b[I\x1b[O", {}},
    {"\x1b[?1;2c\x1b[<0;10;5M\x1b[M !!", {}},
    {"\x1b[99~\x1b[1;5X\x1b[E\x1bOE\x1b[1 q", {}},
    // Invalid UTF-8 is dropped byte by byte; what follows survives.
    {"\xff\x80\xc0\xaf", {}},
    {"\xc3"
     "a",
     {K('a', 30)}},
    {"\xed\xa0\x80", {}},
    {"\xf4\x90\x80\x80z", {K('z', 44)}},
    // A sequence broken off by a control byte is dropped up to that byte.
    {"\x1b[1;\r", {K(13, 28)}},
};

TEST(KeyDecoderTest, CompleteInputGivesItsKeysAtOnce) {
  for (const Case& c : kComplete) {
    KeyDecoder decoder;
    Keys out;
    decoder.Feed(c.bytes, out);
    EXPECT_EQ(Show(out), Show(c.keys)) << Escaped(c.bytes);
    EXPECT_FALSE(decoder.Pending()) << Escaped(c.bytes);
  }
}

TEST(KeyDecoderTest, SplitAnywhereDecodesTheSame) {
  for (const Case& c : kComplete) {
    for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
      KeyDecoder decoder;
      Keys out;
      decoder.Feed(c.bytes.substr(0, cut), out);
      decoder.Feed(c.bytes.substr(cut), out);
      EXPECT_EQ(Show(out), Show(c.keys)) << Escaped(c.bytes) << " cut at " << cut;
    }
  }
}

// What the common terminals send, without the keypad's application mode
// (the programs never ask for it), for the keys INSTALL lets the user
// choose: the editing and cursor keys and the function keys, plain and with
// Shift; each must come out as the PC's key.
TEST(KeyDecoderTest, EveryCommonTerminalsKeysAreThePcKeys) {
  const struct {
    const char* terminals;
    const char* key;
    std::string bytes;
    KeyStroke stroke;
  } cases[] = {
      // xterm, VTE (gnome-terminal, xfce4-terminal, lxterminal), kitty,
      // alacritty, mlterm and konsole share the xterm forms.
      {"xterm VTE kitty alacritty konsole", "Delete", "\x1b[3~", X(83)},
      {"xterm VTE kitty alacritty konsole", "Insert", "\x1b[2~", X(82)},
      {"xterm VTE kitty alacritty konsole", "Home", "\x1b[H", X(71)},
      {"xterm VTE kitty alacritty konsole", "End", "\x1b[F", X(79)},
      {"xterm VTE kitty alacritty konsole", "PgUp", "\x1b[5~", X(73)},
      {"xterm VTE kitty alacritty konsole", "PgDn", "\x1b[6~", X(81)},
      {"xterm VTE kitty alacritty konsole", "Up", "\x1b[A", X(72)},
      {"xterm VTE kitty alacritty konsole", "F1", "\x1bOP", X(59)},
      {"xterm VTE kitty alacritty konsole", "F9", "\x1b[20~", X(67)},
      {"xterm VTE kitty alacritty konsole", "F10", "\x1b[21~", X(68)},
      {"xterm VTE kitty alacritty", "Shift+F1", "\x1b[1;2P", X(84)},
      {"xterm VTE kitty alacritty konsole", "Shift+F9", "\x1b[20;2~", X(92)},
      {"xterm VTE kitty alacritty", "Shift+Up", "\x1b[1;2A", X(72)},
      {"konsole (older), cool-retro-term", "Shift+F1", "\x1bO2P", X(84)},
      // rxvt-unicode.
      {"rxvt", "Home", "\x1b[7~", X(71)},
      {"rxvt", "End", "\x1b[8~", X(79)},
      {"rxvt", "F1", "\x1b[11~", X(59)},
      {"rxvt", "Shift+Up", "\x1b[a", X(72)},
      {"rxvt", "Shift+Left", "\x1b[d", X(75)},
      {"rxvt", "Ctrl+Up", "\x1bOa", X(141)},
      {"rxvt", "Ctrl+Right", "\x1bOc", X(116)},
      {"rxvt", "Shift+Home", "\x1b[7$", X(71)},
      {"rxvt", "Ctrl+End", "\x1b[8^", X(117)},
      // st: its editing keys are its own terminal commands.
      {"st", "Delete", "\x1b[P", X(83)},
      {"st", "Shift+Delete", "\x1b[2K", X(83)},
      {"st", "Insert", "\x1b[4h", X(82)},
      {"st", "Shift+Insert", "\x1b[4l", X(82)},
      {"st", "Ctrl+Insert", "\x1b[L", X(146)},
      {"st", "Home", "\x1b[H", X(71)},
      {"st", "Shift+Home", "\x1b[2J", X(71)},
      {"st", "End", "\x1b[4~", X(79)},
      {"st", "Shift+End", "\x1b[K", X(79)},
      {"st", "Ctrl+End", "\x1b[J", X(117)},
      {"st", "Shift+F1", "\x1b[1;2P", X(84)},
      // The Linux console.
      {"linux", "F1", "\x1b[[A", X(59)},
      {"linux", "Home", "\x1b[1~", X(71)},
      {"linux", "End", "\x1b[4~", X(79)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.terminals) + ": " + c.key + " as " + Escaped(c.bytes));
    KeyDecoder decoder;
    Keys out;
    decoder.Feed(c.bytes, out);
    EXPECT_EQ(Show(out), Show({c.stroke}));
    EXPECT_FALSE(decoder.Pending());
  }
  // kitty with its keyboard protocol on (the game's play) sends F1's press
  // as `CSI P`: F1 there, st's Delete elsewhere.
  KeyDecoder kitty;
  kitty.SetKittyKeys(true);
  Keys out;
  kitty.Feed("\x1b[P\x1b[2K", out);
  EXPECT_EQ(Show(out), Show({X(59), X(83)}));
}

struct FlushCase {
  std::string bytes;
  Keys before;  // out of Feed
  Keys after;   // out of Flush
};

TEST(KeyDecoderTest, FlushTakesWhatWaitsAsTyped) {
  const std::vector<FlushCase> cases = {
      {"\x1b", {}, {K(27, 1)}},
      {"a\x1b", {K('a', 30)}, {K(27, 1)}},
      {"\x1b\x1b", {}, {K(27, 1), K(27, 1)}},
      {"\x1b[", {}, {X(26)}},  // Alt+[
      {"\x1bO", {}, {X(24)}},  // Alt+O
      {"\x1b[1;", {}, {}},     // a cut-off sequence
      {"\xc3", {}, {}},        // half a character
      {"\x1b\xc3", {}, {K(27, 1)}},
  };
  for (const FlushCase& c : cases) {
    KeyDecoder decoder;
    Keys out;
    decoder.Feed(c.bytes, out);
    EXPECT_EQ(Show(out), Show(c.before)) << Escaped(c.bytes);
    EXPECT_TRUE(decoder.Pending()) << Escaped(c.bytes);
    out.clear();
    decoder.Flush(out);
    EXPECT_EQ(Show(out), Show(c.after)) << Escaped(c.bytes);
    EXPECT_FALSE(decoder.Pending()) << Escaped(c.bytes);
  }
}

TEST(KeyDecoderTest, BytesAfterAFlushStartAfresh) {
  KeyDecoder decoder;
  Keys out;
  decoder.Feed("\x1b", out);
  decoder.Flush(out);
  decoder.Feed("[A", out);
  EXPECT_EQ(Show(out), Show({K(27, 1), K('[', 26), K('A', 30)}));
}

TEST(KeyDecoderTest, EndlessSequenceIsDroppedWholeAndTheNextKeyComes) {
  KeyDecoder decoder;
  Keys out;
  decoder.Feed("\x1b[", out);
  for (int i = 0; i < 10000; ++i) decoder.Feed("1;", out);
  EXPECT_TRUE(decoder.Pending());
  decoder.Feed("~z", out);
  EXPECT_EQ(Show(out), Show({K('z', 44)}));
  EXPECT_FALSE(decoder.Pending());
}

TEST(KeyDecoderTest, ArbitraryBytesNeverStickTheDecoder) {
  std::mt19937 random(12345);
  const std::string alphabet = "\x1b\x1b\x1b[[O;;0123456789~u$^@ABCDHPZ\xc3\xa4\xe2\x80\xff\r\x7f";
  KeyDecoder decoder;
  Keys out;
  for (int round = 0; round < 2000; ++round) {
    std::string chunk;
    const int length = static_cast<int>(random() % 40);
    for (int i = 0; i < length; ++i) {
      chunk += (random() % 4 == 0) ? static_cast<char>(random() % 256)
                                   : alphabet[random() % alphabet.size()];
    }
    decoder.Feed(chunk, out);
    if (round % 7 == 0) decoder.Flush(out);
  }
  decoder.Flush(out);
  EXPECT_FALSE(decoder.Pending());
  out.clear();
  decoder.Feed("a", out);
  EXPECT_EQ(Show(out), Show({K('a', 30)}));
}

// Key events and the terminal's answers, as kitty's progressive keyboard
// protocol (flags 1|2|4|8: every key as an escape code, with its event type
// and its shifted form) and xterm's focus events send them.
std::string ShowInput(const std::vector<TerminalInput>& inputs) {
  std::string s;
  for (const TerminalInput& input : inputs) {
    switch (input.type) {
      case TerminalInput::Type::kKeyboardFlags:
        s += "[flags " + std::to_string(input.flags) + "]";
        continue;
      case TerminalInput::Type::kDeviceAttributes:
        s += "[attributes]";
        continue;
      case TerminalInput::Type::kEvent:
        break;
    }
    static constexpr const char* kKinds[] = {"key", "press", "repeat", "release", "in", "out"};
    s += "[" + std::string(kKinds[static_cast<int>(input.event.kind)]);
    if (input.event.kind != InputKind::kFocusIn && input.event.kind != InputKind::kFocusOut) {
      s += " " + Show({input.event.stroke});
      if (input.event.key != input.event.stroke) s += " key " + Show({input.event.key});
    }
    s += "]";
  }
  return s;
}

struct InputCase {
  std::string bytes;
  std::string inputs;  // as ShowInput writes them
};

TEST(KeyDecoderTest, KeyEventsFocusAndAnswersComeInOrder) {
  const std::vector<InputCase> cases = {
      // Left pressed, repeated, let go: the press in its legacy form, the
      // rest with the event type.
      {"\x1b[D\x1b[1;1:2D\x1b[1;1:3D", "[press {0,75}][repeat {0,75}][release {0,75}]"},
      {"\x1b[1;1:1D", "[press {0,75}]"},
      // Let go while Ctrl was held, or pressed with it: the key is Left.
      {"\x1b[1;5D\x1b[1;5:3D", "[press {0,115} key {0,75}][release {0,75}]"},
      // Text keys as code points: "j" down and up, "J" with Shift (the
      // shifted key after the colon) let go after Shift.
      {"\x1b[106u\x1b[106;1:3u", "[press {106,36}][release {106,36}]"},
      {"\x1b[106:74;2u\x1b[106;1:3u", "[press {74,36} key {106,36}][release {106,36}]"},
      {"\x1b[55u\x1b[55;1:2u\x1b[55;1:3u", "[press {55,8}][repeat {55,8}][release {55,8}]"},
      {"\x1b[32u\x1b[27u\x1b[13u", "[press {32,57}][press {27,1}][press {13,28}]"},
      // The layout's shifted character: "*" over "+" (German), "!" over "1".
      {"\x1b[43:42;2u\x1b[49:33;2u", "[press {42,9} key {43,13}][press {33,2} key {49,2}]"},
      // Caps Lock and Num Lock (64, 128) change no key.
      {"\x1b[106;65u\x1b[106;129:3u", "[press {106,36}][release {106,36}]"},
      // Ctrl+C pressed and let go.
      {"\x1b[99;5u\x1b[99;5:3u", "[press {3,46} key {99,46}][release {99,46}]"},
      // Keypad keys from kitty's private-use code points: 7 and 8 with Num
      // Lock, Enter, the cursor keys without.
      {"\x1b[57406u\x1b[57407;1:3u\x1b[57414u", "[press {55,8}][release {56,9}][press {13,28}]"},
      {"\x1b[57417u\x1b[57423u\x1b[57427u", "[press {0,75}][press {0,71}]"},
      // Shift itself (kitty reports the modifier keys): no BIOS key.
      {"\x1b[57441;2u\x1b[57441;1:3u", ""},
      // Function keys with event types.
      {"\x1bOP\x1b[1;1:3P\x1b[13~\x1b[13;1:3~",
       "[press {0,59}][release {0,59}][press {0,61}][release {0,61}]"},
      // Focus: out, in.
      {"\x1b[O\x1b[I", "[out][in]"},
      // Answers: kitty's flags before the device attributes; a terminal
      // without the protocol gives only the latter.
      {"\x1b[?0u\x1b[?62;22c", "[flags 0][attributes]"},
      {"\x1b[?15u", "[flags 15]"},
      {"\x1b[?1;2c", "[attributes]"},
      {"\x1b[>1;10;0c\x1b[?1u", "[flags 1]"},  // secondary attributes are no answer
      // Keys typed between answers keep their place.
      {"a\x1b[?0ub\x1b[?1;2cc",
       "[press {97,30}][flags 0][press {98,48}][attributes][press {99,46}]"},
  };
  for (const InputCase& c : cases) {
    for (std::size_t cut = 0; cut < c.bytes.size(); ++cut) {
      KeyDecoder decoder;
      std::vector<TerminalInput> out;
      decoder.Feed(c.bytes.substr(0, cut), out);
      decoder.Feed(c.bytes.substr(cut), out);
      EXPECT_EQ(ShowInput(out), c.inputs) << Escaped(c.bytes) << " cut at " << cut;
      EXPECT_FALSE(decoder.Pending()) << Escaped(c.bytes);
    }
  }
}

TEST(KeyDecoderTest, KeystrokesAlonePassPressesAndRepeatsOnly) {
  KeyDecoder decoder;
  Keys out;
  decoder.Feed("\x1b[D\x1b[1;1:2D\x1b[1;1:3D\x1b[O\x1b[?0u\x1b[?1;2c\x1b[106;1:3u", out);
  EXPECT_EQ(Show(out), Show({X(75), X(75)}));
}

}  // namespace
}  // namespace kx

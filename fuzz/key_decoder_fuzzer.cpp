// Feeds any byte stream to the key decoder: it must neither crash nor hang,
// must never keep more than a key's worth of bytes waiting, must decode a
// stream the same however it is split into reads, and must decode a
// complete key exactly once its bytes are in.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen/key_decoder.h"
#include "platform/screen/video.h"

namespace {

// The waiting bytes are private; an explicit instantiation may name a
// private member, which lets the fuzzer watch their number without a hook
// in the decoder itself.
using PendingMember = std::string kx::KeyDecoder::*;
PendingMember PendingBytes();
template <PendingMember M>
struct ExposePending {
  friend PendingMember PendingBytes() { return M; }
};
template struct ExposePending<&kx::KeyDecoder::pending_>;

// No key is longer than this; the decoder cuts anything longer short.
constexpr std::size_t kMaxPending = 64;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "key decoder: %s\n", what);
  std::abort();
}

std::size_t Waiting(const kx::KeyDecoder& decoder) { return (decoder.*PendingBytes()).size(); }

struct Known {
  std::string_view bytes;
  kx::KeyStroke key;
};

// Complete keys of the terminals the decoder serves.
constexpr Known kKnown[] = {
    {"\x1b[A", {0, 72}},         // Up
    {"\x1bOA", {0, 72}},         // Up, application cursor mode
    {"\x1b[1;5C", {0, 116}},     // Ctrl+Right
    {"\x1b[3~", {0, 83}},        // Del
    {"\x1bOP", {0, 59}},         // F1
    {"\x1b[[A", {0, 59}},        // F1, Linux console
    {"\x1b[24~", {0, 134}},      // F12
    {"\x1b[Z", {0, 15}},         // Shift+Tab
    {"a", {'a', 30}},            // a
    {"\r", {13, 28}},            // Return
    {"\x7f", {8, 14}},           // Backspace
    {"\xc3\xa4", {0x84, 0}},     // ä
    {"\x1bx", {0, 45}},          // Alt+X
    {"\x1b[120;5u", {24, 45}},   // Ctrl+X, CSI u
    {"\x1b[27;5;13~", {10, 28}}  // Ctrl+Return, modifyOtherKeys
};

// Feeding a known key now must give exactly that key and leave nothing
// waiting.
void ExpectKnownKeys(kx::KeyDecoder& decoder) {
  for (const Known& known : kKnown) {
    std::vector<kx::KeyStroke> out;
    decoder.Feed(known.bytes, out);
    if (out.size() != 1 || !(out[0] == known.key) || decoder.Pending()) {
      Fail("a complete key was not decoded as itself");
    }
  }
}

std::vector<kx::KeyStroke> FeedChecked(kx::KeyDecoder& decoder, std::string_view bytes) {
  std::vector<kx::KeyStroke> out;
  for (char c : bytes) {
    decoder.Feed(std::string_view(&c, 1), out);
    if (Waiting(decoder) > kMaxPending) Fail("more bytes wait than any key has");
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // Byte by byte, watching what waits.
  kx::KeyDecoder decoder;
  std::vector<kx::KeyStroke> keys = FeedChecked(decoder, bytes);
  const bool pending = decoder.Pending();
  if (pending != (Waiting(decoder) != 0)) Fail("Pending() disagrees with the bytes kept");

  // Whole, and in reads of sizes taken from the input: the same keys.
  for (std::size_t seed = 0; seed < 2; ++seed) {
    kx::KeyDecoder other;
    std::vector<kx::KeyStroke> again;
    if (seed == 0) {
      other.Feed(bytes, again);
    } else {
      for (std::size_t at = 0; at < size;) {
        const std::size_t n = 1 + data[at] % 7;
        other.Feed(bytes.substr(at, n), again);
        at += n;
      }
    }
    if (again != keys || other.Pending() != pending) Fail("the split into reads changed the keys");
  }

  // With nothing waiting the decoder is as new: a complete key follows as
  // itself.
  if (!pending) ExpectKnownKeys(decoder);

  // A Flush leaves nothing waiting, whatever came before.
  std::vector<kx::KeyStroke> flushed;
  decoder.Flush(flushed);
  if (decoder.Pending() || Waiting(decoder) != 0) Fail("bytes wait after a Flush");
  if (flushed.size() > kMaxPending) Fail("a Flush gave more keys than bytes could wait");
  ExpectKnownKeys(decoder);
  return 0;
}

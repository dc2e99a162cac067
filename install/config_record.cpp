// The 13-byte record of KUBARIX.CFG, written and read byte by byte.
#include "install/config_record.h"

namespace kx::install {
namespace {

class ByteWriter {
 public:
  explicit ByteWriter(ConfigBytes& bytes) : bytes_(bytes) {}
  void Byte(std::uint8_t value) { bytes_[at_++] = value; }
  void Word(std::uint16_t value) {
    Byte(static_cast<std::uint8_t>(value & 0xFF));
    Byte(static_cast<std::uint8_t>(value >> 8));
  }

 private:
  ConfigBytes& bytes_;
  std::size_t at_ = 0;
};

class ByteReader {
 public:
  explicit ByteReader(const ConfigBytes& bytes) : bytes_(bytes) {}
  std::uint8_t Byte() { return bytes_[at_++]; }
  std::uint16_t Word() {
    const std::uint8_t low = Byte();
    return static_cast<std::uint16_t>(low | (Byte() << 8));
  }

 private:
  const ConfigBytes& bytes_;
  std::size_t at_ = 0;
};

}  // namespace

ConfigRecord ParseConfig(const ConfigBytes& bytes) {
  ByteReader in(bytes);
  ConfigRecord config;
  config.keyLeft = in.Word();
  config.keyRight = in.Word();
  config.keyRotateRight = in.Word();
  config.keyRotateLeft = in.Word();
  config.graphicsMode = in.Byte();
  config.frameColor = in.Byte();
  config.sound = in.Byte();
  config.gridColor = in.Word();
  return config;
}

ConfigBytes SerializeConfig(const ConfigRecord& config) {
  ConfigBytes bytes{};
  ByteWriter out(bytes);
  out.Word(config.keyLeft);
  out.Word(config.keyRight);
  out.Word(config.keyRotateRight);
  out.Word(config.keyRotateLeft);
  out.Byte(config.graphicsMode);
  out.Byte(config.frameColor);
  out.Byte(config.sound);
  out.Word(config.gridColor);
  return bytes;
}

}  // namespace kx::install

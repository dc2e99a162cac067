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

}  // namespace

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

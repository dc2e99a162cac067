// Where the bytes of a text file go: a host file, or a device such as the
// printer. Each step answers with a DOS error code, as DOS's character
// devices and files did.
#pragma once

#include <string_view>

namespace kx {

class TextSink {
 public:
  virtual ~TextSink() = default;
  // Passes the bytes on; the DOS code of a failure, else 0.
  virtual int Write(std::string_view bytes) = 0;
  // Finishes the output; the DOS code of a failure, else 0.
  virtual int Close() = 0;
};

}  // namespace kx

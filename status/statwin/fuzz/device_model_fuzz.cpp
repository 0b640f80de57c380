// The model search of a device ID on any bytes: it stays within them, and a
// model found is text that lay between "MDL:" and ";".
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "dialog/device_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A block of exactly the returned bytes, without a terminating NUL.
  std::unique_ptr<char[]> bytes(new char[size > 0 ? size : 1]);
  if (size > 0) std::memcpy(bytes.get(), data, size);
  const std::string model = statwin::ModelFromDeviceId(bytes.get(), size);
  if (model.find(';') != std::string::npos || model.find('\0') != std::string::npos) __builtin_trap();
  if (!model.empty() && std::string(bytes.get(), size).find("MDL:" + model + ";") == std::string::npos) __builtin_trap();
  return 0;
}

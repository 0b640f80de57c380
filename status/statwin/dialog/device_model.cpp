/*
 * Narrows a view over the caller's bytes step by step and copies only the result, so
 * "MFG:A;MDL:B;" gives "B".
 */
#include "dialog/device_model.h"

#include <string_view>

namespace statwin {

std::string ModelFromDeviceId(const char* bytes, std::size_t length) {
  if (bytes == nullptr) return {};
  std::string_view text(bytes, length);
  text = text.substr(0, text.find('\0'));
  const std::size_t field = text.find("MDL:");
  if (field == std::string_view::npos) return {};
  const std::string_view rest = text.substr(field + 4);
  const std::size_t end = rest.find(';');
  if (end == std::string_view::npos) return {};
  return std::string(rest.substr(0, end));
}

}  // namespace statwin

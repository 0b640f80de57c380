/*
 * Loads a string resource through a temporary buffer of at least one byte, then keeps the text as
 * a std::string.
 */
#include "sound/res_string.h"

#include <vector>

#include "platform/framework/module_state.h"
#include "platform/resources.h"

namespace statwin {

CResString::CResString(int capacity) : module_(AfxGetResourceHandle()), capacity_(capacity > 0 ? capacity : 1) {}

BOOL CResString::Load(UINT id) {
  // Taken again at each load, so a language library switched since construction is used.
  module_ = AfxGetResourceHandle();
  std::vector<char> buffer(static_cast<std::size_t>(capacity_), '\0');
  const int length = LoadStringA(module_, id, buffer.data(), capacity_);
  // A failed load assigns zero characters, which clears the earlier text.
  text_.assign(buffer.data(), length > 0 ? static_cast<std::size_t>(length) : 0);
  return length > 0;
}

}  // namespace statwin

// SIDs, lists and descriptors from callers and from stored files: the
// readers accept only whole ones, and the access check then walks them safely.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "platform/security/acls.h"
#include "platform/security/stored_security.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace platform::security;
  if (size == 0) return 0;
  // The first byte chooses the reader; the rest is its input, copied so that
  // a read past it is caught.
  std::vector<std::uint8_t> input(data + 1, data + size);
  const std::vector<SidBytes> token{WorldSid(), UsersSid(), AdministratorsSid()};
  const GENERIC_MAPPING mapping{1, 2, 4, 7};
  switch (data[0] % 4) {
    case 0:
      ValidSidLength(input.data(), input.size());
      break;
    case 1:
      if (auto in_use = ValidAclBytesInUse(input.data(), input.size())) {
        std::vector<std::uint8_t> dacl(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(*in_use));
        AccessGranted(true, dacl, token, GENERIC_ALL, mapping);
      }
      break;
    case 2:
      if (auto stored = ParseSecurity(input)) {
        AccessGranted(*stored, token, 3, mapping);
        if (SerializeSecurity(*stored) != input) std::abort();
      }
      break;
    default: {
      // A self-relative descriptor; its owner and list must lie in the buffer
      // handed over, which is padded to the largest one taken.
      std::vector<std::uint8_t> descriptor(64 * 1024, 0);
      if (!input.empty())  // an empty input has no bytes to copy, and maybe no buffer
        std::memcpy(descriptor.data(), input.data(), input.size() < descriptor.size() ? input.size() : descriptor.size());
      descriptor[0] = 1;
      descriptor[3] |= 0x80;
      bool dacl_given = false;
      DWORD error = 0;
      if (auto stored = ReadCallerDescriptor(descriptor.data(), dacl_given, error))
        AccessGranted(*stored, token, 1, mapping);
      break;
    }
  }
  return 0;
}

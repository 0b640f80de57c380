/*
 * Builds the descriptor on the heap and frees it with the object.
 */
#include "common/opensecurity/opensecurity.h"

#include <cstdlib>

#include "platform/security/security_descriptors.h"

OpenSecurityAttributes::OpenSecurityAttributes() {
  void* descriptor = std::calloc(1, SECURITY_DESCRIPTOR_MIN_LENGTH);
  if (!descriptor) return;
  if (!InitializeSecurityDescriptor(descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(descriptor, TRUE, nullptr, FALSE)) {
    std::free(descriptor);
    return;
  }
  // Stored only after both calls succeed, so a failure leaves both pointers null and the
  // destructor's free does nothing.
  descriptor_ = descriptor;
  attributes_.lpSecurityDescriptor = descriptor_;
}

OpenSecurityAttributes::~OpenSecurityAttributes() { std::free(descriptor_); }

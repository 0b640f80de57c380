#include "common/opensecurity/opensecurity.h"

#include <cstdlib>

OpenSecurityAttributes::OpenSecurityAttributes() {}

OpenSecurityAttributes::~OpenSecurityAttributes() { std::free(descriptor_); }

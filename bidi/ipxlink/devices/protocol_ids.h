// The provider's protocol ids are the bidirectional channel type ids of the
// port library: one definition, shared with the status side.
#pragma once

#include "common/portlibrary/port_library.h"

// The replay engine's status codes in words, for the tools that drive the
// engine: a status number alone ("status 100") tells a user nothing.
#pragma once

#include <string>

namespace toolsupport {

// "status N (<name>: <meaning>)", e.g. "status 100 (invalid handle: a
// library, event or file could not be opened)"; an unknown code is named so.
std::string ReplayStatusWords(int status);

}  // namespace toolsupport

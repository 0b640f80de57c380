// Reading a router's or devices' script file, with the reason in words when
// it cannot be read (missing, a folder, not readable, too large).
#pragma once

#include <string>

namespace ipxnet {

// The whole script; false with "cannot read the script 'PATH': why".
bool ReadScriptFile(const std::string& path, std::string& text, std::string& error);

}  // namespace ipxnet

// Computer names that arrive in SubPackets become part of a mailslot path
// that the agent opens for writing, so only plain names are taken.
#pragma once

#include <string_view>

namespace wardex {

// 1 to 15 characters, none of them "\", "/", "." or a control character.
bool IsAcceptableComputerName(std::string_view name);

}  // namespace wardex

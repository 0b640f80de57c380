// The hand-over values of a printer's settings key ("Status", "ComStatus")
// at a key path found once, so that a caller that knows its key does not
// look it up by name among every printer's keys again.
#pragma once

#include <string>
#include <vector>

#include "platform/win_types.h"

namespace statwin {

// "ComStatus" at the path; 2 when it or the key is missing.
DWORD ComStatusAt(const std::string& key_path);
// Writes "ComStatus" unless it holds the value already.
void SetComStatusAt(const std::string& key_path, DWORD value);
// false when the key cannot be written.
bool StoreStatusReplyAt(const std::string& key_path, const BYTE* reply, DWORD length);
// 1 and the value; 0 an empty or missing value; -1 no key.
int ReadStatusReplyAt(const std::string& key_path, std::vector<BYTE>& reply);

}  // namespace statwin

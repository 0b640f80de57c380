// How the job-progress client adapts its arguments for the remote procedure
// calls: the printer name as the server knows it, and the byte count sent
// with an item.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/win_types.h"

// Sent wherever a byte array would be empty.
constexpr char kPlaceholderBytes[] = "QNMA_DUMMY_DATA";
constexpr std::uint32_t kPlaceholderSize = 15;

// "\\SERVER\NAME": true with the server's name and what follows its backslash;
// false for a name without two leading backslashes, an empty server or no further backslash.
bool SplitRemotePrinterName(std::string_view printer, std::string& server, std::string& name);
// The printer as the server names it: the part after the server, or the name unchanged.
std::string RemotePrinterPart(std::string_view printer);
// The bytes PgSetItem sends for an item: fixed by its number, the string's length + 1 for
// items 0 and 1; 0 (the placeholder goes instead) for an item not listed or no data.
std::uint32_t RemoteItemLength(DWORD item, const void* data);

// The exports of statwin, the status-window library, by ordinal and name.
#pragma once

#include "platform/win_types.h"

extern "C" {
// 0 and the next notification item; 1 when *index is out of range (*index becomes 0).
int PrEnumItem(HINSTANCE resource_library, int* index, char name[260], int* item);
// 0 when length is above 0, else -1; nothing is sent.
int PrSendPrnData(void* reserved1, void* reserved2, int length);
// 0; does nothing.
int PrReleaseReg();
}

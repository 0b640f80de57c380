// The exports of statwin, the status-window library, by ordinal and name.
#pragma once

#include "common/portlibrary/port_library.h"
#include "platform/win_types.h"

extern "C" {
// 1: 0 and the next notification item; 1 when *index is out of range (*index becomes 0).
int PrEnumItem(HINSTANCE resource_library, int* index, char name[260], int* item);
// 2: 1 port library not ready; -1 channel 0; else 0, with received data in
// *buffer (local memory the caller frees) and its size in *length (0 when none).
int PrGetPrnData(void* reserved1, void* reserved2, int channel, int* length, void** buffer);
// 3: 1 status stored (or port library not ready); 0 no reply yet; -1 busy or no memory.
int PrGetStatusB(void* reserved, int channel_type, int channel, int* status_class, int* status_byte, int* sound_on,
                 int* item_on, const char* printer, const char* port, int report_failure, const char* model,
                 int* printing);
// 4: 0; does nothing.
int PrReleaseReg();
// 5: 1 for no entries; the selector's error; else 0, with the status channel's
// type in *channel_type and 0 in *out2 and *out3 when one qualifies.
int PrSelectChan(void* reserved, const KLChanneInfo_* entries, int count, int* channel_type, int* out2, int* out3);
// 6: 0 when length is above 0, else -1; nothing is sent.
int PrSendPrnData(void* reserved1, void* reserved2, int length);
// 7, 8, 9: the detailed, progress and simple windows; 0 after the window
// closed, 1 when it could not be started.
int PrStartIVG_D(const char* printer, const char* port, const char* model, const char* profile_path,
                 const char* resource_library_path);
int PrStartIVG_PM(const char* printer, const char* port, const char* model, const char* profile_path,
                  const char* resource_library_path, int job);
int PrStartIVG_S(const char* printer, const char* port, const char* model, const char* profile_path,
                 const char* resource_library_path);
// 10: the model's defaults into a settings key: 0, 1, 3, 4 or 5.
int SetRegDefaultValue(const char* profile_path, const char* model, const char* key_path);
}

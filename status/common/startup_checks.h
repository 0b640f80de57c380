// What vigilshow and vigilctl check before they open anything: the Windows
// kind, whether the status programs may run on it for a model (and the box
// that says why not), and a model found in the printer's device ID.
#pragma once

#include <cstddef>
#include <string>

#include "platform/win_types.h"

namespace status {

// 1 on Windows 95 and 98; on Windows NT the major version when it is 3, 4 or
// 5; 0 otherwise.
int GetWindowsKind();

// Nonzero when the status programs must not start: IVGCommon's
// ERR_OSVERNOTSUPPORT, or on Windows 2000 a model section with WIN2000=0.
// profile_path (260 characters) gets the model's profile file when the model
// is given and its file is found, else stays empty.
int IsOsUnsupported(LPCSTR model, char* profile_path);

// Shows strings 1227 (text) and 1100 (caption) of the model's language
// resource library; 1 when shown, 0 when the library or a string is missing.
int ShowOsUnsupportedMessage(LPCSTR driver, LPCSTR model);

// 1 with the model from the "MDL:" field of the printer's device ID (asked of
// the port library by printer name); 0 when either name is empty or no model
// was found.
int GetModelByDeviceId(LPCSTR printer, LPCSTR port, std::string& model);

// 1 when "MDL:" (any case) starts at a position 0 to length - 7 of the device
// ID; out (at least length bytes) then holds what follows it up to the next
// ";" or the end, NUL-terminated. 0 otherwise (always for a length below 7).
int ExtractModelField(char* out, const char* device_id, std::size_t length);

}  // namespace status

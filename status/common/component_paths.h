// Where the status programs find each other, the model's status-window
// library and the language resource library: a path remembered under the
// driver's installation key ("software\QUARN\IVG3\Driver\" + driver), else the
// installation folder (`InstallPath`, or the folder of the model's profile
// file) with the component's file name, remembered once the file is there.
// A driver name that is empty or absent is the model's (`GetDriverName`).
// Every look-up gives the full path, or "" when the component is not found.
#pragma once

#include <string>

#include "platform/win_types.h"

namespace status {

std::string GetVigilShowPath(LPCSTR driver, LPCSTR model);
std::string GetVigilCtlPath(LPCSTR driver, LPCSTR model);
std::string GetTrayVigilPath(LPCSTR driver, LPCSTR model);
std::string GetVigilPrefsPath(LPCSTR driver, LPCSTR model);
std::string GetProgServerPath(LPCSTR driver, LPCSTR model);
// As the others, but where no folder is known it looks in the calling
// program's own folder, where the hub also counts as the loader finds it
// (under the build's module name).
std::string GetVigilHubPath(LPCSTR driver, LPCSTR model);
// The installation folder itself, stored back as `InstallPath` when it exists.
std::string GetInstallPath(LPCSTR driver, LPCSTR model);
// The language section's ResDll of the status programs' own profile
// (`VigilIni`, else the folder's "vigilhub.INI"), under the folder.
std::string GetResDllPathFromIni(LPCSTR driver, LPCSTR model);
// The language section's ResDll of the model's profile file, under the folder.
std::string GetResDllPath(LPCSTR driver, LPCSTR model);
// The model section's PrnDll of the model's profile file, under the folder;
// "" when it is empty or longer than 259 characters.
std::string GetPrnDllPath(LPCSTR driver, LPCSTR model);

// Stores a REG_SZ under an existing HKLM key; FALSE when the key does not
// open for writing or the write fails (the key is never created).
BOOL SetDriverKeyString(LPCSTR key_path, LPCSTR value_name, LPCSTR text);

}  // namespace status

// The driver's installation key of a status window ("CommonKey") and the
// folder it names.
#pragma once

#include <string>

namespace statwin {

// "software\QUARN\IVG3\Driver\" + the driver the spooler names for the
// printer; empty when the printer cannot be opened or read. A window that
// names only a port (empty printer) takes the model's driver name instead.
std::string BuildCommonKey(const std::string& printer, const std::string& model);
// The key's "InstallPath" under HKEY_LOCAL_MACHINE; empty when missing.
std::string InstallPathOf(const std::string& common_key);

}  // namespace statwin

// The command line that starts the bidirectional stack's setup program to
// reconfigure it for a printer's driver and post its result word back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace statwin {

// InstallDir + "\linkinstall.exe /Act=Ch /AN="driver" /Ret=WM:<window>;<message> /KLP=A:On",
// both numbers as eight upper-case hexadecimal digits, the program's path
// quoted when it holds a blank. None when the driver name holds a double
// quote or a control character: inside /AN="..." it would end the name and
// add switches of its own.
std::optional<std::string> BuildSetupCommandLine(const std::string& install_dir, const std::string& driver,
                                                 std::uint32_t window, std::uint32_t message);

}  // namespace statwin

// The bits of the 32-bit result word that the installer stores and posts to
// its caller, and their names, shared by the installer and its setup program.
#pragma once

#include <string>

#include "platform/win_types.h"

namespace linkinstall {

constexpr DWORD SETUP_OK = 0x1;
constexpr DWORD SETUP_HAS_IP = 0x2;
constexpr DWORD SETUP_HAS_IPX = 0x4;
constexpr DWORD SETUP_HAS_LPT = 0x8;
constexpr DWORD SETUP_HAS_SHARE = 0x10;
constexpr DWORD SETUP_AGENT_PRESENT = 0x40;
constexpr DWORD SETUP_HAS_PTP = 0x80;
constexpr DWORD SETUP_ERR_DISK_SPACE = 0x100;
constexpr DWORD SETUP_ERR_ADMIN = 0x200;
constexpr DWORD SETUP_ERR_FILES = 0x400;
constexpr DWORD SETUP_ERR_RUNNING = 0x800;
constexpr DWORD SETUP_ERR_SWITCHES = 0x1000;
constexpr DWORD SETUP_ERR_FILE_MISSING = 0x2000;
constexpr DWORD SETUP_ERR_OS = 0x4000;
constexpr DWORD SETUP_ERR_INTERNAL = 0x80000;
constexpr DWORD SETUP_DIR_IGNORED = 0x100000;
constexpr DWORD SETUP_RESTART = 0x200000;
constexpr DWORD SETUP_RESTART_NETWORK = 0x400000;
constexpr DWORD SETUP_RESTART_PORT_MONITOR = 0x1000000;
constexpr DWORD SETUP_RESTART_FILES = 0x2000000;

constexpr DWORD kErrorBits = 0xFFF00;

// The names of the set bits, separated by blanks ("SETUP_OK SETUP_HAS_IP").
std::string ResultBitNames(DWORD word);

}  // namespace linkinstall

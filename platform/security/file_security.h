// File security. A file or folder keeps the descriptor given at its creation
// or by SetFileSecurityA (in the state folder, by full path; deleting it drops
// the descriptor, moving it carries it along). A path's DACL is its own or
// its nearest folder's; on Windows NT the Windows folder and Program Files
// have NT's usual DACL (Administrators and SYSTEM full access, Everyone read
// and execute) and the temporary and spool folders give Everyone full access.
// Any other path has no DACL. File calls check no DACL; Windows 95 and 98
// have none of this (ERROR_CALL_NOT_IMPLEMENTED).
#pragma once

#include <string_view>

#include "platform/security/security_records.h"

// A self-relative descriptor of the parts asked for. ERROR_INSUFFICIENT_BUFFER
// with *length_needed set when it does not fit; ERROR_FILE_NOT_FOUND for no such file.
BOOL GetFileSecurityA(LPCSTR file_name, SECURITY_INFORMATION requested, PSECURITY_DESCRIPTOR descriptor, DWORD length,
                      LPDWORD length_needed);
// Keeps the owner and DACL parts given; the descriptor is checked first.
BOOL SetFileSecurityA(LPCSTR file_name, SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor);

namespace platform::security {

// TRUE when the path has no DACL, or its DACL grants write, delete, WRITE_DAC
// or WRITE_OWNER to a SID other than SYSTEM and Administrators.
BOOL WritableByNonAdministrators(std::string_view windows_path);

// For the file calls: a new file or folder keeps the descriptor of its
// security attributes (false and the error when it is not whole), a deleted
// one loses its own, a moved one takes it along (a folder: its contents' too).
bool ValidateCreationSecurity(const SECURITY_ATTRIBUTES* attributes, DWORD& error);
void KeepCreationSecurity(std::string_view windows_path, const SECURITY_ATTRIBUTES* attributes);
void ForgetFileSecurity(std::string_view windows_path);
void MoveFileSecurity(std::string_view from_windows_path, std::string_view to_windows_path);

}  // namespace platform::security

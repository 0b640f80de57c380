/*
 * Turns an error number into a line of text from a fixed table. FormatMessageA checks the flags,
 * has system_text look the number up, adds CR LF and then delivers the text in one of two ways:
 * into the caller's buffer, or into a new block whose address the caller receives. Each failure
 * sets the last error and returns 0 before anything is written through buffer, so a caller's
 * buffer or pointer keeps its old content. The table is constant, so calls share no changing
 * state.
 */
#include "platform/error_text.h"

#include <cstring>
#include <string>

#include "platform/last_error.h"
#include "platform/memory.h"

namespace platform {
namespace {

// One row of the table. The text carries no line end, since FormatMessageA adds it, and no insert
// marks, since nothing here would fill them in.
struct ErrorText {
  DWORD code;
  const char* text;
};

// The numbers this machine meets, in words.
constexpr ErrorText kErrorTexts[] = {
    {ERROR_SUCCESS, "the operation completed successfully"},
    {ERROR_INVALID_FUNCTION, "the call is not supported here"},
    {ERROR_FILE_NOT_FOUND, "not found"},
    {ERROR_PATH_NOT_FOUND, "the path was not found"},
    {ERROR_TOO_MANY_OPEN_FILES, "too many open files"},
    {ERROR_ACCESS_DENIED, "access denied"},
    {ERROR_INVALID_HANDLE, "the handle is not valid"},
    {ERROR_NOT_ENOUGH_MEMORY, "not enough memory"},
    {ERROR_BAD_FORMAT, "the file is not in the expected format"},
    {ERROR_INVALID_DATA, "the data is not valid"},
    {ERROR_OUTOFMEMORY, "not enough memory"},
    {ERROR_GEN_FAILURE, "the device or system failed"},
    {ERROR_SHARING_VIOLATION, "the file is in use by another program"},
    {ERROR_LOCK_VIOLATION, "part of the file is locked by another program"},
    {ERROR_HANDLE_EOF, "the end of the file was reached"},
    {ERROR_HANDLE_DISK_FULL, "the disk is full"},
    {ERROR_NOT_SUPPORTED, "not supported"},
    {ERROR_BAD_NETPATH, "the network host was not found"},
    {ERROR_DEV_NOT_EXIST, "the device does not exist"},
    {ERROR_NO_SPOOL_SPACE, "no room to spool the document"},
    {ERROR_PRINT_CANCELLED, "the print job was cancelled"},
    {ERROR_FILE_EXISTS, "the file exists already"},
    {ERROR_INVALID_PARAMETER, "a parameter is not valid"},
    {ERROR_BROKEN_PIPE, "the other end closed the connection"},
    {ERROR_DISK_FULL, "the disk is full"},
    {ERROR_CALL_NOT_IMPLEMENTED, "the call is not implemented on this version of Windows"},
    {ERROR_SEM_TIMEOUT, "the time limit passed"},
    {ERROR_INSUFFICIENT_BUFFER, "the buffer is too small"},
    {ERROR_INVALID_NAME, "the name is not a valid file, folder or path name on this machine"},
    {ERROR_INVALID_LEVEL, "the information level is not supported"},
    {ERROR_MOD_NOT_FOUND, "the module was not found"},
    {ERROR_PROC_NOT_FOUND, "the module lacks an entry"},
    {ERROR_DIR_NOT_EMPTY, "the folder is not empty"},
    {ERROR_BUSY, "in use"},
    {ERROR_ALREADY_EXISTS, "it exists already"},
    {ERROR_BAD_EXE_FORMAT, "not a module this machine can load"},
    {ERROR_FILENAME_EXCED_RANGE, "the name is too long"},
    {ERROR_BAD_FILE_TYPE, "a pipe, a socket or a device, not a file"},
    {ERROR_FILE_TOO_LARGE, "the file is larger than a file of its kind may be"},
    {ERROR_PIPE_NOT_CONNECTED, "no such device or address: no program reads the pipe"},
    {ERROR_MORE_DATA, "more data is available"},
    {ERROR_NO_MORE_ITEMS, "no more items"},
    {ERROR_DIRECTORY, "the folder name is not valid"},
    {ERROR_BADDB, "the registry database is damaged"},
    {ERROR_BADKEY, "the registry key is not valid"},
    {ERROR_CANTOPEN, "the registry key cannot be opened"},
    {ERROR_CANTREAD, "the registry key cannot be read"},
    {ERROR_CANTWRITE, "the registry key cannot be written"},
    {ERROR_KEY_DELETED, "the registry key was deleted"},
    {ERROR_NO_TOKEN, "the thread has no access token of its own"},
    {ERROR_SERVICE_REQUEST_TIMEOUT, "the service did not answer in time"},
    {ERROR_SERVICE_ALREADY_RUNNING, "the service is running already"},
    {ERROR_SERVICE_DOES_NOT_EXIST, "there is no such service"},
    {ERROR_SERVICE_NOT_ACTIVE, "the service is not running"},
    {ERROR_PROCESS_ABORTED, "the process ended unexpectedly"},
    {ERROR_SERVICE_DEPENDENCY_FAIL, "a service or group it depends on failed to start"},
    {ERROR_SERVICE_EXISTS, "the service exists already"},
    {ERROR_DLL_INIT_FAILED, "the module failed to start"},
    {ERROR_IO_DEVICE, "the device reported an input or output error"},
    {ERROR_NOT_FOUND, "not found"},
    {ERROR_CANCELLED, "the operation was cancelled"},
    {ERROR_CONNECTION_REFUSED, "the remote computer refused the connection"},
    {ERROR_UNKNOWN_REVISION, "the revision is not known"},
    {ERROR_INVALID_OWNER, "the owner is not a valid security identifier"},
    {ERROR_FILE_CORRUPT, "the file is damaged and cannot be read"},
    {ERROR_INVALID_ACL, "the access-control list is not valid"},
    {ERROR_INVALID_SID, "the security identifier is not valid"},
    {ERROR_INVALID_SECURITY_DESCR, "the security descriptor is not valid"},
    {ERROR_ALLOTTED_SPACE_EXCEEDED, "the access-control list is full"},
    {ERROR_TIMEOUT, "the time limit passed"},
    {ERROR_UNKNOWN_PORT, "there is no such port"},
    {ERROR_UNKNOWN_PRINTER_DRIVER, "the printer driver is unknown"},
    {ERROR_INVALID_PRINTER_NAME, "there is no printer of that name, or the name is not valid"},
    {ERROR_PRINTER_ALREADY_EXISTS, "a printer of that name exists already"},
    {ERROR_INVALID_PRINTER_COMMAND, "the printer command is not valid"},
    {ERROR_INVALID_DATATYPE, "the data type is not supported (only RAW is)"},
    {ERROR_PRINTER_DELETED, "the printer was deleted"},
    {ERROR_INVALID_PRINTER_STATE, "the printer or job is not in a state that allows this"},
    {ERROR_SPL_NO_STARTDOC, "no document was started"},
    {ERROR_PRINTER_HAS_JOBS_QUEUED, "the printer has jobs queued"},
    {WSAECONNRESET, "the connection was reset by the other end"},
    {WSAETIMEDOUT, "the connection timed out"},
    {WSAECONNREFUSED, "the connection was refused"},
    {WSAEHOSTUNREACH, "the host cannot be reached"},
    {WSAENETUNREACH, "the network cannot be reached"},
};

// Searches from the top and takes the first match, so rows need no order, but a second row for the
// same code would never be reached. The result points to a string literal: it stays valid for the
// whole run and must not be freed.
const char* system_text(DWORD code) {
  for (const auto& entry : kErrorTexts)
    if (entry.code == code) return entry.text;
  // Null means the number has no row. ERROR_SUCCESS has one, so code 0 gives a text like the
  // others.
  return nullptr;
}

}  // namespace
}  // namespace platform

// The unnamed parameters (source, language and arguments) are ignored: there is one table in one
// language, and its texts take no arguments.
DWORD FormatMessageA(DWORD flags, LPCVOID, DWORD message_id, DWORD, LPSTR buffer, DWORD size, va_list*) {
  // The system flag must be set, and the string and module flags are refused even beside it,
  // because only the table is searched. Other flags pass without a check: 0x1200 (system, ignore
  // inserts) is accepted, 0x1800 (system, module) is not. A null buffer is refused in both modes,
  // as each writes through it.
  if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || (flags & (FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_FROM_HMODULE)) ||
      !buffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const char* words = platform::system_text(message_id);
  // Looked up before any memory is taken, so an unknown number leaves no block to free.
  if (!words) {
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return 0;
  }
  // The CR LF counts in the sizes below and in the result: "not found" has 9 characters, becomes
  // 11, and needs 12 bytes with its NUL.
  std::string text = std::string(words) + "\r\n";
  // In this mode buffer is not text space but the address of the caller's pointer, passed under
  // the type LPSTR. Writing characters to it would overwrite that pointer and what lies after it.
  if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    // Here size is a least size, not a limit. For the 12 bytes of "not found", size 0 allocates 12
    // and size 256 allocates 256.
    SIZE_T bytes = text.size() + 1 > size ? text.size() + 1 : size;
    // LMEM_FIXED makes the result a plain address that can be written and handed out without
    // LocalLock.
    auto* block = static_cast<char*>(LocalAlloc(LMEM_FIXED, bytes));
    if (!block) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    // The block is filled before its address is stored, so the caller's pointer only ever receives
    // a finished text.
    std::memcpy(block, text.c_str(), text.size() + 1);
    *reinterpret_cast<LPSTR*>(buffer) = block;
  } else {
    // The text is not cut to fit: with "not found", size 12 succeeds and size 11 fails with the
    // buffer untouched.
    if (text.size() + 1 > size) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
  }
  // The length leaves out the NUL in both modes. It cannot be 0 here, because the CR LF is always
  // added, so 0 remains a clear sign of failure.
  return static_cast<DWORD>(text.size());
}

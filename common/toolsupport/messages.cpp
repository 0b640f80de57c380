#include "common/toolsupport/messages.h"

#include <cstdio>
#include <exception>
#include <iterator>
#include <new>
#include <utility>

#include "platform/errors.h"

namespace toolsupport {
namespace {

// Length of the UTF-8 sequence that starts text[at], or 0 when none does.
std::size_t Utf8Length(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  unsigned minimum = 0;
  unsigned value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, minimum = 0x80, value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, minimum = 0x800, value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, minimum = 0x10000, value = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto c = static_cast<unsigned char>(text[at + i]);
    if ((c & 0xC0) != 0x80) return 0;
    value = (value << 6) | (c & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return length;
}

struct KnownError {
  DWORD code;
  const char* words;
};

// The numbers the tools meet: file and registry calls, the spooler, its ports
// and the modules the tools load.
constexpr KnownError kKnownErrors[] = {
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
    {ERROR_MORE_DATA, "more data is available"},
    {ERROR_NO_MORE_ITEMS, "no more items"},
    {ERROR_DIRECTORY, "the folder name is not valid"},
    {ERROR_BADDB, "the registry database is damaged"},
    {ERROR_BADKEY, "the registry key is not valid"},
    {ERROR_CANTOPEN, "the registry key cannot be opened"},
    {ERROR_CANTREAD, "the registry key cannot be read"},
    {ERROR_CANTWRITE, "the registry key cannot be written"},
    {ERROR_KEY_DELETED, "the registry key was deleted"},
    {ERROR_DLL_INIT_FAILED, "the module failed to start"},
    {ERROR_IO_DEVICE, "the device reported an input or output error"},
    {ERROR_NOT_FOUND, "not found"},
    {ERROR_CANCELLED, "the operation was cancelled"},
    {ERROR_CONNECTION_REFUSED, "the remote computer refused the connection"},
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

}  // namespace

std::string PrintableText(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      ++i;
    } else if (std::size_t length = c >= 0x80 ? Utf8Length(text, i) : 0; length > 0) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
      ++i;
    }
  }
  return out;
}

std::string ErrorWords(DWORD code) {
  const std::string number = "error " + std::to_string(code);
  for (const auto& known : kKnownErrors)
    if (known.code == code) return std::string(known.words) + " (" + number + ")";
  return number;
}

int Fail(std::string_view tool, std::string_view message) {
  const std::string line = std::string(tool) + ": " + PrintableText(message) + "\n";
  std::fputs(line.c_str(), stderr);
  return 1;
}

int Usage(std::string_view usage) {
  const std::string line = "usage: " + std::string(usage) + "\n";
  std::fputs(line.c_str(), stderr);
  return 2;
}

bool AsksForHelp(int argc, char** argv) {
  if (argc < 2 || argv[1] == nullptr) return false;
  const std::string_view first = argv[1];
  return first == "--help" || first == "-h";
}

int Help(std::string_view usage) {
  const std::string text = "usage: " + std::string(usage) + "\n";
  std::fputs(text.c_str(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

int RunTool(std::string_view tool, const std::function<int()>& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return Fail(tool, "not enough memory");
  } catch (const std::exception& failure) {
    return Fail(tool, std::string("unexpected failure: ") + failure.what());
  } catch (...) {
    return Fail(tool, "unexpected failure");
  }
}

}  // namespace toolsupport

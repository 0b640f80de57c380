// What propkit needs of the machine: folders, files, the WIN.INI "intl"
// section, the printer's driver data, message boxes, the string catalogue,
// the resource library's strings and the port forwarding of pagepipe. The
// library calls these through one object so that its logic can be driven by
// tests with an in-memory machine as well as by the Win32 layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/win_types.h"

namespace propkit {

// pagepipe's forwarding entries of the port library (ordinals 201-207).
struct PortForwarding {
  int (*initialize)() = nullptr;
  int (*release)() = nullptr;
  int (*get_device_id)(int, const char*, char*, DWORD*) = nullptr;
  int (*get_available_channel)(int, const char*, void*, DWORD*) = nullptr;
  int (*open_channel)(int, const char*, int) = nullptr;
  int (*close_channel)(int) = nullptr;
  int (*get_status)(int, char*, DWORD*) = nullptr;
};

// The model's files hold records of a few hundred bytes each (papers, modes,
// user forms, watermarks): tens of kilobytes. A file larger than this is
// refused as one that cannot be read.
inline constexpr std::size_t kLargestModelFile = 16u << 20;

class Services {
 public:
  virtual ~Services() = default;

  // Folders with a trailing backslash.
  virtual std::string SystemDirectory() = 0;
  virtual std::string WindowsDirectory() = 0;

  // The whole file, or nullopt when it cannot be opened or read or holds more
  // than kLargestModelFile bytes (missing set when it does not exist).
  // deny_write opens it the way a reader that forbids writers does.
  virtual std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path, bool deny_write,
                                                                 bool* missing = nullptr) = 0;
  // The first `size` bytes at `offset`; fewer when the file is shorter; nullopt when it cannot be opened.
  virtual std::optional<std::vector<std::uint8_t>> ReadFilePart(const std::string& path, std::uint32_t offset,
                                                                std::uint32_t size) = 0;
  virtual bool FileExists(const std::string& path) = 0;
  // What tells this state of a file from another (see platform::GetFileStamp); missing set
  // when it does not exist. Services that give no stamps (nullopt) have their files read every time.
  virtual std::optional<platform::FileStamp> StampFile(const std::string& path, bool* missing) {
    (void)path;
    if (missing) *missing = false;
    return std::nullopt;
  }
  virtual bool CreateEmptyFile(const std::string& path) = 0;
  // Writes from the start of the file, creating it when missing; an existing file is not shortened.
  virtual bool OverwriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) = 0;

  // WIN.INI [section] key, at most size - 1 characters.
  virtual std::string ProfileString(const std::string& section, const std::string& key, const std::string& fallback,
                                    DWORD size) = 0;

  // The printer's driver data (HKLM ...\Printers\<printer>\PrinterDriverData). Read: false on
  // any failure; the stored size goes to stored_size; a value larger than the buffer fails.
  virtual bool ReadDriverData(const std::string& printer, const std::string& value, std::uint8_t* buffer,
                              DWORD buffer_size, DWORD* stored_size) = 0;
  virtual bool WriteDriverData(const std::string& printer, const std::string& value, DWORD type,
                               const std::uint8_t* data, DWORD size) = 0;

  virtual int ShowMessage(const std::string& text, const std::string& caption, UINT type) = 0;

  // The string catalogue (textcat).
  virtual void* OpenCatalogue(const std::string& printer, const std::string& driver) = 0;
  virtual const char* CatalogueString(void* catalogue, int id) = 0;
  virtual void CloseCatalogue(void* catalogue) = 0;

  // A string resource of a library loaded as a data file: 0 and the text, or
  // the system error number when the library does not load.
  struct ResourceLibrary {
    void* module = nullptr;
    DWORD error = 0;
  };
  virtual ResourceLibrary LoadResourceLibrary(const std::string& path) = 0;
  virtual std::optional<std::string> ResourceString(void* module, UINT id, int size) = 0;
  virtual void FreeResourceLibrary(void* module) = 0;

  // pagepipe, loaded by name: the module (nullptr when it does not load) and its entries.
  virtual void* LoadPortForwarding(PortForwarding& entries) = 0;
  virtual void FreePortForwarding(void* module) = 0;
};

// The services in use: the Win32 layer unless a test replaced them.
Services& CurrentServices();
// Replaces the services for this process; nullptr restores the Win32 layer.
void SetServices(Services* services);

}  // namespace propkit

// An in-memory machine for propkit's tests: files by Windows path, WIN.INI
// values, driver data, catalogue strings, resource strings and a scripted
// port forwarding.
#pragma once

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "services.h"

namespace propkit::testing {

// Keeps a machine in maps that a test fills directly, and answers the Services calls from them.
// Files are looked up by exact path string, while WIN.INI values and driver data are looked up by
// key or value name alone, so section and printer make no difference. Catalogue, resource library
// and port module handles are the object itself. The port entries are plain function pointers
// without a context argument, so LoadPortForwarding first records the object in Current(), where
// they find the test's channel type and reply. ScopedServices puts such an object in place of the
// Win32 layer for one test.
class FakeServices : public Services {
 public:
  std::map<std::string, std::vector<std::uint8_t>> files;
  std::map<std::string, std::string> profile;
  std::map<std::string, std::vector<std::uint8_t>> driver_data;
  std::map<int, std::string> catalogue{{1, "UI16"}, {4, "MODEL"}, {19, "propkit"}, {20, "PAPERS"}, {25, "WMARK"}, {28, "USER"}};
  std::map<UINT, std::string> strings;
  std::vector<std::string> messages;
  bool pagepipe = true;
  std::string reply = "@BDC ST\r\nST:00;ER:00;AI:CW:00A1B2C3,MI:05;\f";
  std::int32_t channel_type = 0x10010003;
  // Up by one for each open and down by one for each close, so it is back at 0 when the calls are
  // balanced.
  int open_catalogues = 0;

  std::string SystemDirectory() override { return "C:\\WINDOWS\\SYSTEM\\"; }
  std::string WindowsDirectory() override { return "C:\\WINDOWS\\"; }
  std::set<std::string> locked;  // files that exist but cannot be opened
  // A locked file gives nullopt with missing false, which lets the caller tell it from an absent
  // one.
  std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path, bool, bool* missing) override {
    auto it = files.find(path);
    if (missing) *missing = it == files.end();
    if (it == files.end() || locked.count(path)) return std::nullopt;
    return it->second;
  }
  std::optional<std::vector<std::uint8_t>> ReadFilePart(const std::string& path, std::uint32_t offset,
                                                        std::uint32_t size) override {
    auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    const auto& b = it->second;
    // Also keeps b.begin() + offset inside the vector; past the end the file still counts as
    // opened, so the result is empty rather than nullopt.
    if (offset >= b.size()) return std::vector<std::uint8_t>{};
    return std::vector<std::uint8_t>(b.begin() + offset, b.begin() + std::min<std::size_t>(b.size(), offset + size));
  }
  bool FileExists(const std::string& path) override { return files.count(path) != 0; }
  bool CreateEmptyFile(const std::string& path) override {
    files.emplace(path, std::vector<std::uint8_t>{});
    return true;
  }
  bool OverwriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) override {
    auto& f = files[path];
    // Grows but does not shrink: 3 bytes written over a 5-byte file keep its last 2.
    if (f.size() < bytes.size()) f.resize(bytes.size());
    std::copy(bytes.begin(), bytes.end(), f.begin());
    return true;
  }
  std::string ProfileString(const std::string&, const std::string& key, const std::string& fallback, DWORD) override {
    auto it = profile.find(key);
    return it == profile.end() ? fallback : it->second;
  }
  bool ReadDriverData(const std::string&, const std::string& value, std::uint8_t* buffer, DWORD size,
                      DWORD* stored) override {
    auto it = driver_data.find(value);
    if (it == driver_data.end()) return false;
    *stored = static_cast<DWORD>(it->second.size());
    // The stored size is already set, so a caller with a small buffer still learns how much the
    // value needs.
    if (it->second.size() > size) return false;
    std::copy(it->second.begin(), it->second.end(), buffer);
    return true;
  }
  bool WriteDriverData(const std::string&, const std::string& value, DWORD, const std::uint8_t* data,
                       DWORD size) override {
    driver_data[value].assign(data, data + size);
    return true;
  }
  int ShowMessage(const std::string& text, const std::string&, UINT) override {
    messages.push_back(text);
    return 1;
  }
  void* OpenCatalogue(const std::string&, const std::string&) override {
    ++open_catalogues;
    return this;
  }
  const char* CatalogueString(void*, int id) override {
    auto it = catalogue.find(id);
    return it == catalogue.end() ? nullptr : it->second.c_str();
  }
  void CloseCatalogue(void*) override { --open_catalogues; }
  ResourceLibrary LoadResourceLibrary(const std::string& path) override {
    if (path != "C:\\WINDOWS\\SYSTEM\\PAPERS.DLL") return {nullptr, 2};
    return {this, 0};
  }
  std::optional<std::string> ResourceString(void*, UINT id, int size) override {
    auto it = strings.find(id);
    if (it == strings.end()) return std::nullopt;
    // size counts the terminator, so a size of 5 returns at most 4 characters.
    return it->second.substr(0, size - 1);
  }
  void FreeResourceLibrary(void*) override {}

  static FakeServices*& Current() {
    static FakeServices* current = nullptr;
    return current;
  }
  void* LoadPortForwarding(PortForwarding& p) override {
    if (!pagepipe) return nullptr;
    Current() = this;
    p.initialize = [] { return 0; };
    p.release = [] { return 0; };
    p.get_available_channel = [](int, const char*, void* buffer, DWORD* size) {
      // A null buffer asks for the size: 8 goes to *size and -4 comes back, and a second call with
      // a buffer gets the data.
      if (!buffer) {
        *size = 8;
        return -4;
      }
      std::uint8_t* b = static_cast<std::uint8_t*>(buffer);
      const std::int32_t t = Current()->channel_type;
      // Lowest byte first: 0x10010003 becomes 03 00 01 10.
      for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(t >> (8 * i));
      b[4] = 4, b[5] = 0, b[6] = 1, b[7] = 0;
      return 1;
    };
    p.open_channel = [](int, const char*, int) { return 7; };
    p.close_channel = [](int) { return 0; };
    p.get_status = [](int, char* buffer, DWORD* size) {
      const std::string& r = Current()->reply;
      if (!buffer) {
        *size = static_cast<DWORD>(r.size());
        return -4;
      }
      std::copy(r.begin(), r.end(), buffer);
      *size = static_cast<DWORD>(r.size());
      return 0;
    };
    return this;
  }
  void FreePortForwarding(void*) override {}
};

// Installs the services for one test.
class ScopedServices {
 public:
  explicit ScopedServices(Services* s) { SetServices(s); }
  // Goes back to the Win32 layer, not to services set earlier, so two scopes do not nest.
  ~ScopedServices() { SetServices(nullptr); }
};

}  // namespace propkit::testing

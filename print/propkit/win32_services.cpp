// The services of the running machine, through the Win32 layer.
#include <atomic>
#include <mutex>

#include "platform/bounded_read.h"
#include "platform/directories.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/handle_table.h"
#include "platform/last_error.h"
#include "platform/message_box.h"
#include "platform/modules.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "services.h"
#include "textcat.h"

namespace propkit {
namespace {

// Adds the separator only where it is lacking: "C:\WINDOWS" becomes "C:\WINDOWS\", while a root
// such as "C:\" comes back unchanged. An empty string becomes a single backslash.
std::string WithBackslash(std::string dir) {
  if (dir.empty() || dir.back() != '\\') dir += '\\';
  return dir;
}

// Owns one Win32 file handle and closes it when the scope ends, so the early returns in the file
// methods below need no clean-up of their own.
class FileHandle {
 public:
  explicit FileHandle(HANDLE h) : h_(h) {}
  ~FileHandle() {
    if (ok()) CloseHandle(h_);
  }
  // CreateFile reports failure as INVALID_HANDLE_VALUE, not as null; both count as no handle, and
  // the destructor closes neither.
  bool ok() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

// The printer's driver-data key, opened (never created). A printer name never
// holds a backslash; one that does would name another key and is refused.
HKEY OpenDriverData(const std::string& printer, REGSAM access) {
  if (printer.empty() || printer.find('\\') != std::string::npos) return nullptr;
  const std::string path = "System\\CurrentControlSet\\control\\Print\\Printers\\" + printer + "\\PrinterDriverData";
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, access, &key) != ERROR_SUCCESS) return nullptr;
  // The caller owns the key and must pass it to RegCloseKey.
  return key;
}

// The string catalogue's entries, bound by ordinal once and held for the life of the process.
struct CatalogueEntries {
  int (*create)(FLNHANDLE*, LPCSTR, LPCSTR);
  LPSTR (*get)(FLNHANDLE, int);
  int (*destroy)(FLNHANDLE);
};

// Binds the library at the first call that succeeds. A failure is not remembered, so a later call
// tries the load again. The table is written once, under the lock, before its address is first
// handed out, so callers can read through the pointer without holding the lock.
const CatalogueEntries* Catalogue() {
  static std::mutex lock;
  static CatalogueEntries entries{};
  std::lock_guard guard(lock);
  // A non-null `create` marks the whole table as bound, because the table is filled only after all
  // three entries were found.
  if (entries.create) return &entries;
  HMODULE module = LoadLibraryA("textcat.DLL");
  if (!module) return nullptr;
  using platform::EntryAs;
  // GetProcAddress takes an ordinal in place of a name and knows nothing of signatures, so each
  // ordinal must stay paired with the function type written beside it.
  CatalogueEntries bound{EntryAs<int (*)(FLNHANDLE*, LPCSTR, LPCSTR)>(GetProcAddress(module, MAKEINTRESOURCEA(10))),
                         EntryAs<LPSTR (*)(FLNHANDLE, int)>(GetProcAddress(module, MAKEINTRESOURCEA(11))),
                         EntryAs<int (*)(FLNHANDLE)>(GetProcAddress(module, MAKEINTRESOURCEA(13)))};
  // All or nothing: one absent entry gives the library back and leaves the static table empty.
  if (!bound.create || !bound.get || !bound.destroy) {
    FreeLibrary(module);
    return nullptr;
  }
  // The module handle is deliberately not freed on this path: unloading the library would leave
  // these pointers dangling.
  entries = bound;
  return &entries;
}

// Keeps no state of its own, so the one static instance can serve all callers. Failures are
// returned as null, false or an empty optional, not thrown.
class Win32Services final : public Services {
 public:
  std::string SystemDirectory() override {
    char buffer[MAX_PATH] = {};
    GetSystemDirectoryA(buffer, MAX_PATH);
    return WithBackslash(buffer);
  }
  std::string WindowsDirectory() override {
    char buffer[MAX_PATH] = {};
    GetWindowsDirectoryA(buffer, MAX_PATH);
    return WithBackslash(buffer);
  }

  std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path, bool deny_write,
                                                         bool* missing) override {
    // With `deny_write` the open fails if another handle already has write access, and new writers
    // are shut out until this handle closes. Without it, the file can change during the read.
    FileHandle file(CreateFileA(path.c_str(), GENERIC_READ, deny_write ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (missing) *missing = false;
    if (!file.ok()) {
      // Taken before another Win32 call can replace it. Only an absent file or folder sets
      // `missing`; a sharing violation or denied access returns nothing with `missing` false, so
      // the caller can tell the cases apart.
      const DWORD error = GetLastError();
      if (missing) *missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
      return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    // The limit bounds how much memory a file can claim. A failure here drops the bytes read so
    // far and leaves `missing` false, since the file was there.
    if (!platform::ReadFileToEndWithin(file.get(), kLargestModelFile, bytes)) return std::nullopt;
    return bytes;
  }

  std::optional<platform::FileStamp> StampFile(const std::string& path, bool* missing) override {
    auto stamp = platform::GetFileStamp(path);
    if (missing) {
      // The last error means something only after a failure; a stamp that was obtained counts as
      // error 0, which makes `missing` false.
      const DWORD error = stamp ? 0 : GetLastError();
      *missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    return stamp;
  }

  std::optional<std::vector<std::uint8_t>> ReadFilePart(const std::string& path, std::uint32_t offset,
                                                        std::uint32_t size) override {
    FileHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.ok()) return std::nullopt;
    // The offset is passed as a signed 32-bit distance, so one of 0x80000000 or more turns
    // negative and the seek before the start is refused.
    if (SetFilePointer(file.get(), static_cast<LONG>(offset), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
      return std::nullopt;
    std::vector<std::uint8_t> bytes(size);
    DWORD read = 0;
    // A size of zero skips the read and yields an empty vector, provided the file opens and the
    // seek succeeds.
    if (size && !ReadFile(file.get(), bytes.data(), size, &read, nullptr)) return std::nullopt;
    // A read that meets the end of the file is no failure: 50 bytes asked for at offset 100 of a
    // 120-byte file give 20. Callers must check the size they got.
    bytes.resize(read);
    return bytes;
  }

  // A directory of that name does not count as a file, nor does a path whose attributes cannot be
  // read.
  bool FileExists(const std::string& path) override {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != 0xFFFFFFFF && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  }

  bool CreateEmptyFile(const std::string& path) override {
    // CREATE_NEW makes the test for existence and the creation one step: an existing file fails
    // the call and keeps its contents.
    FileHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    return file.ok();
  }

  bool OverwriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) override {
    FileHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.ok()) return false;
    DWORD written = 0;
    // A write that succeeds but stores fewer bytes than asked for counts as a failure too.
    return WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
  }

  std::string ProfileString(const std::string& section, const std::string& key, const std::string& fallback,
                            DWORD size) override {
    // The spare zero byte lies beyond the size given to the call, so the text is terminated even
    // for a size of 0. A size of 8 holds at most 7 characters; a longer value is cut.
    std::vector<char> buffer(size + 1, 0);
    GetProfileStringA(section.c_str(), key.c_str(), fallback.c_str(), buffer.data(), size);
    return buffer.data();
  }

  bool ReadDriverData(const std::string& printer, const std::string& value, std::uint8_t* buffer, DWORD buffer_size,
                      DWORD* stored_size) override {
    auto key = OpenDriverData(printer, KEY_QUERY_VALUE);
    if (!key) return false;
    DWORD size = 0;
    // Without a data buffer the query only yields the value's size, which also tells whether the
    // value exists.
    bool ok = RegQueryValueExA(key, value.c_str(), nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS;
    // Set before the data is read, so a caller with too small a buffer still learns what it needs:
    // 300 stored bytes and a 256-byte buffer return false with 300 here.
    if (ok && stored_size) *stored_size = size;
    if (ok && buffer) {
      size = buffer_size;  // never more than the caller's buffer: a larger value fails
      ok = RegQueryValueExA(key, value.c_str(), nullptr, nullptr, buffer, &size) == ERROR_SUCCESS;
    }
    RegCloseKey(key);
    return ok;
  }
  bool WriteDriverData(const std::string& printer, const std::string& value, DWORD type, const std::uint8_t* data,
                       DWORD size) override {
    auto key = OpenDriverData(printer, KEY_WRITE);
    if (!key) return false;
    // Null data writes nothing and succeeds, so such a call only tests whether the key can be
    // opened for writing.
    const bool ok = !data || RegSetValueExA(key, value.c_str(), 0, type, data, size) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
  }

  int ShowMessage(const std::string& text, const std::string& caption, UINT type) override {
    return MessageBoxA(nullptr, text.c_str(), caption.c_str(), type);
  }

  void* OpenCatalogue(const std::string& printer, const std::string& driver) override {
    const CatalogueEntries* entries = Catalogue();
    if (!entries) return nullptr;
    FLNHANDLE handle = nullptr;
    // Zero means success. An empty driver name is passed as null, and the handle returned must go
    // back through CloseCatalogue.
    if (entries->create(&handle, printer.c_str(), driver.empty() ? nullptr : driver.c_str()) != 0) return nullptr;
    return handle;
  }
  const char* CatalogueString(void* catalogue, int id) override {
    const CatalogueEntries* entries = Catalogue();
    return entries ? entries->get(catalogue, id) : nullptr;
  }
  void CloseCatalogue(void* catalogue) override {
    if (const CatalogueEntries* entries = Catalogue()) entries->destroy(catalogue);
  }

  ResourceLibrary LoadResourceLibrary(const std::string& path) override {
    ResourceLibrary library;
    // Loading as a data file maps the library for its resources alone; its entry point is not run.
    library.module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!library.module) library.error = GetLastError();
    return library;
  }
  std::optional<std::string> ResourceString(void* module, UINT id, int size) override {
    std::vector<char> buffer(size, 0);
    // LoadString returns 0 when the string is absent, so that case gives no value, not an empty
    // string. Text longer than `size` - 1 characters is cut.
    if (LoadStringA(static_cast<HINSTANCE>(module), id, buffer.data(), size) <= 0) return std::nullopt;
    return std::string(buffer.data());
  }
  void FreeResourceLibrary(void* module) override { FreeLibrary(static_cast<HMODULE>(module)); }

  // Hands the loaded module to the caller, who releases it with FreePortForwarding; the bound
  // pointers are valid only until then. If the library does not load, `entries` is left untouched.
  void* LoadPortForwarding(PortForwarding& entries) override {
    HMODULE module = LoadLibraryA("pagepipe.DLL");
    if (!module) return nullptr;
    auto bind = [&](WORD ordinal) { return GetProcAddress(module, MAKEINTRESOURCEA(ordinal)); };
    using platform::EntryAs;
    entries.initialize = EntryAs<int (*)()>(bind(201));
    entries.release = EntryAs<int (*)()>(bind(202));
    entries.get_device_id = EntryAs<int (*)(int, const char*, char*, DWORD*)>(bind(203));
    entries.get_available_channel = EntryAs<int (*)(int, const char*, void*, DWORD*)>(bind(204));
    entries.open_channel = EntryAs<int (*)(int, const char*, int)>(bind(205));
    entries.close_channel = EntryAs<int (*)(int)>(bind(206));
    entries.get_status = EntryAs<int (*)(int, char*, DWORD*)>(bind(207));
    return module;
  }
  void FreePortForwarding(void* module) override { FreeLibrary(static_cast<HMODULE>(module)); }
};

// Null selects the Win32 services. The pointer is borrowed and never deleted here.
std::atomic<Services*> g_services{nullptr};

}  // namespace

// The Win32 instance is built at the first call, even if a replacement is set, and lives until the
// process exits.
Services& CurrentServices() {
  static Win32Services win32;
  Services* s = g_services.load();
  return s ? *s : win32;
}

// Passing null restores the Win32 services. A replacement must outlive its use, because references
// already returned by CurrentServices keep pointing at it after another store.
void SetServices(Services* services) { g_services.store(services); }

}  // namespace propkit

// A registry database damaged in any way must give errors, never a crash: the
// input patches bytes of a sound database (and may cut it short), and every
// registry call is then tried on it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/machine_root.h"
#include "platform/registry.h"

namespace {

// Builds one small registry database through the registry calls themselves, keeps its bytes in
// memory, and gives every input a damaged copy of them to work on. The first input pays for the
// build; each one then closes the database, replaces its file and walks, writes and deletes
// through the ordinary calls. Their statuses steer the run but are never asserted. The image and
// the temporary root live in function statics, which the build, the exit handler and the entry
// point share.
std::string& sound_database() {
  static std::string image;
  return image;
}

std::filesystem::path& fuzz_root() {
  static std::filesystem::path root;
  return root;
}

void make_sound_database() {
  // The process id keeps fuzzers running side by side in separate folders. Calling fuzz_root()
  // here also constructs its static before the exit handler is registered, so the path is still
  // alive when the handler runs.
  auto root = fuzz_root() = std::filesystem::temp_directory_path() / ("registry-fuzz-" + std::to_string(getpid()));
  std::filesystem::create_directories(root);
  std::atexit([] {
    platform::CloseRegistryDatabase();
    std::error_code ec;
    std::filesystem::remove_all(fuzz_root(), ec);
  });
  platform::SetMachineRoot(root);
  platform::EnsureMachineRootLayout();
  for (int printer = 0; printer < 4; ++printer) {
    HKEY key = nullptr;
    std::string path = "System\\CurrentControlSet\\Control\\Print\\Printers\\P" + std::to_string(printer) +
                       "\\PrinterDriverData";
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    DWORD value = 0x01020304u * printer;
    RegSetValueExA(key, "Replay Control", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4);
    // Three blobs take 56 bytes and the last 6000, so that damage can hit both short and long
    // values; even the long one fits the 8192-byte buffer in walk.
    std::string blob(printer == 3 ? 6000 : 56, static_cast<char>('a' + printer));
    RegSetValueExA(key, "QNCNF2Data", 0, REG_BINARY, reinterpret_cast<const BYTE*>(blob.data()),
                   static_cast<DWORD>(blob.size()));
    RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>("Enable"), 7);
    RegCloseKey(key);
  }
  platform::CloseRegistryDatabase();
  std::ifstream in(platform::RegistryDatabasePath(), std::ios::binary);
  sound_database().assign(std::istreambuf_iterator<char>(in), {});
}

// Visits values first, then subkeys, recursively. The depth limit ends the descent even if damaged
// records make a key its own descendant, and the limit of 64 per loop does the same for an
// enumeration that never reports its end.
void walk(HKEY key, int depth) {
  if (depth > 16) return;
  DWORD sub_keys = 0, values = 0, max_name = 0, max_data = 0;
  RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &sub_keys, nullptr, nullptr, &values, &max_name, &max_data,
                   nullptr, nullptr);
  char name[300];
  BYTE data[8192];
  for (DWORD i = 0; i < 64; ++i) {
    DWORD name_size = sizeof name, data_size = sizeof data, type = 0;
    LSTATUS status = RegEnumValueA(key, i, name, &name_size, nullptr, &type, data, &data_size);
    // A value too large for the buffers is passed over and the enumeration goes on; any other
    // failure ends it.
    if (status == ERROR_NO_MORE_ITEMS || (status != ERROR_SUCCESS && status != ERROR_MORE_DATA)) break;
    if (status == ERROR_SUCCESS) {
      // The enumeration left the value's own length here, so the full capacity is set again before
      // the second read.
      data_size = sizeof data;
      RegQueryValueExA(key, name, nullptr, &type, data, &data_size);
    }
  }
  for (DWORD i = 0; i < 64; ++i) {
    if (RegEnumKeyA(key, i, name, sizeof name) != ERROR_SUCCESS) break;
    HKEY child = nullptr;
    if (RegOpenKeyExA(key, name, 0, KEY_ALL_ACCESS, &child) == ERROR_SUCCESS) {
      walk(child, depth + 1);
      RegCloseKey(child);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (sound_database().empty()) make_sound_database();
  std::string image = sound_database();
  // Records of four bytes: a 24-bit offset into the file and the byte to put there.
  // A first byte with its top bit set cuts the file at the offset of the next three bytes.
  std::size_t at = 0;
  if (size >= 4 && (data[0] & 0x80)) {
    // The low seven bits of the first byte are the high part of the offset: bytes 80 10 00 cut at
    // 4096 if the image is that long. The modulus is one more than the size, so a cut can also
    // leave nothing or everything.
    std::size_t cut = ((data[0] & 0x7F) << 16 | data[1] << 8 | data[2]) % (image.size() + 1);
    image.resize(cut);
    at = 3;
  }
  // An image cut to nothing must skip this loop, whose modulus would be zero. One to three
  // leftover bytes are ignored.
  for (; at + 4 <= size && !image.empty(); at += 4) {
    std::size_t offset = (data[at] << 16 | data[at + 1] << 8 | data[at + 2]) % image.size();
    image[offset] = static_cast<char>(data[at + 3]);
  }
  platform::CloseRegistryDatabase();
  auto path = platform::RegistryDatabasePath();
  // Side files left from the previous input must not be applied to the new image, or a result
  // would depend on more than its own input.
  std::filesystem::remove(path.string() + "-wal");
  std::filesystem::remove(path.string() + "-shm");
  {
    // The inner block closes the stream, so the whole image is written out before the first
    // registry call reads it.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(image.data(), static_cast<std::streamsize>(image.size()));
  }
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_USERS, HKEY_CURRENT_USER, HKEY_DYN_DATA}) walk(root, 0);
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Print\\Printers\\P1\\New", 0,
                      nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS) {
    DWORD value = 7;
    RegSetValueExA(key, "written", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4);
    // The same name again with another type and a shorter length, to exercise replacing a value.
    RegSetValueExA(key, "written", 0, REG_BINARY, reinterpret_cast<BYTE*>(&value), 2);
    RegCloseKey(key);
  }
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Print\\Printers\\P2\\PrinterDriverData",
                    0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
    RegDeleteValueA(key, "Replay Control");
    RegCloseKey(key);
  }
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Print\\Printers\\P0\\PrinterDriverData");
  RegFlushKey(HKEY_LOCAL_MACHINE);
  platform::CheckRegistryIntegrity();
  return 0;
}

/*
 * Finds out which of the driver's files is to blame after a failure. CatalogueProblem builds the
 * text catalogue through its own library and, when that is refused, checks the profile and then
 * the language files, returning words for the first fault found. ModelFilesProblem has the
 * print-properties library fill one structure and, if it cannot, takes the model files' name from
 * the catalogue and looks for them on disk. Both return an empty string when they have nothing to
 * report. The helpers above them read folders, profile values and the printer's driver name.
 */
#include "driver_files.h"

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/directories.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/find_files.h"
#include "platform/modules.h"
#include "platform/profile.h"
#include "platform/spooler/spooler.h"

namespace replayhost {
namespace {

constexpr int kModelDataId = 4;  // the catalogue's name of the model files

struct ModuleCloser {
  void operator()(HMODULE module) const { FreeLibrary(module); }
};
using Module = std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleCloser>;

// The text catalogue's library, bound by ordinal, and one catalogue of it.
class Catalogue {
 public:
  explicit Catalogue(const std::string& printer) : library_(LoadLibraryA("textcat.DLL")) {
    if (!library_) return;
    create_ = platform::EntryAs<Create>(GetProcAddress(library_.get(), MAKEINTRESOURCEA(10)));
    get_string_ = platform::EntryAs<GetString>(GetProcAddress(library_.get(), MAKEINTRESOURCEA(11)));
    destroy_ = platform::EntryAs<Destroy>(GetProcAddress(library_.get(), MAKEINTRESOURCEA(13)));
    // A non-zero result means the catalogue was refused. The handle is then cleared, so built() is
    // false and the destructor does not destroy it.
    if (create_ && get_string_ && destroy_ && create_(&handle_, printer.c_str(), nullptr) != 0) handle_ = nullptr;
  }
  ~Catalogue() {
    // This runs before the members are destroyed, so the library is still loaded when its own
    // entry is called.
    if (handle_) destroy_(handle_);
  }
  Catalogue(const Catalogue&) = delete;
  Catalogue& operator=(const Catalogue&) = delete;

  // False only when the library is there and refuses the catalogue.
  bool library_loaded() const { return create_ && get_string_ && destroy_; }
  bool built() const { return handle_ != nullptr; }
  std::optional<std::string> String(int id) const {
    const char* text = handle_ ? get_string_(handle_, id) : nullptr;
    return text ? std::optional<std::string>(text) : std::nullopt;
  }

 private:
  using Create = int (*)(void**, LPCSTR, LPCSTR);
  using GetString = LPSTR (*)(void*, int);
  using Destroy = int (*)(void*);
  Module library_;
  Create create_ = nullptr;
  GetString get_string_ = nullptr;
  Destroy destroy_ = nullptr;
  void* handle_ = nullptr;
};

std::string SystemFolder() {
  char folder[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryA(folder, sizeof folder);
  // When the buffer is too small the call returns the size it needs, not a length written, so such
  // a result falls back to the usual folder.
  return length > 0 && length < sizeof folder ? std::string(folder, length) : std::string("C:\\WINDOWS\\SYSTEM");
}

// The Windows paths of the system folder's files matching a pattern, as found.
std::vector<std::string> FilesMatching(const std::string& folder, const char* pattern) {
  std::vector<std::string> found;
  WIN32_FIND_DATAA data{};
  HANDLE search = FindFirstFileA((folder + "\\" + pattern).c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return found;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) found.push_back(folder + "\\" + data.cFileName);
  } while (FindNextFileA(search, &data));
  FindClose(search);
  return found;
}

std::optional<std::string> ProfileValue(const std::string& file, const std::string& section, const char* key) {
  // Given back when the key is absent. An absent key and an empty value both end as nullopt, and a
  // value is cut at 256 characters.
  constexpr char kMissing[] = "\x01";
  char value[257] = {};
  const DWORD length = GetPrivateProfileStringA(section.c_str(), key, kMissing, value, sizeof value, file.c_str());
  const std::string text(value, length);
  if (text == kMissing || text.empty()) return std::nullopt;
  return text;
}

std::string DriverOf(const std::string& printer) {
  HANDLE handle = nullptr;
  // OpenPrinterA takes a writable string, hence the copy.
  std::string name = printer;
  if (!OpenPrinterA(name.data(), &handle, nullptr)) return {};
  std::string driver;
  DWORD needed = 0;
  // The first call has no buffer and only asks for the size. If it fails in another way, needed
  // stays 0 and the driver name stays empty.
  GetPrinterA(handle, 2, nullptr, 0, &needed);
  if (needed >= sizeof(PRINTER_INFO_2A)) {
    std::vector<BYTE> buffer(needed);
    if (GetPrinterA(handle, 2, buffer.data(), needed, &needed)) {
      PRINTER_INFO_2A info;
      // Copied out because a byte buffer is not typed as the structure. Its string pointers still
      // lead into the buffer, so the driver name is copied while the buffer lives.
      std::memcpy(&info, buffer.data(), sizeof info);
      if (info.pDriverName) driver = info.pDriverName;
    }
  }
  ClosePrinter(handle);
  return driver;
}

std::string Listed(const std::vector<std::string>& files) {
  std::string text;
  for (const auto& file : files) text += (text.empty() ? "" : ", ") + file;
  return text;
}

}  // namespace

std::string CatalogueProblem(const std::string& printer) {
  const Catalogue catalogue(printer);
  // An unavailable library also gives an empty answer: only a refused catalogue leads on to the
  // files.
  if (!catalogue.library_loaded() || catalogue.built()) return {};
  const std::string folder = SystemFolder();
  const auto profiles = FilesMatching(folder, "TCATDATA.TFA");
  if (profiles.empty()) return "the driver's text catalogue cannot be built: there is no " + folder + "\\TCATDATA.TFA";
  const std::string& profile = profiles.front();
  const struct {
    const char* section;
    const char* key;
  } needed[] = {{"TFAVersion", "Version"},
                {"TempleteNumbers", "CALL_ID1_MAX"},
                {"TempleteNumbers", "CALL_ID2_MAX"},
                {"Modules", "GroupIndex_MAX"}};
  // The first missing value ends the search, so the message names a single key, such as
  // [TFAVersion] Version.
  for (const auto& value : needed) {
    if (!ProfileValue(profile, value.section, value.key))
      return "the driver's text catalogue cannot be built: " + profile + " is broken (it has no [" + value.section +
             "] " + value.key + ")";
  }
  // The loop above has already found this key, so the optional holds a value here.
  const std::string version = *ProfileValue(profile, "TFAVersion", "Version");
  const auto languages = FilesMatching(folder, "DRVUI???.VIF");
  if (languages.empty())
    return "the driver's text catalogue cannot be built: there is no language file DRVUI???.VIF in " + folder;
  // A language file fits when it has the driver's section of the profile's
  // version with a language, and its driver version.
  const std::string driver = DriverOf(printer);
  std::vector<std::string> unfit;
  for (const auto& file : languages) {
    // A missing TFAVersion is an empty optional, which never equals the version, so it makes the
    // file unfit without a check of its own.
    const bool fits = ProfileValue(file, driver, "TFAVersion") == version &&
                      ProfileValue(file, driver, "DriverLanguage.1") &&
                      ProfileValue(file, "VersionInformation", "DriverVersion");
    if (!fits) unfit.push_back(file);
  }
  // One fitting file is enough to clear the language files. With three files and two unfit, the
  // sizes differ and the last message is used instead.
  if (unfit.size() == languages.size())
    return "the driver's text catalogue cannot be built: " + Listed(unfit) +
           (unfit.size() == 1 ? " is broken, or is not" : " are broken, or are not") + " the language file of " +
           profile + " (version " + version + ") for the driver '" + driver + "'";
  // All checks passed and the library still refused, so the profile and all the language files are
  // named together.
  return "the driver's text catalogue cannot be built from " + profile + " and " + Listed(languages);
}

std::string ModelFilesProblem(const std::string& printer, const StructEntries& entries, HGLOBAL props) {
  // The job's structure (kind 1) is what the engine's document asks for
  // first that the library fills from the model files.
  constexpr int kJobInfo = 1;
  // Without all three entries and a sheet the library cannot be asked, so nothing is reported.
  if (!entries.create || !entries.get || !entries.destroy || !props) return {};
  void* structure = entries.create(props, kJobInfo);
  if (!structure) return {};
  const bool filled = entries.get(props, kJobInfo, structure);
  // The structure is destroyed before the result is looked at, so no return below can leak it.
  entries.destroy(props, kJobInfo, structure);
  if (filled) return {};
  const Catalogue catalogue(printer);
  const auto name = catalogue.String(kModelDataId);
  // Without the catalogue's text the files cannot be named, so the message stays general.
  if (!name) return "the print-properties library (propkit.DLL) cannot read the printer's model files";
  // The catalogue names the files by their stem; the library adds .dat and .cfg.
  const std::string stem = SystemFolder() + "\\" + name->substr(0, name->find('.'));
  std::vector<std::string> at_fault;
  for (const char* extension : {".dat", ".cfg"}) {
    const std::string file = stem + extension;
    const DWORD attributes = GetFileAttributesA(file.c_str());
    // A missing file or a folder in its place is a certain fault, so it is reported at once and
    // the other file is not named.
    if (attributes == INVALID_FILE_ATTRIBUTES) return "the printer's model file " + file + " is missing";
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return "the printer's model file " + file + " is a folder, not a file";
    at_fault.push_back(file);
  }
  // Reached only when both files exist, so at_fault holds the two. Nothing here reads their
  // contents, hence the words do not say which one is wrong.
  return "the print-properties library (propkit.DLL) refused the printer's model files " + Listed(at_fault) +
         ": one is broken or of another version";
}

}  // namespace replayhost

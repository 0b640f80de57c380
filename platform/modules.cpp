#include "platform/modules.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/byte_order.h"
#include "platform/internal/library_image.h"
#include "platform/internal/module_registry.h"
#include "platform/internal/image_file_hold.h"
#include "platform/kernel32_module.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/path_mapping.h"
#include "platform/threads.h"
#include "platform/ui/icons.h"
#include "platform/ui/window.h"

namespace platform {
namespace {

using internal::LibraryImage;
using internal::ResourceTable;

enum class ModuleKind { program, library, data_file };

// The file a module was loaded from, as the host names it: one module per file.
struct LoadedFileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const LoadedFileIdentity&) const = default;
};

std::optional<LoadedFileIdentity> identity_of(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return LoadedFileIdentity{status.st_dev, status.st_ino};
}

struct Module {
  ModuleKind kind = ModuleKind::library;
  std::filesystem::path host_path;  // canonical
  LoadedFileIdentity identity;
  std::string windows_path;         // empty for the program (computed on demand)
  void* library = nullptr;          // host loader handle; none for a data file
  long references = 0;
  const ExportTable* exports = nullptr;
  DllMainFunction entry = nullptr;
  std::vector<std::uint8_t> resource_bytes;  // a data file's resource section
  std::optional<ResourceTable> resources;
  std::vector<Module*> dependencies;  // modules it links against, held while it is loaded
  std::optional<std::vector<std::string>> needed;  // names it links against, read once
  // Of those, the ones found to be none of ours: the library's mapping holds
  // them mapped, so while it stays mapped (kept between loads) they stay so.
  std::vector<std::string> foreign_needed;
  std::unique_ptr<LibraryImage> image;  // how to renew it when kept mapped; none: unloaded for real
  bool bound = false;  // its tables and entry found in the mapping, which stays while it is kept
  std::unique_ptr<internal::ImageFileHold> file_in_use;  // while loaded as a library
};

struct Loader {
  std::recursive_mutex lock;
  std::vector<std::unique_ptr<Module>> modules;  // in load order
  Module* program = nullptr;
  // Libraries freed by their last reference, detached and renewed to the state
  // of a fresh load but kept mapped: loading one again only attaches it.
  std::vector<std::unique_ptr<Module>> kept;
  // The objects mapped before the load under way: those are never renewed.
  std::vector<std::uintptr_t> mapped_before_load;
  // Libraries the host loader kept mapped past their last close: held for
  // the rest of the process.
  std::vector<void*> held;
  // Host libraries found to be none of ours, as they are mapped: asking one
  // for a symbol it lacks costs the host loader an error message each time,
  // and every library of ours links against the same few.
  struct ForeignLibrary {
    const void* map;
    std::uintptr_t base;
    LoadedFileIdentity identity;
    bool operator==(const ForeignLibrary&) const = default;
  };
  std::vector<ForeignLibrary> foreign;
};

constexpr std::size_t kMaxForeignLibraries = 64;

// Never destroyed: libraries may be freed from static destructors.
Loader& loader() {
  static Loader* instance = new Loader;
  return *instance;
}

HMODULE handle_of(Module* module) { return reinterpret_cast<HMODULE>(module); }

Module* find_live(HMODULE handle) {
  for (auto& module : loader().modules) {
    if (handle_of(module.get()) == handle) return module.get();
  }
  return nullptr;
}

std::unique_ptr<Module> remove_module(Module* module) {
  auto& modules = loader().modules;
  auto it = std::find_if(modules.begin(), modules.end(), [module](const auto& m) { return m.get() == module; });
  if (it == modules.end()) return nullptr;
  std::unique_ptr<Module> owned = std::move(*it);
  modules.erase(it);
  return owned;
}

// A symbol of this very object: the host lookup also searches the object's
// dependencies, whose tables must not pass for the module's own.
void* own_symbol(void* library, const char* name) {
  void* symbol = dlsym(library, name);
  if (!symbol) return nullptr;
  link_map* own = nullptr;
  if (dlinfo(library, RTLD_DI_LINKMAP, &own) != 0 || !own) return nullptr;
  Dl_info info;
  link_map* holder = nullptr;
  if (!dladdr1(symbol, &info, reinterpret_cast<void**>(&holder), RTLD_DL_LINKMAP) || holder != own) return nullptr;
  return symbol;
}

// Binds the export table, entry point and resource table of a loaded object.
bool bind_loaded(Module& module) {
  if (auto* table = static_cast<const ExportTable*>(own_symbol(module.library, kExportTableSymbol))) {
    if (table->version != kExportTableVersion || (table->count != 0 && !table->entries)) return false;
    module.exports = table;
  }
  module.entry = reinterpret_cast<DllMainFunction>(own_symbol(module.library, kDllMainSymbol));
  if (auto* bytes = static_cast<const std::uint8_t*>(own_symbol(module.library, internal::kResourceTableSymbol))) {
    std::size_t size = ResourceTable::DeclaredSize(bytes, SIZE_MAX);
    if (size == 0) return false;
    module.resources = ResourceTable::Parse({bytes, size});
    if (!module.resources) return false;
  }
  return true;
}

std::filesystem::path program_file() {
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::filesystem::path(std::string(buffer, static_cast<std::size_t>(n))) : std::filesystem::path();
}

Module* program_module() {
  Loader& l = loader();
  if (!l.program) {
    auto module = std::make_unique<Module>();
    module->kind = ModuleKind::program;
    module->references = 1;
    module->host_path = program_file();
    module->library = dlopen(nullptr, RTLD_NOW);
    if (module->library && !bind_loaded(*module)) {
      module->exports = nullptr;
      module->resources.reset();
    }
    l.program = module.get();
    l.modules.insert(l.modules.begin(), std::move(module));
  }
  return l.program;
}

// The program's Windows path: where it lies in the machine root, else as a
// program of the system folder.
std::string program_windows_path(const Module& program) {
  if (auto inside = WindowsPathFromHostPath(program.host_path)) return *inside;
  std::string name = program.host_path.filename().string();
  if (name.find('.') == std::string::npos) name += ".EXE";
  return std::string(kSystemDirectory) + "\\" + name;
}

std::string windows_path_of(const Module& module) {
  return module.kind == ModuleKind::program ? program_windows_path(module) : module.windows_path;
}

std::string_view file_part(std::string_view windows_path) {
  auto slash = windows_path.find_last_of("\\/");
  return slash == std::string_view::npos ? windows_path : windows_path.substr(slash + 1);
}

bool has_dot_component(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (part == "." || part == "..") return true;
    start = end + 1;
  }
  return false;
}

thread_local std::string t_last_load_error;

HMODULE fail_load(DWORD error, std::string detail) {
  t_last_load_error = std::move(detail);
  SetLastError(error);
  return nullptr;
}

HMODULE load_data_file(const ModuleFile& file, const LoadedFileIdentity& identity) {
  std::error_code ec;
  auto canonical = std::filesystem::canonical(file.host_path, ec);
  if (ec) return fail_load(ERROR_MOD_NOT_FOUND, "no such module");
  auto module = std::make_unique<Module>();
  module->kind = ModuleKind::data_file;
  module->host_path = canonical;
  module->identity = identity;
  module->windows_path = file.windows_path;
  module->references = 1;
  switch (internal::ReadElfSectionFromFile(canonical, internal::kResourceSectionName, module->resource_bytes)) {
    case internal::SectionResult::found:
      module->resources = ResourceTable::Parse(module->resource_bytes);
      if (!module->resources) return fail_load(ERROR_BAD_EXE_FORMAT, "damaged resource table");
      break;
    case internal::SectionResult::missing:
      break;
    case internal::SectionResult::unreadable:
      return fail_load(ERROR_MOD_NOT_FOUND, "cannot read the file");
    case internal::SectionResult::not_elf:
    case internal::SectionResult::too_large:
      return fail_load(ERROR_BAD_EXE_FORMAT, "not a module file");
  }
  Module* raw = module.get();
  loader().modules.push_back(std::move(module));
  return handle_of(raw);
}

// A kept library of that file, taken out of the kept ones.
std::unique_ptr<Module> take_kept(const LoadedFileIdentity& identity) {
  auto& kept = loader().kept;
  auto it = std::find_if(kept.begin(), kept.end(), [&](const auto& m) { return m->identity == identity; });
  if (it == kept.end()) return nullptr;
  std::unique_ptr<Module> module = std::move(*it);
  kept.erase(it);
  return module;
}

// Under the fuzz runner (which sets INKHOST_KEEP_LIBRARIES_MAPPED=1), a library
// stays mapped once loaded: the runner keeps coverage counters inside every
// library it saw and reads them after each input. Read once per process.
int keep_mapped_flag() {
  static const int flag = [] {
    const char* keep = std::getenv("INKHOST_KEEP_LIBRARIES_MAPPED");
    return keep && std::strcmp(keep, "1") == 0 ? RTLD_NODELETE : 0;
  }();
  return flag;
}

// Unloads the kept libraries whose file has gone or been replaced: a mapped
// library answers the host loader's lookups by its path and by its own name,
// so one left mapped would stand in for the new file.
void unload_stale_kept() {
  auto& kept = loader().kept;
  for (auto it = kept.begin(); it != kept.end();) {
    auto identity = identity_of((*it)->host_path);
    if (identity && *identity == (*it)->identity) {
      ++it;
      continue;
    }
    dlclose((*it)->library);
    it = kept.erase(it);
  }
}

// Closes a library whose code has run. The host loader keeps a library
// mapped past its last close while a living thread's data of it waits for
// its destructor; it would then go at whichever library's unload comes next,
// even while code of its own runs (its static destructors at exit, say,
// which may free a library), so it is held and goes with the process.
void close_library(void* library, const std::filesystem::path& file) {
  auto& held = loader().held;
  const bool already_held = std::find(held.begin(), held.end(), library) != held.end();
  dlclose(library);
  if (already_held) return;
  if (void* still_mapped = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD)) held.push_back(still_mapped);
}

// Unloads a freed library: renewed and kept mapped when it can be, else closed.
void unload(std::unique_ptr<Module> module) {
  if (!module->library) return;
  if (module->image) {
    module->image->Renew();
    module->references = 0;
    module->dependencies.clear();
    loader().kept.push_back(std::move(module));
    return;
  }
  close_library(module->library, module->host_path);
}

// Drops one reference; at the last, runs the library's detach, unloads it and
// then drops the references it held on the modules it links against.
void release(Module* module) {
  if (module->kind == ModuleKind::program || --module->references > 0) return;
  // Windows of the library's classes go before its code does.
  if (module->kind == ModuleKind::library) platform::ui::ForgetModule(handle_of(module));
  module->file_in_use.reset();
  platform::ui::ForgetModuleIcons(handle_of(module));
  if (module->kind == ModuleKind::library && module->entry)
    module->entry(handle_of(module), DLL_PROCESS_DETACH, nullptr);
  auto owned = remove_module(module);
  if (!owned) return;
  std::vector<Module*> dependencies = std::move(owned->dependencies);
  unload(std::move(owned));
  for (auto it = dependencies.rbegin(); it != dependencies.rend(); ++it) release(*it);
}

// The names a module file links against (its DT_NEEDED entries).
std::vector<std::string> needed_libraries(const std::filesystem::path& file) {
  constexpr std::size_t kEntrySize = 16;
  constexpr std::uint64_t kNeeded = 1;
  std::vector<std::uint8_t> dynamic, strings;
  std::vector<std::string> names;
  if (internal::ReadElfSectionFromFile(file, ".dynamic", dynamic) != internal::SectionResult::found ||
      internal::ReadElfSectionFromFile(file, ".dynstr", strings) != internal::SectionResult::found)
    return names;
  for (std::size_t offset = 0; offset + kEntrySize <= dynamic.size(); offset += kEntrySize) {
    ByteReader entry(dynamic.data() + offset, kEntrySize);
    std::uint64_t tag = entry.u64();
    std::uint64_t value = entry.u64();
    if (tag == 0) break;
    if (tag != kNeeded || value >= strings.size()) continue;
    const char* name = reinterpret_cast<const char*>(strings.data()) + value;
    std::size_t length = strnlen(name, strings.size() - value);
    if (length < strings.size() - value) names.emplace_back(name, length);
  }
  return names;
}

Module* attach_code(std::unique_ptr<Module> module, DWORD& error);

void tell_modules_of_thread(bool starting) {
  if (starting) NotifyModulesOfThreadStart();
  else NotifyModulesOfThreadExit();
}

// The modules of ours that a library links against: the host loader has
// already loaded them; they are attached first and held until it is freed.
bool attach_dependencies(Module& module, DWORD& error) {
  if (!module.needed) module.needed = needed_libraries(module.host_path);
  // Copied: a dependency's attach may load other libraries meanwhile.
  const std::vector<std::uintptr_t> mapped_before = loader().mapped_before_load;
  for (const std::string& name : *module.needed) {
    if (std::find(module.foreign_needed.begin(), module.foreign_needed.end(), name) != module.foreign_needed.end())
      continue;
    void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!library) continue;
    link_map* map = nullptr;
    const bool named = dlinfo(library, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && *map->l_name;
    auto identity = named ? identity_of(map->l_name) : std::nullopt;
    if (!identity) {
      dlclose(library);
      continue;
    }
    const Loader::ForeignLibrary as_mapped{map, static_cast<std::uintptr_t>(map->l_addr), *identity};
    auto& foreign = loader().foreign;
    bool ours = std::find(foreign.begin(), foreign.end(), as_mapped) == foreign.end() &&
                (own_symbol(library, kDllMainSymbol) || own_symbol(library, kExportTableSymbol));
    if (!ours) {
      if (std::find(foreign.begin(), foreign.end(), as_mapped) == foreign.end()) {
        if (foreign.size() >= kMaxForeignLibraries) foreign.clear();  // libraries mapped elsewhere since
        foreign.push_back(as_mapped);
      }
      module.foreign_needed.push_back(name);
      dlclose(library);
      continue;
    }
    Module* existing = nullptr;
    for (auto& m : loader().modules) {
      if (m->kind == ModuleKind::library && m->identity == *identity) existing = m.get();
    }
    if (existing) {
      dlclose(library);
      ++existing->references;
      module.dependencies.push_back(existing);
      continue;
    }
    auto dependency = take_kept(*identity);
    if (dependency) {
      dlclose(library);  // the kept one holds the mapping
    } else {
      std::error_code ec;
      auto canonical = std::filesystem::canonical(map->l_name, ec);
      if (ec) {
        dlclose(library);
        continue;
      }
      dependency = std::make_unique<Module>();
      dependency->kind = ModuleKind::library;
      dependency->host_path = canonical;
      dependency->identity = *identity;
      dependency->library = library;
      dependency->image = LibraryImage::Record(library, canonical, mapped_before);
    }
    std::string stem = dependency->host_path.stem().string();
    dependency->windows_path = std::string(kSystemDirectory) + "\\" + stem + ".dll";
    Module* attached = attach_code(std::move(dependency), error);
    if (!attached) return false;
    module.dependencies.push_back(attached);
  }
  return true;
}

// Binds a library the host loader has loaded, registers it, attaches what it
// links against and then the library itself. On failure nothing of it stays.
Module* attach_code(std::unique_ptr<Module> module, DWORD& error) {
  void* library = module->library;
  if (!module->bound && !bind_loaded(*module)) {
    dlclose(library);
    error = ERROR_BAD_EXE_FORMAT;
    t_last_load_error = "damaged export or resource table";
    return nullptr;
  }
  module->bound = true;
  module->references = 1;
  module->file_in_use = std::make_unique<internal::ImageFileHold>(module->host_path);
  Module* raw = module.get();
  loader().modules.push_back(std::move(module));
  bool attached = attach_dependencies(*raw, error);
  if (attached && raw->entry && !raw->entry(handle_of(raw), DLL_PROCESS_ATTACH, nullptr)) {
    raw->entry(handle_of(raw), DLL_PROCESS_DETACH, nullptr);
    error = ERROR_DLL_INIT_FAILED;
    t_last_load_error = "attach failed";
    attached = false;
  }
  if (!attached) {
    auto owned = remove_module(raw);
    close_library(library, owned->host_path);
    for (auto it = owned->dependencies.rbegin(); it != owned->dependencies.rend(); ++it) release(*it);
    return nullptr;
  }
  // From now on threads made by CreateThread attach to and detach from the loaded libraries.
  if (raw->entry) SetThreadLifecycleHook(&tell_modules_of_thread);
  return raw;
}

HMODULE load_library(const ModuleFile& file, const LoadedFileIdentity& identity) {
  auto& mapped_before = loader().mapped_before_load;
  auto module = take_kept(identity);
  if (module) {
    mapped_before = internal::LoadedObjectAddresses();  // nothing new gets mapped
  } else {
    std::error_code ec;
    auto canonical = std::filesystem::canonical(file.host_path, ec);
    if (ec) return fail_load(ERROR_MOD_NOT_FOUND, "no such module");
    unload_stale_kept();
    mapped_before = internal::LoadedObjectAddresses();
    dlerror();
    void* library = dlopen(canonical.c_str(), RTLD_NOW | RTLD_LOCAL | keep_mapped_flag());
    if (!library) {
      const char* why = dlerror();
      std::string detail = why ? why : "cannot load";
      DWORD error = detail.find("No such file") != std::string::npos ? ERROR_MOD_NOT_FOUND : ERROR_BAD_EXE_FORMAT;
      return fail_load(error, detail);
    }
    module = std::make_unique<Module>();
    module->kind = ModuleKind::library;
    module->host_path = canonical;
    module->identity = identity;
    module->library = library;
    module->image = LibraryImage::Record(library, canonical, mapped_before);
  }
  module->windows_path = file.windows_path;
  DWORD error = ERROR_SUCCESS;
  Module* loaded = attach_code(std::move(module), error);
  if (!loaded) {
    SetLastError(error);
    return nullptr;
  }
  return handle_of(loaded);
}

}  // namespace

bool ResolveModuleFile(LPCSTR name, ModuleFile& file, DWORD& error) {
  error = ERROR_INVALID_PARAMETER;
  if (!name || !*name) return false;
  std::string_view text(name);
  // Host paths are put together as text: a path object splits itself into
  // components each time it is made, and this runs on every load.
  std::string folder;
  std::string windows_folder;
  std::string file_name;
  if (IsDrivePath(text)) {
    // A full path names its file as it stands: "." and ".." are refused, not resolved.
    if (has_dot_component(text)) return false;
    auto full = FullWindowsPath(text);
    if (!full) return false;
    std::size_t slash = full->find_last_of('\\');
    file_name = full->substr(slash + 1);
    if (file_name.empty()) return false;
    windows_folder = full->substr(0, slash);
    auto host_folder = HostPathTextFromWindowsPath(slash == 2 ? full->substr(0, 3) : windows_folder, false);
    if (!host_folder) {
      error = ERROR_MOD_NOT_FOUND;
      return false;
    }
    folder = std::move(*host_folder);
  } else {
    if (text.find_first_of("\\/:") != std::string_view::npos || text == "." || text == "..") return false;
    folder = SystemFolder().native();
    windows_folder = kSystemDirectory;
    file_name = std::string(text);
    // A bare name without an extension is a library; a trailing dot says "no extension".
    if (file_name.back() == '.') file_name.pop_back();
    else if (file_name.find('.') == std::string::npos) file_name += ".dll";
    if (file_name.empty()) return false;
  }
  auto dot = file_name.find_last_of('.');
  std::string stem = dot == std::string::npos || dot == 0 ? file_name : file_name.substr(0, dot);
  std::vector<std::string> candidates{file_name, stem + ".so"};
  if (stem != file_name) candidates.push_back(stem);
  std::string in_folder = folder;
  if (in_folder.empty() || in_folder.back() != '/') in_folder += '/';
  const std::size_t folder_length = in_folder.size();
  for (const std::string& candidate : candidates) {
    // A name that a kept listing of the unchanged folder lacks in every case
    // is missing: one look at the folder instead of a failed stat of the name
    // and that same look (the usual case for a ".DLL" name installed as ".so").
    if (&candidate == &candidates.front() && KeptListingLacks(folder, candidate)) continue;
    // A file under the name as written is what the case-blind look-up would
    // pick first; one stat finds it.
    in_folder.resize(folder_length);
    in_folder += candidate;
    struct stat exact {};
    const int looked = ::stat(in_folder.c_str(), &exact);
    if (looked == 0 && S_ISREG(exact.st_mode)) {
      file.host_path = std::move(in_folder);
      file.windows_path = windows_folder + "\\" + file_name;
      file.device = exact.st_dev;
      file.inode = exact.st_ino;
      return true;
    }
    const bool no_entry_followed = looked != 0 && errno == ENOENT;
    std::optional<std::string> found;
    if (no_entry_followed) {
      found = FindHostEntryAfterFailedStat(folder, candidate);
    } else if (auto entry = FindHostEntry(folder, candidate)) {
      found = entry->native();
    }
    struct stat other {};
    if (found && ::stat(found->c_str(), &other) == 0 && S_ISREG(other.st_mode)) {
      file.host_path = std::move(*found);
      file.windows_path = windows_folder + "\\" + file_name;
      file.device = other.st_dev;
      file.inode = other.st_ino;
      return true;
    }
  }
  error = ERROR_MOD_NOT_FOUND;
  return false;
}

void NotifyModulesOfThreadStart() {
  std::lock_guard guard(loader().lock);
  std::vector<Module*> libraries;
  for (auto& module : loader().modules) {
    if (module->kind == ModuleKind::library && module->entry) libraries.push_back(module.get());
  }
  for (Module* module : libraries) module->entry(handle_of(module), DLL_THREAD_ATTACH, nullptr);
}

void NotifyModulesOfThreadExit() {
  std::lock_guard guard(loader().lock);
  std::vector<Module*> libraries;
  for (auto& module : loader().modules) {
    if (module->kind == ModuleKind::library && module->entry) libraries.push_back(module.get());
  }
  for (Module* module : libraries) module->entry(handle_of(module), DLL_THREAD_DETACH, nullptr);
}

std::string LastModuleLoadError() { return t_last_load_error; }

int LinkModulesIntoSystemFolder(const std::filesystem::path& build_folder, std::string& error) {
  namespace fs = std::filesystem;
  if (!EnsureMachineRootLayout()) {
    error = "cannot create the machine root " + MachineRoot().string();
    return -1;
  }
  std::error_code ec;
  if (!fs::is_directory(build_folder, ec)) {
    error = build_folder.string() + " is not a folder";
    return -1;
  }
  std::vector<fs::path> modules;
  for (fs::directory_iterator it(build_folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    auto status = fs::status(path, ec);
    if (ec || !fs::is_regular_file(status)) continue;
    bool shared_object = path.extension() == ".so";
    bool program = !path.has_extension() && (status.permissions() & fs::perms::owner_exec) != fs::perms::none;
    if (shared_object || program) modules.push_back(fs::absolute(path, ec));
  }
  if (ec) {
    error = "cannot list " + build_folder.string() + ": " + ec.message();
    return -1;
  }
  std::sort(modules.begin(), modules.end());
  for (const auto& source : modules) {
    fs::path link = SystemFolder() / source.filename();
    if (fs::is_symlink(fs::symlink_status(link, ec))) fs::remove(link, ec);
    fs::create_symlink(source, link, ec);
    if (ec) {
      error = "cannot link " + link.string() + ": " + ec.message();
      return -1;
    }
  }
  return static_cast<int>(modules.size());
}

namespace internal {

const ResourceTable* ModuleResources(HMODULE handle) {
  std::lock_guard guard(loader().lock);
  Module* module = handle ? find_live(handle) : program_module();
  if (!module) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (!module->resources) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  return &*module->resources;
}

}  // namespace internal
}  // namespace platform

using platform::Module;
using platform::ModuleKind;

HMODULE LoadLibraryA(LPCSTR file_name) { return LoadLibraryExA(file_name, nullptr, 0); }

HMODULE LoadLibraryExA(LPCSTR file_name, HANDLE file, DWORD flags) {
  if (file != nullptr || (flags & ~LOAD_LIBRARY_AS_DATAFILE) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (file_name && !(flags & LOAD_LIBRARY_AS_DATAFILE))
    if (HMODULE built_in = platform::BuiltInModuleNamed(file_name)) return built_in;
  platform::ModuleFile found;
  DWORD error = ERROR_SUCCESS;
  if (!platform::ResolveModuleFile(file_name, found, error)) return platform::fail_load(error, "no such module");
  // The identity the look-up saw: the same file is not asked about twice.
  const platform::LoadedFileIdentity identity{static_cast<dev_t>(found.device), static_cast<ino_t>(found.inode)};
  bool as_data_file = (flags & LOAD_LIBRARY_AS_DATAFILE) != 0;
  auto& loader = platform::loader();
  std::lock_guard guard(loader.lock);
  // A library already loaded serves a data-file request too: its resources are the same.
  for (ModuleKind kind : {ModuleKind::library, ModuleKind::data_file}) {
    if (kind == ModuleKind::data_file && !as_data_file) break;
    for (auto& module : loader.modules) {
      if (module->kind == kind && module->identity == identity) {
        ++module->references;
        return platform::handle_of(module.get());
      }
    }
  }
  return as_data_file ? platform::load_data_file(found, identity) : platform::load_library(found, identity);
}

BOOL FreeLibrary(HMODULE handle) {
  if (platform::IsBuiltInModule(handle)) return TRUE;
  auto& loader = platform::loader();
  std::lock_guard guard(loader.lock);
  Module* module = platform::find_live(handle);
  if (!module) return platform::Fail(ERROR_MOD_NOT_FOUND);
  platform::release(module);
  return TRUE;
}

FARPROC GetProcAddress(HMODULE handle, LPCSTR name_or_ordinal) {
  if (platform::IsBuiltInModule(handle)) return platform::BuiltInProcAddress(name_or_ordinal);
  auto& loader = platform::loader();
  std::lock_guard guard(loader.lock);
  Module* module = handle ? platform::find_live(handle) : platform::program_module();
  if (!module) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  if (module->exports && name_or_ordinal) {
    const auto* entries = module->exports->entries;
    if (IS_INTRESOURCE(name_or_ordinal)) {
      WORD ordinal = LOWORD(reinterpret_cast<ULONG_PTR>(name_or_ordinal));
      for (std::size_t i = 0; ordinal != 0 && i < module->exports->count; ++i) {
        if (entries[i].ordinal == ordinal && entries[i].entry)
          return reinterpret_cast<FARPROC>(const_cast<void*>(entries[i].entry));
      }
    } else {
      for (std::size_t i = 0; i < module->exports->count; ++i) {
        if (entries[i].name && entries[i].entry && std::strcmp(entries[i].name, name_or_ordinal) == 0)
          return reinterpret_cast<FARPROC>(const_cast<void*>(entries[i].entry));
      }
    }
  }
  SetLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}

HMODULE GetModuleHandleA(LPCSTR module_name) {
  if (module_name)
    if (HMODULE built_in = platform::BuiltInModuleNamed(module_name)) return built_in;
  auto& loader = platform::loader();
  std::lock_guard guard(loader.lock);
  if (!module_name) return platform::handle_of(platform::program_module());
  platform::program_module();
  std::string wanted(module_name);
  bool bare = wanted.find_first_of("\\/:") == std::string::npos;
  if (bare && !wanted.empty()) {
    if (wanted.back() == '.') wanted.pop_back();
    else if (wanted.find('.') == std::string::npos) wanted += ".dll";
  }
  for (auto& module : loader.modules) {
    if (module->kind == ModuleKind::data_file) continue;
    std::string path = platform::windows_path_of(*module);
    std::string_view compared = bare ? platform::file_part(path) : std::string_view(path);
    if (platform::FileNamesEqual(compared, wanted)) return platform::handle_of(module.get());
  }
  // Another spelling of a loaded library's file.
  platform::ModuleFile file;
  DWORD error = ERROR_SUCCESS;
  if (platform::ResolveModuleFile(module_name, file, error)) {
    auto identity = platform::identity_of(file.host_path);
    for (auto& module : loader.modules) {
      if (identity && module->kind == ModuleKind::library && module->identity == *identity)
        return platform::handle_of(module.get());
    }
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

DWORD GetModuleFileNameA(HMODULE handle, LPSTR buffer, DWORD size) {
  auto& loader = platform::loader();
  std::lock_guard guard(loader.lock);
  bool built_in = platform::IsBuiltInModule(handle);
  Module* module = built_in ? nullptr : handle ? platform::find_live(handle) : platform::program_module();
  if (!module && !built_in) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  if (!buffer && size != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string path = built_in ? std::string(platform::BuiltInModulePath()) : platform::windows_path_of(*module);
  if (size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (path.size() < size) {
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
  }
  std::memcpy(buffer, path.data(), size - 1);
  buffer[size - 1] = '\0';
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return size;
}

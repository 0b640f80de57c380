#include "platform/internal/library_image.h"
#include "platform/internal/read_at.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

extern char** environ;

namespace platform::internal {
namespace {

// The file of a library, read at offsets.
class FileReader {
 public:
  explicit FileReader(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~FileReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  bool Read(std::uint64_t offset, void* buffer, std::size_t size) const {
    if (fd_ < 0) return false;
    return ReadExactlyAt(fd_, offset, buffer, size);
  }

 private:
  int fd_;
};

struct LoadedHeaders {
  std::uintptr_t base = 0;
  std::vector<ElfW(Phdr)> headers;
};

// The program headers the host loader mapped for the object at `base`.
std::optional<LoadedHeaders> loaded_headers(std::uintptr_t base) {
  LoadedHeaders found;
  found.base = base;
  auto visit = [](dl_phdr_info* info, std::size_t, void* data) -> int {
    auto* wanted = static_cast<LoadedHeaders*>(data);
    if (info->dlpi_addr != wanted->base) return 0;
    wanted->headers.assign(info->dlpi_phdr, info->dlpi_phdr + info->dlpi_phnum);
    return 1;
  };
  if (base == 0 || dl_iterate_phdr(visit, &found) == 0) return std::nullopt;
  return found;
}

// The file offset of a loaded virtual address range, when one segment holds it.
std::optional<std::uint64_t> file_offset_of(const std::vector<ElfW(Phdr)>& headers, std::uint64_t address,
                                            std::uint64_t size) {
  for (const auto& h : headers) {
    if (h.p_type == PT_LOAD && address >= h.p_vaddr && address + size <= h.p_vaddr + h.p_filesz && address + size >= address)
      return h.p_offset + (address - h.p_vaddr);
  }
  return std::nullopt;
}

bool is_eight_byte_relocation(std::uint32_t type) {
  switch (type) {
    case R_X86_64_64:
    case R_X86_64_GLOB_DAT:
    case R_X86_64_JUMP_SLOT:
    case R_X86_64_RELATIVE:
    case R_X86_64_DTPMOD64:
    case R_X86_64_DTPOFF64:
    case R_X86_64_TPOFF64:
    case R_X86_64_IRELATIVE:
      return true;
    default:
      return false;
  }
}

// Copies the library's data with plain loads and stores: the range holds the
// library's instrumented globals and the gaps between them, whose checks do
// not apply to copying the range as a whole.
__attribute__((no_sanitize("address"))) void copy_unchecked(std::uint8_t* target, const std::uint8_t* source,
                                                            std::size_t size) {
  for (std::size_t i = 0; i < size; ++i)
    static_cast<volatile std::uint8_t*>(target)[i] = static_cast<const volatile std::uint8_t*>(source)[i];
}

// Eight bytes at a time where both sides are aligned for it (a segment and a
// buffer of the heap are): the first segment of a library is tens of kilobytes.
__attribute__((no_sanitize("address"))) bool equal_unchecked(const std::uint8_t* a, const std::uint8_t* b,
                                                             std::size_t size) {
  std::size_t i = 0;
  if (reinterpret_cast<std::uintptr_t>(a) % 8 == 0 && reinterpret_cast<std::uintptr_t>(b) % 8 == 0) {
    const auto* words_a = reinterpret_cast<const volatile std::uint64_t*>(a);
    const auto* words_b = reinterpret_cast<const volatile std::uint64_t*>(b);
    for (; i + 8 <= size; i += 8)
      if (words_a[i / 8] != words_b[i / 8]) return false;
  }
  for (; i < size; ++i)
    if (static_cast<const volatile std::uint8_t*>(a)[i] != static_cast<const volatile std::uint8_t*>(b)[i]) return false;
  return true;
}

}  // namespace

std::vector<std::uintptr_t> LoadedObjectAddresses() {
  std::vector<std::uintptr_t> addresses;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) -> int {
        static_cast<std::vector<std::uintptr_t>*>(data)->push_back(info->dlpi_addr);
        return 0;
      },
      &addresses);
  return addresses;
}

std::unique_ptr<LibraryImage> LibraryImage::Record(void* library, const std::filesystem::path& file,
                                                   const std::vector<std::uintptr_t>& loaded_before) {
#if !defined(__x86_64__)
  (void)library;
  (void)file;
  (void)loaded_before;
  return nullptr;
#else
  link_map* map = nullptr;
  if (!library || dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || !map) return nullptr;
  for (std::uintptr_t address : loaded_before)
    if (address == map->l_addr) return nullptr;
  auto loaded = loaded_headers(map->l_addr);
  if (!loaded) return nullptr;
  const auto& headers = loaded->headers;

  // The file must be the one mapped: same program headers, same first segment.
  FileReader reader(file);
  ElfW(Ehdr) elf{};
  if (!reader.Read(0, &elf, sizeof elf) || std::memcmp(elf.e_ident, ELFMAG, SELFMAG) != 0 ||
      elf.e_ident[EI_CLASS] != ELFCLASS64 || elf.e_machine != EM_X86_64 || elf.e_phentsize != sizeof(ElfW(Phdr)) ||
      elf.e_phnum != headers.size())
    return nullptr;
  std::vector<ElfW(Phdr)> file_headers(elf.e_phnum);
  if (!reader.Read(elf.e_phoff, file_headers.data(), file_headers.size() * sizeof(ElfW(Phdr))) ||
      std::memcmp(file_headers.data(), headers.data(), file_headers.size() * sizeof(ElfW(Phdr))) != 0)
    return nullptr;

  std::uint64_t relro_start = 0, relro_end = 0;
  for (const auto& h : headers) {
    if (h.p_type == PT_GNU_RELRO) relro_start = h.p_vaddr, relro_end = h.p_vaddr + h.p_memsz;
  }
  // The one writable segment whose data may change after relocation: some
  // linkers give the data that turns read-only after relocation a writable
  // segment of its own, which needs no renewing.
  const ElfW(Phdr)* writable = nullptr;
  const ElfW(Phdr)* dynamic = nullptr;
  const ElfW(Phdr)* first = nullptr;
  for (const auto& h : headers) {
    if (h.p_type == PT_TLS) return nullptr;  // per-thread data cannot be renewed
    if (h.p_type == PT_DYNAMIC) dynamic = &h;
    if (h.p_type != PT_LOAD) continue;
    if (!first) first = &h;
    if (h.p_flags & PF_W) {
      if (h.p_vaddr >= relro_start && h.p_vaddr + h.p_memsz <= relro_end) continue;
      if (writable) return nullptr;
      writable = &h;
    }
  }
  if (!dynamic || !first) return nullptr;
  std::vector<std::uint8_t> first_bytes(first->p_filesz);
  if (!reader.Read(first->p_offset, first_bytes.data(), first_bytes.size()) ||
      !equal_unchecked(first_bytes.data(), reinterpret_cast<const std::uint8_t*>(map->l_addr + first->p_vaddr),
                       first_bytes.size()))
    return nullptr;

  auto image = std::unique_ptr<LibraryImage>(new LibraryImage);

  // The dynamic section as the file has it: addresses relative to the load address.
  std::vector<ElfW(Dyn)> entries(dynamic->p_filesz / sizeof(ElfW(Dyn)));
  if (!reader.Read(dynamic->p_offset, entries.data(), entries.size() * sizeof(ElfW(Dyn)))) return nullptr;
  std::uint64_t rela = 0, rela_size = 0, plt_rela = 0, plt_rela_size = 0, plt_got = 0;
  std::uint64_t init_array_size = 0, fini_array_size = 0;
  for (const auto& d : entries) {
    if (d.d_tag == DT_NULL) break;
    switch (d.d_tag) {
      case DT_RELA: rela = d.d_un.d_ptr; break;
      case DT_RELASZ: rela_size = d.d_un.d_val; break;
      case DT_RELAENT:
        if (d.d_un.d_val != sizeof(ElfW(Rela))) return nullptr;
        break;
      case DT_JMPREL: plt_rela = d.d_un.d_ptr; break;
      case DT_PLTRELSZ: plt_rela_size = d.d_un.d_val; break;
      case DT_PLTREL:
        if (d.d_un.d_val != DT_RELA) return nullptr;
        break;
      case DT_PLTGOT: plt_got = d.d_un.d_ptr; break;
      case DT_INIT: image->init_ = map->l_addr + d.d_un.d_ptr; break;
      case DT_FINI: image->fini_ = map->l_addr + d.d_un.d_ptr; break;
      case DT_INIT_ARRAY: image->init_array_ = map->l_addr + d.d_un.d_ptr; break;
      case DT_INIT_ARRAYSZ: init_array_size = d.d_un.d_val; break;
      case DT_FINI_ARRAY: image->fini_array_ = map->l_addr + d.d_un.d_ptr; break;
      case DT_FINI_ARRAYSZ: fini_array_size = d.d_un.d_val; break;
      case DT_FLAGS:
        if (d.d_un.d_val & DF_TEXTREL) return nullptr;
        break;
      case DT_REL:
      case DT_TEXTREL:
      case DT_PREINIT_ARRAY:
      case 36:  // packed relative relocations: not read here
        return nullptr;
      default: break;
    }
  }
  image->init_count_ = init_array_size / sizeof(void*);
  image->fini_count_ = fini_array_size / sizeof(void*);
  if (!writable) return image;  // nothing to put back

  // The range renewed: the writable segment past its read-only-after-relocation start.
  std::uint64_t start = writable->p_vaddr, end = writable->p_vaddr + writable->p_memsz;
  if (relro_end > start && relro_end <= end) start = relro_end;
  image->range_start_ = map->l_addr + start;
  image->bytes_.assign(end - start, 0);
  std::uint64_t file_end = writable->p_vaddr + writable->p_filesz;
  if (start < file_end && !reader.Read(writable->p_offset + (start - writable->p_vaddr), image->bytes_.data(), file_end - start))
    return nullptr;

  // Words the loader filled in keep the values it gave them (taken now, before any use).
  auto keep_loaded_word = [&](std::uint64_t address) {
    if (address < start || address + 8 > end) return;
    copy_unchecked(image->bytes_.data() + (address - start), reinterpret_cast<const std::uint8_t*>(map->l_addr + address), 8);
  };
  for (auto [table, size] : {std::pair{rela, rela_size}, std::pair{plt_rela, plt_rela_size}}) {
    if (size == 0) continue;
    auto offset = file_offset_of(headers, table, size);
    if (!offset || size % sizeof(ElfW(Rela)) != 0) return nullptr;
    std::vector<ElfW(Rela)> relocations(size / sizeof(ElfW(Rela)));
    if (!reader.Read(*offset, relocations.data(), size)) return nullptr;
    for (const auto& r : relocations) {
      std::uint32_t type = ELF64_R_TYPE(r.r_info);
      bool inside = r.r_offset + 8 > start && r.r_offset < end;
      if (type == R_X86_64_NONE || !inside) continue;
      if (!is_eight_byte_relocation(type)) return nullptr;
      keep_loaded_word(r.r_offset);
    }
  }
  // The loader's own reserved words at the head of the procedure linkage table.
  if (plt_got)
    for (int i = 0; i < 3; ++i) keep_loaded_word(plt_got + 8u * static_cast<unsigned>(i));
  return image;
#endif
}

void LibraryImage::Renew() const {
  using Plain = void (*)();
  using WithArguments = void (*)(int, char**, char**);
  // As an unload runs them: the finaliser array backwards, then the finaliser.
  for (std::size_t i = fini_count_; i-- > 0;) {
    auto entry = reinterpret_cast<Plain*>(fini_array_)[i];
    if (entry && reinterpret_cast<std::uintptr_t>(entry) != ~std::uintptr_t{0}) entry();
  }
  if (fini_) reinterpret_cast<Plain>(fini_)();
  if (!bytes_.empty()) copy_unchecked(reinterpret_cast<std::uint8_t*>(range_start_), bytes_.data(), bytes_.size());
  // As a load runs them: the initialiser, then the initialiser array in order.
  char* no_arguments[] = {nullptr};
  if (init_) reinterpret_cast<WithArguments>(init_)(0, no_arguments, environ);
  for (std::size_t i = 0; i < init_count_; ++i) {
    auto entry = reinterpret_cast<WithArguments*>(init_array_)[i];
    if (entry && reinterpret_cast<std::uintptr_t>(entry) != ~std::uintptr_t{0}) entry(0, no_arguments, environ);
  }
}

}  // namespace platform::internal

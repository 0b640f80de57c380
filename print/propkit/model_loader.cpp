#include "model_loader.h"

#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/byte_order.h"
#include "platform/message_box.h"

namespace propkit {
namespace {

void Show(Services& services, const char* text) { services.ShowMessage(text, kMessageCaption, MB_OK | MB_ICONERROR); }

void OverrideUserPaper(const DevMode& devmode, ModelData& model) {
  if (devmode.paperSize() != kUserPaperId) return;
  const int index = devmode.i16(dm::PaperIndex);
  if (index < 0 || index >= static_cast<int>(model.papers.size())) return;
  const int unit = devmode.i16(dm::UserUnit);
  model.papers[index].width = UserToInch(devmode.i16(dm::UserWidth), unit);
  model.papers[index].length = UserToInch(devmode.i16(dm::UserLength), unit);
}

// The states of a model's .dat, .cfg and .ucf (a missing .ucf has none) when they were read.
struct ModelFileStamps {
  platform::FileStamp dat, cfg;
  std::optional<platform::FileStamp> ucf;
  bool operator==(const ModelFileStamps&) const = default;
};

// The stamps of the three files; nullopt when one cannot be told apart from
// another state (a missing .dat or .cfg, a .ucf that exists but gives no stamp).
std::optional<ModelFileStamps> StampModelFiles(Services& services, const std::string& dat, const std::string& cfg,
                                               const std::string& ucf) {
  auto d = services.StampFile(dat, nullptr);
  if (!d) return std::nullopt;
  auto c = services.StampFile(cfg, nullptr);
  if (!c) return std::nullopt;
  bool ucf_missing = false;
  auto u = services.StampFile(ucf, &ucf_missing);
  if (!u && !ucf_missing) return std::nullopt;
  return ModelFileStamps{std::move(*d), std::move(*c), std::move(u)};
}

// The parsed model files of the last few models in use, shared by every call
// of the process while their files keep their stamps. The stamps are taken
// before the files are read, so a file that changes during a read is read
// again at the next call. Only loads that succeeded and showed no message are kept.
class ModelFileCache {
 public:
  static constexpr std::size_t kCapacity = 8;

  std::shared_ptr<const ModelData> Find(const std::string& key, const ModelFileStamps& stamps) {
    std::lock_guard guard(lock_);
    for (auto& e : entries_) {
      if (e.key != key) continue;
      if (!(e.stamps == stamps)) return nullptr;
      e.last_use = ++clock_;
      return e.model;
    }
    return nullptr;
  }

  void Store(const std::string& key, const ModelFileStamps& stamps, const ModelData& model) {
    auto shared = std::make_shared<const ModelData>(model);
    std::lock_guard guard(lock_);
    Entry* slot = nullptr;
    for (auto& e : entries_)
      if (e.key == key) slot = &e;
    if (!slot && entries_.size() < kCapacity) slot = &entries_.emplace_back();
    if (!slot)
      for (auto& e : entries_)
        if (!slot || e.last_use < slot->last_use) slot = &e;
    *slot = Entry{key, stamps, std::move(shared), ++clock_};
  }

  void Forget(const std::string& key) {
    std::lock_guard guard(lock_);
    std::erase_if(entries_, [&](const Entry& e) { return e.key == key; });
  }

 private:
  struct Entry {
    std::string key;
    ModelFileStamps stamps;
    std::shared_ptr<const ModelData> model;
    std::uint64_t last_use = 0;
  };
  std::mutex lock_;
  std::vector<Entry> entries_;
  std::uint64_t clock_ = 0;
};

ModelFileCache& Cache() {
  static ModelFileCache cache;
  return cache;
}

}  // namespace

std::optional<std::string> CatalogueText(Services& services, void* catalogue, const DevMode& devmode, int id) {
  void* opened = nullptr;
  if (!catalogue) catalogue = opened = services.OpenCatalogue(devmode.deviceName(), devmode.driverName());
  std::optional<std::string> text;
  if (catalogue) {
    if (const char* s = services.CatalogueString(catalogue, id)) text = s;
  }
  if (opened) services.CloseCatalogue(opened);
  return text;
}

std::optional<std::string> ModelFilePath(Services& services, void* catalogue, const DevMode& devmode, ModelFile file) {
  const bool model = file == ModelFile::dat || file == ModelFile::cfg;
  auto stem = CatalogueText(services, catalogue, devmode, model ? kCatalogueModelData : kCatalogueUserData);
  if (!stem) return std::nullopt;
  const char* ext = file == ModelFile::dat ? ".dat" : file == ModelFile::cfg ? ".cfg" : file == ModelFile::ucf ? ".ucf" : ".wat";
  return (model ? services.SystemDirectory() : services.WindowsDirectory()) + *stem + ext;
}

std::optional<ModelData> LoadModelData(Services& services, void* catalogue, const DevMode& devmode,
                                       bool with_watermarks) {
  void* opened = nullptr;
  if (!catalogue) catalogue = opened = services.OpenCatalogue(devmode.deviceName(), devmode.driverName());
  struct CloseOnExit {
    Services& s;
    void* h;
    ~CloseOnExit() {
      if (h) s.CloseCatalogue(h);
    }
  } close_on_exit{services, opened};

  auto dat_path = ModelFilePath(services, catalogue, devmode, ModelFile::dat);
  auto cfg_path = ModelFilePath(services, catalogue, devmode, ModelFile::cfg);
  auto ucf_path = ModelFilePath(services, catalogue, devmode, ModelFile::ucf);
  auto wat_path = ModelFilePath(services, catalogue, devmode, ModelFile::wat);
  // Without the catalogue's names no file can be found.
  if (!dat_path || !ucf_path) {
    Show(services, "Open data file error!");
    return std::nullopt;
  }

  const std::string key = *dat_path + '\n' + *cfg_path + '\n' + *ucf_path;
  const auto stamps = StampModelFiles(services, *dat_path, *cfg_path, *ucf_path);
  ModelData model;
  if (auto cached = stamps ? Cache().Find(key, *stamps) : nullptr) {
    model = *cached;
  } else {
    Cache().Forget(key);
    bool cacheable = stamps.has_value();
    auto dat = services.ReadWholeFile(*dat_path, false);
    if (!dat) {
      Show(services, "Open data file error!");
      return std::nullopt;
    }
    // A file too short for what its header announces is damaged like one of another version.
    if (ParseDatFile(*dat, model) != DatResult::ok) {
      Show(services, "Version Error of dat file. Please install again.");
      return std::nullopt;
    }

    auto cfg = services.ReadWholeFile(*cfg_path, false);
    if (!cfg) {
      Show(services, "Open cfg file error!");
      return std::nullopt;
    }
    if (ParseCfgFile(*cfg, model) != DatResult::ok) {
      Show(services, "Version Error of cfg file. Please install again.");
      return std::nullopt;
    }

    bool ucf_missing = false;
    if (auto ucf = services.ReadWholeFile(*ucf_path, false, &ucf_missing)) {
      if (ApplyUserFile(*ucf, model) != DatResult::ok) {
        Show(services, "Version Error of ucf file");
        ApplyDefaultUserData(model);
        cacheable = false;  // the message is shown at every load
      }
    } else if (ucf_missing) {
      ApplyDefaultUserData(model);
    } else {
      cacheable = false;
    }
    // A user file that exists but cannot be opened leaves the user records empty.
    CountDefinedUserData(model);
    if (cacheable) Cache().Store(key, *stamps, model);
  }
  // The user paper's size comes from the device mode; only width and length
  // change, which nothing parsed from the files above depends on.
  OverrideUserPaper(devmode, model);

  if (with_watermarks) {
    bool wat_missing = false;
    auto wat = services.ReadWholeFile(*wat_path, false, &wat_missing);
    if (!wat && wat_missing) {
      services.CreateEmptyFile(*wat_path);
      wat = services.ReadWholeFile(*wat_path, false);
    }
    // A file that cannot be opened, or a damaged one, loads no watermark table.
    if (wat) model.watermarks = ParseWatermarkFile(*wat);
  }
  return model;
}

bool WriteWatermarkFile(Services& services, void* catalogue, const DevMode& devmode, const WatermarkFile& file) {
  auto path = ModelFilePath(services, catalogue, devmode, ModelFile::wat);
  if (!path) return false;
  return services.OverwriteFile(*path, SerializeWatermarkFile(file));
}

std::optional<std::string> CataloguePath(Services& services, void* catalogue, const DevMode& devmode, int option) {
  std::optional<std::string> path;
  switch (option) {
    case 18:
      path = ModelFilePath(services, catalogue, devmode, ModelFile::wat);
      break;
    case 20:
      if (auto stem = CatalogueText(services, catalogue, devmode, kCatalogueWatermarkDll))
        path = services.SystemDirectory() + *stem + ".dll";
      break;
    case 21:
      if (auto stem = CatalogueText(services, catalogue, devmode, kCatalogueResource))
        path = services.SystemDirectory() + *stem + ".dll";
      break;
  }
  if (path && path->size() >= kMaxPath) return std::nullopt;
  return path;
}

std::optional<ConfigRecord> ReadConfigRecord(Services& services, const std::string& printer) {
  std::array<std::uint8_t, kConfigRecordSize> buffer{};
  DWORD stored = 0;
  if (!services.ReadDriverData(printer, kConfigValueName, buffer.data(), kConfigRecordSize, &stored)) return std::nullopt;
  if (stored < kConfigRecordShortSize) return std::nullopt;
  ConfigRecord r;
  platform::ByteReader in(buffer.data(), buffer.size());
  r.id_enable = in.u32();
  r.id_count = in.u32();
  for (auto& id : r.ids) id = in.u32();
  r.simm_enable = in.u32();
  r.simm = in.u32();
  r.option_enable = in.u32();
  r.option = in.u32();
  if (stored >= kConfigRecordSize) {
    r.mi_present = in.u32();
    r.mi_value = in.u32();
  }
  return r;
}

std::array<std::uint8_t, kConfigRecordSize> EncodeConfigRecord(const ConfigRecord& r) {
  platform::ByteWriter out;
  out.u32(r.id_enable);
  out.u32(r.id_count);
  for (auto id : r.ids) out.u32(id);
  out.u32(r.simm_enable);
  out.u32(r.simm);
  out.u32(r.option_enable);
  out.u32(r.option);
  out.u32(r.mi_present);
  out.u32(r.mi_value);
  std::array<std::uint8_t, kConfigRecordSize> bytes{};
  std::copy(out.data().begin(), out.data().end(), bytes.begin());
  return bytes;
}

bool InstalledOption(Services& services, const DevMode& devmode, const ModelData& model) {
  if (!(model.flags1 & 0x2)) return false;
  auto record = ReadConfigRecord(services, devmode.deviceName());
  return record && record->option == 1;
}

}  // namespace propkit

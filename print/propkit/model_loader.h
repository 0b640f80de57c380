// Loading a model's data files for one call, the watermark data file's
// writer, the catalogue paths and the driver-data helpers.
#pragma once

#include <optional>
#include <string>

#include "devmode.h"
#include "model_data.h"
#include "services.h"

namespace propkit {

constexpr const char* kMessageCaption = "UI DLL Message";
constexpr int kCatalogueModelData = 4;
constexpr int kCatalogueUi16 = 1;
constexpr int kCataloguePrintProps = 19;
constexpr int kCatalogueResource = 20;
constexpr int kCatalogueWatermarkDll = 25;
constexpr int kCatalogueUserData = 28;
constexpr std::size_t kMaxPath = 260;

// A catalogue string through the given handle, or through a handle opened for
// the device mode's printer and driver names; nullopt when the lookup fails.
std::optional<std::string> CatalogueText(Services& services, void* catalogue, const DevMode& devmode, int id);

enum class ModelFile { dat, cfg, ucf, wat };
// Windows path of a model file, nullopt when the catalogue lacks its name.
std::optional<std::string> ModelFilePath(Services& services, void* catalogue, const DevMode& devmode, ModelFile file);

// Loads the model data for one call; nullopt after the loader's message. With
// with_watermarks the watermark data file is read as well (created empty when missing).
std::optional<ModelData> LoadModelData(Services& services, void* catalogue, const DevMode& devmode,
                                       bool with_watermarks);
// Rewrites the watermark data file from the loaded table.
bool WriteWatermarkFile(Services& services, void* catalogue, const DevMode& devmode, const WatermarkFile& file);

// The catalogue paths of replay options 18, 20 and 21: nullopt when the name is
// missing or the path does not fit in kMaxPath bytes with its NUL.
std::optional<std::string> CataloguePath(Services& services, void* catalogue, const DevMode& devmode, int option);

// Printer configuration record in the driver data.
constexpr const char* kConfigValueName = "QNCNF2Data";
constexpr std::size_t kConfigRecordSize = 56;
constexpr std::size_t kConfigRecordShortSize = 48;
struct ConfigRecord {
  std::uint32_t id_enable = 0, id_count = 0;
  std::array<std::uint32_t, 6> ids{};
  std::uint32_t simm_enable = 0, simm = 0, option_enable = 0, option = 0;
  std::uint32_t mi_present = 0, mi_value = 0;
};
// The stored record (48 or 56 bytes), nullopt when it cannot be read.
std::optional<ConfigRecord> ReadConfigRecord(Services& services, const std::string& printer);
std::array<std::uint8_t, kConfigRecordSize> EncodeConfigRecord(const ConfigRecord& record);

// Installed-option check: the model asks for it and the printer's record reports the option.
bool InstalledOption(Services& services, const DevMode& devmode, const ModelData& model);

}  // namespace propkit

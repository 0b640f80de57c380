#include "demo_machine.h"

#include <algorithm>
#include <cstring>

#include "catalogue_files.h"
#include "common/toolsupport/messages.h"
#include "common/toolsupport/printer_names.h"
#include "common/toolsupport/tool_files.h"
#include "model_lookups.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/profile.h"
#include "platform/spooler/spooler.h"
#include "platform/system_info.h"
#include "services.h"

namespace demomachine {
namespace {

bool WriteBytes(const std::filesystem::path& path, const propfix::Bytes& bytes, std::string& error) {
  return toolsupport::WriteWholeFile(path.string(), bytes.data(), bytes.size(), error);
}

bool WriteText(const std::filesystem::path& path, const std::string& text, std::string& error) {
  return toolsupport::WriteWholeFile(path.string(), text.data(), text.size(), error);
}

constexpr int kLanguageLibraryId = 20;
constexpr LCID kEnglishLocale = 0x0409;
constexpr LCID kPortugueseLocale = 0x0816;
constexpr const char* kEnglishLibrary = "paperres.DLL";
constexpr const char* kPortugueseLibrary = "paperptg.DLL";

// The profile names each id and the group of the language file filling it;
// the language file offers the values for any language ("xx"), but the
// language library, which has a value for each language the file offers.
bool WriteCatalogue(const DemoMachine& m, std::string& error) {
  CatalogueProfile profile;
  CatalogueLanguageFile language;
  // The catalogue answers NULL only beyond its highest single id; an id up to
  // it that no group fills reads as an empty string.
  profile.single_max = 0;
  for (const auto& entry : m.strings) profile.single_max = std::max(profile.single_max, entry.id);
  profile.groups.clear();
  language.values.clear();
  language.languages = {"enu", "ptg"};
  for (const auto& entry : m.strings) {
    if (entry.id == kLanguageLibraryId && entry.value == kEnglishLibrary) {
      profile.groups.push_back("1,x,1," + std::to_string(entry.id));
      language.values.push_back(entry.value + ",enu,0," + kPortugueseLibrary + ",ptg,0");
    } else {
      profile.groups.push_back("0,x,1," + std::to_string(entry.id));
      language.values.push_back(entry.value + ",xx,0");
    }
  }
  profile.groups.push_back("1,x,2,1");
  std::string plural;
  // A plural list runs while its values are in the catalogue's language.
  for (const char* code : {"enu", "ptg"})
    for (const auto& s : m.generator_strings) plural += (plural.empty() ? "" : ",") + s + "," + code + ",0";
  language.values.push_back(plural);
  language.driver = language.driver_name = m.driver;
  language.device_name = "Demo 1000";
  const auto system = platform::SystemFolder();
  // The catalogue also checks that the driver library and model data exist.
  return WriteText(system / "tcatdata.tfa", profile.Text(), error) &&
         WriteText(system / language.file, language.Text(), error) && WriteText(system / "DEMODRV.dll", "x", error);
}

// `rising`: the strokes rise to the right (the picture watermark) rather
// than fall (the text watermark's picture).
propfix::Bytes DemoMarkPicture(bool rising) {
  constexpr int kRowBytes = (kDemoMarkWidth + 31) / 32 * 4;
  propfix::Bytes bmp(62 + static_cast<std::size_t>(kRowBytes) * kDemoMarkHeight, 0);
  auto put32 = [&bmp](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  bmp[0] = 'B', bmp[1] = 'M';
  put32(2, static_cast<std::uint32_t>(bmp.size()));
  put32(10, 62);
  put32(14, 40);
  put32(18, kDemoMarkWidth);
  put32(22, kDemoMarkHeight);
  bmp[26] = 1;  // planes
  bmp[28] = 1;  // bits a pixel
  // Entry 0 black (the ink), entry 1 white.
  put32(54, 0x00000000);
  put32(58, 0x00FFFFFF);
  for (int row = 0; row < kDemoMarkHeight; ++row)
    for (int x = 0; x < kDemoMarkWidth; ++x) {
      const bool frame = row < 2 || row >= kDemoMarkHeight - 2 || x < 2 || x >= kDemoMarkWidth - 2;
      const bool stroke = (rising ? x + kDemoMarkHeight - row : x + row) % 12 < 2;
      if (!frame && !stroke) bmp[62 + static_cast<std::size_t>(row) * kRowBytes + x / 8] |= 0x80 >> (x % 8);
    }
  return bmp;
}

// The user's watermark data file (catalogue id 28's stem + ".wat"): entry 0
// a text watermark in red at half strength, installed with DEMOMARK.BMP as
// its picture (the watermark library replaces it by a picture of the text);
// entry 1 the picture DEMOPIC.BMP at full strength.
bool WriteWatermarks(std::string& error) {
  propfix::Watermark text;
  text.index = 0;
  text.kind = 0;
  text.text = kDemoWatermarkText;
  text.picture = kDemoMark;
  text.colour = 0x00FF0000;  // red: the lowest byte is blue, as both the preview and the page read it
  text.density = 50;
  propfix::Watermark picture;
  picture.index = 1;
  picture.kind = 1;
  picture.picture = kDemoPicture;
  picture.density = 100;  // as drawn
  return WriteBytes(platform::WindowsFolder() / "USER.wat", propfix::WatFile({text, picture}), error) &&
         WriteBytes(platform::WindowsFolder() / "DEMOMARK.BMP", DemoMarkPicture(false), error) &&
         WriteBytes(platform::WindowsFolder() / "DEMOPIC.BMP", DemoMarkPicture(true), error);
}

}  // namespace

bool Install(const DemoMachine& m, std::string& error) {
  if (!platform::EnsureMachineRootLayout()) return error = "cannot lay out the machine root", false;
  const auto system = platform::SystemFolder();
  if (!WriteCatalogue(m, error)) return false;
  if (!WriteBytes(system / "MODEL.dat", m.model.Dat(), error) || !WriteBytes(system / "MODEL.cfg", m.model.Cfg(), error))
    return false;
  // One setting gives the user's language: the machine's locale, which the
  // status side reads (GetUserDefaultLangID) and from which WIN.INI's
  // sLanguage, read by the catalogue, follows; WIN.INI holds no sLanguage of
  // its own that could disagree with it.
  if (!m.language.empty()) {
    const LCID locale = m.language == "ptg" ? kPortugueseLocale : kEnglishLocale;
    if (!platform::SetMachineLocale(locale)) return error = "cannot write the machine's locale", false;
  }
  if (!WriteText(platform::WindowsFolder() / "win.ini", "[intl]\niMeasure=0\n", error)) return false;
  if (!WriteWatermarks(error)) return false;
  // The status-settings stand-in names the progress program a published job starts.
  const std::string progress_program = std::string(platform::kSystemDirectory) + "\\progview";
  if (!platform::WriteProfileValue(platform::StateFolder() / "vigilinfo.ini", m.printer, "ProgressProgram",
                                   &progress_program))
    return error = "cannot write state/vigilinfo.ini: " + toolsupport::ErrorWords(GetLastError()), false;
  HANDLE existing = nullptr;
  if (OpenPrinterA(m.printer.c_str(), &existing, nullptr)) {
    ClosePrinter(existing);
    return true;
  }
  PRINTER_INFO_2A info{};
  info.pPrinterName = const_cast<LPSTR>(m.printer.c_str());
  info.pPortName = const_cast<LPSTR>(m.port.c_str());
  info.pDriverName = const_cast<LPSTR>(m.driver.c_str());
  info.pDatatype = const_cast<LPSTR>("RAW");
  HANDLE added = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
  if (!added)
    return error = "cannot add printer '" + toolsupport::ShownPrinterName(m.printer) + "' on the port '" + m.port + "': " +
                   toolsupport::ErrorWords(GetLastError()),
           false;
  ClosePrinter(added);
  return true;
}

std::string WriteSheet(const DemoMachine& m, const std::string& name, const std::vector<DevModeEdit>& edits,
                       std::string& error) {
  auto devmode = propkit::DefaultDevMode(propkit::CurrentServices(), m.printer, m.driver);
  if (!devmode) {
    error = "the model gives no default device mode";
    return {};
  }
  propfix::DevModeBytes bytes;
  std::memcpy(bytes.data(), devmode->data(), bytes.size());
  for (const auto& e : edits) {
    if (e.offset + 2 > bytes.size()) {
      error = "device mode offset " + std::to_string(e.offset) + " is outside the device mode";
      return {};
    }
    bytes[e.offset] = static_cast<std::uint8_t>(e.word);
    bytes[e.offset + 1] = static_cast<std::uint8_t>(e.word >> 8);
  }
  if (!WriteBytes(platform::WindowsFolder() / name, propfix::PropsFile(bytes, 64), error)) return {};
  return "C:\\WINDOWS\\" + name;
}

}  // namespace demomachine

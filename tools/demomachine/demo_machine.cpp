#include "demo_machine.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "model_lookups.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/spooler/spooler.h"
#include "services.h"

namespace demomachine {
namespace {

bool WriteBytes(const std::filesystem::path& path, const propfix::Bytes& bytes, std::string& error) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) error = "cannot write " + path.string();
  return static_cast<bool>(out);
}

bool WriteText(const std::filesystem::path& path, const std::string& text, std::string& error) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) error = "cannot write " + path.string();
  return static_cast<bool>(out);
}

// The profile names each id and the group of the language file filling it;
// the language file offers the values for any language ("xx").
bool WriteCatalogue(const DemoMachine& m, std::string& error) {
  // The catalogue answers NULL only beyond its highest single id; an id up to
  // it that no group fills reads as an empty string.
  int highest = 0;
  for (const auto& entry : m.strings) highest = std::max(highest, entry.id);
  std::string profile = "[TFAVersion]\nVersion=1.00\n[TempleteNumbers]\nCALL_ID1_MAX=" + std::to_string(highest) +
                        "\nCALL_ID2_MAX=2\n[Modules]\n";
  std::string language = "[" + m.driver + "]\nTFAVersion=1.00\nDriverLanguage.1=enu\n";
  const std::size_t groups = m.strings.size() + 1;
  profile += "GroupIndex_MAX=" + std::to_string(groups - 1) + "\n";
  for (std::size_t i = 0; i < m.strings.size(); ++i) {
    profile += std::to_string(i) + "=0,x,1," + std::to_string(m.strings[i].id) + "\n";
    language += std::to_string(i) + "=" + m.strings[i].value + ",xx,0\n";
  }
  profile += std::to_string(m.strings.size()) + "=1,x,2,1\n";
  std::string plural;
  // A plural list runs while its values are in the catalogue's language.
  for (const auto& s : m.generator_strings) plural += (plural.empty() ? "" : ",") + s + ",enu,0";
  language += std::to_string(m.strings.size()) + "=" + plural + "\n";
  profile += "[Names]\nDriverName=5\nDeviceName=6\nUserDefName=7\n";
  language += "DeviceName=Demo 1000\nUserDefName=User\n[VersionInformation]\nDriverVersion=2.10\nDriverName=" +
              m.driver + "\n";
  const auto system = platform::SystemFolder();
  // The catalogue also checks that the driver library and model data exist.
  return WriteText(system / "tcatdata.tfa", profile, error) && WriteText(system / "DRVUI001.VIF", language, error) &&
         WriteText(system / "DEMODRV.dll", "x", error);
}

}  // namespace

bool Install(const DemoMachine& m, std::string& error) {
  if (!platform::EnsureMachineRootLayout()) return error = "cannot lay out the machine root", false;
  const auto system = platform::SystemFolder();
  if (!WriteCatalogue(m, error)) return false;
  if (!WriteBytes(system / "MODEL.dat", m.model.Dat(), error) || !WriteBytes(system / "MODEL.cfg", m.model.Cfg(), error))
    return false;
  if (!WriteText(platform::WindowsFolder() / "win.ini", "[intl]\nsLanguage=enu\niMeasure=0\n", error)) return false;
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
  if (!added) return error = "cannot add printer '" + m.printer + "' (error " + std::to_string(GetLastError()) + ")", false;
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

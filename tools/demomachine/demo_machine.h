// The demo printer of a machine root: the string catalogue's profile and
// language files naming the system's libraries, the model data files of a
// sample model, the user's language, WIN.INI's settings, a printer of the spooler on a port, and
// print-properties files of the model's default device mode. Tests, the demo
// and the replay host share it.
#pragma once

#include <string>
#include <vector>

#include "propfix.h"

namespace demomachine {

struct CatalogueEntry {
  int id;
  std::string value;
};

struct DemoMachine {
  std::string printer = "Demo Printer";
  std::string driver = "Demo Driver";
  std::string port = "FILE:";
  propfix::Model model = propfix::SampleModel();
  // Single strings: 1 UI16, 3 help file, 4 model data, 15 driver library,
  // 17 photo data library, 18 job-control mailbox, 19 print properties, 20
  // paper names and the job-queue program's language library, 21-23 command
  // generator and its two init strings, 24 preview library, 25 watermark
  // library, 28 user data. The catalogue cuts each value at its first dot;
  // its highest single id is the highest listed.
  std::vector<CatalogueEntry> strings = {
      {1, "UI16.DLL"},      {3, "DEMOHELP.HLP"},   {4, "MODEL.DAT"},      {15, "DEMODRV.DLL"}, {17, "PEXDATA"},
      {18, "jobmailbox.DLL"}, {19, "propkit.DLL"},
      {20, "paperres.DLL"}, {21, "CMDGEN.DLL"},   {22, "DEMO-INIT-1"},   {23, "DEMO-INIT-2"},
      {24, "peekview.DLL"}, {25, "watermark.DLL"},    {28, "USER.UCF"}};
  // The user's language: "enu" sets the machine's locale to 0x0409, "ptg" to
  // 0x0816, empty leaves the locale as it is; WIN.INI's sLanguage follows the
  // locale. The catalogue's language file offers English and Portuguese; id 20
  // names paperres for English and paperptg for Portuguese, unless the strings
  // above set it to another value.
  std::string language;
  // Plural list 1, handed to the command generator.
  std::vector<std::string> generator_strings = {"MODE.COLOR", "MODE.MONO"};
};

// Watermark data, always written: the user file C:\WINDOWS\USER.wat holds
// entry 0, the text kDemoWatermarkText in red at half strength, installed
// with kDemoMark as its picture until the watermark library makes the
// picture of its text (when its dialog chooses the entry, or at the
// preview's reset), and entry 1, the picture kDemoPicture at full strength.
inline constexpr const char* kDemoWatermarkText = "DEMO";

// The demo watermark picture: 1 bit a pixel, 96 x 24, a frame and diagonal
// strokes in "black" (the watermark's colour at printing) on white.
inline constexpr int kDemoMarkWidth = 96, kDemoMarkHeight = 24;
inline constexpr const char* kDemoMark = "C:\\WINDOWS\\DEMOMARK.BMP";
// The picture watermark: the same size and frame, its strokes rising.
inline constexpr const char* kDemoPicture = "C:\\WINDOWS\\DEMOPIC.BMP";

// Writes everything into the current machine root (its system folder must
// already hold the modules); false with the reason.
bool Install(const DemoMachine& machine, std::string& error);

// Writes C:\WINDOWS\<name> with the model's default device mode for the
// printer, changed by `edit` (offset, value pairs of 16-bit words), and
// returns its Windows path; empty with the reason on failure.
struct DevModeEdit {
  std::size_t offset;
  int word;
};
std::string WriteSheet(const DemoMachine& machine, const std::string& name, const std::vector<DevModeEdit>& edits,
                       std::string& error);

}  // namespace demomachine

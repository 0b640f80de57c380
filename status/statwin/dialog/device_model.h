// The model name in a printer's IEEE 1284 device ID: the text after "MDL:"
// up to the next ";".
#pragma once

#include <cstddef>
#include <string>

class CKLApiLoader;

namespace statwin {

// Searches only the `length` bytes the port library returned (a NUL ends the
// text earlier); empty without "MDL:" or without a ";" after it.
std::string ModelFromDeviceId(const char* bytes, std::size_t length);

// Asks the port library for the device ID of the printer (of the port when
// the printer name is empty) and returns its model; empty when unknown.
std::string GetModelFromDeviceId(CKLApiLoader& binding, const std::string& printer, const std::string& port);

}  // namespace statwin

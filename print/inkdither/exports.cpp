// The library's exported entries and its export table. Resources arrive
// without a length: each entry measures the resource by its own structure and
// hands a bounded view to the parsers.
#include "colour/cm_interface.h"
#include "common/inkdither/inkdither.h"
#include "halftone/dispatcher.h"
#include "halftone/halftone_setup.h"
#include "platform/exports.h"

using namespace inkdither;

extern "C" {

DWORD CmNew(const CmParams* cm, const HalftoneParams* ht, void* reserved, int* next_id, HGLOBAL* out) {
  return CmNewContext(cm, ht, next_id, out);
}

DWORD CmSetResource(HGLOBAL handle, const unsigned char* resource, int* next_id) {
  // A null resource is never measured; it goes on as an empty view, so the consumer decides the
  // result. Measuring needs the handle as well as the bytes, because some lengths depend on the
  // context: the curve map's, for one, takes a key and a channel count besides the pointer.
  const std::size_t length = resource ? CmMeasureResource(handle, resource) : 0;
  return CmConsumeResource(handle, Bytes(resource, length), next_id);
}

DWORD CmDelete(HGLOBAL handle) { return CmDeleteContext(handle); }

CmLut* CmGetLut(HGLOBAL handle) { return CmContextLut(handle); }

// Unlike in CmNew, the reserved pointer is passed on here.
DWORD HalftoneNew(const HalftoneParams* ht, const CmLut* lut, void* reserved, int* next_id, HGLOBAL* out) {
  return HalftoneNewContext(ht, lut, reserved, next_id, out);
}

DWORD HalftoneSetResource(HGLOBAL handle, const unsigned char* resource, int* next_id) {
  // The length is taken before the consume call, which may change what the context expects next
  // through next_id.
  const std::size_t length = resource ? HalftoneMeasureResource(handle, resource) : 0;
  return HalftoneConsumeResource(handle, Bytes(resource, length), next_id);
}

// Returns the line call's code unchanged; reserved is accepted to keep the argument list and goes
// no further.
DWORD Halftone(HGLOBAL handle, const unsigned char* source, unsigned char* destination, int plane_stride,
               int bit_position, unsigned count, unsigned start_x, int enable, int line_y, void* reserved,
               int option) {
  return HalftoneLine(handle, source, destination, plane_stride, bit_position, count, start_x, enable, line_y,
                      option);
}

DWORD HalftoneDelete(HGLOBAL handle) { return HalftoneDeleteContext(handle); }

}  // extern "C"

// Each of the eight functions is listed twice, under its plain name and under a decorated one. The
// number after the @ is the size of the arguments in bytes at four bytes each: CmNew takes five,
// hence 20, and Halftone eleven, hence 44. Changing a parameter list therefore means changing the
// suffix too.
PLATFORM_EXPORT_TABLE(
    PLATFORM_EXPORT(1, CmNew),
    PLATFORM_EXPORT(2, CmSetResource),
    PLATFORM_EXPORT(3, CmDelete),
    PLATFORM_EXPORT(4, CmGetLut),
    PLATFORM_EXPORT(5, HalftoneNew),
    PLATFORM_EXPORT(6, HalftoneSetResource),
    PLATFORM_EXPORT(7, Halftone),
    PLATFORM_EXPORT(8, HalftoneDelete),
    PLATFORM_EXPORT_NAMED(9, "_A_CmDelete@4", CmDelete),
    PLATFORM_EXPORT_NAMED(10, "_A_CmGetLut@4", CmGetLut),
    PLATFORM_EXPORT_NAMED(11, "_A_CmNew@20", CmNew),
    PLATFORM_EXPORT_NAMED(12, "_A_CmSetResource@12", CmSetResource),
    PLATFORM_EXPORT_NAMED(13, "_A_Halftone@44", Halftone),
    PLATFORM_EXPORT_NAMED(14, "_A_HalftoneDelete@4", HalftoneDelete),
    PLATFORM_EXPORT_NAMED(15, "_A_HalftoneNew@20", HalftoneNew),
    PLATFORM_EXPORT_NAMED(16, "_A_HalftoneSetResource@12", HalftoneSetResource));

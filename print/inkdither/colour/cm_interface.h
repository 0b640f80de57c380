// The colour-matching entries with the resource length made explicit: the
// exported entries measure each resource and call these with a bounded view.
#pragma once

#include "colour/cm_context.h"

namespace inkdither {

DWORD CmNewContext(const CmParams* cm, const HalftoneParams* ht, int* next_id, HGLOBAL* out);
// The length of the resource the context asks for next, measured at p.
std::size_t CmMeasureResource(HGLOBAL handle, const unsigned char* p);
DWORD CmConsumeResource(HGLOBAL handle, Bytes resource, int* next_id);
DWORD CmDeleteContext(HGLOBAL handle);
CmLut* CmContextLut(HGLOBAL handle);

}  // namespace inkdither

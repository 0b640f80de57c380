/*
 * Gives the command generator's entries typed calls and turns their result codes into VornError.
 * Each call fetches its entry through Proc, so the first one also loads the library under the
 * catalogue's name. The handle belongs to the caller; nothing about an open job is kept here.
 */
#include "bindings/vorn_module.h"

#include "platform/modules.h"
#include "status/replay_exception.h"
#include "textcat.h"

namespace replaycore {

using namespace ReplayException;

namespace {

constexpr WORD kVornOrdinals[] = {10, 11, 12, 14, 15, 16};
// The values are positions in kVornOrdinals and must keep its order. The ordinals skip 13, so
// kBand is 2 for ordinal 12 and kClose is 3 for ordinal 14.
enum VornProc : WORD { kOpen, kStartPage, kBand, kClose, kReset, kEndPage };

// Zero is the only success value.
void Check(int result) {
  if (result != 0) throw VornError();
}

}  // namespace

VornModule::VornModule(FlnHandle* catalogue) : catalogue_(catalogue) {
  if (!catalogue) throw InvalidArg();
}

const char* VornModule::Name() { return catalogue_->GetString(FLNID_CMDGEN); }

const WORD* VornModule::Ordinals(WORD* count) {
  *count = static_cast<WORD>(std::size(kVornOrdinals));
  return kVornOrdinals;
}

// Open and Reset take the handle's address, while the other calls take the handle itself.
void VornModule::Open(VornHandle* handle, void* job_info, const ::VornInitBlock* init) {
  Check(platform::EntryAs<VornOpenFunction>(Proc(kOpen))(handle, job_info, init));
}
void VornModule::StartPage(VornHandle handle, void* page_info) {
  Check(platform::EntryAs<VornStartPageFunction>(Proc(kStartPage))(handle, page_info));
}
void VornModule::Band(VornHandle handle, const VornRect* dirty, const VornPlane* plane0, const VornPlane* plane1,
                      const VornRect* band) {
  Check(platform::EntryAs<VornBandFunction>(Proc(kBand))(handle, dirty, plane0, plane1, band, 0));
}
void VornModule::Close(VornHandle handle) { Check(platform::EntryAs<VornCloseFunction>(Proc(kClose))(handle)); }
void VornModule::Reset(VornHandle* handle, void* job_info, const ::VornInitBlock* init) {
  Check(platform::EntryAs<VornResetFunction>(Proc(kReset))(handle, job_info, init));
}
void VornModule::EndPage(VornHandle handle, const VornPageEnd* end) {
  Check(platform::EntryAs<VornEndPageFunction>(Proc(kEndPage))(handle, end));
}

}  // namespace replaycore

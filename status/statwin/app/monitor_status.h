// What the background monitor asks of statwin while a job prints: the status
// of the channel it has opened (stored in the printer's settings key and
// reported as a notification class), and the data a channel received.
#pragma once

#include "common/portlibrary/kl_api_loader.h"

namespace statwin {

// PrGetStatusB on a ready binding.
int GetStatusForMonitor(CKLApiLoader& binding, int channel_type, int channel, int* status_class, int* status_byte,
                        int* sound_on, int* item_on, const char* printer, const char* port, int report_failure,
                        const char* model, int* printing);

// PrGetPrnData on a ready binding and a channel: received data replaces
// *buffer (the old block is freed) and *length is its size; without data
// the receive is cancelled and *length is 0. Always 0.
int ReceiveForMonitor(CKLApiLoader& binding, int channel, int* length, void** buffer);

}  // namespace statwin

// Stand-in until the MPT1327 stack is built: the MPT1327 tasks have nothing
// to set up; the "MPT task" serves only the trunked paced signalling, whose
// work runs in the "CP task": the sender's timer events (0x1054-0x1057), the
// request 0x102F (during a call's payload phase only) and the end marker
// 0x1030 are handed on to it as call-messages.
#include "mpt1327/mpt_task.h"

#include "radio_hw/signal_sender.h"
#include "system/os_msg.h"
#include "trunking/core/trk_acq.h"
#include "trunking/core/trk_paced.h"

namespace {

uint8_t Byte(const OS_Message* msg, unsigned i) { return reinterpret_cast<const uint8_t*>(msg + 1)[i]; }

}  // namespace

extern "C" {
void MPT_TaskInit(void) {}

void MPT_TaskHandleMessage(OS_Message* msg) {
    switch (msg->number) {
        case TRK_MSG_SIGNAL_ITEM:
            if (msg->length >= sizeof(TRK_SignalRequest) && TRK_GetCallPhase() == 2) {
                TRK_PostSignalQueueItem(reinterpret_cast<const TRK_SignalRequest*>(msg));
            }
            return;
        case TRK_MSG_SIGNAL_END: TRK_PostSignalQueueEnd(Byte(msg, 0)); return;
        case IOTXRX_EVENT_SIGNAL_INITIAL:
        case IOTXRX_EVENT_SIGNAL_DIGIT:
        case IOTXRX_EVENT_SIGNAL_GAP:
        case IOTXRX_EVENT_SIGNAL_END: TRK_PostSignalEvent(msg->number); return;
        default: return;
    }
}

void MPT_PaiTaskInit(void) {}
void MPT_PaiHandleMessage(OS_Message* /*msg*/) {}
}

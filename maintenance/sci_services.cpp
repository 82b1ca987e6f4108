// Services of the serial command interface for other modules (see the
// header). "PERS task".
#include "maintenance/sci_services.h"

#include "callproc/context/cp_data_tx.h"
#include "data_services/rds_requests.h"
#include "data_services/rds_status_txn.h"
#include "signalling/ffsk/ffsk_msg.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"

namespace {

struct Transaction {
    SCI_TransactionFunction* start;
    SCI_TransactionFunction* end;
    uint8_t started;
};

struct State {
    uint32_t transactions;
    uint8_t emergency_option;
    SCI_DeferredFunction* deferred;
    OS_Timer* defer_timer;
    uint16_t frame_length;
    bool sending;
};
State g{};

void Started(void* extra, uint32_t) {
    auto* t = static_cast<Transaction*>(extra);
    t->started = 1;
    if (t->start != nullptr) t->start();
}

// The context's extra is released however it ends (the context frees it:
// the answer 1): a started context's end calls the end function once.
uint32_t Release(void* extra) {
    auto* t = static_cast<Transaction*>(extra);
    if (t->started != 0 && t->end != nullptr) t->end();
    return 1;
}

constexpr CP_DataTransactionCallbacks kCallbacks{Started, nullptr, nullptr, nullptr,
                                                 nullptr, Release, nullptr, nullptr};

void DeferredInPers(void*) {
    SCI_DeferredFunction* fn = g.deferred;
    g.deferred = nullptr;
    if (fn != nullptr && RDS_GetTransactionMode() == SCI_DEFER_MODE && RDS_IsRfActive() == 0) fn();
}
void DeferExpiry(void) { OS_PostCall(OS_TASK_PERS, DeferredInPers); }

}  // namespace

extern "C" {

void SCI_StartSimpleTransaction(uint8_t a, uint8_t b, uint32_t kind, uint16_t channel, uint32_t /*value*/,
                                uint8_t /*flag*/, uint32_t /*ignored*/, SCI_TransactionFunction* start,
                                SCI_TransactionFunction* end) {
    ++g.transactions;
    auto* t = static_cast<Transaction*>(OS_Malloc(sizeof(Transaction)));
    *t = Transaction{start, end, 0};
    CP_StartDataTransaction(channel, kind, a, b, t, &kCallbacks);
}

void SCI_DeferAction(SCI_DeferredFunction* function) {
    g.deferred = function;
    if (function == nullptr) return;
    if (g.defer_timer == nullptr) g.defer_timer = OS_TimerCreate(DeferExpiry);
    OS_TimerStart(g.defer_timer, SCI_DEFER_MS);
}

void SCI_CancelDeferredAction(void) {
    g.deferred = nullptr;
    if (g.defer_timer != nullptr) OS_TimerStop(g.defer_timer);
}

void SCI_NoteEmergency(uint8_t option) { g.emergency_option = option; }
uint8_t SCI_GetEmergencyOption(void) { return g.emergency_option; }

void SCI_NoteFrameLength(uint16_t length, uint8_t flag) {
    FMSG_SetSendLength(length);  // the FFSK link sends that many bytes
    g.frame_length = length;
    g.sending = flag != 0;
}
void SCI_ResumeLinkReceive(void) { g.sending = false; }
bool SCI_IsLinkSending(void) { return g.sending; }
uint16_t SCI_GetNotedFrameLength(void) { return g.frame_length; }

uint32_t SCI_GetSimpleTransactionCount(void) { return g.transactions; }
// The timer belongs to the kernel of the boot that made it: a new boot's
// reset forgets it.
void SCI_ServicesResetForTest(void) { g = State{}; }

}  // extern "C"

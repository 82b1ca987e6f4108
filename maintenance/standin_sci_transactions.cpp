// Stand-in until subsystem 22 (the serial command interface) is built (see
// the header).
#include "maintenance/standin_sci_transactions.h"

#include "callproc/context/cp_data_tx.h"
#include "system/os_heap.h"
#include "system/util_standin_log.h"

namespace {

// Runs a start and an end function through a CP data transaction. SCI_StartSimpleTransaction puts
// both in a heap Transaction that travels as the context's extra; Started marks it and calls
// start, and Release calls end for a marked one. Deferred actions are only logged, and an
// emergency note also keeps its option.
struct Transaction {
    SCI_TransactionFunction* start;
    SCI_TransactionFunction* end;
    uint8_t started;
};

uint32_t g_count = 0;
uint8_t g_emergency_option = 0;

void Started(void* extra, uint32_t) {
    auto* t = static_cast<Transaction*>(extra);
    // The mark tells Release that start was due, so a context released before it started gets no
    // end call.
    t->started = 1;
    if (t->start != nullptr) t->start();
}

// The context's extra is released however it ends: a started context's end
// calls the end function once.
uint32_t Release(void* extra) {
    auto* t = static_cast<Transaction*>(extra);
    if (t->started != 0 && t->end != nullptr) t->end();
    return 1;
}

constexpr CP_DataTransactionCallbacks kCallbacks{Started, nullptr, nullptr, nullptr,
                                                 nullptr, Release, nullptr, nullptr};

}  // namespace

extern "C" {

void SCI_StartSimpleTransaction(uint8_t a, uint8_t b, uint32_t kind, uint16_t channel, uint32_t value, uint8_t flag,
                                uint32_t, SCI_TransactionFunction* start, SCI_TransactionFunction* end) {
    STANDIN_CallFrom(__FILE__, "SCI_StartSimpleTransaction", nullptr, kind, value);
    (void)flag;
    ++g_count;
    auto* t = static_cast<Transaction*>(OS_Malloc(sizeof(Transaction)));
    *t = Transaction{start, end, 0};
    // The callback table has static storage, so its address stays valid after this function
    // returns.
    CP_StartDataTransaction(channel, kind, a, b, t, &kCallbacks);
}

void SCI_DeferAction(SCI_DeferredFunction* function) {
    STANDIN_CallFrom(__FILE__, "SCI_DeferAction", nullptr, 0, 0);
    (void)function;
}

void SCI_NoteEmergency(uint8_t option) {
    STANDIN_CallFrom(__FILE__, "SCI_NoteEmergency", nullptr, option);
    g_emergency_option = option;
}

uint32_t SCI_GetSimpleTransactionCount(void) { return g_count; }

}  // extern "C"

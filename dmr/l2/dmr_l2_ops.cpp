// DMR layer-2 operations: the wrappers, the open that picks the table, and
// implementation A's own operations (open, close, voice start and stop,
// send); its other operations belong to the session, the data link and the
// PDU machines.
#include "dmr/l2/dmr_l2_ops.h"

#include <cstring>

#include "dmr/l2/dmr_l2_control.h"
#include "dmr/l2/dmr_l2_datalink.h"
#include "dmr/l2/dmr_l2_session.h"
#include "dmr/l2/standin_l2_link_ops.h"
#include "dmr/l2/standin_l2_pdu_machines.h"
#include "net/dialup.h"
#include "system/syserr.h"

namespace {

struct State {
    DMR_L2Ops ram;          // the RAM copy every wrapper calls through
    uint32_t own_address;
    uint32_t mode;
    int16_t timing[8];      // the open's copy of the caller's block
};
State g{};

// ---- implementation A's own operations

uint32_t OpenA(uint32_t mode, const int16_t* timing) {
    (void)mode;
    (void)timing;
    return 0;
}

void CloseA(DMR_L2CloseDone* done) { (void)done; }

void StartTxA(uint16_t headers, UTIL_Pbuf* lc, UTIL_Pbuf* pi, uint32_t burst_count, DMR_L2Completion* completion,
              uint32_t user) {
    (void)headers;
    (void)lc;
    (void)pi;
    (void)burst_count;
    (void)completion;
    (void)user;
}

void StopTxA(DMR_L2Completion* completion, uint32_t user) {
    (void)completion;
    (void)user;
}

uint16_t SendA(uint16_t channel_word, uint32_t service_type, uint8_t data_flags, uint32_t destination,
               UTIL_Pbuf* payload, uint8_t burst_option, const DMR_L2BurstTime* time, uint32_t count,
               uint32_t priority_selector, const DMR_L2DataContext* context, DMR_L2Completion* completion) {
    (void)channel_word;
    (void)service_type;
    (void)data_flags;
    (void)destination;
    (void)payload;
    (void)burst_option;
    (void)time;
    (void)count;
    (void)priority_selector;
    (void)context;
    (void)completion;
    return 0;
}

const DMR_L2Ops kImplementationA = {
    OpenA,
    CloseA,
    DMR_L2SessionConfigure,
    DMR_L2SessionEnd,
    DMR_L2SessionAddTimeslot,
    DMR_L2SessionRemoveTimeslot,
    StartTxA,
    StopTxA,
    SendA,
    DMR_L2Cancel,
    DMR_L2LcQueueAdd,
    DMR_L2LcQueueClear,
    DMR_L2PreambleConfigure,
    DMR_L2EmbeddedLcSet,
};

const DMR_L2Ops kImplementationB = {
    DMR_L2LinkOpen,
    DMR_L2LinkClose,
    DMR_L2LinkConfigure,
    DMR_L2LinkEndSession,
    DMR_L2LinkAddTimeslot,
    DMR_L2LinkRemoveTimeslot,
    DMR_L2LinkStartTx,
    DMR_L2LinkStopTx,
    DMR_L2LinkSend,
    DMR_L2LinkControl,
    DMR_L2LinkQueueLc,
    DMR_L2LinkClearLcQueue,
    DMR_L2LinkSetPreamble,
    DMR_L2LinkSetEmbeddedLc,
};

}  // namespace

extern "C" {

uint32_t DMR_L2Open(uint32_t own_address, uint32_t mode, const int16_t timing[8]) {
    g.ram = DIALUP_ReadConfigFlag18C00() == 0 ? kImplementationA : kImplementationB;
    g.own_address = own_address;
    g.mode = mode;
    std::memcpy(g.timing, timing != nullptr ? timing : DMR_L2_DEFAULT_TIMING, sizeof g.timing);
    return g.ram.open.get()(mode, g.timing);
}

void DMR_L2Close(DMR_L2CloseDone* done, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
    g.ram.close.get()(done);
}

void* DMR_L2Configure(uint32_t value1, uint32_t value2, uint32_t value3, uint32_t value4, uint8_t byte1, uint8_t byte2,
                      uint16_t channel_word, uint32_t channel_mode, uint16_t channel_code, uint32_t link_type,
                      uint8_t radio_value, DMR_L2EventCallback* callback) {
    return g.ram.configure.get()(value1, value2, value3, value4, byte1, byte2, channel_word, channel_mode,
                                 channel_code, link_type, radio_value, callback);
}

void DMR_L2EndSession(void* session) { g.ram.end_session.get()(session); }
void DMR_L2AddTimeslot(uint16_t bits) { g.ram.add_timeslot.get()(bits); }
void DMR_L2RemoveTimeslot(uint16_t bits) { g.ram.remove_timeslot.get()(bits); }

void DMR_L2StartTx(uint16_t headers, UTIL_Pbuf* lc, UTIL_Pbuf* pi, uint32_t burst_count, DMR_L2Completion* completion,
                   uint32_t user) {
    g.ram.start_tx.get()(headers, lc, pi, burst_count, completion, user);
}

void DMR_L2StopTx(DMR_L2Completion* completion, uint32_t user) { g.ram.stop_tx.get()(completion, user); }

uint16_t DMR_L2Send(uint16_t channel_word, uint32_t service_type, uint8_t data_flags, uint32_t destination,
                    UTIL_Pbuf* payload, uint8_t burst_option, const DMR_L2BurstTime* time, uint32_t count,
                    uint32_t priority_selector, const DMR_L2DataContext* context, DMR_L2Completion* completion) {
    return g.ram.send.get()(channel_word, service_type, data_flags, destination, payload, burst_option, time, count,
                            priority_selector, context, completion);
}

uint32_t DMR_L2Control(uint16_t handle, uint32_t reason) { return g.ram.control.get()(handle, reason); }
void DMR_L2QueueLc(const void* first, const void* second) { g.ram.queue_lc.get()(first, second); }
void DMR_L2ClearLcQueue(void) { g.ram.clear_lc_queue.get()(); }
void DMR_L2SetPreamble(UTIL_Pbuf* csbk, uint32_t count, uint32_t gap_ms) {
    g.ram.set_preamble.get()(csbk, count, gap_ms);
}
void DMR_L2SetEmbeddedLc(const void* records, uint32_t count) { g.ram.set_embedded.get()(records, count); }

uint32_t DMR_L2GetOwnAddress(void) { return g.own_address; }

uint32_t DMR_L2SessionMode(void) {
    switch (DMR_L2GetReceptionState()) {
    case 1:
    case 3:
    case 4: return 2;
    case 2: return 1;
    default: return 0;
    }
}

const DMR_L2Ops* DMR_L2ImplementationA(void) { return &kImplementationA; }
const DMR_L2Ops* DMR_L2ImplementationB(void) { return &kImplementationB; }
const DMR_L2Ops* DMR_L2CurrentOps(void) { return &g.ram; }
uint32_t DMR_L2GetOpenMode(void) { return g.mode; }

void DMR_L2OpsResetForTest(void) { g = State{}; }
}

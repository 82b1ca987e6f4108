// Received DMR layer 2: bursts from the air through the data link's receive
// dispatch (CSBK / USBD, multi-block control, data headers, blocks and
// terminators, voice LC and PI headers, embedded LC, idle, reverse channel,
// with the wake-up check ahead), and records from the external link through
// its receive function, with a running session of each kind, every service
// slot taken, and the timers and task calls run between them.
//
// Input: a settings byte (bit 0: direct mode, else conventional; bit 1: the
// service slots set the answer flag; bit 2: the wake-up slot has a
// handler), then steps, each a control byte c:
// - c % 4 = 0 or 1: a burst: a type byte (modulo 17) and 28 payload bytes,
//   on channel word 0x8002 when c bit 7 is set, else 0x4001;
// - c % 4 = 2: a link record: a kind byte (modulo 12) and the body the
//   link hands over for that kind (status 6 bytes, voice received / ended
//   13, data 33, any other kind 8); c bit 7 gives a null body instead;
// - c % 4 = 3: time: (c >> 2) ticks pass, then the tasks' calls run.
// Missing bytes read as 0. Properties: nothing stops the radio and no
// receiver reads or writes past a burst record or a body (the sanitizer
// sees both as their own heap blocks); a delivered multi-block control
// message is whole blocks, header included, of at most 16 blocks; a data
// delivery from the link holds at most 24 bytes per data record received
// for its timeslot since its previous delivery; nothing delivered exceeds
// 4096 bytes.
#include <cstdint>
#include <cstring>

#include "board_run.h"
#include "dmr/dmr_services.h"
#include "dmr/l2/dmr_l2_control.h"
#include "dmr/l2/dmr_l2_data_rx.h"
#include "dmr/l2/dmr_l2_data_tx.h"
#include "dmr/l2/dmr_l2_datalink.h"
#include "dmr/l2/dmr_l2_link.h"
#include "dmr/l2/dmr_l2_ops.h"
#include "dmr/l2/dmr_l2_session.h"
#include "dmr/l2/dmr_l2_voice.h"
#include "dmr/mac/dmr_mac.h"
#include "dmr/mac/dmr_mac_harness.h"
#include "maintenance/dsp_boot.h"
#include "platform/board/dsp_model.h"
#include "radio_hw/dsp_link.h"
#include "radio_hw/rh_services.h"
#include "sim/factory_image.h"
#include "system/os_heap.h"
#include "system/util_pbuf.h"
#include "system/util_standin_log.h"
#include "tests/radio_hw/dsp_start.h"

namespace {

constexpr uint32_t kQueues[] = {OS_TASK_BLUETOOTH_MAIN};
constexpr uint32_t kServed[] = {OS_TASK_IO_HI, OS_TASK_PERS, OS_TASK_CP, OS_TASK_BLUETOOTH_MAIN};
constexpr uint16_t kChannelWord = 0x4001;
constexpr uint16_t kOtherChannelWord = 0x8002;
constexpr uint32_t kMbcMaxBytes = 16 * 12;
constexpr uint32_t kLinkRecordData = 24;
constexpr uint32_t kLargestDelivery = 4096;

const uint8_t* g_data;
size_t g_size;
uint8_t g_answer;
bool g_in_link;
// Data records received per reassembly chain (0: channel word bit 14 set)
// since the chain's last delivery.
uint32_t g_link_records[2];

void Serve(cyg_tick_count_t ticks) {
    if (ticks != 0) cyg_thread_delay(ticks);
    for (int round = 0; round < 16; ++round) {
        unsigned n = 0;
        for (uint32_t id : kServed) n += fuzz::RunCalls(id);
        if (n == 0) break;
    }
}

uint32_t ChainIndex(uint16_t channel_word) { return (channel_word & 0x4000) != 0 ? 0 : 1; }

void OnDelivery(uint32_t service_type, uint8_t, uint32_t, uint32_t, UTIL_Pbuf* chain, uint16_t channel_word,
                const DMR_L2BurstTime*, const DMR_L2DataContext*, uint8_t* answer) {
    const uint32_t length = UTIL_PbufLength(chain);
    if (length > kLargestDelivery) fuzz::Finding("a delivery larger than any message");
    if (service_type == DMR_L2_SVC_MBC && !g_in_link && (length == 0 || length % 12 != 0 || length > kMbcMaxBytes)) {
        fuzz::Finding("a multi-block control message that is not whole blocks");
    }
    if (g_in_link) {
        uint32_t& records = g_link_records[ChainIndex(channel_word)];
        if (length > records * kLinkRecordData) fuzz::Finding("a link delivery longer than its records hold");
        records = 0;
    }
    // Every byte is read, so that a chain reaching past its nodes shows.
    uint8_t bytes[kLargestDelivery];
    UTIL_PbufCopyOut(chain, bytes, length, 0);
    UTIL_PbufFreeChain(chain);
    if (answer != nullptr) *answer = g_answer;
}

void OnVoiceLc(uint32_t, UTIL_Pbuf* chain, uint16_t, uint32_t) { UTIL_PbufFreeChain(chain); }
void OnDataActivity(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint16_t) {}
void OnSessionEvent(uint16_t, uint32_t, uint32_t, int16_t, uint16_t, uint16_t, uint32_t, uint16_t) {}

// Every layer-2 module and the MAC adapter as at power-on.
void ResetLayer2() {
    DMR_MacResetForTest();
    DMR_MacTestResetForTest();
    DMR_ServicesResetForTest();
    DMR_L2OpsResetForTest();
    DMR_L2DataLinkResetForTest();
    DMR_L2SessionResetForTest();
    DMR_L2ControlReset();
    DMR_L2VoiceReset(0);
    DMR_L2DataReceiversReset();
    DMR_L2DataTxReset();
    DMR_L2LinkResetForTest();
    XLINK_ResetForTest();
    DMR_L2SetVoiceStateForTest(0);
    DMR_L2SetInputTapForTest(nullptr);
    // The radio set-up's steps stay unanswered, as before the stand-in
    // answered them: the tune is not this target's subject.
    IOTXRX_SetDmrSetupAutoAnswerForTest(0);
    STANDIN_Reset();
}

void Setup(uint8_t settings) {
    static const int16_t kTiming[8] = {};
    ResetLayer2();
    DMR_L2DataLinkReset();
    // The external link's session (its open resets the service slots too).
    DMR_L2LinkOpen(DMR_L2_MODE_CONVENTIONAL, kTiming);
    DMR_L2LinkConfigure(0, 0, 0, 0, 0, 0, kChannelWord, DMR_L2_MODE_CONVENTIONAL, 1, 0, 0, OnSessionEvent);
    Serve(0);
    for (uint32_t type = 0; type < DMR_L2_SERVICE_TYPES; ++type) {
        if (type == DMR_L2_SVC_WAKEUP && (settings & 4) == 0) continue;
        DMR_RegisterChannelEvent(type, OnDelivery);
    }
    DMR_L2SetVoiceLcHandler(OnVoiceLc);
    DMR_L2SetDataActivityCallback(OnDataActivity);
    const uint32_t mode = (settings & 1) != 0 ? DMR_L2_MODE_DIRECT : DMR_L2_MODE_CONVENTIONAL;
    DMR_L2SessionConfigure(450000000, 450000000, 0, 0, 0, 0, kChannelWord, mode, 1, 0, 0, OnSessionEvent);
    Serve(1);
    // Answers (responses) may go out: the session takes requests.
    DMR_L2SetSessionStateForTest(DMR_L2_SS_ACTIVE);
}

uint32_t BodyBytes(uint8_t kind) {
    switch (kind) {
    case DIALUP_L2_STATUS: return 6;
    case DIALUP_L2_VOICE_RECEIVED:
    case DIALUP_L2_VOICE_ENDED: return 13;
    case DIALUP_L2_DATA: return 33;
    default: return 8;
    }
}

void Burst(fuzz::Input& in, uint8_t control) {
    auto* burst = new DMR_L2Burst{};
    burst->type = in.U8() % 17u;
    for (uint8_t& b : burst->payload) b = in.U8();
    const DMR_L2BurstTime time{};
    DMR_L2ReceiveBurst((control & 0x80) != 0 ? kOtherChannelWord : kChannelWord, &time, burst);
    delete burst;
}

void Record(fuzz::Input& in, uint8_t control) {
    DIALUP_L2Received record{};
    record.type = static_cast<uint8_t>(in.U8() % 12u);
    if ((control & 0x80) == 0) {
        const uint32_t n = BodyBytes(record.type);
        auto* body = static_cast<uint8_t*>(OS_Malloc(n));
        for (uint32_t i = 0; i < n; ++i) body[i] = in.U8();
        if (record.type == DIALUP_L2_DATA) ++g_link_records[ChainIndex(static_cast<uint16_t>(body[0] << 8 | body[1]))];
        record.record = body;
    }
    g_in_link = true;
    DMR_L2LinkReceive(&record);
    g_in_link = false;
}

void Body() {
    dspstart::ResetDspSide();
    if (!DSP_BootFromFlash()) fuzz::Finding("the DSP did not boot");
    DSP_LinkStart();
    plat::Board().dsp.ClearLog();

    fuzz::Input in(g_data, g_size);
    const uint8_t settings = in.U8();
    g_answer = (settings & 2) != 0 ? 1 : 0;
    g_in_link = false;
    g_link_records[0] = g_link_records[1] = 0;
    Setup(settings);
    while (in.left() > 0) {
        const uint8_t control = in.U8();
        switch (control % 4) {
        case 0:
        case 1: Burst(in, control); break;
        case 2: Record(in, control); break;
        default: Serve((control >> 2) & 0x1F); break;
        }
        Serve(0);
    }
    // Every timer of the receivers runs out.
    Serve(100);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    dspstart::PutProgram(sim::DspRegionImage());  // the factory DSP program in its flash region
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return -1;
    g_data = data;
    g_size = size;
    fuzz::RunOnBoard(&Body, kQueues, 1, 600000);
    return 0;
}

// The conventional DMR services with a running session: what they receive
// from the air through their service slots and what call processing asks of
// them, with virtual time (and so the services' timers) passing between.
// The session is started for real on a channel operating record on the heap
// (layer 2 over the MAC adapter and the DSP model, the transceiver requests
// answered at once), fed the input's items, stopped, and the "CP task" run
// dry.
//
// Input: a settings byte (bit 0: a repeater channel; bit 1: packet data
// served; bit 2: received status data passed on; bit 3: compressed
// datagram headers; bit 4: timeslot 2), then items, each a control byte c:
// - c % 8 = 0: a CSBK for service slot 1: 12 bytes, source (3 bytes),
//   destination (3 bytes; c bit 7: this radio's address instead, not
//   read); c bit 6 hands it through layer 2's slot table, else straight to
//   the services' CSBK receiver;
// - c % 8 = 1: a delivery through layer 2's slot table: a slot byte (its
//   value modulo 8 picks 17, 8, 9, 6, 10, 11, 13 or 19), the data flags,
//   source (3), destination (3; c bit 7: this radio's address, not read),
//   a length byte n and n bytes; c bit 6 gives no data context, else the
//   context follows the bytes: source and destination port, defined-data
//   format, status (2 bytes) and trailing pad bits;
// - c % 8 = 2: a layer-2 session event: bits (2 bytes) and level (2);
// - c % 8 = 3: a signalling request: type (a byte; values 0..5 pick the
//   served types 5, 7, 11, 12, 13, 14, others are taken as they are), tag,
//   slot, option byte, target (3), value (2), flags (bit 0 group, bit 1
//   answer wanted), a text length byte (255: no text) and the text, kept on
//   the heap with a NUL after it;
// - c % 8 = 4: a data message 0x180A: kind (modulo 5), flags byte (bit 0
//   short data, bit 1 answer), the short-data length L, L block bytes,
//   payload length (2 bytes, cut to the payload given), a payload count
//   byte m and m payload bytes, destination (3), group, confirm, preamble,
//   tag; the block and payload are heap copies of what is given (a status
//   takes two payload bytes whatever m says);
// - c % 8 = 5: time: (c >> 3) ticks pass;
// - c % 8 = 6: voice link control as layer 2 hands it to its voice
//   handler: a kind byte (its value modulo 5 picks the privacy header,
//   the LC header, the terminator, an embedded LC or a reception change),
//   a length byte n (modulo 17) and n bytes (none: no chain); c bit 7 is
//   the end flag;
// - c % 8 = 7: the transmit key through the DMR mode's hooks: c bit 7
//   pressed, else released.
// After every item the tasks' calls run. Missing bytes read as 0.
// Properties: nothing stops the radio, and once the session is stopped,
// the "CP task" has run dry and the input's heap copies are freed, no heap
// block is left beyond what a run of the same settings without items
// leaves (a board run per input; such a finding lists the live blocks with
// their allocating code).
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "board_run.h"
#include "callproc/core/cp_channel_activation.h"
#include "callproc/core/cp_dmr_support.h"
#include "callproc/core/cp_radio_mode.h"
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
#include "dmr/services/dmr_svc_alert.h"
#include "dmr/services/dmr_svc_config.h"
#include "dmr/services/dmr_svc_data.h"
#include "dmr/services/dmr_svc_digits.h"
#include "dmr/services/dmr_svc_dispatch.h"
#include "dmr/services/dmr_svc_request.h"
#include "dmr/services/dmr_svc_session.h"
#include "dmr/services/dmr_svc_status.h"
#include "dmr/services/dmr_trunk_session.h"
#include "dmr/services/dmr_tx_svc.h"
#include "dmr/voice/dmr_voice_tx.h"
#include "maintenance/dsp_boot.h"
#include "platform/board/dsp_model.h"
#include "radio_hw/dsp_link.h"
#include "radio_hw/rx_status.h"
#include "radio_hw/rf_control.h"
#include "radio_hw/rh_services.h"
#include "radio_hw/txrx_ctrl.h"
#include "sim/factory_image.h"
#include "storage/db_image.h"
#include "storage/db_memimage.h"
#include "system/os_heap.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_pbuf.h"
#include "system/util_standin_log.h"
#include "tests/dmr/services/svc_channel.h"
#include "tests/radio_hw/dsp_start.h"
#include "tools/codeplug/codeplug.h"
#include "tools/codeplug/config_image.h"

namespace {

constexpr uint32_t kRx = 450012500;
constexpr uint32_t kRepeaterTx = 459912500;
constexpr uint16_t kChannel = 4;
constexpr uint32_t kOwn = 100;
constexpr uint32_t kGroup = 200;
constexpr uint16_t kChannelNumber = 0x012;
constexpr uint32_t kSlots[8] = {DMR_L2_SVC_RAW_SHORT_NOEXT, DMR_L2_SVC_RAW_SHORT, DMR_L2_SVC_STATUS_SHORT,
                                DMR_L2_SVC_IP,              DMR_L2_SVC_SHORT_LC, DMR_L2_SVC_IDLE,
                                DMR_L2_SVC_VOICE_LC,        DMR_L2_SVC_WAKEUP};
constexpr uint32_t kRequestTypes[6] = {DMR_REQ_STATUS, DMR_REQ_TALKBACK, DMR_REQ_ALERT,
                                       DMR_REQ_PLAN_TALKBACK, DMR_REQ_DIGITS, DMR_REQ_POLL};

const uint8_t* g_data;
size_t g_size;
bool g_empty_run;        // the calibration run: the settings byte only
int64_t g_left_blocks;   // blocks the run left
int64_t g_expected_left; // blocks a run of the same settings without items left
std::map<uint8_t, int64_t> g_left_without_items;  // by settings byte
std::vector<uint8_t> g_database;  // database 1 of the default configuration

// The heap copies of the input (pointers of requests and data messages):
// the caller's memory, kept until the session has stopped.
std::vector<void*> g_copies;

void* Keep(void* p) {
    g_copies.push_back(p);
    return p;
}

// Transceiver requests queued for the "IO_HI task" are answered at once
// with success; its other calls are dropped, as the services' tests do.
unsigned AnswerIoHi() {
    unsigned n = 0;
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_IO_HI);
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* call = reinterpret_cast<OS_CallMessage*>(b + 1);
        if (call->header.number != OS_MSG_CALL || call->payload_size != sizeof(IOTXRX_Request)) {
            OS_FreeMessage(q, &call->header);
            continue;
        }
        IOTXRX_Request r;
        std::memcpy(&r, call->payload.get(), sizeof r);
        OS_FreeMessage(q, &call->header);
        const uint32_t answer[2] = {0, 0};
        r.done(answer);
        ++n;
    }
    return n;
}

void Indicate(uint32_t id, std::initializer_list<uint16_t> words) {
    std::vector<uint8_t> b;
    for (uint16_t w : words) {
        b.push_back(static_cast<uint8_t>(w >> 8));
        b.push_back(static_cast<uint8_t>(w));
    }
    DMR_MacTestOnDspMessage(id, b.data());
}

// Each channel stop asked of the DSP (105) is answered with the
// channel-stopped indication, whenever layer 2 asks it.
size_t g_requests_seen;
unsigned AnswerChannelStops() {
    unsigned n = 0;
    const auto& requests = plat::Board().dsp.requests();
    for (; g_requests_seen < requests.size(); ++g_requests_seen) {
        if (requests[g_requests_seen].id != 105) continue;
        Indicate(65, {0});
        ++n;
    }
    return n;
}

// The tasks' calls until none is left (bounded: a machine posting to
// itself for ever is a finding).
void RunTasks() {
    for (int round = 0; round < 1000; ++round) {
        unsigned n = fuzz::RunCalls(OS_TASK_CP);
        n += AnswerIoHi();
        n += fuzz::RunCalls(OS_TASK_PERS);
        n += AnswerChannelStops();
        if (n == 0) return;
    }
    fuzz::Finding("the tasks' calls did not settle");
}

void Wait(cyg_tick_count_t ticks) {
    if (ticks != 0) cyg_thread_delay(ticks);
    RunTasks();
}

void LoadDatabase() {
    DB_MemReset();
    DB_SetClassAccess(DB_MemClassAccess());
    DB_SetUseAllowedCheck(nullptr);
    DB_LoadAll(1);
    DB_MemSetImage(1, g_database.data(), static_cast<uint32_t>(g_database.size()));
    DB_InstallVersion(1, DB_OpenInstance(1, 1));
    if (!DB_IsLoaded(1)) fuzz::Finding("database 1 did not load");
}

// Every layer-2 and service module at rest.
void Fresh() {
    LoadDatabase();
    DMR_MacResetForTest();
    DMR_MacTestResetForTest();
    IOTXRX_SetDmrSetupAutoAnswerForTest(0);  // the set-up's steps are answered here
    DMR_L2SetInputTapForTest(nullptr);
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
    DMR_L2SessionReset(DMR_L2_DEFAULT_TIMING);
    plat::Board().dsp.SetReply(105, {.withheld = true});  // the channel-stopped indication comes from here
    svcchan::ResetServiceModules();
    STANDIN_SetHook(nullptr);
    STANDIN_Reset();
    SYSERR_ResetForTest();
}

// The DMR section of a channel operating record as call processing's
// channel activation leaves it, set from the settings byte.
void SetUpChannel(svcchan::Channel& ch, uint8_t settings) {
    IOTXRX_ModeDescriptor& d = ch.descriptor();
    d.tx_frequency = (settings & 1) != 0 ? kRepeaterTx : kRx;
    d.value_c = 9;
    d.hook_b = 0x5A5A0015;
    DMR_ChannelConfig* s = &ch.cfg();
    svcchan::Defaults(s, {.channelWord = static_cast<uint16_t>(
                              ((settings & 0x10) != 0 ? DMR_L2_SLOT2 : DMR_L2_SLOT1) | kChannelNumber),
                          .channelCode = 1,
                          .own = kOwn,
                          .group = kGroup,
                          .digitDestination = 300});
    s->statusReceive = (settings & 4) != 0 ? 1 : 0;
    s->packetData = (settings & 2) != 0 ? 1 : 0;
    s->packetOption1 = 12;
    s->packetOption2 = 225;
    s->compressedHeader = (settings & 8) != 0 ? 1 : 0;
    s->port1 = 4001;
    s->port1Id = 1;
    s->port2 = 4005;
    s->port2Id = 2;
}

void StartSession(const svcchan::Channel& ch) {
    DMR_SvcSessionStart(ch.setup());
    RunTasks();
    DMR_MacTuneDone(0, 0);
    IOTXRX_FullLevelReport(-1250, kRx, 0);  // a quiet channel
    RunTasks();
    Indicate(60, {0, 2, 1, 5, 0});  // the DSP's first channel-state report
    RunTasks();
    if (IOTXRX_CurrentSlot() != 3) fuzz::Finding("the session did not start");
}

void StopSession() {
    DMR_SvcSessionStop(IOTXRX_SLOT_NONE);
    RunTasks();
    // Every timer the services left runs out.
    for (int i = 0; i < 20; ++i) Wait(50);
    if (IOTXRX_CurrentSlot() == 3) fuzz::Finding("the session did not stop");
}

uint32_t U24(fuzz::Input& in) { return static_cast<uint32_t>(in.U8()) << 16 | in.U16(); }

uint32_t Destination(fuzz::Input& in, uint8_t control) { return (control & 0x80) != 0 ? kOwn : U24(in); }

uint16_t ChannelWord() { return DMR_SvcGetChannelWord(); }

void Csbk(fuzz::Input& in, uint8_t control) {
    uint8_t bytes[12];
    for (uint8_t& b : bytes) b = in.U8();
    const uint32_t source = U24(in);
    const uint32_t destination = Destination(in, control);
    UTIL_Pbuf* chain = UTIL_PbufAllocCopy(bytes, sizeof bytes);
    uint8_t answer = 0;
    if ((control & 0x40) != 0) {
        DMR_L2Deliver(DMR_L2_SVC_CSBK, 0, source, destination, chain, ChannelWord(), nullptr, nullptr, &answer);
    } else {
        DMR_SvcCsbkReceived(DMR_L2_SVC_CSBK, 0, source, destination, chain, ChannelWord(), nullptr, nullptr, &answer);
    }
}

void Delivery(fuzz::Input& in, uint8_t control) {
    const uint32_t slot = kSlots[in.U8() % 8];
    const uint8_t flags = in.U8();
    const uint32_t source = U24(in);
    const uint32_t destination = Destination(in, control);
    const uint8_t n = in.U8();
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes) b = in.U8();
    DMR_L2DataContext context{};
    const bool with_context = (control & 0x40) == 0;
    if (with_context) {
        context.sp = in.U8();
        context.dp = in.U8();
        context.dd_format = in.U8();
        context.status = in.U16();
        context.trailing_pad_bits = in.U8();
    }
    // An empty delivery is no chain (layer 2 gives none without bytes).
    UTIL_Pbuf* chain = n != 0 ? UTIL_PbufAllocCopy(bytes.data(), n) : nullptr;
    uint8_t answer = 0;
    DMR_L2Deliver(slot, flags, source, destination, chain, ChannelWord(), nullptr,
                  with_context ? &context : nullptr, &answer);
}

void VoiceLc(fuzz::Input& in, uint8_t control) {
    constexpr uint32_t kKinds[5] = {DMR_L2_BURST_PI, DMR_L2_BURST_LC, DMR_L2_BURST_TC, DMR_L2_BURST_ES,
                                    DMR_L2_BURST_NONE};
    const uint32_t kind = kKinds[in.U8() % 5];
    const uint8_t n = in.U8() % 17;
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes) b = in.U8();
    UTIL_Pbuf* chain = n != 0 ? UTIL_PbufAllocCopy(bytes.data(), n) : nullptr;
    DMR_L2CallVoiceLcHandler((control & 0x80) != 0 ? 1 : 0, chain, ChannelWord(), kind);
}

void TransmitKey(uint8_t control) {
    if ((control & 0x80) != 0) {
        DMR_VoiceTxStart();
    } else {
        DMR_VoiceTxStop();
    }
}

void Layer2Event(fuzz::Input& in) {
    const uint16_t bits = in.U16();
    const auto level = static_cast<int16_t>(in.U16());
    DMR_SvcLayer2Event(ChannelWord(), 1, bits, level, 0xF0FF, 0xB0FF, 0, 0);
}

void SignalRequest(fuzz::Input& in) {
    DMR_SvcRequest q{};
    const uint8_t type = in.U8();
    q.type = type < 6 ? kRequestTypes[type] : type;
    q.tag = in.U8();
    q.slot = in.U8();
    q.number = in.U8();
    q.target = U24(in);
    q.value = in.U16();
    const uint8_t flags = in.U8();
    q.flags = ((flags & 1) != 0 ? DMR_REQ_FLAG_GROUP : 0) | ((flags & 2) != 0 ? DMR_REQ_FLAG_ANSWER : 0);
    const uint8_t n = in.U8();
    if (n != 0xFF) {
        auto* text = static_cast<char*>(Keep(OS_Malloc(n + 1u)));
        for (uint8_t i = 0; i < n; ++i) text[i] = static_cast<char>(in.U8());
        text[n] = 0;
        q.text = text;
    }
    DMR_SvcSignalRequest(&q);
}

void DataMessage(fuzz::Input& in) {
    DMR_SvcDataRecord r{};
    r.kind = in.U8() % 5u;
    const uint8_t flags = in.U8();
    const uint8_t block_length = in.U8();
    r.flags = ((flags & 1) != 0 ? DMR_DATA_FLAG_SHORT : 0) | ((flags & 2) != 0 ? DMR_DATA_FLAG_ANSWER : 0) |
              static_cast<uint32_t>(block_length) << 17;
    if (block_length != 0) {
        // L bytes as 16-bit words, byte 2k the high half of word k.
        auto* words = static_cast<uint16_t*>(Keep(OS_Calloc((block_length + 1u) / 2, 2)));
        for (uint32_t i = 0; i < block_length; ++i) {
            const uint8_t b = in.U8();
            words[i / 2] = static_cast<uint16_t>((i & 1) != 0 ? (words[i / 2] & 0xFF00) | b
                                                              : (words[i / 2] & 0x00FF) | b << 8);
        }
        r.block = words;
    }
    const uint16_t length = in.U16();
    uint32_t m = in.U8();
    if (r.kind == DMR_DATA_STATUS) m = 2;  // the caller's 16-bit value
    if (m != 0) {
        auto* data = static_cast<uint8_t*>(Keep(OS_Malloc(m)));
        for (uint32_t i = 0; i < m; ++i) data[i] = in.U8();
        r.data = data;
    }
    r.length = static_cast<uint16_t>(m != 0 ? length % (m + 1) : 0);
    r.destination = U24(in);
    r.group = in.U8();
    r.confirm = in.U8();
    r.preamble = in.U8();
    const uint8_t tag = in.U8();
    auto* message = static_cast<uint8_t*>(OS_Malloc(DMR_DATA_MESSAGE_BYTES));
    DMR_SvcEncodeDataRecord(tag, &r, message);
    DMR_SvcDataRequest(reinterpret_cast<const OS_Message*>(message));
    OS_Free(message);
}

// Every live block of the heap with its allocating code (for the finding's
// report; symbolize the addresses with llvm-symbolizer).
void PrintLiveBlocks() {
    for (uintptr_t a = OS_HeapArenaBase(); a + sizeof(OS_HeapBlock) < OS_HeapArenaEnd(); a += 4) {
        const auto* b = reinterpret_cast<const OS_HeapBlock*>(a);
        if (b->tag != OS_HEAP_TAG_LIVE || b->size > OS_HEAP_ARENA_BYTES) continue;
        if (a + sizeof(OS_HeapBlock) + b->size >= OS_HeapArenaEnd()) continue;
        if (reinterpret_cast<const uint8_t*>(b + 1)[b->size] != OS_HEAP_GUARD) continue;
        std::fprintf(stderr, "  %u bytes from 0x%08x, 0x%08x", static_cast<unsigned>(b->size),
                     static_cast<unsigned>(b->caller), static_cast<unsigned>(b->caller_caller));
        if (b->size == sizeof(OS_Timer)) {
            std::fprintf(stderr, " (a timer created at 0x%08x)",
                         static_cast<unsigned>(reinterpret_cast<const OS_Timer*>(b + 1)->creator));
        }
        std::fprintf(stderr, "\n");
    }
}

uint32_t LiveBlocks() {
    OS_HeapStats s{};
    OS_HeapGetStats(&s);
    return s.live_count;
}

void Body() {
    dspstart::ResetDspSide();
    if (!DSP_BootFromFlash()) fuzz::Finding("the DSP did not boot");
    DSP_LinkStart();
    plat::Board().dsp.ClearLog();
    g_requests_seen = 0;

    fuzz::Input in(g_data, g_empty_run ? 1 : g_size);
    const uint8_t settings = in.U8();
    Fresh();
    RunTasks();
    OS_TimerFreeDeleted();  // as the "IO_LO_HP task" does now and then
    const uint32_t before = LiveBlocks();
    {
        svcchan::Channel ch(kChannel, kRx, kRx);  // freed at the block's end, before the count
        SetUpChannel(ch, settings);
        StartSession(ch);
        while (in.left() > 0) {
            const uint8_t control = in.U8();
            switch (control % 8) {
            case 0: Csbk(in, control); break;
            case 1: Delivery(in, control); break;
            case 2: Layer2Event(in); break;
            case 3: SignalRequest(in); break;
            case 4: DataMessage(in); break;
            case 6: VoiceLc(in, control); break;
            case 7: TransmitKey(control); break;
            default: Wait(control >> 3); break;
            }
            RunTasks();
        }
        StopSession();
    }
    for (void* p : g_copies) OS_Free(p);
    g_copies.clear();
    OS_TimerFreeDeleted();
    g_left_blocks = static_cast<int64_t>(LiveBlocks()) - before;
    if (!g_empty_run && g_left_blocks > g_expected_left) {
        std::fprintf(stderr, "==fuzz== %lld heap blocks left, %lld without items; the live blocks:\n",
                     static_cast<long long>(g_left_blocks), static_cast<long long>(g_expected_left));
        PrintLiveBlocks();
        fuzz::Finding("the services left a heap block");
    }
}

void Run(bool empty) {
    g_empty_run = empty;
    g_copies.clear();
    fuzz::RunOnBoard(&Body, nullptr, 0, 600000);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    dspstart::PutProgram(sim::DspRegionImage());  // the factory DSP program in its flash region
    codeplug::Config config;
    std::vector<std::string> errors;
    if (!codeplug::ParseConfig(codeplug::EmbeddedDefaultConfig(), codeplug::BuiltInSchema(), config, errors)) {
        fuzz::Finding("the default configuration does not parse");
    }
    g_database = codeplug::ConfigDatabaseImage(config, 1, [](uint32_t, uint32_t) { return false; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 4096) return -1;
    g_data = data;
    g_size = size;
    const uint8_t settings = data[0];
    auto known = g_left_without_items.find(settings);
    if (known == g_left_without_items.end()) {
        Run(true);
        known = g_left_without_items.emplace(settings, g_left_blocks).first;
    }
    g_expected_left = known->second;
    Run(false);
    return 0;
}

// Received MPT1327 data: short data messages reassembled on the control
// channel and delivered, and standard data received on a data call's
// traffic channel, assembled, answered and delivered.
//
// Input: one settings byte, then 8-byte codewords (a shorter tail is padded
// with zeros): 6 bytes of information bits and the check field, where a
// check field of 0 stands for the right one (so that mutated information
// bits stay valid codewords). Each is decoded with correction; one that
// fails its check goes on as a failed codeword, as the dispatcher counts it.
//   bit 0     the path: 0 short data (control channel, the received-message
//             actions reassemble a HEAD and its data codewords; at the end
//             of each HEAD message addressed to this radio the message is
//             delivered), 1 standard data (the radio the receiver of a data
//             call on a traffic channel; every codeword goes to standard
//             data after the decoder)
//   bit 1     console tracing on (the acceptance switch)
//   bits 2-3  the trace length limit (the size limit): 0, 100, 1000, 65535
//   bit 4     standard data: a group call (no answers); short data: the
//             codeword-count limit switch on
//   bits 5-6  virtual time between codewords: 0, 10, 60 or 1000 ms (the
//             module's timers run meanwhile)
//   bit 7     standard data: the data mode's no-answers bit
// Findings: a fatal stop of the firmware, a delivered length beyond the
// buffers (short data: 176 bytes; standard data: the 19 data codewords of a
// message), checked-heap blocks other than timers still live at the end
// (the data call ended, the application's posts run: its handler frees
// delivered data; the "MAP27 task" takes the trace lines), and a run that
// does not end by itself. Each input is one kernel run with the
// trunked configuration's MPT1327 network and personality loaded; a "CP
// task" thread completes the bursts the radio sends.
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include <cyg/kernel/kapi.h>

#include "board_run.h"
#include "fuzz_support.h"
#include "trunked_db.h"
#include "mpt1327/link/mpt_modem_tx.h"
#include "mpt1327/link/mpt_pai.h"
#include "mpt1327/link/mpt_tune.h"
#include "mpt1327/procedures/mpt_app_coding.h"
#include "mpt1327/procedures/mpt_payload.h"
#include "mpt1327/procedures/mpt_short_data.h"
#include "mpt1327/procedures/mpt_standard_data.h"
#include "mpt1327/procedures/mpt_txqueue.h"
#include "mpt1327/stack/mpt_actions.h"
#include "mpt1327/stack/mpt_address_match.h"
#include "mpt1327/stack/mpt_common.h"
#include "mpt1327/stack/mpt_dispatch.h"
#include "mpt1327/stack/mpt_kinds.h"
#include "mpt1327/stack/mpt_personality.h"
#include "mpt1327/stack/mpt_procstart.h"
#include "signalling/codeword/sig_codeword.h"
#include "signalling/sig_services.h"
#include "signalling/stun/sig_stun.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "system/util_standin_log.h"
#include "trunked_app/map27/map27_task.h"
#include "trunked_app/trkapp_netcache.h"
#include "trunked_app/trkapp_posts.h"
#include "trunking/core/trk_acq.h"
#include "trunking/core/trk_channel_table.h"
#include "trunking/core/trk_error_check.h"
#include "trunking/core/trk_level.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_ops.h"
#include "trunking/core/trk_options.h"
#include "trunking/core/trk_state.h"
#include "trunking/core/trk_system_check.h"
#include "trunking/core/trk_trace.h"
#include "trunking/hunting/trk_background.h"
#include "trunking/hunting/trk_candidates.h"
#include "trunking/hunting/trk_hunt.h"
#include "trunking/hunting/trk_hunt_procs.h"

namespace {

constexpr uint32_t kMptNetwork = 1;  // selection 1 of the trunked configuration
constexpr uint16_t kOwnIdent = 2001;  // its own address 1/2001
constexpr uint16_t kGroup = 500;
constexpr uint32_t kKindHead = 24;
constexpr uint16_t kLimits[4] = {0, 100, 1000, 65535};
constexpr uint32_t kSteps[4] = {0, 10, 60, 1000};
// A standard data message holds at most 19 data codewords of 47 bits.
constexpr uint32_t kMaxStandardBytes = MPT_DATA_MAX_RECEIVED * MPT_DATA_CODEWORD_BITS / 8;
// The short data message record: the call descriptor, then the data block
// {u32 kind, 176 data bytes, u16 length, valid bits}.
constexpr uint32_t kDataMessageLengthAt = 56 + 4 + MPT_APP_DATA_BYTES;
constexpr uint32_t kTasks[] = {OS_TASK_MPT, OS_TASK_CP, OS_TASK_PERS, OS_TASK_MAP27};

const uint8_t* g_data;
size_t g_size;
void RunInput();

// The "CP task": completes the bursts the radio sends; drops the rest.
void CpTask(cyg_addrword_t) {
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_CP);
    for (;;) {
        OS_Message* m = OS_ReceiveMessage(q);
        if (m->number == MPT_MSG_MODEM_TX && m->length == sizeof(MPT_ModemTxRequest)) {
            MPT_ModemTxRequest tx;
            std::memcpy(&tx, m, sizeof tx);
            if (tx.done) tx.done.get()(1);
        }
        OS_FreeMessage(q, m);
    }
}

void RunCall(OS_Queue* q, OS_Message* msg) {
    auto* call = reinterpret_cast<OS_CallMessage*>(msg);
    auto* fn = reinterpret_cast<OS_CallFunction*>(static_cast<uintptr_t>(call->function));
    fn(call->payload.get());
    OS_FreeMessage(q, msg);  // a payload on the heap freed with it
}

// The "MPT task"'s messages: its call-messages run, standard data's timer
// events handled, the rest dropped.
void TakeMptMessages() {
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_MPT);
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* msg = reinterpret_cast<OS_Message*>(b + 1);
        const uint16_t number = msg->number;
        if (number == OS_MSG_CALL) {
            RunCall(q, msg);
            continue;
        }
        if (number == MPT_MSG_TIMER_EVENT) {
            const uint32_t event = be::Get32(reinterpret_cast<const uint8_t*>(msg) + sizeof(OS_Message));
            if (event >= MPT_DATA_ANSWER_WAIT_EVENT && event < MPT_DATA_ANSWER_WAIT_EVENT + MPT_DATA_TIMERS) {
                MPT_DataOnTimer(event);
            }
        }
        OS_FreeMessage(q, msg);
    }
}

// The application's posts run (its data handler frees delivered data); the
// "MAP27 task" takes its trace lines, its call-messages are dropped.
void TakeOtherMessages() {
    OS_Queue* pers = OS_GetTaskQueue(OS_TASK_PERS);
    while (OS_MessageBlock* b = OS_QueueTake(pers)) {
        auto* msg = reinterpret_cast<OS_Message*>(b + 1);
        if (msg->number == OS_MSG_CALL) {
            RunCall(pers, msg);
        } else {
            OS_FreeMessage(pers, msg);
        }
    }
    OS_Queue* map27 = OS_GetTaskQueue(OS_TASK_MAP27);
    while (OS_MessageBlock* b = OS_QueueTake(map27)) {
        auto* msg = reinterpret_cast<OS_Message*>(b + 1);
        if (msg->number != OS_MSG_CALL) MAP27_TaskHandleMessage(msg);  // frees a trace line's text
        OS_FreeMessage(map27, msg);
    }
}

// Checks the records delivered since the last look, then lets the
// application run.
std::vector<uint8_t> g_copy;
uint32_t g_dataMessages;
uint32_t g_dataBlocks;
void CheckDelivered() {
    uint8_t record[TRKAPP_POST_MAX_SIZE];
    const uint32_t messages = TRKAPP_PostsOfKindForTest(TRKAPP_POST_DATA_MESSAGE, record);
    if (messages != g_dataMessages) {
        g_dataMessages = messages;
        if (be::Get16(record + kDataMessageLengthAt) > MPT_APP_DATA_BYTES) {
            fuzz::Finding("short data delivered with a length beyond its data block");
        }
    }
    const uint32_t blocks = TRKAPP_PostsOfKindForTest(TRKAPP_POST_DATA_BLOCK, record);
    if (blocks != g_dataBlocks) {
        if (blocks != g_dataBlocks + 1) fuzz::Finding("more than one data block delivered for one codeword");
        g_dataBlocks = blocks;
        const uint16_t length = be::Get16(record + TRKAPP_DATA_BLOCK_LENGTH_AT);
        if (length == 0 || length > kMaxStandardBytes) fuzz::Finding("standard data delivered with a bad length");
        const auto* data = OS_U32ToPtr<const uint8_t>(be::Get32(record + TRKAPP_DATA_BLOCK_DATA_AT));
        if (data == nullptr) fuzz::Finding("standard data delivered without its data");
        // Every byte readable.
        g_copy.assign(data, data + length);
    }
    TakeOtherMessages();
}

// Lets virtual time pass, the "MPT task"'s messages handled as they come.
void Pump(uint32_t ms, uint32_t step) {
    for (uint32_t t = 0; t < ms; t += step) {
        OS_SleepMs(step);
        TakeMptMessages();
        CheckDelivered();
    }
}

void ForgetModules() {
    TRK_HuntProcsResetForTest();
    TRK_HuntResetForTest();
    TRK_CandidatesResetForTest();
    TRK_BackgroundResetForTest();
    TRK_AcqResetForTest();
    TRK_SystemCheckResetForTest();
    TRK_ErrorCheckResetForTest();
    TRK_LevelResetForTest();
    TRK_TraceResetForTest();
    TRK_ForgetNetworkForTest();
    TRK_ChannelTableResetForTest();
    TRK_StateResetForTest();
    SIG_StunResetForTest();
    MPT_ForgetPersonalityForTest();
    MPT_ForgetStandardDataForTest();
}

// Live checked-heap blocks other than timers (a deleted timer's block is
// kept by the timer service for reuse).
uint32_t LiveBlocks() {
    OS_HeapStats heap;
    OS_HeapGetStats(&heap);
    OS_TimerStats timers;
    OS_TimerGetStats(&timers);
    return heap.live_count - timers.live - timers.deleted;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    fuzz::LoadTrunkedConfiguration();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 12) return -1;
    g_data = data;
    g_size = size;
    fuzz::RunBare(&RunInput, fuzz::BareRun{.queues = kTasks,
                                           .queue_count = std::size(kTasks),
                                           .watchdog = true,  // kicked through the timers' waits
                                           .beside = &CpTask,  // the "CP task" below the "MPT task"
                                           .name = "mpt"});
    return 0;
}

namespace {

// A received codeword as the dispatcher counts it: decoded unless it failed
// its check bits. Returns true when it was decoded.
bool Receive(uint8_t cw[8]) {
    MPT_Common& c = MPT_CommonState;
    if (cw[6] == 0 && cw[7] == 0) {
        const uint16_t check = SIG_CodewordCheckBits(cw);
        cw[6] = static_cast<uint8_t>(check >> 8);
        cw[7] = static_cast<uint8_t>(check);
    }
    const bool failed = SIG_CodewordDecode(cw) == SIG_DECODE_FAILED;
    c.currentCodewordFlags = static_cast<uint8_t>(MPT_CW_CODEWORD | (failed ? MPT_CW_FAILED : 0));
    c.messageReceived = 1;
    c.slotCodewordCounter = static_cast<uint8_t>(c.slotCodewordCounter + 1);
    if (c.appendedExpected != 0) {
        c.appendedReceived = static_cast<uint8_t>(c.appendedReceived + 1);
        if (failed) c.badAppended = static_cast<uint8_t>(c.badAppended + 1);
    }
    if (!failed) MPT_DecodeCodeword(cw);
    return !failed;
}

void EndOfAppended() {
    MPT_Common& c = MPT_CommonState;
    if (c.appendedExpected != 0 && c.appendedReceived == c.appendedExpected) {
        c.appendedExpected = 0;
        c.appendedReceived = 0;
        c.badAppended = 0;
    }
}

void RunInput() {
    ForgetModules();
    MPT_CommonState = MPT_Common{};
    MPT_ResetDecoder();
    MPT_ResetActions();
    STANDIN_Reset();
    TRK_ResetOptionsForTest();
    SIG_ResetForTest();
    TRK_LoadNetworkRecord(kMptNetwork);
    TRK_SetServiceKind(TRK_PROTOCOL_MPT1327);
    MPT_LoadPersonality(kMptNetwork);
    MPT_ResetTxQueue();
    MPT_ModemReset();
    MPT_SetPaiActiveForTest(0);
    TRKAPP_PostsResetForTest();
    MPT_SetCallState(MPT_CALL_INACTIVE);
    g_dataMessages = 0;
    g_dataBlocks = 0;

    fuzz::Input in(g_data, g_size);
    const uint8_t settings = in.U8();
    const bool standard = (settings & 1) != 0;
    if ((settings & 2) != 0) {
        TRK_SetOptionBitsD(TRK_OPTION_TRACE);
    } else {
        TRK_ClearOptionBitsD(TRK_OPTION_TRACE);
    }
    TRK_SetTraceLengthLimit(kLimits[(settings >> 2) & 3]);
    const bool bit4 = (settings & 0x10) != 0;
    const uint32_t step = kSteps[(settings >> 5) & 3];

    MPT_Common& c = MPT_CommonState;
    // The trunked application's range tables are built on first use and
    // kept for the run of the radio: built here before the heap is counted.
    uint16_t row = 0;
    (void)TRKAPP_FindRangeRow019D(0, &row);
    (void)TRKAPP_IsPrefixListed(0);
    const uint32_t liveAtStart = LiveBlocks();
    if (standard) {
        TRK_SetOnControlChannel(0);
        c.trafficFlags = MPT_PAYLOAD_DATA_CALL;
        c.gtcIdent1 = bit4 ? kGroup : kOwnIdent;
        c.gtcAddressResult = bit4 ? MPT_ADDR_IDENT1_LISTED : MPT_ADDR_IDENT1_OWN;
        c.dataMode = (settings & 0x80) != 0 ? MPT_DM_NO_ANSWERS : 0;
        MPT_StartDataCall();
        if (!MPT_GetStandardDataForTest()->timers[0]) fuzz::Finding("the data call did not start");
    } else {
        TRK_SetOnControlChannel(1);
        c.ccProceduresEnabled = 1;
        c.frameSlotCounter = 1;
        c.limitSwitch = bit4 ? 1 : 0;
    }

    while (in.left() > 0) {
        uint8_t cw[8];
        for (uint8_t& b : cw) b = in.U8();
        const bool decoded = Receive(cw);
        if (standard) {
            MPT_DataOnCodeword();
            const MPT_StandardDataRecord* g = MPT_GetStandardDataForTest();
            if (g->bufferEntries > MPT_DATA_MAX_RECEIVED) fuzz::Finding("standard data buffered past its map");
        } else {
            if (c.shortDataTotalBits > MPT_SHORT_DATA_BYTES * 8) fuzz::Finding("short data reassembled past its buffer");
            // The end of a HEAD message addressed to this radio (or its
            // group, or all radios) received whole: delivered, as the HEAD
            // procedure does.
            if (decoded && MPT_GetMessageKind() == kKindHead && c.appendedReceived == c.appendedExpected &&
                c.badAppended == 0 &&
                (c.addressCheck & (MPT_ADDR_IDENT1_OWN | MPT_ADDR_IDENT1_LISTED | MPT_ADDR_IDENT1_ALL)) != 0) {
                (void)MPT_DeliverDataMessage();
            }
        }
        EndOfAppended();
        CheckDelivered();
        if (step != 0) Pump(step, step < 10 ? step : 10);
        TakeMptMessages();
    }
    // The timers run out, then the call ends as the traffic channel's end
    // ends it.
    Pump(20000, 100);
    if (standard && MPT_GetStandardDataForTest()->timers[0]) MPT_EndDataCall();
    TakeMptMessages();
    CheckDelivered();
    if (LiveBlocks() != liveAtStart) fuzz::Finding("heap blocks left live after the run");
}

}  // namespace

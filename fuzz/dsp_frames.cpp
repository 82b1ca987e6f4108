// Bytes from the DSP: 32-byte blocks of the link (chunk headers, frame
// assembly up to 128 bytes, the frame's type, message id and payload
// length) reach the validators of the message set and the handlers, whose
// call-messages the target then runs in their tasks.
//
// Input: a sequence of steps, each a control byte then (for a block) 32
// bytes: control bit 7 clear sends the block, set lets the link's routines
// and the tasks' calls run (bits 0-2: ticks to wait). The first block is
// always a first chunk (type 0): a continuation chunk before any first chunk
// after the link's start is a defined fatal stop of the link. So is an
// error report of the DSP (message 55) of severity 2 or more: the target
// passes on only the lesser ones. Likewise the DSP's status other than 1
// (message 91) stops the radio 10 s later, and a record list (message 93)
// with an error value, or with a result when no request waits for one, at
// once: the target passes on status 1 and the other record lists. The
// privacy key-loaded and IV-loaded answers (87, 88) reply only to the
// privacy machine's own loads: one with an error, or one that no key or IV
// load waits for, is a defined fatal stop, so the target passes on only
// awaited ones without an error. After
// the input, any frame left open is closed and a request must get its own
// reply (never an earlier frame's).
#include <cstdint>
#include <vector>

#include "board_run.h"
#include "callproc/core/cp_dsp_glue.h"
#include "callproc/core/cp_services.h"
#include "dmr/voice/dmr_privacy.h"
#include "maintenance/dsp_boot.h"
#include "platform/board/dsp_model.h"
#include "radio_hw/dsp_diag.h"
#include "radio_hw/dsp_link.h"
#include "radio_hw/dsp_messages.h"
#include "sim/factory_image.h"
#include "tests/radio_hw/dsp_start.h"

namespace {

constexpr uint32_t kQueues[] = {OS_TASK_BLUETOOTH_MAIN};
constexpr uint32_t kServed[] = {OS_TASK_IO_HI, OS_TASK_PERS, OS_TASK_CP, OS_TASK_BLUETOOTH_MAIN};

const uint8_t* g_data;
size_t g_size;

plat::DspModel& Dsp() { return plat::Board().dsp; }

void Serve(cyg_tick_count_t ticks) {
    cyg_thread_delay(ticks);
    for (int round = 0; round < 4; ++round) {
        unsigned n = 0;
        for (uint32_t id : kServed) n += fuzz::RunCalls(id);
        if (n == 0) break;
    }
}

constexpr uint32_t kErrorReport = 55;

void LesserErrorReport(void* payload) {
    const uint8_t* p = static_cast<const uint8_t*>(payload);
    if ((p[0] << 8 | p[1]) < 2) DSP_OnErrorReport(payload);
}

void StatusOne(void* payload) {
    const uint8_t* p = static_cast<const uint8_t*>(payload);
    if ((p[0] << 8 | p[1]) == 1) CP_OnDspMessage91(payload);
}

void RecordListNotStopping(void* payload) {
    const uint8_t* p = static_cast<const uint8_t*>(payload);
    if ((p[0] << 8 | p[1]) == 0 && (p[2] == 0 || CP_DspRequestPendingForTest())) CP_OnDspMessage93(payload);
}

// Passes on a privacy answer {u16 direction, u16 error} only when the
// privacy machine waits for it: a key load in state 2 (transmit) or 5
// (receive), an IV load in state 3 or 6.
template <uint32_t kTransmitState, uint32_t kReceiveState, void (*kHandler)(void*)>
void PrivacyAnswerAwaited(void* payload) {
    const uint8_t* p = static_cast<const uint8_t*>(payload);
    DMR_PrivacyMachineState m{};
    DMR_PrivacyGetStateForTest(&m);
    const uint32_t direction = p[0] << 8 | p[1];
    const uint32_t awaited = direction == DMR_PRIV_TX ? kTransmitState : kReceiveState;
    if ((p[2] << 8 | p[3]) == 0 && direction <= DMR_PRIV_TX && m.state == awaited) kHandler(payload);
}

void Body() {
    dspstart::ResetDspSide();
    if (DSP_GetMessageTarget(kErrorReport) != &DSP_OnErrorReport) fuzz::Finding("message 55 is not the error report");
    DSP_SetMessageTarget(kErrorReport, &LesserErrorReport);
    DSP_SetMessageTarget(91, &StatusOne);
    DSP_SetMessageTarget(93, &RecordListNotStopping);
    DSP_SetMessageTarget(87, &PrivacyAnswerAwaited<DMR_PRIV_TX_KEY, DMR_PRIV_RX_KEY, CP_OnDspMessage87>);
    DSP_SetMessageTarget(88, &PrivacyAnswerAwaited<DMR_PRIV_TX_IV_LOAD, DMR_PRIV_RX_IV_LOAD, CP_OnDspMessage88>);
    if (!DSP_BootFromFlash()) fuzz::Finding("the DSP did not boot");
    DSP_LinkStart();
    Dsp().ClearLog();

    fuzz::Input in(g_data, g_size);
    bool first = true;
    while (in.left() > 0) {
        const uint8_t control = in.U8();
        if (control & 0x80) {
            Serve(control & 7);
            continue;
        }
        std::vector<uint8_t> block(32, 0);
        for (uint8_t& b : block) b = in.U8();
        if (first) {
            block[1] &= 0xF0;  // type 0
            first = false;
            Dsp().SendBlock(block);
            Serve(1);  // taken before any later block can follow it
            continue;
        }
        Dsp().SendBlock(block);
    }
    Serve(2);
    // A last chunk without bytes ends a frame still being collected (a
    // first chunk when none came: then nothing is open).
    std::vector<uint8_t> close(32, 0);
    close[1] = first ? 0x80 : 0x83;
    Dsp().SendBlock(close);
    Serve(2);
    Dsp().SetReply(1, {.value = {0x12, 0x34}});
    if (DSP_QueryValue1() != 0x1234) fuzz::Finding("a request got a reply that was not its own");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    dspstart::PutProgram(sim::DspRegionImage());  // the factory DSP program in its flash region
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 33 * 64) return -1;
    g_data = data;
    g_size = size;
    fuzz::RunOnBoard(&Body, kQueues, 1, 600000);
    return 0;
}

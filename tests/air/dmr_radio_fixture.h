// A whole radio on the simulated air for DMR: the booted board with the DSP
// model, the radio's attachment on a medium, the synthesiser banks holding a
// receive and a transmit frequency apart, database 1 with the external-link
// flag, and a layer-2 session opened and configured through the wrappers and
// brought to the active state with the radio set-up steps and transceiver
// requests answered by hand (there is no transceiver controller here).
//
// Everything runs on one kernel thread (a test's board body or a benchmark's
// thread); the tasks' queues are run by RunTasks, and the kernel's clock (and
// with it the air's) runs on while nothing is queued. No gtest here: the
// benchmarks include it too.
#pragma once

#include <cyg/kernel/kapi.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "callproc/core/cp_channel_activation.h"
#include "callproc/core/cp_dmr_support.h"
#include "callproc/core/cp_radio_mode.h"
#include "dmr/dmr_services.h"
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
#include "dmr/l2/dmr_formats.h"
#include "dmr/l2/dmr_l2_control.h"
#include "dmr/l2/dmr_l2_data_rx.h"
#include "dmr/l2/dmr_l2_data_tx.h"
#include "dmr/l2/dmr_l2_datalink.h"
#include "dmr/l2/dmr_l2_ops.h"
#include "dmr/l2/dmr_l2_session.h"
#include "dmr/l2/dmr_l2_voice.h"
#include "dmr/mac/dmr_mac.h"
#include "dmr/mac/dmr_mac_harness.h"
#include "net/dialup.h"
#include "plat/board.h"
#include "platform/board/board_devices.h"
#include "platform/board/fpga_model.h"
#include "maintenance/dsp_boot.h"
#include "radio_hw/dsp_link.h"
#include "radio_hw/dsp_messages.h"
#include "drivers/board_ctrl.h"
#include "radio_hw/rf_control.h"
#include "radio_hw/rx_status.h"
#include "radio_hw/rh_services.h"
#include "radio_hw/txrx_ctrl.h"
#include "sim/air/air.h"
#include "sim/air/radio_attachment.h"
#include "storage/db_image.h"
#include "storage/db_memimage.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/syserr.h"
#include "system/util_pbuf.h"
#include "system/util_standin_log.h"
#include "tests/dmr/services/svc_channel.h"
#include "tests/radio_hw/dsp_start.h"
#include "tests/radio_hw/synth_golden.h"
#include "tools/codeplug/db_image_builder.h"

namespace dmrair {

constexpr uint64_t kAirOffsetUs = 7000000000;  // air time at the boot's time 0
constexpr uint8_t kColourCode = 3;
constexpr uint32_t kOwnAddress = 0x123456;
constexpr uint16_t kChannelWord = DMR_L2_SLOT1 | 1;  // timeslot 1, channel 1
constexpr uint32_t kStartLimitMs = 2000;             // virtual time the session's start may take
constexpr int16_t kFreeLevel = -1250;                // below the busy threshold
constexpr uint32_t kChannelModeRepeater = 0;

inline constexpr uint32_t kTasks[] = {OS_TASK_CP, OS_TASK_IO_HI, OS_TASK_PERS, OS_TASK_BLUETOOTH_MAIN};

// Database 1 with the identity and the external-link flag (0: the radio's
// own air interface, 1: the external link). The image lives as long as the
// process (the store keeps a pointer to it).
inline void LoadDatabase1(uint8_t external_link = 0) {
    static std::vector<uint8_t> image;
    codeplug::ImageBuilder b(1);
    b.AddIdentity();
    std::vector<codeplug::FieldSpec> fields((DIALUP_PARAM_EXTERNAL_LINK & 0xFF) + 1, codeplug::FieldSpec{1, 1});
    b.AddTable(DIALUP_PARAM_EXTERNAL_LINK >> 8 & 0xFF, 1, fields).Set(DIALUP_PARAM_EXTERNAL_LINK & 0xFF, 0, 0,
                                                                      external_link);
    // Call processing's two DMR options (0x01261E, 0x01261F), both 0: the
    // services' session reads the second at every start.
    std::vector<codeplug::FieldSpec> options(0x20, codeplug::FieldSpec{8, 1, 0, -1, true});
    options[0x1E] = options[0x1F] = codeplug::FieldSpec{8, 1};
    b.AddTable(0x26, 1, options).Set(0x1E, 0, 0, 0).Set(0x1F, 0, 0, 0);
    image = b.Build();
    DB_MemReset();
    DB_SetClassAccess(DB_MemClassAccess());
    DB_SetUseAllowedCheck(nullptr);
    DB_LoadAll(1);
    DB_MemSetImage(1, image.data(), static_cast<uint32_t>(image.size()));
    DB_InstallVersion(1, DB_OpenInstance(1, 1));
}

// The "IO_HI task"'s call function of a transceiver request: learnt from a
// request posted and taken back before anything else is queued there.
inline uint32_t g_request_call = 0;

inline void LearnRequestCall() {
    const IOTXRX_Request r{0, nullptr, nullptr, nullptr};
    IOTXRX_PostRequest(&r);
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_IO_HI);
    OS_MessageBlock* b = OS_QueueTake(q);
    auto* call = reinterpret_cast<OS_CallMessage*>(b + 1);
    g_request_call = call->function;
    OS_FreeMessage(q, &call->header);
}

// Runs the "IO_HI task"'s queue; its transceiver requests are answered with
// success, as the transceiver controller does once their sequence has run.
inline unsigned RunIoHi() {
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_IO_HI);
    unsigned n = 0;
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* msg = reinterpret_cast<OS_Message*>(b + 1);
        auto* call = reinterpret_cast<OS_CallMessage*>(msg);
        if (msg->number == OS_MSG_CALL && call->function == g_request_call) {
            IOTXRX_Request r;
            std::memcpy(&r, call->payload.get(), sizeof r);
            OS_FreeMessage(q, msg);
            const uint32_t answer[2] = {0, 0};
            if (r.done != nullptr) r.done(answer);
        } else {
            if (msg->number == OS_MSG_CALL) {
                reinterpret_cast<OS_CallFunction*>(static_cast<uintptr_t>(call->function))(call->payload.get());
            }
            OS_FreeMessage(q, msg);  // no plain messages of the task here: dropped
        }
        ++n;
    }
    return n;
}

// When set, sees each plain message of a task before it is dropped (the
// tests read what the services post to the "PERS task").
inline std::function<void(uint32_t task, const OS_Message* msg)> g_plain_observer;

// Runs a task's call-messages (its plain messages are dropped).
inline unsigned RunQueue(uint32_t task) {
    OS_Queue* q = OS_GetTaskQueue(task);
    unsigned n = 0;
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* msg = reinterpret_cast<OS_Message*>(b + 1);
        if (msg->number == OS_MSG_CALL) {
            auto* call = reinterpret_cast<OS_CallMessage*>(msg);
            reinterpret_cast<OS_CallFunction*>(static_cast<uintptr_t>(call->function))(call->payload.get());
        } else if (g_plain_observer) {
            g_plain_observer(task, msg);
        }
        OS_FreeMessage(q, msg);
        ++n;
    }
    return n;
}

// One pass over the tasks' queues; the number of messages run.
inline unsigned RunTasks() {
    return RunQueue(OS_TASK_CP) + RunQueue(OS_TASK_PERS) + RunQueue(OS_TASK_BLUETOOTH_MAIN) + RunIoHi();
}

// Nothing queued: the kernel runs on (interrupts, timers, the air's clock).
inline void Idle() {
    OS_TimerFreeDeleted();
    OS_KickWatchdog();
    cyg_thread_delay(1);
}

// Runs the radio for `ms` of virtual time.
inline void RunFor(uint64_t ms) {
    const uint64_t until = OS_GetTimeMs() + ms;
    while (OS_GetTimeMs() < until) {
        if (RunTasks() == 0) Idle();
    }
}

// Runs the radio until `done` holds or `limit_ms` of virtual time passed;
// whether it held.
template <class Done>
bool RunUntil(Done done, uint64_t limit_ms) {
    const uint64_t until = OS_GetTimeMs() + limit_ms;
    while (!done()) {
        if (OS_GetTimeMs() >= until) return false;
        if (RunTasks() == 0) Idle();
    }
    return true;
}

// On the board's kernel thread after the board's power-on: the queues, the
// DSP side as at power-on, the DSP booted with its link, database 1, every
// DMR module at rest as at power-on. False when the DSP did not boot.
inline bool StartRadio(uint8_t external_link = 0) {
    for (uint32_t id : kTasks) {
        const OS_TaskRecord* row = OS_GetTaskRecord(id);
        OS_QueueInit(OS_GetTaskQueue(id), row->pool.get(), row->pool_units, 0, 0, 0);
    }
    dspstart::ResetDspSide();
    PWR_Init();
    if (!DSP_BootFromFlash()) return false;
    DSP_LinkStart();
    if (DSP_QueryReady() != 1) return false;
    plat::Board().dsp.ClearLog();
    LearnRequestCall();
    LoadDatabase1(external_link);
    DMR_MacResetForTest();
    DMR_MacTestResetForTest();
    IOTXRX_SetDmrSetupAutoAnswerForTest(1);
    DMR_ServicesResetForTest();
    DMR_L2OpsResetForTest();
    DMR_L2DataLinkResetForTest();
    DMR_L2SessionResetForTest();
    DMR_L2ControlReset();
    DMR_L2VoiceReset(0);
    DMR_L2DataReceiversReset();
    // As at power-on: N(S) 0 and no confirmed message remembered (both
    // outlive a layer-2 open, and so a previous boot in this process).
    DMR_L2ResetDataSequence();
    DMR_L2SetVoiceStateForTest(0);
    STANDIN_Reset();
    SYSERR_ResetForTest();
    return true;
}

// The synthesiser words of a receive and a transmit profile in the FPGA
// model's banks 3 and 4 (the attachment reads the radio's frequencies from
// them): receive and transmit frequencies apart.
inline void LoadSynthBanks() {
    auto load = [](uint32_t bank, const synth_golden::Row& g) {
        auto write = [](uint32_t b, uint32_t reg, uint32_t v) {
            plat::Fpga().Write(plat::FpgaModel::kBankBase + 4 * (b * 16 + reg), v, 4);
        };
        const uint32_t words[7] = {g.word7, g.word13, g.word11, 0x20C549, 0x83C285, g.word3, g.word0};
        for (uint32_t reg = 0; reg < 7; ++reg) write(bank, reg, words[reg]);
        write(bank, 10, g.reference);
        write(bank, 14, (g.lo > g.hz ? 1u : 0u) << 17);
        write(0, g.transmit ? 1 : 0, bank);
    };
    load(3, synth_golden::kRows[49]);
    load(4, synth_golden::kRows[54]);
}

// The air and the radio's attachment to it (made on the kernel thread,
// after StartRadio).
struct Air {
    sim::air::PlatformClock clock{kAirOffsetUs};
    sim::air::Medium medium{clock};
    std::unique_ptr<sim::RadioAttachment> radio;

    Air() {
        sim::RadioAttachment::Config rc;
        rc.station = 1;
        rc.air_offset_us = kAirOffsetUs;
        rc.synth.rx_offset_hz = synth_golden::kRxOffset;
        rc.synth.tx_offset_hz = synth_golden::kTxOffset;
        radio = std::make_unique<sim::RadioAttachment>(medium, plat::Fpga(), plat::Board().dsp, rc);
        LoadSynthBanks();
    }
    // Layer 2 back at rest while this boot's heap still holds its timers:
    // the modules' resets delete the timers they hold, and a timer handle
    // kept into the next boot would be freed in that boot's heap.
    ~Air() {
        DMR_L2DataReceiversReset();
        DMR_L2DataTxReset();
        DMR_L2ControlReset();
        DMR_L2VoiceReset(0);
        DMR_L2SessionResetForTest();
        DMR_L2DataLinkResetForTest();
        DMR_L2OpsResetForTest();
        DMR_MacResetForTest();
        OS_TimerFreeDeleted();
        plat::Fpga().ForceTxState(1);
    }
    Air(const Air&) = delete;
    Air& operator=(const Air&) = delete;

    uint32_t rx_hz() const { return radio->rx_frequency(); }
    uint32_t tx_hz() const { return radio->tx_frequency(); }
};

// The session's start through the layer-2 wrappers: open, configure (the
// receive and transmit frequencies, the channel word, the channel mode, the
// colour code as channel code), then the start runs with the radio set-up's
// two steps and the transceiver requests answered with success and the
// front end reporting a free channel's level. Once active the transmitter
// is keyed for DMR (the radio then sends its bursts in their slots and
// hears between them). True when the session became active.
inline bool StartSession(uint32_t rx_hz, uint32_t tx_hz, uint32_t channel_mode, DMR_L2EventCallback* events,
                         uint16_t channel_word = kChannelWord) {
    DMR_L2Open(kOwnAddress, DMR_L2_MODE_CONVENTIONAL, nullptr);
    DMR_L2Configure(rx_hz, tx_hz, 0, 0, 0, 0, channel_word, channel_mode, kColourCode, 0, 0, events);
    // The radio set-up's two steps answer by themselves.
    const uint64_t until = OS_GetTimeMs() + kStartLimitMs;
    while (DMR_L2GetSessionState() != DMR_L2_SS_ACTIVE && OS_GetTimeMs() < until) {
        unsigned n = RunTasks();
        if (DMR_MacGetState()->tune_step == 4) {
            DMR_MacTuneDone(0, 0);  // the transceiver's sequence ends the tune: a good reception
            ++n;
        }
        if (n == 0) {
            IOTXRX_FullLevelReport(kFreeLevel, rx_hz, 0);  // the front end's level report
            Idle();
        }
    }
    if (DMR_L2GetSessionState() != DMR_L2_SS_ACTIVE) return false;
    while (RunTasks() != 0) {
    }
    plat::Fpga().ForceTxState(2);
    return true;
}

// A chain holding the bytes.
inline UTIL_Pbuf* Chain(const std::vector<uint8_t>& bytes) {
    return UTIL_PbufAllocCopy(bytes.data(), static_cast<uint16_t>(bytes.size()));
}

// A chain's bytes.
inline std::vector<uint8_t> Bytes(const UTIL_Pbuf* chain) {
    if (chain == nullptr) return {};
    std::vector<uint8_t> out(chain->total);
    UTIL_PbufCopyOut(chain, out.data(), chain->total, 0);
    return out;
}

// What the radio's callers were told: completions, session events,
// deliveries at the service slots, voice link-control reports.
struct Completion {
    uint32_t service_type;
    uint16_t handle;
    uint32_t status;
};
struct Delivery {
    uint32_t service_type;
    uint8_t flags;
    uint32_t source, destination;
    std::vector<uint8_t> bytes;
    uint32_t wakeup;  // the context's wake-up flag
};
struct VoiceLc {
    uint32_t kind;
    std::vector<uint8_t> bytes;
    uint32_t burst_type;
};
struct Record {
    std::vector<Completion> completions;
    std::vector<uint32_t> events;  // event bits, in order
    std::vector<Delivery> deliveries;
    std::vector<VoiceLc> voice_lcs;
    bool Reported(uint32_t bits) const {
        for (uint32_t e : events) {
            if (e == bits) return true;
        }
        return false;
    }
    size_t DeliveredTo(uint32_t service_type) const {
        size_t n = 0;
        for (const Delivery& d : deliveries) n += d.service_type == service_type ? 1 : 0;
        return n;
    }
};
inline Record g_record;

inline void RecordCompletion(uint16_t, uint32_t service_type, uint16_t handle, uint32_t status) {
    g_record.completions.push_back({service_type, handle, status});
}
inline void RecordEvent(uint16_t, uint32_t, uint32_t bits, int16_t, uint16_t, uint16_t, uint32_t, uint16_t) {
    g_record.events.push_back(bits);
}
inline void RecordDelivery(uint32_t type, uint8_t flags, uint32_t source, uint32_t destination, UTIL_Pbuf* chain,
                           uint16_t, const DMR_L2BurstTime*, const DMR_L2DataContext* context, uint8_t*) {
    g_record.deliveries.push_back({type, flags, source, destination, Bytes(chain), context != nullptr ? context->wakeup : 0});
    if (chain != nullptr) UTIL_PbufFreeChain(chain);
}
inline void RecordVoiceLc(uint32_t kind, UTIL_Pbuf* chain, uint16_t, uint32_t burst_type) {
    g_record.voice_lcs.push_back({kind, Bytes(chain), burst_type});
    if (chain != nullptr) UTIL_PbufFreeChain(chain);
}

inline std::vector<uint8_t> Pattern(size_t n, unsigned mul, unsigned add) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * mul + add);
    return v;
}

// ---- the conventional DMR services on the air

// A channel operating record on the checked heap as call processing's
// channel activation leaves it: its head is the transceiver's channel
// set-up record (the radio's receive and transmit frequency: equal in
// direct mode, apart on a repeater channel), `self` points at the record,
// and the DMR section holds the services' settings (own address, call
// group, timeslot 1 with the air's colour code, answers and wake-up on).
// The test edits the section before the session starts.
struct ServiceChannel : svcchan::Channel {
    ServiceChannel(uint32_t rx_hz, uint32_t tx_hz, uint16_t channel = 4) : svcchan::Channel(channel, rx_hz, tx_hz) {
        svcchan::Defaults(&cfg(), {.channelWord = kChannelWord, .channelCode = kColourCode, .own = kOwnAddress,
                                   .group = 0x000200, .digitDestination = 0x000300});
        cfg().statusReceive = 1;
    }
};

// The services' session started for real on the channel record
// (DMR_SvcSessionStart, as the transceiver controller's slot 3 does), run
// up as StartSession runs layer 2's start, then call processing's channel
// activation (DMR_SvcChannelActivate). True once the session reported
// code 11 (the controller's current slot is 3).
inline bool StartServices(ServiceChannel& ch) {
    svcchan::ResetServiceModules();  // every service module at rest, as at power-on
    DMR_SvcSessionStart(ch.setup());
    uint32_t answered = 0;
    const uint64_t until = OS_GetTimeMs() + kStartLimitMs;
    while (IOTXRX_CurrentSlot() != 3 && OS_GetTimeMs() < until) {
        unsigned n = RunTasks();
        const uint32_t step = DMR_MacGetState()->tune_step;
        if (step == 0) answered = 0;
        if ((step == 1 || step == 2) && step > answered && IOTXRX_DmrSetupDoneForTest() != nullptr) {
            const IOTXRX_DmrSetupAnswer ok{step == 1 ? 1u : 8u, 0};
            answered = step;
            IOTXRX_DmrSetupDoneForTest()(&ok);
            ++n;
        }
        if (DMR_MacGetState()->tune_step == 4) {
            DMR_MacTuneDone(0, 0);
            ++n;
        }
        if (n == 0) {
            IOTXRX_FullLevelReport(kFreeLevel, ch.setup()->rx_frequency, 0);
            Idle();
        }
    }
    if (IOTXRX_CurrentSlot() != 3) return false;
    DMR_SvcChannelActivate();
    while (RunTasks() != 0) {
    }
    plat::Fpga().ForceTxState(2);
    return true;
}

// Stops the services' session (the controller's deactivation) and runs the
// radio until it reported code 12; whether it did. The controller did not
// start this deactivation itself, so it reports the handler's code 12 as
// unexpected (450): tests read their reports before the stop.
inline bool StopServices(uint64_t limit_ms = 2000) {
    DMR_SvcSessionStop(IOTXRX_SLOT_NONE);
    return RunUntil([] { return IOTXRX_CurrentSlot() != 3; }, limit_ms);
}

// The error reports so far ("code (aux1, aux2)" each), but for the radio
// mode record's report of a caller that is not the "CP task": the fixture
// runs the "CP task"'s work on the board's thread, which is no task.
inline std::string Faults() {
    std::string out;
    for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) {
        const auto* e = SYSERR_RecentAt(i);
        if (e->code == CP_ERR_RADIO_MODE_FOREIGN) continue;
        out += std::to_string(e->code) + " (" + std::to_string(e->aux1) + ", " + std::to_string(e->aux2) + ") ";
    }
    return out;
}

}  // namespace dmrair

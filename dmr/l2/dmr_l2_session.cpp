// Placeholder bodies until this module is built.
#include "dmr/l2/dmr_l2_session.h"

#include <cstring>

#include "system/os_msg.h"

namespace {
DMR_L2InputTap* g_tap = nullptr;
}

namespace {

struct Session {
    DMR_L2SessionParams params;
    DMR_L2SessionState s;
};
Session g{};

void Machine(uint32_t event) { (void)event; }

void SessionEventInCp(void* payload) {
    uint32_t event;
    std::memcpy(&event, payload, sizeof event);
    Machine(event);
}

}  // namespace

extern "C" {

void* DMR_L2SessionConfigure(uint32_t value1, uint32_t value2, uint32_t value3, uint32_t value4, uint8_t byte1, uint8_t byte2, uint16_t channel_word, uint32_t channel_mode, uint16_t channel_code, uint32_t link_type, uint8_t radio_value, DMR_L2EventCallback* callback) {
    g.params.values[0] = value1;
    g.params.values[1] = value2;
    g.params.values[2] = value3;
    g.params.values[3] = value4;
    g.params.bytes[0] = byte1;
    g.params.bytes[1] = byte2;
    g.params.channel_word = channel_word;
    g.params.channel_mode = channel_mode;
    g.params.channel_code = channel_code;
    g.params.link_type = static_cast<uint16_t>(link_type);
    g.params.radio_value = radio_value;
    g.params.callback = callback;
    return &g.params;
}

void DMR_L2SessionEnd(void* session) {
    (void)session;
}

void DMR_L2SessionAddTimeslot(uint16_t bits) {
    (void)bits;
}

void DMR_L2SessionRemoveTimeslot(uint16_t bits) {
    (void)bits;
}

void DMR_L2SessionClose(DMR_L2CloseDone* done) {
    (void)done;
}

void DMR_L2SessionReset(const int16_t timing[8]) {
    (void)timing;
}

void DMR_L2OnRadioSetup(uint32_t sequence_id, uint32_t failed) {
    (void)sequence_id;
    (void)failed;
    DMR_L2TapInput("DMR_L2OnRadioSetup", static_cast<uint16_t>(sequence_id), failed, nullptr, nullptr);
}

void DMR_L2OnChannelState(uint16_t bits, uint16_t kind, uint16_t reception_state, uint16_t burst_counter) {
    (void)bits;
    (void)kind;
    (void)reception_state;
    (void)burst_counter;
    DMR_L2TapInput("DMR_L2OnChannelState", bits, kind, nullptr, nullptr);
}

void DMR_L2OnBurstLevel(uint16_t bits, int16_t level, uint16_t value1, uint16_t value2) {
    (void)bits;
    (void)level;
    (void)value1;
    (void)value2;
    DMR_L2TapInput("DMR_L2OnBurstLevel", bits, static_cast<uint32_t>(static_cast<int32_t>(level)), nullptr, nullptr);
}

void DMR_L2OnBurst(uint16_t bits, const DMR_L2BurstTime* time, const DMR_L2Burst* burst, uint16_t lost) {
    (void)bits;
    (void)time;
    (void)burst;
    (void)lost;
    DMR_L2TapInput("DMR_L2OnBurst", bits, lost, time, burst);
}

void DMR_L2OnBurstAt(uint16_t bits, uint16_t frame, uint32_t slot, const DMR_L2Burst* burst, uint16_t lost) {
    (void)bits;
    (void)frame;
    (void)slot;
    (void)burst;
    (void)lost;
}

void DMR_L2OnBurstNumbered(uint16_t bits, uint16_t burst_number, const DMR_L2Burst* burst, uint16_t lost) {
    (void)bits;
    (void)burst_number;
    (void)burst;
    (void)lost;
}

void DMR_L2OnShortLcBurst(const DMR_L2BurstTime* time, const DMR_L2Burst* burst, uint16_t lost) {
    (void)time;
    (void)burst;
    (void)lost;
}

void DMR_L2PostSessionEvent(uint32_t event) {
    void* payload = OS_AllocCallMsg(OS_TASK_CP, SessionEventInCp, sizeof event);
    std::memcpy(payload, &event, sizeof event);
    OS_SendCallMsg(OS_TASK_CP);
}

void DMR_L2PostSessionEventAt(const uint32_t* event) {
    (void)event;
}

void DMR_L2ReportEvent(uint16_t channel_word, uint32_t bits, uint32_t argument) {
    g.params.last_bits = bits;
    if (g.params.callback) {
        g.params.callback.get()(channel_word, g.s.sequence, bits, DMR_L2_NO_LEVEL, 0xF0FF, 0xB0FF, argument,
                                g.params.burst_counter);
    }
}

void DMR_L2SetVoiceReception(uint8_t on) {
    (void)on;
}

void DMR_L2SetChannelActivity(DMR_L2ChannelActivity* function) {
    (void)function;
}

void DMR_L2ClearChannelActivity(void) {
}

uint32_t DMR_L2GetSessionState(void) {
    return g.s.state;
}

uint32_t DMR_L2GetSequence(void) {
    return {};
}

uint32_t DMR_L2GetRxFrequency(void) {
    return g.params.values[0];
}

uint32_t DMR_L2GetChannelValue(uint32_t index) {
    (void)index;
    return {};
}

bool DMR_L2IsDirectMode(void) {
    return g.params.channel_mode == DMR_L2_MODE_DIRECT;
}

bool DMR_L2IsNotMode2(void) {
    return {};
}

uint32_t DMR_L2GetChannelMode(void) {
    return g.params.channel_mode;
}

uint16_t DMR_L2GetChannelCode(void) {
    return {};
}

uint16_t DMR_L2GetLinkType(void) {
    return {};
}

uint16_t DMR_L2GetChannelWord(void) {
    return g.params.channel_word;
}

uint16_t DMR_L2ChannelWordForSlots(uint16_t bits) {
    (void)bits;
    return {};
}

uint16_t DMR_L2GetTimeslotBits(void) {
    return {};
}

uint16_t DMR_L2MissingTimeslots(void) {
    return {};
}

bool DMR_L2IsDirectOrState2(void) {
    return {};
}

uint16_t DMR_L2GetReceptionState(void) {
    return {};
}

bool DMR_L2SessionCanTransmit(void) {
    return g.s.state == DMR_L2_SS_ACTIVE || g.s.state == DMR_L2_SS_ACTIVE_QUEUED;
}

const DMR_L2SessionParams* DMR_L2GetSessionParams(void) {
    return &g.params;
}

const DMR_L2SessionState* DMR_L2GetSessionStateForTest(void) {
    return &g.s;
}

void DMR_L2SetSessionStateForTest(uint32_t state) {
    g.s.state = state;
}

void DMR_L2SessionResetForTest(void) {
    g = Session{};
}

void DMR_L2SetInputTapForTest(DMR_L2InputTap* tap) { g_tap = tap; }

void DMR_L2TapInput(const char* entry, uint16_t bits, uint32_t value, const DMR_L2BurstTime* time,
                    const DMR_L2Burst* burst) {
    if (g_tap != nullptr) g_tap(entry, bits, value, time, burst);
}

}

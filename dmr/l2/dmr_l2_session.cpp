// Placeholder bodies until this module is built.
#include "dmr/l2/dmr_l2_session.h"

namespace {
DMR_L2InputTap* g_tap = nullptr;
}

extern "C" {

void* DMR_L2SessionConfigure(uint32_t value1, uint32_t value2, uint32_t value3, uint32_t value4, uint8_t byte1, uint8_t byte2, uint16_t channel_word, uint32_t channel_mode, uint16_t channel_code, uint32_t link_type, uint8_t radio_value, DMR_L2EventCallback* callback) {
    (void)value1;
    (void)value2;
    (void)value3;
    (void)value4;
    (void)byte1;
    (void)byte2;
    (void)channel_word;
    (void)channel_mode;
    (void)channel_code;
    (void)link_type;
    (void)radio_value;
    (void)callback;
    return {};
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
    (void)event;
}

void DMR_L2PostSessionEventAt(const uint32_t* event) {
    (void)event;
}

void DMR_L2ReportEvent(uint16_t channel_word, uint32_t bits, uint32_t argument) {
    (void)channel_word;
    (void)bits;
    (void)argument;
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
    return {};
}

uint32_t DMR_L2GetSequence(void) {
    return {};
}

uint32_t DMR_L2GetRxFrequency(void) {
    return {};
}

uint32_t DMR_L2GetChannelValue(uint32_t index) {
    (void)index;
    return {};
}

bool DMR_L2IsDirectMode(void) {
    return {};
}

bool DMR_L2IsNotMode2(void) {
    return {};
}

uint32_t DMR_L2GetChannelMode(void) {
    return {};
}

uint16_t DMR_L2GetChannelCode(void) {
    return {};
}

uint16_t DMR_L2GetLinkType(void) {
    return {};
}

uint16_t DMR_L2GetChannelWord(void) {
    return {};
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
    return {};
}

const DMR_L2SessionParams* DMR_L2GetSessionParams(void) {
    return {};
}

const DMR_L2SessionState* DMR_L2GetSessionStateForTest(void) {
    return {};
}

void DMR_L2SetSessionStateForTest(uint32_t state) {
    (void)state;
}

void DMR_L2SessionResetForTest(void) {
}

void DMR_L2SetInputTapForTest(DMR_L2InputTap* tap) { g_tap = tap; }

void DMR_L2TapInput(const char* entry, uint16_t bits, uint32_t value, const DMR_L2BurstTime* time,
                    const DMR_L2Burst* burst) {
    if (g_tap != nullptr) g_tap(entry, bits, value, time, burst);
}

}

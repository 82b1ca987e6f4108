/*
 * Turns the test console's requests into transceiver, codec and DSP calls, narrowing arguments and
 * results on the way. One shared record holds the test transmit object, its callback and the codec
 * hold bits. A test run builds or reuses the object, applies the frequency, bandwidth and power in
 * force and posts a request; the completion is then repacked for the console's callback.
 */
#include "radio_hw/rh_console.h"

#include "drivers/audio_route.h"
#include "radio_hw/dsp_messages.h"
#include "radio_hw/rf_control.h"
#include "radio_hw/rf_paths.h"
#include "radio_hw/rf_power.h"
#include "radio_hw/rh_services.h"
#include "radio_hw/rx_status.h"
#include "radio_hw/tx_limiter.h"
#include "radio_hw/txrx_ctrl.h"

namespace {

constexpr uint32_t kScaleMv = 3000;

struct TestSequence {
    IOTXRX_SequenceObject* object = nullptr;
    IOTXRX_TestSequenceDone* callback = nullptr;
    uint32_t codec_bits = 0;
};
TestSequence g;

// The stored callback is tested again here because a later run without one may have cleared it
// while a request was under way. A null result reports error code 0.
void SequenceDone(const uint32_t* result) {
    IOTXRX_TestSequenceDone* callback = g.callback;
    if (callback == nullptr) return;
    const uint32_t record[3] = {0, 0, result != nullptr ? result[1] : 0};
    callback(record);
}

// The callback is stored before posting because the completion runs in another task and reads it
// from there.
void PostSequence(IOTXRX_TestSequenceDone* callback) {
    g.callback = callback;
    IOTXRX_PostRequestArgs(1, g.object, IOTXRX_GetRxObject(), callback != nullptr ? &SequenceDone : nullptr);
}

uint32_t FullScale(uint32_t curve) {
    return curve == 3 || curve == 7 || curve == 9 || curve == 10 ? 1023 : 255;
}

}  // namespace

extern "C" {

uint32_t IOTXRX_IsSequenceBusy(void) { return IOTXRX_SequenceIdle() != 0 ? 0 : 1; }

void IOTXRX_PostL1TimedRequest(void) { IOTXRX_EnterRfMode1(); }

void IOTXRX_SetFrontEndProfile(uint32_t profile) { IOTXRX_SetFilterIndex(profile); }

uint32_t IOTXRX_SetFrontEndLevel(uint32_t level) { return IOTXRX_SetRxSwitchByte(level & 0xFF) ? 1 : 0; }

uint32_t IOTXRX_GetFrontEndLevel(void) { return IOTXRX_GetRxSwitchByte(); }

uint32_t IOTXRX_SetFrontEndSwitch(uint32_t on) { return IOTXRX_SetSecondFlagKept(on != 0 ? 1 : 0); }

uint32_t IOTXRX_SetRasterSwitch(uint32_t on) { return IOTXRX_SetSpurFlagKept(on != 0 ? 1 : 0); }

uint32_t IOTXRX_SetRasterSwitchAuto(void) {
    return IOTXRX_SetRasterSwitch(IOTXRX_ChannelOnRaster(IOTXRX_GetRxFrequency()) ? 1 : 0);
}

IOTXRX_SequenceObject* IOTXRX_GetTxSequence(void) { return IOTXRX_CurrentTxObject(); }

uint32_t IOTXRX_GetSequenceLevel(IOTXRX_SequenceObject* sequence) {
    const IOTXRX_Transmitter* t = sequence != nullptr ? IOTXRX_ObjectTransmitter(sequence) : nullptr;
    return t != nullptr ? (t->record.level & 0xFFu) : 0;
}

// Keeps the low 8 bits, so 0x1FF is stored as 0xFF. Without the dirty mark the registers would not
// be rebuilt from the new level.
void IOTXRX_SetSequenceLevel(uint32_t level, IOTXRX_SequenceObject* sequence) {
    IOTXRX_Transmitter* t = sequence != nullptr ? IOTXRX_ObjectTransmitter(sequence) : nullptr;
    if (t == nullptr) return;
    t->record.level = static_cast<uint16_t>(level & 0xFF);
    IOTXRX_MarkObjectDirty(sequence);
}

// Adding half the divisor rounds to nearest: 1500 mV on curve 0 is (382500 + 1500) / 3000 = 128.
// Input above 3000 mV is not clamped and gives counts above full scale.
uint32_t IOTXRX_MillivoltsToCounts(uint32_t curve, uint32_t millivolts) {
    const uint32_t full = FullScale(curve);
    return (millivolts * full + kScaleMv / 2) / kScaleMv;
}

// Rounding makes the round trip inexact: 128 counts on curve 0 give 384127 / 255 = 1506 mV, not
// 1500.
uint32_t IOTXRX_CountsToMillivolts(uint32_t curve, uint32_t counts) {
    const uint32_t full = FullScale(curve);
    return (counts * kScaleMv + full / 2) / full;
}

void IOTXRX_RunTestSequence(uint32_t hz, IOTXRX_TestSequenceDone* callback) {
    const IOTXRX_TxRecord record{hz, IOTXRX_GetBandwidth(), IOTXRX_GetTxPowerLevel()};
    if (g.object == nullptr || !IOTXRX_ObjectValid(g.object)) {
        g.object = IOTXRX_CreateTxObject(&record);
    }
    IOTXRX_ApplyTxRecord(g.object, &record);
    PostSequence(callback);
}

// Posts the object kept by IOTXRX_RunTestSequence, so a run must have come first.
void IOTXRX_RerunTestSequence(IOTXRX_TestSequenceDone* callback) { PostSequence(callback); }

void IO_CodecHold(uint32_t bits) {
    if (g.codec_bits == 0 && bits != 0) IO_CodecDisableWrites();
    g.codec_bits |= bits;
}

// Bits are not counted: one release undoes repeated holds of the same bit. After holds 1 and 2,
// releasing 1 leaves 2 held, and releasing 2 applies the mode. With nothing held it returns early,
// so the mode is not applied again.
void IO_CodecRelease(uint32_t bits) {
    if (g.codec_bits == 0) return;
    g.codec_bits &= ~bits;
    if (g.codec_bits == 0) IO_CodecApplyCurrentMode();
}

uint32_t IO_CodecHeldBits(void) { return g.codec_bits; }

void RH_ConsoleResetForTest(void) { g = TestSequence{}; }

void IOTXRX_SetLowVoltageOverride(uint32_t on) { IOTXRX_LimiterLowVoltageOverride(on); }

uint32_t DSP_ReadDetectorPair(void) {
    uint16_t first = 0;
    uint16_t second = 0;
    DSP_SendMsg38(&first, &second);
    // The cast comes before the shift because a 16-bit value would promote to signed int. First 1
    // and second 2 give 0x00020001.
    return static_cast<uint32_t>(second) << 16 | first;
}

}  // extern "C"

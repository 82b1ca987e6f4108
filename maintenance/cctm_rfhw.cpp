// RF hardware, measurement and statistics test commands (see the header).
#include "maintenance/cctm_rfhw.h"

#include <cstdio>
#include <cstring>

#include "callproc/transmit/tx_machine.h"
#include "drivers/adc.h"
#include "drivers/board_ctrl.h"
#include "maintenance/cctm_channels.h"
#include "maintenance/sicctm_reply.h"
#include "pers/pers_testcmd.h"
#include "radio_hw/dsp_diag.h"
#include "radio_hw/dsp_link.h"
#include "radio_hw/fpga.h"
#include "radio_hw/rf_control.h"
#include "radio_hw/rf_power.h"
#include "radio_hw/rh_console.h"
#include "radio_hw/txrx_ctrl.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_ptr32.h"
#include "system/syserr.h"

namespace {

// Answers a set of radio test commands, each handler running the same path: check the pointers and
// command id, decode the parameters, call a driver or radio module, then set the status and
// results in the caller's reply. Check and CheckAny guard the entry, IsNone, IntCount and Int
// decode, and Values and Text fill the reply. Longer outputs go out line by line through
// SICCTM_SendTextReply before the handler's own reply closes the exchange. The test transmission
// and the RF pulse finish later, so their handlers clear final_part and leave the closing answer
// to code that runs afterwards.
constexpr uint32_t kIdTrimD = 46;
constexpr uint32_t kIdTrimC = 76;
constexpr uint32_t kIdTrimA = 95;
constexpr uint32_t kIdTrimB = 96;
constexpr uint32_t kIdRamp = 134;
constexpr uint32_t kIdTimers = 94;
constexpr uint32_t kIdPower = 90;
constexpr uint32_t kIdAdcAverage = 24;
constexpr uint32_t kIdAdc1 = 93;
constexpr uint32_t kIdCurrentSense = 92;
constexpr uint32_t kIdPeaks = 25;
constexpr uint32_t kIdRoundTrip = 59;
constexpr uint32_t kId902 = 247;
constexpr uint32_t kIdTestTxKind = 7;
// The value 4 shifted past bits 0 and 1 gives 16 (0x10), which leaves those two bits zero in byte
// 13 of the message.
constexpr uint8_t kTestTxTag = 4 << 2;
constexpr uint32_t kPowerLevelMax = 5;
constexpr uint32_t kPeaksBytes = 8;
constexpr uint16_t kDspAudioPeaks = 98;

// Returns false only when a pointer is null. A foreign command id is reported, but the handler
// still runs, so a true result does not prove that the id matched. The two pointers are tested
// separately, so a call with both null makes two reports.
bool Check(const SICCTM_Request* request, const SICCTM_ReplyBody* reply, uint32_t command) {
    if (request == nullptr) {
        SYSERR_Report(CCTM_RFHW_ERR_NO_REQUEST, SYSERR_CALLER(), command, 0);
    } else if (request->command != command) {
        SYSERR_Report(CCTM_RFHW_ERR_FOREIGN_ID, SYSERR_CALLER(), request->command, command);
    }
    if (reply == nullptr) SYSERR_Report(CCTM_RFHW_ERR_NO_REPLY, SYSERR_CALLER(), command, 0);
    return request != nullptr && reply != nullptr;
}
// For handlers that serve several ids: the request's id must be one of them.
bool CheckAny(const SICCTM_Request* request, const SICCTM_ReplyBody* reply, std::initializer_list<uint32_t> ids) {
    // The first id stands in for the expected one when the request is null or matches none of the
    // list, so a report names a definite command. The list must not be empty, because its first
    // element is read unconditionally.
    const uint32_t first = *ids.begin();
    if (request != nullptr) {
        for (uint32_t id : ids) {
            if (request->command == id) return Check(request, reply, id);
        }
    }
    return Check(request, reply, first);
}

bool IsNone(const SICCTM_Request* r) { return r->params.flavour == sidata_FLAVOUR_NONE; }
// A parameter set of another flavour counts as 0 integers, so handlers that test the count first
// never read integers from a string or byte set. A count of 0 therefore does not mean "no
// parameters"; IsNone tells the two apart.
uint32_t IntCount(const SICCTM_Request* r) {
    return r->params.flavour == sidata_FLAVOUR_INT_32S ? sidata_GetInt32sCount(&r->params) : 0;
}
int32_t Int(const SICCTM_Request* r, uint32_t i) { return sidata_GetInt32s(&r->params, i); }
// The results must be initialised to the integer flavour before values are added. The values keep
// the order of the list, which is the order the console receives them in.
void Values(SICCTM_ReplyBody* reply, std::initializer_list<int32_t> values) {
    reply->status = SICCTM_STATUS_REPLY;
    sidata_Init(&reply->results, sidata_FLAVOUR_INT_32S);
    for (int32_t v : values) sidata_AddInt32s(&reply->results, v);
}
void Text(SICCTM_ReplyBody* reply, const char* text) {
    reply->status = SICCTM_STATUS_REPLY;
    sidata_SetStringOrFail(&reply->results, text);
}

// ---- the keyed test transmission (33)

// The radio-user transmit request to the "CP task": kind 7, no user slot,
// the test bits (4) in bits 2-7 of byte 13.
void PostTestTransmit() {
    constexpr uint16_t kLength = 16;
    auto* m = static_cast<uint8_t*>(OS_Malloc(kLength));
    // Clearing the whole block first gives the bytes not written below, 14 and 15 among them, a
    // defined value of zero.
    std::memset(m, 0, kLength);
    *reinterpret_cast<OS_Message*>(m) = OS_Message{kLength, CCTM_MSG_TEST_TX, OS_MSG_KIND_HEAP_BUILT};
    be::Put32(m + 8, kIdTestTxKind);
    m[12] = 0;
    m[13] = kTestTxTag;
    // The block is neither freed nor touched here after it has been forwarded.
    OS_ForwardMessage(OS_TASK_CP, CCTM_MSG_TEST_TX, reinterpret_cast<OS_Message*>(m));
}

// ---- trims of the current transmit sequence

uint32_t GetTrim(uint32_t id, IOTXRX_SequenceObject* s) {
    // Ids 95, 96 and 76 are named; any other id selects trim 3, which is how 46 gets there.
    // SetTrim must keep the same mapping, or a value would be written to one trim and read back
    // from another.
    switch (id) {
        case kIdTrimA: return IOTXRX_GetTxPowerEntry1(s);
        case kIdTrimB: return IOTXRX_GetTxPowerEntry2(s);
        case kIdTrimC: return IOTXRX_GetTxPowerTrim1(s);
        default: return IOTXRX_GetTxPowerTrim3(s);
    }
}
void SetTrim(uint32_t id, uint32_t value, IOTXRX_SequenceObject* s) {
    // Trim 3 takes 16 bits and the others take 8. The casts lose nothing because the callers bound
    // the value first: CCTM_SequenceTrim to 1023 or 255, and CCTM_TestTransmit by passing 0.
    switch (id) {
        case kIdTrimA: IOTXRX_SetTxPowerEntry1(static_cast<uint8_t>(value), s); break;
        case kIdTrimB: IOTXRX_SetTxPowerEntry2(static_cast<uint8_t>(value), s); break;
        case kIdTrimC: IOTXRX_SetTxPowerTrim1(static_cast<uint8_t>(value), s); break;
        default: IOTXRX_SetTxPowerTrim3(static_cast<uint16_t>(value), s); break;
    }
}

// ---- the RF control pulse (296)

void PulseDone(uint32_t ok) {
    // This runs as the callback of IOTXRX_PulseOutputs, after the handler may have returned, so it
    // cannot use the handler's reply body and allocates a reply of its own under the pulse
    // command's id.
    SICCTM_Reply* reply = SICCTM_AllocReply(CCTM_PULSE_ID);
    reply->body.status = SICCTM_STATUS_REPLY;
    sidata_Init(&reply->body.results, sidata_FLAVOUR_INT_32S);
    // A non-zero outcome is normalised to 1, so the console sees just 0 or 1.
    sidata_AddInt32s(&reply->body.results, ok != 0 ? 1 : 0);
    SICCTM_PostReply(reply);
}

void AudioPeaksFromDsp(uint16_t out[4]) {
    // Four 16-bit values returned in the request's items.
    uint8_t raw[4][2] = {};
    DSP_Item items[4];
    // Each item describes two bytes at raw[i]. The third field is 1 here, where the item receives
    // data; an item that carries a value to the DSP has 0 there.
    for (int i = 0; i < 4; ++i) items[i] = DSP_Item{2, raw[i], 1};
    // A non-zero result means that the request was refused, and that is fatal because the callers
    // have no way to learn of it: this function returns nothing.
    if (DSP_SendMessageItems(kDspAudioPeaks, 0, nullptr, 4, items) != 0) {
        SYSERR_Fatal(kDspAudioPeaks, 0, SYSERR_CALLER());
    }
    for (int i = 0; i < 4; ++i) out[i] = be::Get16(raw[i]);
}

}  // namespace

extern "C" {

// Accepts three forms: no parameters, the single value 1, or two values with a frequency in the
// second. All checks come before the first change to the transmit sequence, so a refused command
// leaves it as it was. The two "cannot transmit" answers are texts with a normal reply status, not
// error codes.
void CCTM_TestTransmit(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, CCTM_TEST_TX_ID)) return;
    const uint32_t n = IntCount(request);
    const bool none = IsNone(request);
    const bool clear = n == 1 && Int(request, 0) == 1;
    // The count is tested first so that the second value is read only when it exists. Both limits
    // are included: 50000000 and 1000000000 are accepted, 49999999 is not.
    const bool tune = n == 2 && Int(request, 1) >= 50000000 && Int(request, 1) <= 1000000000;
    if (!none && !clear && !tune) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    if (CP_GetTxState() != 0) {
        Text(reply, "Already in Tx Mode");
        return;
    }
    // The group of the channel test commands: their scan or vote test.
    if (CCTM_ScanTestRunning() != 0) {
        Text(reply, "Cannot Tx while Group Active");
        return;
    }
    IOTXRX_SequenceObject* s = IOTXRX_GetTxSequence();
    if (none) {
        IOTXRX_SetTxRegister15Bit21(1, s);
    } else if (tune) {
        IOTXRX_SetTxFrequency(static_cast<uint32_t>(Int(request, 1)));
    } else {
        // The single value 1 zeroes all four trims and then clears the register bit that the form
        // without parameters sets. The frequency form touches neither the trims nor the bit.
        for (uint32_t id : {kIdTrimA, kIdTrimB, kIdTrimC, kIdTrimD}) SetTrim(id, 0, s);
        IOTXRX_SetTxRegister15Bit21(0, s);
    }
    // The awaited command is recorded before the message is posted, so it is already in place when
    // the message gets handled.
    SICCTM_SetAwaitedCommand(CCTM_TEST_TX_ID);
    PostTestTransmit();
    reply->status = SICCTM_STATUS_REPLY;
    // Clearing final_part keeps the exchange open, because the transmission has only been
    // requested at this point.
    reply->final_part = 0;
}

void CCTM_SequenceTrim(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!CheckAny(request, reply, {kIdTrimD, kIdTrimC, kIdTrimA, kIdTrimB})) return;
    const uint32_t id = request->command;
    // The limit follows the width SetTrim passes on: 46 takes 0 to 1023, the others 0 to 255. A
    // value of 300 is thus accepted for 46 and refused for 76.
    const int32_t max = id == kIdTrimD ? 1023 : 255;
    IOTXRX_SequenceObject* s = IOTXRX_GetTxSequence();
    if (IsNone(request)) {
        Values(reply, {static_cast<int32_t>(GetTrim(id, s))});
    } else if (IntCount(request) == 1 && Int(request, 0) >= 0 && Int(request, 0) <= max) {
        SetTrim(id, static_cast<uint32_t>(Int(request, 0)), s);
        reply->status = SICCTM_STATUS_REPLY;
    } else {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
    }
}

void CCTM_RampCoefficients(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdRamp)) return;
    // The byte count must match exactly, since the copy loop below reads IOTXRX_RAMP_BYTES bytes
    // without looking at the count again.
    if (request->params.flavour != sidata_FLAVOUR_BYTES || sidata_GetBytesCount(&request->params) != IOTXRX_RAMP_BYTES) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    // The coefficients are not changed while the transmit state is non-zero; the command is
    // refused and the stored row stays as it is.
    if (CP_GetTxState() != 0) {
        reply->status = SICCTM_STATUS_REFUSED;
        return;
    }
    uint8_t bytes[IOTXRX_RAMP_BYTES];
    for (uint32_t i = 0; i < IOTXRX_RAMP_BYTES; ++i) bytes[i] = sidata_GetByte(&request->params, i);
    Text(reply, "Writing TX ramp coefficients to FPGA\r");
    IOTXRX_SetTxPowerRow(bytes, 0, IOTXRX_GetTxSequence());
}

void CCTM_HardwareTimers(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    // With no parameters the command lists the timers, with one value it reads a timer by its
    // code, and with two it sets one. Other counts and flavours end at the bad-parameter status at
    // the bottom.
    static const char* const kHelp[] = {
        "TXRX_HARDWARE_TIMER",          "  104 FAST_SETTLE_TIMER",        "  105 SLOW_SETTLE_TIMER",
        "  204 TX_ENABLE_ASSERT_DELAY", "  205 TX_INHIBIT_CLEAR_DELAY",   "  206 GATE_BIAS_SETTLE_DELAY",
        "  207 TX_RAMP_UP_START_DELAY", "  208 TX_RAMP_UP_BOOST_DELAY",   "  209 TX_RAMP_DOWN_BOOST_DELAY",
        "  210 TX_INHIBIT_ASSERT_DELAY", "  211 TX_ENABLE_CLEAR_DELAY",
    };
    if (!Check(request, reply, kIdTimers)) return;
    const uint32_t n = IntCount(request);
    if (IsNone(request)) {
        // The lines are this reply's parts: the console asks for each next
        // one, the last closes the exchange.
        static SICCTM_StringList list;
        // The list must be static because the reply holds its address after this function has
        // returned. Assigning it afresh starts again at the first line. The count comes from the
        // size of the array, so a new help line needs no other change.
        list = SICCTM_StringList{kHelp, 0, static_cast<uint32_t>(sizeof kHelp / sizeof kHelp[0])};
        SICCTM_ContinueStringList(reply, OS_PtrToU32(&list));
        reply->status = SICCTM_STATUS_REPLY;
        return;
    }
    if (n == 1) {
        int16_t us = 0;
        if (FPGA_GetTimerByCode(static_cast<uint8_t>(Int(request, 0)), &us) != 0) {
            reply->status = SICCTM_STATUS_BAD_PARAMS;
            return;
        }
        // The timer is returned as a signed 16-bit number but shown as unsigned: a stored -25536
        // is printed as 40000.
        Values(reply, {static_cast<int32_t>(static_cast<uint16_t>(us))});
        return;
    }
    if (n == 2) {
        const uint32_t id = static_cast<uint8_t>(Int(request, 0));
        const uint32_t us = static_cast<uint16_t>(Int(request, 1));
        // Timer 204 has a tighter limit than the rest: 4500 us passes for 205 (limit 5333) but is
        // refused for 204 (limit 4000).
        const uint32_t max = id == 204 ? CCTM_HW_TIMER_204_MAX_US : CCTM_HW_TIMER_MAX_US;
        bool listed = false;
        for (uint32_t row = 0; row < FPGA_TIMER_ROWS; ++row) listed = listed || FPGA_TimerRowCode(row) == id;
        // The order of the tests matters: the setter is called last, only for a code found in the
        // timer table and a value within its limit. A non-zero result from the setter is refused
        // in the same way.
        if (!listed || us > max || FPGA_SetTimerByCode(id, us) != 0) {
            reply->status = SICCTM_STATUS_BAD_PARAMS;
            return;
        }
        reply->status = SICCTM_STATUS_REPLY;
        return;
    }
    reply->status = SICCTM_STATUS_BAD_PARAMS;
}

// The setter sits in the last term of the condition, so it is called only for a single value from
// 0 to 5, and a non-zero result from it falls through to the bad-parameter status.
void CCTM_TxPowerLevel(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdPower)) return;
    if (IsNone(request)) {
        Values(reply, {static_cast<int32_t>(IOTXRX_GetTxPowerLevel())});
    } else if (IntCount(request) == 1 && Int(request, 0) >= 0 && static_cast<uint32_t>(Int(request, 0)) <= kPowerLevelMax &&
               IOTXRX_SetTxPowerLevel(static_cast<uint32_t>(Int(request, 0))) == 0) {
        reply->status = SICCTM_STATUS_REPLY;
    } else {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
    }
}

void CCTM_ControlField(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!CheckAny(request, reply, {15, 16, 144, 145})) return;
    if (!IsNone(request)) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    const uint32_t id = request->command;
    // The command id alone selects both shift and value: 15 gives 1 at shift 30, 16 gives 2 at
    // shift 30, 144 gives 1 at shift 28 and 145 gives 2 at shift 28.
    const uint32_t shift = id == 15 || id == 16 ? 30 : 28;
    const uint32_t value = id == 15 || id == 144 ? 1 : 2;
    IO_WriteControlField(1, 2, shift, value);
    reply->status = SICCTM_STATUS_REPLY;
}

void CCTM_PulseRfControls(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    // No entry checks: the dispatcher only hands this handler its own id.
    if (!IO_IsBoardVariant2()) {
        reply->status = SICCTM_STATUS_UNKNOWN;
        return;
    }
    if (IntCount(request) != 1 || Int(request, 0) < 0 || Int(request, 0) > 1023) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    // PulseDone is handed over as the completion callback. A refusal at the start is fatal; after
    // a successful start this handler only acknowledges, and PulseDone sends the 0 or 1 that ends
    // the exchange.
    if (!IOTXRX_PulseOutputs(static_cast<uint32_t>(Int(request, 0)), &PulseDone)) {
        SYSERR_Fatal(CCTM_RFHW_FATAL_PULSE, static_cast<uint32_t>(Int(request, 0)), SYSERR_CALLER());
        return;
    }
    reply->status = SICCTM_STATUS_REPLY;
    reply->final_part = 0;
}

void CCTM_AdcAverage(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdAdcAverage)) return;
    if (!IsNone(request)) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    uint16_t counts = 0;
    // A zero result means that there is no usable average, so counts must not be converted. The
    // text goes out as a separate message and the own reply carries just the status.
    if (IO_TemperatureAverageRaw(&counts) == 0) {
        SICCTM_SendTextReply(kIdAdcAverage, "Invalid ADC average reading.");
        reply->status = SICCTM_STATUS_REPLY;
        return;
    }
    const int32_t mv = static_cast<int32_t>(IO_AdcCountsToMillivolts(counts));
    // Integer arithmetic that truncates towards zero: 1500 mV gives (185770 - 150000) / 1177 = 30,
    // and 1900 mV gives -4230 / 1177 = -3. The millivolts follow as the second value.
    Values(reply, {static_cast<int16_t>((185770 - 100 * mv) / 1177), mv});
}

void CCTM_AdcChannel1(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdAdc1)) return;
    if (!IsNone(request)) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    // The channel is read once and converted in two ways, so both values in the reply belong to
    // the same sample.
    const uint16_t raw = IO_ReadAdcChannel(1, 0, false);
    Values(reply, {static_cast<int32_t>(IO_AdcCountsToMillivoltsScaled(1, raw)),
                   static_cast<int32_t>(IO_AdcCountsToMillivolts(raw))});
}

void CCTM_CurrentSense(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdCurrentSense)) return;
    if (!IsNone(request)) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    Text(reply, "No current sense installed.");
}

void CCTM_NoFacility(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!CheckAny(request, reply, {83, 84})) return;
    reply->status = SICCTM_STATUS_UNKNOWN;
}

void CCTM_AudioPeaks(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdPeaks)) return;
    char line[64];
    if (IsNone(request)) {
        // The buffer starts at zero, so the lines below have defined values even if the read
        // leaves part of it untouched.
        uint8_t raw[kPeaksBytes] = {};
        NV_ReadItem(CCTM_AUDIO_PEAKS_ITEM, raw, sizeof raw);
        const int16_t base = static_cast<int16_t>(be::Get16(raw));
        const int16_t rx = static_cast<int16_t>(be::Get16(raw + 2));
        // The transmit figure is the fourth 16-bit word, at byte 6; the third, at byte 4, is not
        // shown. The live readout below skips p[2] in the same way, so both outputs pick the same
        // positions.
        const int16_t tx = static_cast<int16_t>(be::Get16(raw + 6));
        std::snprintf(line, sizeof line, "Peak : Baseband = %3d out of 500", base);
        SICCTM_SendTextReply(kIdPeaks, line);
        std::snprintf(line, sizeof line, "Peak : Rx Vocoder = %4d out of 20000", rx);
        SICCTM_SendTextReply(kIdPeaks, line);
        std::snprintf(line, sizeof line, "Peak : Tx Vocoder = %4d out of 20000", tx);
        SICCTM_SendTextReply(kIdPeaks, line);
        reply->status = SICCTM_STATUS_REPLY;
        return;
    }
    if (IntCount(request) != 1 || Int(request, 0) < 0 || Int(request, 0) > 1) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    if (Int(request, 0) == 1) {
        // Back to the item's default, in a settings transaction of its own.
        if (NV_Begin()) {
            NV_ResetItem(CCTM_AUDIO_PEAKS_ITEM);
            NV_Commit(nullptr);
        }
        reply->status = SICCTM_STATUS_REPLY;
        return;
    }
    // The value 0 asks for the live peaks, which come from the DSP and leave the stored item
    // alone.
    uint16_t p[4];
    AudioPeaksFromDsp(p);
    std::snprintf(line, sizeof line, "Current : Baseband peak %3d out of 500", static_cast<int16_t>(p[0]));
    SICCTM_SendTextReply(kIdPeaks, line);
    std::snprintf(line, sizeof line, "Current : Rx Vocoder peak %4d out of 20000", static_cast<int16_t>(p[1]));
    SICCTM_SendTextReply(kIdPeaks, line);
    std::snprintf(line, sizeof line, "Current : Tx Vocoder peak %4d out of 20000", static_cast<int16_t>(p[3]));
    SICCTM_SendTextReply(kIdPeaks, line);
    reply->status = SICCTM_STATUS_REPLY;
}

void CCTM_RoundTripStats(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdRoundTrip)) return;
    if (IsNone(request)) {
        DSP_LinkTestStats s{};
        if (DSP_LinkTestGetStats(&s) == 0) {
            reply->status = SICCTM_STATUS_UNKNOWN;
            return;
        }
        const struct {
            const char* format;
            uint32_t value;
        } lines[] = {
            {"Number of Messages Received = %lu", s.echoes},
            {"Number of Rx Message Errors = %lu", s.wrong},
            {"Number of Messages Lost = %lu", s.lost},
            {"Average return journey time = %lu uS", s.average_us},
            {"Maximum return journey time = %lu uS", s.longest_us},
            {"Minimum return journey time = %lu uS", s.shortest_us},
        };
        char line[64];
        for (const auto& l : lines) {
            // The row is recognised by the address of its format string, not by its text, so index
            // 5 must keep pointing at the minimum line if rows are added or moved.
            if (l.format == lines[5].format && s.echoes == 0) {
                // The shortest journey is unset until the first echo: no
                // figure rather than the placeholder.
                SICCTM_SendTextReply(kIdRoundTrip, "Minimum return journey time = none (no echo yet)");
                continue;
            }
            // Each format must hold exactly one %lu, which the cast matches. The longest line, 30
            // characters of text with a ten-digit number and " uS", takes 43 characters and fits
            // the 64-byte buffer.
            std::snprintf(line, sizeof line, l.format, static_cast<unsigned long>(l.value));
            SICCTM_SendTextReply(kIdRoundTrip, line);
        }
        reply->status = SICCTM_STATUS_REPLY;
        return;
    }
    if (IntCount(request) != 1 || Int(request, 0) < 0 || Int(request, 0) > 1) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    // The value 1 starts the link test and 0 stops it; for both calls a zero result is answered
    // with the unknown status.
    const uint32_t ok = Int(request, 0) == 1 ? DSP_LinkTestStart() : DSP_LinkTestStop();
    reply->status = ok != 0 ? SICCTM_STATUS_REPLY : SICCTM_STATUS_UNKNOWN;
}

void CCTM_HexText902(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    // A null pointer, a foreign id or a parameter that is not a string is fatal here, unlike in
    // the other handlers, which report or refuse. A well-formed request is still answered with the
    // unknown status.
    if (request == nullptr || reply == nullptr || request->command != kId902 ||
        request->params.flavour != sidata_FLAVOUR_STRING) {
        SYSERR_Fatal(CCTM_RFHW_FATAL_902, request != nullptr ? request->command : 0, SYSERR_CALLER());
        return;
    }
    reply->status = SICCTM_STATUS_UNKNOWN;
}

}  // extern "C"

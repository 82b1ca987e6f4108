// Signalling, logging and audio-path test commands (see the header).
#include "maintenance/cctm_sibt.h"

#include <cstdio>
#include <cstring>

#include "callproc/transmit/tx_access.h"
#include "callproc/transmit/tx_machine.h"
#include "callproc/transmit/tx_session.h"
#include "callproc/scan/cp_chan_signalling.h"
#include "drivers/audio_paths.h"
#include "drivers/audio_route.h"
#include "maintenance/cctm_async.h"
#include "maintenance/cctm_common.h"
#include "maintenance/sicctm_dispatch.h"
#include "maintenance/cctm_toneseq.h"
#include "maintenance/sicctm_reply.h"
#include "radio_hw/dsp_link.h"
#include "radio_hw/dsp_messages.h"
#include "radio_hw/rh_console.h"
#include "radio_hw/txrx_ctrl.h"
#include "signalling/codeword/sig_owner.h"
#include "signalling/ffsk/sig_switchboard.h"
#include "signalling/tones/sig_code_capture.h"
#include "signalling/tones/sig_sibt.h"
#include "signalling/tones/toneseq.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/syserr.h"

namespace {

// Answers test commands for tone signalling, modem and DSP logging, and the audio paths. The
// encoder and decoder commands edit 16-bit fields of one shared configuration record, which a
// separate apply selector then hands to the signalling module as a whole. The path tests switch
// the codec routing, encode a configuration image, and start the path only over an active audio
// client. Most handlers complete the reply themselves; the test burst and the tone sequence clear
// final_part, and the transmit machine or the tone player sends the closing answer later.
constexpr uint32_t kIdModem = 205;
constexpr uint32_t kIdLog83 = 207;
constexpr uint32_t kIdPath = 4;
constexpr uint32_t kIdPathA = 5;
constexpr uint16_t kDspModemLog = 82;
constexpr uint32_t kIdBurst = 121;
constexpr uint32_t kIdEncoder = 122;
constexpr uint32_t kIdDecoder = 123;
constexpr uint32_t kIdPathAReport = 131;
constexpr uint32_t kIdCodes = 175;
constexpr uint32_t kIdTiming = 181;
// Lower limit for both the tone and the gap period, shared by the tone sequence and sequence
// timing commands.
constexpr int32_t kPeriodMin = 20;
constexpr uint32_t kIdSwitchesA = 80;
constexpr uint32_t kIdSwitchesB = 81;
constexpr uint32_t kIdTestSwitchOn = 107;
constexpr uint32_t kIdTestSwitchOff = 108;
constexpr uint32_t kIdCodeCapture = 118;
constexpr uint32_t kIdPathB1 = 127;
constexpr uint32_t kIdPathB2 = 128;
constexpr uint32_t kIdPathA1 = 129;
constexpr uint32_t kIdPathA2 = 130;
// Doubles as the selector for "all switches" and as the length of a row, so the single selectors 0
// to 3 are also the valid row indexes.
constexpr uint32_t kSwitchAll = 4;
// The audio clients of the two paths' tone modes.
constexpr uint32_t kPathAToneClient = 0;
constexpr uint32_t kPathBToneClient = 1;

// Fails only for a null pointer. A wrong command id is reported and the handler carries on, so
// callers must not take a true result as proof of the id.
bool Check(const SICCTM_Request* request, const SICCTM_ReplyBody* reply, uint32_t command) {
    if (request == nullptr) {
        SYSERR_Report(CCTM_SIBT_ERR_NO_REQUEST, SYSERR_CALLER(), command, 0);
    } else if (request->command != command) {
        SYSERR_Report(CCTM_SIBT_ERR_FOREIGN_ID, SYSERR_CALLER(), request->command, command);
    }
    if (reply == nullptr) SYSERR_Report(CCTM_SIBT_ERR_NO_REPLY, SYSERR_CALLER(), command, 0);
    return request != nullptr && reply != nullptr;
}

bool IsNone(const SICCTM_Request* r) { return r->params.flavour == sidata_FLAVOUR_NONE; }
// Gives 0 for any flavour other than integers, which lets the handlers refuse strings and other
// types through their ordinary count checks.
uint32_t IntCount(const SICCTM_Request* r) {
    return r->params.flavour == sidata_FLAVOUR_INT_32S ? sidata_GetInt32sCount(&r->params) : 0;
}
int32_t Int(const SICCTM_Request* r, uint32_t i) { return sidata_GetInt32s(&r->params, i); }

// DSP request 82 with one 16-bit value; a refusal is a fatal stop.
void SendModemLog(uint16_t value) {
    uint8_t word[2];
    be::Put16(word, value);
    // The item points at the local bytes, which exist only until this function returns. The last
    // field is 0 for a value that is sent to the DSP.
    const DSP_Item item{sizeof word, word, 0};
    if (DSP_SendMessageItems(kDspModemLog, 0, nullptr, 1, &item) != 0) {
        SYSERR_Fatal(CCTM_SIBT_FATAL_MSG82, value, SYSERR_CALLER());
    }
}

// Reads the same record that Store edits, so a value shown on the console includes edits that have
// not been applied yet.
uint16_t Field(uint32_t offset) { return be::Get16(SIG_GetSibtConfig() + offset); }
// A value is kept cut to 16 bits.
void Store(uint32_t offset, uint32_t value) { SIG_SibtStoreConfigField(offset, static_cast<uint16_t>(value)); }

// Applies the edited record (from a copy: the module copies it over its own).
void ApplyRecord() {
    uint8_t record[SIG_SIBT_CONFIG_BYTES];
    std::memcpy(record, SIG_GetSibtConfig(), sizeof record);
    SIG_SetSibtConfig(record);
}

// The own reply holds a text with one or two stored values.
void Show(SICCTM_ReplyBody* reply, const char* format, uint16_t a, uint16_t b = 0) {
    // The longest text, the confidence line with two five-digit values, needs 38 characters and
    // the terminator. Formats with a single %hu ignore the second value, which is why it can
    // default to 0.
    char text[48];
    std::snprintf(text, sizeof text, format, a, b);
    sidata_SetStringOrFail(&reply->results, text);
    reply->status = SICCTM_STATUS_REPLY;
}

void Text(SICCTM_ReplyBody* reply, const char* text) {
    sidata_SetStringOrFail(&reply->results, text);
    reply->status = SICCTM_STATUS_REPLY;
}

// One of the typed switches (0..3) on or off, or with 4 (AF) every switch
// of the row; an entry of null has no effect.
typedef void AudioSwitch(uint32_t on);
// Taking the row as a reference to an array of exactly kSwitchAll entries makes the compiler
// reject a row of another length, so the loop cannot run past its end.
void Switches(const SICCTM_Request* request, SICCTM_ReplyBody* reply, uint32_t command,
              AudioSwitch* const (&row)[kSwitchAll]) {
    if (!Check(request, reply, command)) return;
    if (IntCount(request) != 2 || Int(request, 0) < 0 || Int(request, 0) > static_cast<int32_t>(kSwitchAll) ||
        Int(request, 1) < 0 || Int(request, 1) > 1) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    const uint32_t which = static_cast<uint32_t>(Int(request, 0));
    const uint32_t on = static_cast<uint32_t>(Int(request, 1));
    for (uint32_t i = 0; i < kSwitchAll; ++i) {
        // With the values 4 and 1, each entry that is not null is switched on; with 1 and 0, just
        // entry 1 is switched off. Selecting a null entry is still answered as a success.
        if ((which == i || which == kSwitchAll) && row[i] != nullptr) row[i](on);
    }
    reply->status = SICCTM_STATUS_REPLY;
}

// Path B, once started, asks call processing for a transmission by its
// type (tone 1, code 2).
void PathBStarted() { CP_TxRequestByType(PERS_GetAudioPathBMode(), 0); }

// 366 and 367: path B for the transmit test with one of the two routings.
void PathBTest(const SICCTM_Request* request, SICCTM_ReplyBody* reply, uint32_t command, void (*routing)()) {
    if (!Check(request, reply, command)) return;
    const uint32_t n = IntCount(request);
    // The bad-parameter status is set in advance, so the early return below needs no status of its
    // own. The successful and refused paths overwrite it.
    reply->status = SICCTM_STATUS_BAD_PARAMS;
    if (n == 1 && Int(request, 0) == 0) {
        // The single value 0 turns the test off: the path is stopped first and then given an
        // all-zero image, which means mode 0.
        PERS_StopAudioPathB();
        uint8_t image[PERS_AUDIO_PATH_CONFIG_BYTES] = {};
        PERS_ConfigureAudioPathB(image);  // mode 0
        reply->status = SICCTM_STATUS_REPLY;
        return;
    }
    // Starting takes five values, the first of them 1, and a transmission already in progress.
    // With a transmit state of 0 the command gets the bad-parameter status, not the refused one.
    if (n != 5 || Int(request, 0) != 1 || CP_GetTxState() == 0) return;
    routing();
    CP_PathBConfig c{};
    c.mode = 1;
    // The second and third values are packed into one 32-bit word, the second in the upper half:
    // 1000 and 500 give 0x03E801F4. The widening cast comes before the shift so that a value with
    // bit 15 set does not shift into the sign of an int.
    c.value = static_cast<uint32_t>(static_cast<uint16_t>(Int(request, 1))) << 16 |
              static_cast<uint16_t>(Int(request, 2));
    c.word1 = static_cast<uint16_t>(Int(request, 3));
    c.word2 = static_cast<uint16_t>(Int(request, 4));
    uint8_t image[PERS_AUDIO_PATH_CONFIG_BYTES] = {};
    CP_PathBConfigEncode(&c, image);
    PERS_ConfigureAudioPathB(image);
    // The path starts only over its active audio client (a start without it
    // is a fatal stop in the audio module): otherwise refused, path B off.
    if (!IO_AudioIsClientActive(kPathBToneClient)) {
        // The configuration was already set above, so a refusal has to put mode 0 back; otherwise
        // the path would stay configured without having been started.
        std::memset(image, 0, sizeof image);
        PERS_ConfigureAudioPathB(image);
        reply->status = CCTM_STATUS_REFUSED;
        return;
    }
    // The transmission is not requested here but in the callback, once the path has started.
    // PathBStarted reads the path's mode at that moment to choose the type.
    PERS_StartAudioPathB(&PathBStarted);
    reply->status = SICCTM_STATUS_REPLY;
}

// 368 and 369: path A for the receive test with one of the two routings.
void PathATest(const SICCTM_Request* request, SICCTM_ReplyBody* reply, uint32_t command, void (*routing_on)(),
               void (*routing_off)()) {
    if (!Check(request, reply, command)) return;
    const uint32_t n = IntCount(request);
    reply->status = SICCTM_STATUS_BAD_PARAMS;
    if (n == 1 && Int(request, 0) == 0) {
        // Switching off runs in the order stop, routing off, then mode 0, so the routing is not
        // taken away from a path that has not been told to stop.
        PERS_StopAudioPathA();
        routing_off();
        uint8_t image[PERS_AUDIO_PATH_CONFIG_BYTES] = {};
        PERS_ConfigureAudioPathA(image);  // mode 0
        reply->status = SICCTM_STATUS_REPLY;
        return;
    }
    // The receive test is the counterpart of PathBTest: it takes four values and needs a transmit
    // state of 0, where the transmit test needs it to be non-zero.
    if (n != 4 || Int(request, 0) != 1 || CP_GetTxState() != 0) return;
    routing_on();
    CP_PathAConfig c{};
    c.mode = 1;
    // The values are cut to the width of their fields: 16 bits for the code and the tone or flag,
    // 8 bits for the level.
    c.code = static_cast<uint16_t>(Int(request, 1));
    c.tone_or_flag = static_cast<uint16_t>(Int(request, 2));
    c.level = static_cast<uint8_t>(Int(request, 3));
    uint8_t image[PERS_AUDIO_PATH_CONFIG_BYTES] = {};
    CP_PathAConfigEncode(&c, image);
    PERS_ConfigureAudioPathA(image);
    if (!IO_AudioIsClientActive(kPathAToneClient)) {
        // As in PathBTest, a start without an active client must be avoided. Both earlier steps
        // are undone here, the configuration by an all-zero image and the codec by routing_off,
        // before the command is refused.
        std::memset(image, 0, sizeof image);
        PERS_ConfigureAudioPathA(image);
        routing_off();
        reply->status = CCTM_STATUS_REFUSED;
        return;
    }
    PERS_StartAudioPathA();
    reply->status = SICCTM_STATUS_REPLY;
}

}  // namespace

extern "C" {

void CCTM_SibtTestBurst(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdBurst)) return;
    if (!IsNone(request)) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    // The burst needs an idle transmitter; a non-zero transmit state refuses the command before
    // anything is posted.
    if (CP_GetTxState() != 0) {
        reply->status = CCTM_STATUS_REFUSED;
        return;
    }
    // The test-transmit machine answers the command when the burst has been
    // sent.
    CP_PostTxTestKey();
    reply->status = SICCTM_STATUS_REPLY;
    // Keeps the exchange open for the answer that follows the burst.
    reply->final_part = 0;
}

void CCTM_SibtEncoder(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdEncoder)) return;
    if (IsNone(request)) {
        // The help takes two texts: this one is sent at once as a message of its own, and the last
        // one travels in the handler's reply, which closes the exchange.
        SICCTM_SendTextReply(kIdEncoder,
                             "SIBT Encoder Configuration\r361 1 Frequency - Hz*10\r361 2 Duration - milliseconds\r"
                             "361 3 Lead in delay - milliseconds");
        Text(reply, "361 99 Set up SIBT Encoder");
        return;
    }
    const uint32_t n = IntCount(request);
    // With no integers the selector becomes -1, so no value is read from an empty or non-integer
    // set. The count check below then refuses the request.
    const int32_t sel = n != 0 ? Int(request, 0) : -1;
    struct Row {
        int32_t sel;
        uint32_t offset;
        const char* format;
    };
    // Each row ties a console selector to a field offset and its display text, so a further
    // single-value setting needs just a new row and a line in the help.
    static constexpr Row kRows[] = {{1, CCTM_SIBT_ENC_FREQUENCY, "Frequency. %hu"},
                                    {2, CCTM_SIBT_ENC_DURATION, "Duration. %hu"},
                                    {3, CCTM_SIBT_ENC_LEAD_IN, "Lead In Delay. %hu"}};
    if (n == 0 || n > 2) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    // Apply has no row in the table, so it must be recognised before the search; otherwise it
    // would end as an unknown selector.
    if (sel == static_cast<int32_t>(CCTM_SIBT_APPLY)) {
        ApplyRecord();
        reply->status = SICCTM_STATUS_REPLY;
        return;
    }
    for (const Row& row : kRows) {
        if (row.sel != sel) continue;
        // Two values store and one value shows. Storing only edits the record; the module is given
        // the whole record when the apply selector is sent, so several fields can be changed first
        // and applied together.
        if (n == 2) {
            Store(row.offset, static_cast<uint32_t>(Int(request, 1)));
            reply->status = SICCTM_STATUS_REPLY;
        } else {
            Show(reply, row.format, Field(row.offset));
        }
        return;
    }
    reply->status = SICCTM_STATUS_BAD_PARAMS;
}

void CCTM_SibtDecoder(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdDecoder)) return;
    if (IsNone(request)) {
        SICCTM_SendTextReply(kIdDecoder,
                             "SIBT Decoder Configuration\r362 1 Mixing Frequency - Hz\r362 2 Lower Freq Bounds - Hz*10\r"
                             "362 3 Upper Freq Bounds - Hz*10");
        Text(reply,
             "362 4 Bandwidth 0 = Narrow, 1 = Wide\r362 5 Confidence Time - Tone Gap\r362 6 Duration - milliseconds\r"
             "362 99 Set up SIBT Decoder");
        return;
    }
    const uint32_t n = IntCount(request);
    const int32_t sel = n != 0 ? Int(request, 0) : -1;
    // The failure status is set in advance and stands wherever the code below returns or runs out
    // without a match: an unknown selector, a wrong count, or selector 5 with two values.
    reply->status = SICCTM_STATUS_BAD_PARAMS;
    if (n == 1 && sel == static_cast<int32_t>(CCTM_SIBT_APPLY)) {
        ApplyRecord();
        reply->status = SICCTM_STATUS_REPLY;
        return;
    }
    // Selector 5 covers two fields, tone and gap, so it does not fit the one-field table. One
    // value shows both, and three values (the selector, the tone and the gap) store both; the tone
    // cannot be stored without the gap.
    if (sel == 5) {
        if (n == 1) {
            Show(reply, "Confidence time tone, gap. %hu %hu", Field(CCTM_SIBT_DEC_CONF_TONE),
                 Field(CCTM_SIBT_DEC_CONF_GAP));
        } else if (n == 3) {
            Store(CCTM_SIBT_DEC_CONF_TONE, static_cast<uint32_t>(Int(request, 1)));
            Store(CCTM_SIBT_DEC_CONF_GAP, static_cast<uint32_t>(Int(request, 2)));
            reply->status = SICCTM_STATUS_REPLY;
        }
        return;
    }
    struct Row {
        int32_t sel;
        uint32_t offset;
        const char* format;
    };
    static constexpr Row kRows[] = {{1, CCTM_SIBT_DEC_MIXING, "Mixing Frequency. %hu"},
                                    {2, CCTM_SIBT_DEC_LOWER, "Lower Frequency Bound. %hu"},
                                    {3, CCTM_SIBT_DEC_UPPER, "Upper Frequency Bound. %hu"},
                                    {4, CCTM_SIBT_DEC_BANDWIDTH, "Bandwidth. %hu"},
                                    {6, CCTM_SIBT_DEC_DURATION, "Duration. %hu"}};
    if (n != 1 && n != 2) return;
    for (const Row& row : kRows) {
        if (row.sel != sel) continue;
        // The mixing frequency is entered and shown in Hz, kept in Hz x 10.
        const bool mixing = row.offset == CCTM_SIBT_DEC_MIXING;
        if (n == 2) {
            const auto v = static_cast<uint32_t>(Int(request, 1));
            // An entry of 1200 Hz is stored as 12000. The product is cut to 16 bits when stored,
            // so entries up to 6553 fit, as 65530.
            Store(row.offset, mixing ? v * 10 : v);
            reply->status = SICCTM_STATUS_REPLY;
        } else {
            const uint16_t v = Field(row.offset);
            // The reverse of the scaling above: a stored 12000 is shown as 1200. The division
            // drops a remainder, so 12005 is also shown as 1200.
            Show(reply, row.format, static_cast<uint16_t>(mixing ? v / 10 : v));
        }
        return;
    }
}

void CCTM_ModemLogging(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdModem)) return;
    // A request without exactly one integer becomes mode -1, which matches no branch and is
    // refused together with unknown modes.
    const int32_t mode = IntCount(request) == 1 ? Int(request, 0) : -1;
    if (mode == 0) {
        // Switching off runs in the opposite order to switching on: the DSP is told first and the
        // logging flag is dropped last. When switching on, the flag is raised first, so it is
        // already set when the DSP gets its message.
        SendModemLog(0);
        IOTXRX_PostIdleRequest();
        SIG_SetRxModemLoggingOff();
    } else if (mode == 5 || mode == 6) {
        SIG_SetRxModemLoggingOn();
        IOTXRX_PostL1TimedRequest();
        // Modes 5 and 6 become the DSP values 1 and 2; 0 is the value that the off branch sends.
        SendModemLog(static_cast<uint16_t>(mode - 4));
    } else {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    reply->status = SICCTM_STATUS_REPLY;
}

void CCTM_DspLogging83(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdLog83)) return;
    // No parameter checks: the first value goes to the DSP as it is.
    SIG_SetDspDataLoggingOn();
    // With no integer parameter the value sent is 0. A given value is cut to its low 16 bits, and
    // further values are ignored.
    DSP_SendMsg83(IntCount(request) != 0 ? static_cast<uint16_t>(Int(request, 0)) : 0);
    reply->status = SICCTM_STATUS_REPLY;
}

void CCTM_StartAudioPath(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdPath)) return;
    if (!IsNone(request)) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    const uint32_t code = CP_GetTxStateCode();
    // Transmit state codes 1 to 3 are used directly as the path type; any other code becomes type
    // 0.
    const uint32_t type = code >= 1 && code <= 3 ? code : 0;
    // A transmission is requested only if the start returns non-zero. The command is answered as
    // done in both cases.
    if (PERS_StartAudioPath(type) != 0) CP_TxRequestByMode();
    reply->status = SICCTM_STATUS_REPLY;
}

void CCTM_AudioPathAValue(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdPathA)) return;
    if (!IsNone(request)) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    const uint32_t value = PERS_GetAudioPathAValue();
    // The values 0 to 2 are the ones expected here; anything above is a fatal stop.
    if (value > 2) SYSERR_Fatal(CCTM_SIBT_FATAL_PATH_A, value, SYSERR_CALLER());
    reply->status = SICCTM_STATUS_REPLY;
    sidata_Init(&reply->results, sidata_FLAVOUR_INT_32S);
    // Only the value 1 is reported as 1. Both 0 and 2 give 0, so the console cannot tell these two
    // apart.
    sidata_AddInt32s(&reply->results, value == 1 ? 1 : 0);
}

void CCTM_AudioSwitchesA(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    // DE, RH, SE (nothing), EX; AF: DE, RH and EX together.
    static AudioSwitch* const kRow[kSwitchAll] = {&IO_AudioSwitchDE, &IO_AudioSwitchRH, nullptr, &IO_AudioSwitchEX};
    Switches(request, reply, kIdSwitchesA, kRow);
}

void CCTM_AudioSwitchesB(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    // PE, TH and ME (nothing), CO; AF: PE and CO together.
    static AudioSwitch* const kRow[kSwitchAll] = {&IO_AudioSwitchPE, nullptr, nullptr, &IO_AudioSwitchCO};
    Switches(request, reply, kIdSwitchesB, kRow);
}

void CCTM_AudioTestSwitchOn(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    // The shared check covers both the pointers and the absence of parameters. When it fails, the
    // handler returns without touching the reply, which may be null.
    if (!CCTM_CheckNoParams(request, reply, kIdTestSwitchOn)) return;
    IO_AudioTestSwitchOn();
    reply->status = SICCTM_STATUS_REPLY;
}

void CCTM_AudioTestSwitchOff(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!CCTM_CheckNoParams(request, reply, kIdTestSwitchOff)) return;
    IO_AudioTestSwitchOff();
    reply->status = SICCTM_STATUS_REPLY;
}

void CCTM_CodeCapture(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdCodeCapture)) return;
    // The upper limit is itself a valid setting. Checking for negative values first keeps the
    // later cast to unsigned from turning them into large numbers.
    if (IntCount(request) != 1 || Int(request, 0) < 0 || Int(request, 0) > static_cast<int32_t>(SIG_CODE_CAPTURE_MAX)) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    SIG_SetCodeCapture(static_cast<uint32_t>(Int(request, 0)));
    reply->status = SICCTM_STATUS_REPLY;
}

// The four path tests differ just in command id and codec routing. The receive tests also pass a
// routing-off function, because PathATest needs it both for its off form and for backing out of a
// refused start.
void CCTM_PathBTest1(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    PathBTest(request, reply, kIdPathB1, &PERS_AudioTestCodecB1);
}
void CCTM_PathBTest2(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    PathBTest(request, reply, kIdPathB2, &PERS_AudioTestCodecB2);
}
void CCTM_PathATest1(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    PathATest(request, reply, kIdPathA1, &PERS_AudioTestCodecA1, &PERS_AudioTestCodecA1Off);
}
void CCTM_PathATest2(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    PathATest(request, reply, kIdPathA2, &PERS_AudioTestCodecA2, &PERS_AudioTestCodecA2Off);
}

void CCTM_PathAReport(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdPathAReport)) return;
    if (IntCount(request) != 1 || Int(request, 0) < 0 || Int(request, 0) > 1) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    PERS_SetAudioPathAReport(Int(request, 0) != 0 ? 1 : 0);
    reply->status = SICCTM_STATUS_REPLY;
}

void CCTM_ToneSequence(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, CCTM_TONESEQ_ID)) return;
    // The request must carry one string together with two 16-bit numbers; the string is the
    // sequence to play and the numbers are the tone and gap periods.
    if (sidata_GetFlavour(&request->params) != sidata_FLAVOUR_STRING_WITH_TWO_INT_16S) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    // The tone player is left untouched in any other signalling mode: this refusal comes before
    // the periods are handed over.
    if (SIG_GetSignallingMode() != CCTM_SIBT_SIGNALLING_MODE) {
        reply->status = CCTM_STATUS_REFUSED;
        return;
    }
    const int16_t tone = sidata_GetFirst(&request->params);
    const int16_t gap = sidata_GetSecond(&request->params);
    // The periods are the player's before they are checked.
    CCTM_ToneSeqSetPeriods(static_cast<uint16_t>(tone), static_cast<uint16_t>(gap));
    if (tone < kPeriodMin || gap < kPeriodMin) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    const char* word = sidata_GetText(&request->params);
    CCTM_ToneSeqSetDialString(word, static_cast<uint32_t>(std::strlen(word)));
    // The start comes last because the player has to have both its periods and its dial string by
    // then.
    CCTM_ToneSeqStart();  // the player sends the final reply
    reply->status = SICCTM_STATUS_REPLY;
    reply->final_part = 0;
}

void CCTM_CodeSequence(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdCodes)) return;
    if (sidata_GetFlavour(&request->params) != sidata_FLAVOUR_STRING) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    const char* text = sidata_GetString(&request->params);
    const uint32_t length = static_cast<uint32_t>(std::strlen(text));
    // The length is limited before the block is allocated, so the limit also bounds the heap use,
    // at four bytes per character. A text of exactly the maximum length is accepted.
    if (length > CCTM_CODE_SEQUENCE_MAX) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    // One code per character, in a block of the checked heap freed below.
    auto* codes = static_cast<uint32_t*>(OS_Malloc((length != 0 ? length : 1) * sizeof(uint32_t)));
    // The status doubles as the "all characters valid" flag for the loop: one unknown character
    // changes it, and nothing changes it back.
    reply->status = SICCTM_STATUS_REPLY;
    for (uint32_t i = 0; i < length; ++i) {
        // Letters count in either case: "RC-s" becomes 0, 1, 3, 2.
        switch (text[i]) {
            case 'R': case 'r': codes[i] = 0; break;
            case 'C': case 'c': codes[i] = 1; break;
            case 'S': case 's': codes[i] = 2; break;
            case '-': codes[i] = 3; break;
            // An unknown character still gets a code, so the array is filled completely, but the
            // changed status keeps the sequence from being loaded.
            default: codes[i] = 0; reply->status = SICCTM_STATUS_BAD_PARAMS; break;
        }
    }
    // The sequence is loaded only as a whole, after the last character has been checked. An empty
    // text is valid and loads a length of 0; the block then has room for one unused code.
    if (reply->status == SICCTM_STATUS_REPLY) SIG_LoadSibtSequence(codes, length);
    // Reached for both valid and invalid texts, so the block is released either way. The loader
    // must be finished with the codes when it returns.
    OS_Free(codes);
}

void CCTM_SequenceTiming(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdTiming)) return;
    // The count is tested first, so neither value is read unless both are there. The limits are
    // included: the tone may be 20 to 100 and the gap 20 to 150, so 100 and 150 pass while 101 and
    // 150 are refused.
    const bool ok = IntCount(request) == 2 && Int(request, 0) >= kPeriodMin && Int(request, 0) <= 100 &&
                    Int(request, 1) >= kPeriodMin && Int(request, 1) <= 150;
    if (!ok) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    const auto tone = static_cast<uint16_t>(Int(request, 0));
    const auto gap = static_cast<uint16_t>(Int(request, 1));
    // The tone player receives the periods before the signalling mode is checked, so they are
    // stored there even when the command is then refused. The signalling module gets its timing
    // only in the right mode.
    CCTM_ToneSeqSetPeriods(tone, gap);
    if (SIG_GetSignallingMode() != CCTM_SIBT_SIGNALLING_MODE) {
        reply->status = CCTM_STATUS_REFUSED;
        return;
    }
    SIG_SetSibtTiming(tone, gap);
    reply->status = SICCTM_STATUS_REPLY;
}

void CCTM_Reserved(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    const uint32_t id = request != nullptr ? request->command : 0;
    const bool reserved = id == 20 || id == 117 || id == 124 || id == 125 || id == 126;
    // A listed id is checked against itself and passes quietly. Any other id, or a null request,
    // is checked against 20, so the report names a definite command; a foreign id is reported and
    // then still answered as not implemented.
    if (!Check(request, reply, reserved ? id : 20)) return;
    SICCTM_ReplyNotImplemented(request, reply);
}

}  // extern "C"

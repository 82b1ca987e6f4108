// Modem test signal and related commands of the "CP task" table.
#include "maintenance/cctm_modem.h"

#include <cstdio>
#include <cstring>

#include "callproc/core/cp_sig_adapter.h"
#include "callproc/transmit/tx_listener.h"
#include "callproc/transmit/tx_machine.h"
#include "drivers/audio_paths.h"
#include "drivers/audio_route.h"
#include "drivers/port.h"
#include "maintenance/cctm_common.h"
#include "maintenance/cctm_lines.h"
#include "maintenance/console.h"
#include "maintenance/sicctm_dispatch.h"
#include "maintenance/sicctm_reply.h"
#include "pers/pers_host.h"
#include "location/gps.h"
#include "location/gps/gps_driver.h"
#include "pers/pers_revert_reports.h"
#include "radio_hw/dsp_messages.h"
#include "pers/pers_testcmd.h"
#include "signalling/codeword/sig_owner.h"
#include "signalling/ffsk/ffsk_link.h"
#include "storage/db_image.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"

namespace {

// Runs the signalling modem as a console test: it claims the signalling channel, then sends a ring
// of words, sends a two-word pattern, or prints received words on the console port. The command
// handler sets up one shared state object, and the modem's owner hooks work from it afterwards,
// the feeder taking words from the ring and the receiver printing what came in. A gate holds the
// console to this command until a stop turns the modem off, lifts the gate, releases the channel
// and frees the ring. The remaining commands are independent of that state; the GPS test passes
// its work to the "PERS task", which gives the final answer.
constexpr uint32_t kIdModem = 1;
constexpr uint32_t kIdStopAudio = 3;
constexpr uint32_t kIdGps = 106;
// Request kinds of the GPS data test's values 1, 2 and 3.
constexpr uint32_t kGpsRequestKinds[4] = {0, 2, 3, 5};
constexpr uint32_t kIdCodecLine = 136;
constexpr uint32_t kIdFrontEndValue = 151;
constexpr uint16_t kModemLevel = 16;
constexpr uint16_t kWordsTxMode = 2;

// Shared by the commands and the modem's hooks. While a ring exists, length is its size in words
// and position must be below it whenever the feeder starts, because the feeder indexes before it
// wraps.
struct Modem {
    // The hooks test this first, so the senders set it only after the ring or frame is filled, and
    // Stop clears it before the ring is freed.
    volatile uint32_t state = CCTM_MODEM_IDLE;
    // How received words are shown: 0 as raw bytes, 1 as text with other bytes in hex, 2 as hex
    // words.
    uint32_t display = 0;
    PORT_Port* port = nullptr;
    bool first_word = true;
    uint16_t* ring = nullptr;
    uint32_t length = 0;
    uint32_t position = 0;
    // Describes the ring to the receiving side; its count tells CCTM_ModemReceived how many words
    // to show.
    SIG_RxBuffer rx{};
    uint16_t frame[2] = {};
};
Modem g;

void CCTM_ModemFeedHook() { CCTM_ModemFeed(); }

// The claim is handed this table's address, so it has static storage. Sending and receiving share
// it, and each hook decides from the test state whether to act.
const SIG_OwnerOps& OwnerOps() {
    static SIG_OwnerOps ops{};
    ops.onTxDataWanted = &CCTM_ModemFeedHook;
    ops.onRxWords = &CCTM_ModemReceived;
    ops.rxBuffer = &g.rx;
    return ops;
}

// A ring of the length, reused when it already has it.
uint16_t* Ring(uint32_t length) {
    // Five words with prefix 0 need a ring of 7; a receive test after that needs 60, so the old
    // ring is freed first. A reused ring keeps its old words until the caller overwrites them.
    if (g.ring != nullptr && g.length != length) {
        OS_Free(g.ring);
        g.ring = nullptr;
    }
    if (g.ring == nullptr) g.ring = static_cast<uint16_t*>(OS_Malloc(length * sizeof(uint16_t)));
    g.length = length;
    g.position = 0;
    return g.ring;
}

void FreeRing() {
    if (g.ring != nullptr) OS_Free(g.ring);
    g.ring = nullptr;
    g.length = 0;
    g.position = 0;
}

// The option word; when it reads 0 the modem settings are loaded once more.
uint16_t ModemOption() {
    const uint16_t option = IO_AudioGetModemOption();
    if (option != 0) return option;
    FFSK_LoadConfig();
    // This can still be 0; each caller then gives up, as the option word is part of what it sends
    // or sets.
    return IO_AudioGetModemOption();
}

// The current signalling owner is released before the claim. Only the test's own owner id as the
// answer counts as success; with any other the test withdraws.
bool Claim() {
    CP_ReleaseSignallingOwner();
    if (CP_ClaimSignallingChannel(CCTM_MODEM_OWNER, &OwnerOps()) == CCTM_MODEM_OWNER) return true;
    SIG_ReleaseChannel(CCTM_MODEM_OWNER);
    return false;
}

void Fail(SICCTM_ReplyBody* reply, uint32_t status) {
    SIG_ReleaseChannel(CCTM_MODEM_OWNER);
    reply->status = status;
}

// The order matters: the modem is switched off and the state set to idle before the ring goes,
// since the feeder reads from it. The gate is lifted only when a test was running, so a stop while
// idle leaves the gate alone and still succeeds.
void Stop(SICCTM_ReplyBody* reply) {
    IO_AudioLeaveModemTx();
    IO_AudioModemOff();
    if (g.state != CCTM_MODEM_IDLE) SICCTM_SetCommandGate(nullptr);
    g.state = CCTM_MODEM_IDLE;
    SIG_ReleaseChannel(CCTM_MODEM_OWNER);
    FreeRing();
    reply->status = SICCTM_STATUS_REPLY;
}

// Prefix 0 puts the preamble and the option word in front of the given words, prefix 1 sends them
// bare. With prefix 0 and words 1, 2, 3 the ring is 0xAAAA, option, 1, 2, 3 and repeats until the
// stop.
void SendWords(const sidata_ParamList* p, SICCTM_ReplyBody* reply) {
    const int16_t prefix = p->prefixed.prefix;
    const uint32_t count = p->prefixed.count;
    if (count == 0) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    // Sending needs a transmit state other than 0; Receive demands the opposite.
    if (CP_GetTxState() == 0) {
        reply->status = CCTM_STATUS_REFUSED;
        return;
    }
    if (!Claim()) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    uint32_t at = 0;
    uint16_t* ring = nullptr;
    if (prefix == 0) {
        const uint16_t option = ModemOption();
        if (option == 0) {
            Fail(reply, SICCTM_STATUS_BAD_PARAMS);
            return;
        }
        ring = Ring(count + 2);
        ring[at++] = CCTM_MODEM_PREAMBLE;
        ring[at++] = option;
    } else {
        ring = Ring(count);
    }
    for (uint32_t i = 0; i < count; ++i) ring[at++] = static_cast<uint16_t>(p->prefixed.values[i]);
    g.state = CCTM_MODEM_WORDS;
    IO_AudioSetModemLevel(0, kModemLevel);
    uint16_t first[CCTM_MODEM_FEED_WORDS];
    // Takes the first words out of the ring so that the feeder carries on behind them. With a ring
    // of 5 this takes indexes 0 to 3, and the next feed sends 4, 0, 1, 2.
    for (uint32_t i = 0; i < CCTM_MODEM_FEED_WORDS; ++i) first[i] = ring[(g.position++) % g.length];
    // A ring shorter than one feed leaves the position past its end: length 3 gives 4, wrapped
    // here to 1.
    g.position %= g.length;
    IO_AudioSetModemTxParams(kWordsTxMode, CCTM_MODEM_FEED_WORDS, first);
    IO_AudioEnterModemTx();
    reply->status = SICCTM_STATUS_REPLY;
}

void SendPattern(int16_t prefix, SICCTM_ReplyBody* reply) {
    const uint16_t option = ModemOption();
    // The claim comes last in the condition, so the channel is not taken over when the transmitter
    // is idle or there is no option word.
    if (CP_GetTxState() == 0 || option == 0 || !Claim()) {
        Fail(reply, CCTM_STATUS_REFUSED);
        return;
    }
    g.frame[0] = CCTM_MODEM_PREAMBLE;
    g.frame[1] = option;
    g.state = CCTM_MODEM_PATTERN;
    IO_AudioSetModemLevel(0, kModemLevel);
    // Prefix 2 selects transmit mode 3 and prefix 3 mode 4. The frame lies in the shared state,
    // not on the stack, and no ring is used.
    IO_AudioSetModemTxParams(prefix == 2 ? 3 : 4, 2, g.frame);
    IO_AudioEnterModemTx();
    reply->status = SICCTM_STATUS_REPLY;
}

void Receive(int16_t prefix, SICCTM_ReplyBody* reply) {
    if (CP_GetTxState() != 0) {
        reply->status = CCTM_STATUS_REFUSED;
        return;
    }
    g.port = nullptr;
    // Rearmed for each receive test, so that its first words fetch the console port anew and start
    // a fresh line.
    g.first_word = true;
    const uint16_t option = ModemOption();
    uint16_t* ring = Ring(CCTM_MODEM_RX_WORDS);
    // Count 0, room for 60 words, stored in the ring. It must be filled before the claim, which
    // passes its address on through the owner table.
    g.rx = SIG_RxBuffer{0, static_cast<uint16_t>(CCTM_MODEM_RX_WORDS), ring};
    if (!Claim() || option == 0) {
        Fail(reply, SICCTM_STATUS_BAD_PARAMS);
        return;
    }
    // Prefixes 4, 5 and 6 become display modes 0, 1 and 2.
    g.display = static_cast<uint32_t>(prefix - 4);
    g.state = CCTM_MODEM_WORDS;
    IO_AudioSetModemTones(0, option, 0);
    IO_AudioEnterModemRx();
    reply->status = SICCTM_STATUS_REPLY;
}

// Without a port the text is dropped silently.
void Write(const char* text, uint32_t length) {
    if (g.port != nullptr) PORT_Write(g.port, reinterpret_cast<const uint8_t*>(text), static_cast<uint16_t>(length));
}

void ShowByte(uint8_t b) {
    // Printable characters and the codes 0 to 13, which include tab, line feed and carriage
    // return, pass unchanged. Others appear in hex, so 0x1B shows as <1B>.
    if ((b >= 0x20 && b <= 0x7E) || b <= 13) {
        const char c = static_cast<char>(b);
        Write(&c, 1);
        return;
    }
    char text[5];
    std::snprintf(text, sizeof text, "<%02X>", b);
    Write(text, 4);
}

// The GPS data test's request ends ("PERS task"): its final reply, status
// 0 when done, 4 when it failed.
void GpsRequestDone(uint8_t flag) {
    SICCTM_Reply* reply = SICCTM_AllocReply(kIdGps);
    reply->body.status = flag != 0 ? SICCTM_STATUS_REPLY : CCTM_STATUS_REFUSED;
    SICCTM_PostReply(reply);
}

void StartGpsRequestInPers(void* payload) {
    uint32_t kind = 0;
    // The payload is plain message bytes, so the number is copied out, matching the uint32_t that
    // CCTM_GpsDataTest stored.
    std::memcpy(&kind, payload, sizeof kind);
    PERS_StartRequest(&GpsRequestDone, kind, 0, 0, nullptr);
}

// The GPS data read's result: the position's state as texts, its latitude
// as three values, then the request done (its completion answers).
void GpsDataResult(const LOC_PositionRecord* record, CP_ProgressOp* const* ops, uint32_t, uint8_t, uint8_t,
                   const uint8_t*) {
    const GPS_Position& p = record->position;
    const bool fresh = p.fix_state == GPS_FIX_VALID;
    const bool old = p.fix_state == GPS_FIX_STALE;
    SICCTM_SendTextReply(kIdGps, fresh ? "GPS data valid (new)" : old ? "GPS data valid (old)" : "no GPS data available");
    // A field error suppresses the latitude even when the fix state says the data is valid.
    if (p.field_error != 0) {
        SICCTM_SendTextReply(kIdGps, "GPS data was corrupt");
    } else if (fresh || old) {
        SICCTM_SendTextReply(kIdGps, "latitude: degrees, minutes, decimal");
        SICCTM_SendIntReply(kIdGps, p.lat_degrees);
        SICCTM_SendIntReply(kIdGps, p.lat_minutes);
        SICCTM_SendIntReply(kIdGps, p.lat_minute_fraction);
    }
    ops[PERS_PROGRESS_STARTED]();
    ops[PERS_PROGRESS_DONE]();
}

void StartGpsReadInPers(void*) { PERS_QueueRequest(&GpsRequestDone, &GpsDataResult, kGpsRequestKinds[0], 0, 0, nullptr); }

}  // namespace

extern "C" {

uint32_t CCTM_ModemGate(uint32_t command) { return command == kIdModem ? 1 : 0; }

void CCTM_ModemTest(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!CCTM_CheckRequest(request, reply, kIdModem)) return;
    const sidata_ParamList* p = &request->params;
    if (CCTM_IsNone(request)) {
        Stop(reply);
        return;
    }
    // The flavour is tested first, so the prefix is read only from a request that carries one.
    if (p->flavour != sidata_FLAVOUR_INT_16S_WITH_PREFIX || p->prefixed.prefix < 0 || p->prefixed.prefix > 6) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    const int16_t prefix = p->prefixed.prefix;
    // Prefixes 0 and 1 send words, 2 and 3 send a pattern, 4 to 6 receive. From 2 on, words in the
    // request are an error.
    if (prefix <= 1) {
        SendWords(p, reply);
    } else if (prefix >= 2 && p->prefixed.count != 0) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
    } else if (prefix <= 3) {
        SendPattern(prefix, reply);
    } else {
        Receive(prefix, reply);
    }
    // A running test holds the console: only the stop passes.
    if (g.state != CCTM_MODEM_IDLE) SICCTM_SetCommandGate(&CCTM_ModemGate);
}

void CCTM_ModemFeed(void) {
    // The state is tested besides the ring because a ring from an earlier word test may still
    // exist while a pattern runs.
    if (g.state == CCTM_MODEM_PATTERN || g.ring == nullptr || g.length == 0) return;
    uint16_t words[CCTM_MODEM_FEED_WORDS];
    for (uint32_t i = 0; i < CCTM_MODEM_FEED_WORDS; ++i) {
        words[i] = g.ring[g.position];
        g.position = (g.position + 1) % g.length;
    }
    IO_AudioModemSend(CCTM_MODEM_FEED_WORDS, words);
}

void CCTM_ModemReceived(uint16_t* words) {
    if (g.state != CCTM_MODEM_WORDS || words == nullptr) return;
    if (g.first_word) {
        g.first_word = false;
        g.port = CONSOLE_GetPort();
        if (g.display == 1 || g.display == 2) Write("\n\r", 2);
    }
    // The number of words comes from the shared buffer record, not from the hook's argument.
    const uint32_t count = g.rx.count;
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t w = words[i];
        const uint8_t upper = static_cast<uint8_t>(w >> 8);
        const uint8_t lower = static_cast<uint8_t>(w);
        // The word 0x411B goes out as two raw bytes in mode 0, as "A<1B>" in mode 1 and as "411B "
        // in mode 2, upper byte first each time.
        if (g.display == 0) {
            const char bytes[2] = {static_cast<char>(upper), static_cast<char>(lower)};
            Write(bytes, 2);
        } else if (g.display == 1) {
            ShowByte(upper);
            ShowByte(lower);
        } else {
            char text[6];
            std::snprintf(text, sizeof text, "%04X ", w);
            Write(text, 5);
        }
    }
}

void CCTM_StopAudioPaths(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!CCTM_CheckNoParams(request, reply, kIdStopAudio)) return;
    PERS_StopAllAudioPaths();
    reply->status = SICCTM_STATUS_REPLY;
}

void CCTM_GpsDataTest(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!CCTM_CheckRequest(request, reply, kIdGps)) return;
    // The value indexes kGpsRequestKinds, so this range must stay within that table.
    if (!CCTM_HasInts(request, 1) || !sidata_IsInt32sInRange(&request->params, 0, 0, 3)) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    // The flag is read only once the database is known to be loaded.
    const bool enabled = DB_IsLoaded(1) && PERS_ReadFlag1450F();
    if (!enabled) {
        reply->status = CCTM_STATUS_REFUSED;
        return;
    }
    const int32_t value = sidata_GetInt32s(&request->params, 0);
    // A request of the PERS request service, started in the "PERS task";
    // its completion gives the final reply. Value 0 reads the GPS data and
    // shows it before the request ends.
    if (value == 0) {
        OS_PostCall(OS_TASK_PERS, &StartGpsReadInPers);
    } else {
        *static_cast<uint32_t*>(OS_AllocCallMsg(OS_TASK_PERS, &StartGpsRequestInPers, sizeof(uint32_t))) =
            kGpsRequestKinds[value];
        OS_SendCallMsg(OS_TASK_PERS);
    }
    reply->status = SICCTM_STATUS_REPLY;
    // Marks this reply as not the last; GpsRequestDone sends the closing one when the request
    // ends.
    reply->final_part = 0;
}

void CCTM_CodecRxAdcLine(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!CCTM_CheckRequest(request, reply, kIdCodecLine)) return;
    if (!CCTM_HasInts(request, 1) || !sidata_IsInt32sInRange(&request->params, 0, 0, 1)) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    const CCTM_ControlLine* row = CCTM_FindControlLine(CCTM_LINE_CDC_RX_ADC_PWR_DWN);
    const int32_t value = sidata_GetInt32s(&request->params, 0);
    CCTM_LineSwitch* op = value == 1 ? row->off : row->on;
    if (op != nullptr) op(row->line, value == 1 ? 0 : 1);
    reply->status = SICCTM_STATUS_REPLY;
}

// The front end's value as the DSP answers its message 72.
void CCTM_FrontEndDspValue(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!CCTM_CheckNoParams(request, reply, kIdFrontEndValue)) return;
    // The cast keeps the sign, so 0xFFFF is shown as -1.
    CCTM_SetValue(reply, static_cast<int16_t>(DSP_Query72()));
}

uint32_t CCTM_ModemStateForTest(void) { return g.state; }

void CCTM_ModemResetForTest(void) {
    // The ring goes first, since the fresh state would overwrite the only pointer to it.
    FreeRing();
    g = Modem{};
}

}  // extern "C"

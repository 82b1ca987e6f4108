// The DMR MAC test harness (see dmr_mac_harness.h).
#include "dmr/mac/dmr_mac_harness.h"

#include <cstdio>

#include "dmr/mac/dmr_mac.h"
#include "maintenance/sicctm_reply.h"
#include "system/syserr.h"

namespace {

// channel word: every call; A: activation mode-3 flag, voice start second
// value, burst non-urgent flag; B: activation missing flag; C: activation
// channel code; D: activation link type; E: voice start first value, burst
// count; F: activation not-direct-mode flag; G: burst direct-mode flag.
constexpr DMR_MacTestParams kParams = {0x4000, 0, 0, 5, 1, 2, 0, 1};
constexpr int16_t kTiming[8] = {100, 1100, 500, 300, 600, 200, -1220, -1130};

// Built at compile time by repeating the eight-byte pattern, so byte 8 is 0x01 again.
constexpr DMR_L2Burst MakeLcBurst() {
    DMR_L2Burst b{};
    b.type = DMR_L2_BURST_LC;
    constexpr uint8_t kPattern[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    for (unsigned i = 0; i < DMR_L2_BURST_BYTES; ++i) b.payload[i] = kPattern[i % 8];
    return b;
}
constexpr DMR_L2Burst kLcBurst = MakeLcBurst();
// Ten bytes, the five words of an embedded LC. DMR_MacSendEmbeddedLc silently drops the pair
// unless the types are ES and EN.
constexpr DMR_L2Burst kEmbeddedLc = {DMR_L2_BURST_ES, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xED, 0x01}};
constexpr DMR_L2Burst kEmbeddedEnd = {DMR_L2_BURST_EN, {}};

// Row of kTable, 0 while closed. A full transmission goes 1 (open), 3 (burst requested), 4 (voice
// requested), 5 (voice running), 6 (stop requested), 7 (ended), and Receiving leads back to 1.
uint32_t g_state = 0;
uint32_t g_last_event = 0;

void Text(const char* text) { SICCTM_SendTextReply(DMR_MAC_TEST_COMMAND, text); }

// On a refused timing block the state stays 0, so the start command can be given again.
void Open() {
    Text("Opening MAC.");
    if (DMR_MacSetTimingBlock(kTiming) != 0) {
        Text("MAC open failed.");
        return;
    }
    const uint16_t values[5] = {kParams.f, kParams.c, kParams.d, kParams.a, kParams.b};
    DMR_MacActivateSlots(kParams.channel_word, values);
    Text("MAC opened.");
    g_state = 1;
}

// DMR_MacForget also ends the supervision, so a request left unanswered cannot cause the fatal
// stop after closing.
void Close() {
    Text("Closing MAC.");
    DMR_MacForget();
    Text("MAC closed.");
    Text("End of test.");
    g_state = 0;
}

void SendPdu() {
    Text("Requesting TX PDU.");
    const DMR_L2BurstTime t{0, 0, 0};
    DMR_MacSendBurst(kParams.channel_word, 1, &t, kParams.e, kParams.a, kParams.g, &kLcBurst);
    g_state = 3;
}

void StartVoice() {
    Text("Starting TX voice.");
    DMR_MacStartVoice(kParams.channel_word, kParams.e, kParams.a);
    g_state = 4;
}

void VoiceStarted() {
    Text("TX'ing voice.");
    g_state = 5;
}

// Leaves the state alone, because the DSP may ask for embedded LC repeatedly while voice runs or
// is being stopped.
void EmbeddedLc() { DMR_MacSendEmbeddedLc(kParams.channel_word, &kEmbeddedLc, &kEmbeddedEnd); }

void StopVoice() {
    Text("Stopping TX voice.");
    DMR_MacStopVoice(kParams.channel_word);
    g_state = 6;
}

void VoiceEnded() {
    Text("TX voice ended.");
    g_state = 7;
}

void Receiving() {
    Text("RX Started.");
    g_state = 1;
}

void Invalid() { Text("Action invalid at this point."); }

void Unexpected() {
    char text[DMR_MAC_TEST_TEXT_MAX];
    std::snprintf(text, sizeof text, "Unexpected event ID = %d.", static_cast<int>(g_last_event));
    Text(text);
}

// Actions take no argument; one that needs the event reads g_last_event.
typedef void Action();
using Row = Action* [DMR_MAC_TEST_EVENTS];
constexpr Action* U = Unexpected;
constexpr Action* I = Invalid;
// Rows: state; columns: event 0..11.
constexpr Row kTable[DMR_MAC_TEST_STATES] = {
    {Open, I, U, U, U, U, U, U, U, I, U, U},
    {I, Close, SendPdu, U, U, U, U, U, U, I, U, U},
    {I, Close, I, SendPdu, Receiving, U, U, U, U, I, U, U},
    {I, Close, I, U, U, StartVoice, Receiving, U, U, I, U, Receiving},
    {I, Close, I, U, U, U, U, VoiceStarted, U, I, U, Receiving},
    {I, Close, I, U, U, U, U, U, EmbeddedLc, StopVoice, U, Receiving},
    {I, Close, I, U, U, U, U, U, EmbeddedLc, I, VoiceEnded, Receiving},
    {I, Close, I, U, U, U, U, U, U, I, U, Receiving},
};

struct Command {
    const char* text;
    uint32_t event;
};
// Indexed by the command's parameter: 3 selects event 9, which stops voice in state 5 and is
// answered as invalid in the other states.
constexpr Command kCommands[4] = {
    {"Starting MAC test...", 0},
    {"Stopping MAC test...", 1},
    {"Switching to TX...", 2},
    {"Switching to RX...", 9},
};

// Normal radio traffic raises these events too. Without the state check a closed harness would
// print "Unexpected event" for them, as row 0 holds U there.
void DriveWhileOpen(uint32_t event) {
    if (g_state != 0) DMR_MacTestDriveEvent(event);
}

}  // namespace

extern "C" {

// A null request, a foreign command or a null reply is only reported. After that the parameters
// must be exactly one 32-bit integer from 0 to 3, and the results are initialised first so that a
// refusal also carries a valid, empty set.
void DMR_MacTestCommand(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (request == nullptr) {
        SYSERR_Report(289, SYSERR_HERE(), 0, 0);
        return;
    }
    if (request->command != DMR_MAC_TEST_COMMAND) {
        SYSERR_Report(290, SYSERR_HERE(), request->command, 0);
        return;
    }
    if (reply == nullptr) {
        SYSERR_Report(291, SYSERR_HERE(), 0, 0);
        return;
    }
    sidata_Init(&reply->results, sidata_FLAVOUR_NONE);
    if (!sidata_IsFlavour(&request->params, sidata_FLAVOUR_INT_32S) || sidata_GetInt32sCount(&request->params) != 1 ||
        !sidata_IsInt32sInRange(&request->params, 0, 0, 3)) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    const Command& c = kCommands[sidata_GetInt32s(&request->params, 0)];
    reply->status = SICCTM_STATUS_REPLY;
    Text(c.text);
    DMR_MacTestDriveEvent(c.event);
}

void DMR_MacTestDriveEvent(uint32_t event) {
    // Both indexes are checked before the table is read.
    if (g_state >= DMR_MAC_TEST_STATES || event >= DMR_MAC_TEST_EVENTS) SYSERR_Fatal(0, event, SYSERR_HERE());
    Action* action = kTable[g_state][event];
    // Stored before the action runs, since Unexpected prints it.
    g_last_event = event;
    if (action != nullptr) action();
}

uint32_t DMR_MacTestGetState(void) { return g_state; }
uint32_t DMR_MacTestGetLastEvent(void) { return g_last_event; }

// In state 3 a sent burst (event 5) goes on to start voice, while a failed one (event 6) returns
// to receiving.
void DMR_MacTestOnBurstSent(uint16_t result) { DriveWhileOpen(result == 0 ? 5 : 6); }
void DMR_MacTestOnVoiceStarted(void) { DriveWhileOpen(7); }
void DMR_MacTestOnLcRequest(void) { DriveWhileOpen(8); }
void DMR_MacTestOnVoiceEnded(void) { DriveWhileOpen(10); }

void DMR_MacTestResetForTest(void) {
    g_state = 0;
    g_last_event = 0;
}
}

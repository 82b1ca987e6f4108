// The serial command interface's parameter command 'f': eleven numbered
// parameters (report switches, call-state overrides, audio and indication
// tests, FFSK link options). "PERS task".
#include "maintenance/sci_params.h"

#include <cstring>

#include "callproc/audio/cp_audio_arbitration.h"
#include "callproc/context/cp_list_change.h"
#include "callproc/context/cp_list_reports.h"
#include "callproc/cp_signal_watch.h"
#include "data_services/sdm_send.h"
#include "drivers/panel_caps.h"
#include "maintenance/sci_commands.h"
#include "maintenance/sci_extended.h"
#include "signalling/ffsk/ffsk_link.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/util_text.h"

namespace {

// Runs one parameter command: the first payload character picks a row of kParams, the rest is a
// decimal value, and the row's handler checks the operating state, then sets a switch or posts a
// message. SCI_CmdParameter checks length and range; handlers that use the value parse the
// characters again, since they receive text and not the number. Switches land in the shared
// SCI_ReportSwitches or the context, where the report code reads them. State g keeps what must
// outlast a command: the level override and a timed indication test, whose end returns through a
// timer and a call into the PERS task.
constexpr uint32_t kHead = PERS_REQUEST_HEAD_BYTES;

constexpr uint16_t kMsgLevelOpen = 0x2831;
constexpr uint16_t kMsgLevelClose = 0x2832;
constexpr uint16_t kMsgLevelSet = 0x1CBF;
constexpr uint16_t kMsgChannelReport = 0x2C0D;
constexpr uint16_t kMsgChannelNameReport = 0x2C0E;
constexpr uint16_t kMsgFeatureRequest = 0x1D21;
constexpr uint16_t kMsgCpFlag = 0x1431;
constexpr uint16_t kMsgCallStateOverride = 0x1CFA;
constexpr uint16_t kMsgCallEnd = 0x1C88;
constexpr uint16_t kMsgIndication = 0x1CCF;
constexpr uint16_t kMsgModeRequest = 0x1C0B;
constexpr uint16_t kMsgAudioRequest = 0x2838;
constexpr uint16_t kMsgOption = 0x1C5B;
constexpr uint16_t kMsgTransactionWindow = 0x2837;
constexpr uint32_t kFeatureTable = 0x016AFF;
constexpr uint32_t kFeatureQuery = 35;
constexpr uint32_t kOptionNumber = 10;
constexpr uint32_t kNoCapability = 4;
constexpr uint32_t kIndicationNeedsCapability = 8;
constexpr uint32_t kHeadCapability = 20;

struct State {
    bool level_open;        // the audio level override
    // Null until the first timed test; made once and then restarted for later tests.
    OS_Timer* test_timer;   // the indication test's end
    // Set only for a timed test. While it is set new tests get SCI_BUSY, so indication still names
    // the right one when the end call switches it off.
    bool test_running;
    uint32_t indication;
};
State g{};

// Packs the words big-endian, one after the other. The body holds 16 bytes, so at most four words
// may be given. The message length is passed separately from the byte count n and may be larger,
// as with kHead + 24 for three words.
void PostWords(uint16_t number, uint32_t length, PERS_NodeAddress address, std::initializer_list<uint32_t> words) {
    uint8_t body[16] = {};
    uint32_t n = 0;
    for (uint32_t w : words) {
        be::Put32(body + n, w);
        n += 4;
    }
    SCI_PostRequest(number, length, address, body, n);
}

// A message of 12 bytes and a u32 body, without an address block.
void PostPlainWord(uint16_t number, uint32_t value) {
    constexpr uint32_t kLength = sizeof(OS_Message) + 4;
    auto* p = static_cast<uint8_t*>(OS_Calloc(1, kLength));
    *reinterpret_cast<OS_Message*>(p) = OS_Message{kLength, number, OS_MSG_KIND_HEAP_BUILT};
    be::Put32(p + sizeof(OS_Message), value);
    OS_ForwardMessage(OS_TASK_PERS, number, reinterpret_cast<OS_Message*>(p));
}

void PostIndication(uint32_t indication, uint8_t on) {
    uint8_t body[5];
    be::Put32(body, indication);
    body[4] = on;
    SCI_PostRequest(kMsgIndication, kHead + 8, SCI_PersAddress(), body, sizeof body);
}

// Clears the busy mark and switches off the indication stored when the test began.
void TestEndInPers(void*) {
    g.test_running = false;
    PostIndication(g.indication, 0);
}
// Only hands over to the PERS task, so that g is changed there and not in the timer's callback.
void TestTimerExpiry(void) { OS_PostCall(OS_TASK_PERS, TestEndInPers); }

void OnAudioOutputs(uint32_t, const uint16_t*, const uint16_t*) {}

// An empty value counts as 0 and succeeds, so a command without digits acts like one with the
// value 0 wherever the row admits it.
bool Value(uint32_t n, const char* text, uint32_t* v) {
    *v = 0;
    return n == 0 || UTIL_ParseDecimalN(n, text, v);
}

struct ParamRow {
    uint8_t digits;
    uint32_t minimum;
    uint32_t maximum;
    SCI_ParamHandler* handler;
};

// The position is the parameter number, so the order of the rows is part of the interface: '0'
// reaches SCI_ParamActions, 'A' reaches SCI_ParamUnavailable.
constexpr ParamRow kParams[SCI_PARAM_ROWS] = {
    {3, 0, 999, SCI_ParamActions},         {2, 0, 21, SCI_ParamFfskOptions},
    {1, 0, 3, SCI_ParamCallState},         {6, 0, 33999, SCI_ParamIndicationTest},
    {1, 0, 2, SCI_ParamModeRequest},       {1, 0, 3, SCI_ParamSwitch2838},
    {1, 0, 1, SCI_ParamHoldReports},       {1, 0, 1, SCI_ParamFfskLink},
    {1, 0, 1, SCI_ParamOption10},          {1, 0, 1, SCI_ParamSwitch2837},
    {4, 0, 2025, SCI_ParamUnavailable},
};

}  // namespace

extern "C" {

uint32_t SCI_CmdParameter(SCI_Context* c, uint32_t length, const char* payload) {
    const uint8_t index = UTIL_HexCharToNibble(payload[0]);
    // The digits 'B' to 'F' give 11 to 15 and have no row.
    if (index >= SCI_PARAM_ROWS) return SCI_BAD_PARAMETER;
    const uint32_t n = length - 1;
    const char* text = payload + 1;
    // Parameter 0 must carry a value: a single character may only be '0' or '8', otherwise two or
    // three characters are needed to name group and setting.
    if (index == 0) {
        if (n == 1 ? (text[0] != '0' && text[0] != '8') : (n != 2 && n != 3)) return SCI_BAD_PARAMETER;
    }
    // Nine digits give at most 999999999, which fits 32 bits.
    if (n > 9) return SCI_BAD_PARAMETER;
    uint32_t v = 0;
    if (!Value(n, text, &v)) return SCI_BAD_PARAMETER;
    // The range applies only to a value that was given; an empty one goes straight to the handler.
    if (n != 0 && (v < kParams[index].minimum || v > kParams[index].maximum)) return SCI_BAD_PARAMETER;
    return kParams[index].handler(c, n, text);
}

// The leading digit of the value is the group, the digits after it the setting: 41 is group 4 with
// setting 1, 215 is group 2 with setting 15. A leading zero does not count, so 01 is group 1 with
// setting 0, the same as 10.
uint32_t SCI_ParamActions(SCI_Context* c, uint32_t n, const char* text) {
    uint32_t v = 0;
    if (!Value(n, text, &v)) return SCI_BAD_PARAMETER;
    const uint32_t group = v < 10 ? v : v < 100 ? v / 10 : v / 100;
    const uint32_t s = v < 10 ? 0 : v < 100 ? v % 10 : v % 100;
    SCI_ReportSwitches* sw = SCI_GetReportSwitches();
    // Value 0 changes nothing and never answers SCI_OK: it tells a pending channel change
    // (SCI_BUSY) from none (SCI_NOT_ALLOWED).
    if (v == 0) {
        if (!c->conventional) return SCI_NOT_ALLOWED;
        return CP_GetPendingChannelWord() != 0 || CP_GetChannelFlag() != 0 ? SCI_BUSY : SCI_NOT_ALLOWED;
    }
    switch (group) {
        case 1:
            if (s == 1) {
                // The message goes out only on a real change; repeating the command still answers
                // SCI_OK.
                if (!g.level_open) SCI_PostRequest(kMsgLevelOpen, kHead, SCI_PersAddress(), nullptr, 0);
                g.level_open = true;
                return SCI_OK;
            }
            if (s == 0) {
                if (g.level_open) SCI_PostRequest(kMsgLevelClose, kHead, SCI_PersAddress(), nullptr, 0);
                g.level_open = false;
                return SCI_OK;
            }
            return SCI_BAD_PARAMETER;
        case 2: {
            // A level can be set only between opening (11) and closing (10) the override.
            if (!g.level_open) return SCI_NOT_ALLOWED;
            uint8_t body[6] = {};
            body[4] = OS_GetLocalNodeId();
            // Scales the setting so that 25 becomes 255; 10 gives 10 * 255 / 25 = 102.
            body[5] = static_cast<uint8_t>(s * 255 / 25);
            SCI_PostRequest(kMsgLevelSet, kHead + 8, SCI_PersAddress(), body, sizeof body);
            return SCI_OK;
        }
        case 3:
            if (!c->conventional) return SCI_NOT_ALLOWED;
            if (s > 1) return SCI_BAD_PARAMETER;
            sw->kind3_data = s != 0;
            return SCI_OK;
        case 4:
            switch (s) {
                case 0: case 1: sw->enabled = s != 0; return SCI_OK;
                case 2: sw->status = true; return SCI_OK;
                case 3: sw->status = false; return SCI_OK;
                case 4:
                    // The hook has an empty body; the audio letter itself is sent on message
                    // 0x1CCB once audio_output is set.
                    CP_PostAddAudioOutputHook(OnAudioOutputs);
                    sw->audio_output = true;
                    return SCI_OK;
                case 5:
                    CP_PostRemoveAudioOutputHook(OnAudioOutputs);
                    sw->audio_output = false;
                    return SCI_OK;
                default: return SCI_BAD_PARAMETER;
            }
        case 5:
            // Outside conventional operation only 52, the request for a report, is accepted; the
            // switches stay as they are.
            if (!c->conventional) {
                if (s != 2) return SCI_NOT_ALLOWED;
                // Comes back as message 0x2C0D, which SCI_HandlePersMessage answers with a forced
                // channel report.
                OS_PostEvent(OS_TASK_PERS, kMsgChannelReport, 0);
                return SCI_OK;
            }
            switch (s) {
                case 0: sw->channel = false; sw->channel_name = false; return SCI_OK;
                case 1: sw->channel = true; return SCI_OK;
                case 2: OS_PostEvent(OS_TASK_PERS, kMsgChannelReport, 0); return SCI_OK;
                case 3: sw->channel_name = false; return SCI_OK;
                case 4: sw->channel = true; sw->channel_name = true; return SCI_OK;
                case 5: OS_PostEvent(OS_TASK_PERS, kMsgChannelNameReport, 0); return SCI_OK;
                default: return SCI_BAD_PARAMETER;
            }
        case 6:
            if (s > 1) return SCI_BAD_PARAMETER;
            sw->extended = s != 0;
            // Switch and callback change together: null takes the callback away when the extended
            // reports go off.
            CP_PostSignalWatchCallback(s != 0 ? SCI_OnSignalChange : nullptr);
            return SCI_OK;
        case 7: return SCI_UNKNOWN;
        case 8:
            if (!DB_IsLoaded(1) || DB_GetEntryCount(nullptr, kFeatureTable) == 0) return SCI_NOT_ALLOWED;
            PostWords(kMsgFeatureRequest, kHead + 8, SCI_PersAddress(), {kFeatureQuery});
            return SCI_OK;
        case 9:
            if (s > 1) return SCI_BAD_PARAMETER;
            PostPlainWord(kMsgCpFlag, s);
            return SCI_OK;
        default: return SCI_BAD_PARAMETER;
    }
}

// The tens digit picks the option and the units digit its state: 1 is short_data on, 10 is ffsk_a
// off, 21 is ffsk_b on.
uint32_t SCI_ParamFfskOptions(SCI_Context* c, uint32_t n, const char* text) {
    uint32_t v = 0;
    if (!Value(n, text, &v)) return SCI_BAD_PARAMETER;
    if (!c->conventional || c->transparent || SDM_GetSendState() == 0) return SCI_NOT_ALLOWED;
    SCI_ReportSwitches* sw = SCI_GetReportSwitches();
    const uint32_t t = v / 10;
    const uint32_t u = v % 10;
    // The row's range of 0 to 21 still lets through values such as 15, whose units digit is no
    // on/off state.
    if (u > 1 || t > 2) return SCI_BAD_PARAMETER;
    if (t == 0) {
        sw->short_data = u != 0;
        return SCI_OK;
    }
    if (t == 1) sw->ffsk_a = static_cast<uint8_t>(u);
    if (t == 2) sw->ffsk_b = static_cast<uint8_t>(u);
    // Both options travel in one message, so the one not addressed is sent again with its stored
    // value.
    FFSK_PostOptions(sw->ffsk_a, sw->ffsk_b);
    return SCI_OK;
}

// Value 3 posts the override and leaves the call state alone. Value 2 needs a state other than 0
// and sets it to 0; values 0 and 1 need a state other than 1 and set it to 1. These three then
// post the value itself.
uint32_t SCI_ParamCallState(SCI_Context* c, uint32_t n, const char* text) {
    uint32_t v = 0;
    if (!Value(n, text, &v)) return SCI_BAD_PARAMETER;
    if (!c->conventional) return SCI_NOT_ALLOWED;
    if (v == 3) {
        PostWords(kMsgCallStateOverride, kHead + 24, SCI_PersAddress(), {5, 0, 0});
        return SCI_OK;
    }
    if (v == 2) {
        if (SCI_GetCallState() == 0) return SCI_NOT_ALLOWED;
        // The state changes before the message is posted, so a repeated command is refused at
        // once.
        SCI_SetCallState(0);
    } else {
        if (SCI_GetCallState() == 1) return SCI_BUSY;
        SCI_SetCallState(1);
    }
    PostWords(kMsgCallEnd, kHead + 4, SCI_PersAddress(), {v});
    return SCI_OK;
}

// Two notations exist. With more than three characters the last four digits are the duration:
// 30500 is code 3 for 500 ms. Otherwise the last digit is a step: 32 is code 3 for 250 ms, 30
// switches it off.
uint32_t SCI_ParamIndicationTest(SCI_Context*, uint32_t n, const char* text) {
    uint32_t v = 0;
    if (!Value(n, text, &v)) return SCI_BAD_PARAMETER;
    if (g.test_running) return SCI_BUSY;
    uint32_t code = 0;
    uint32_t duration = 0;
    bool on = true;
    if (n > 3) {
        code = v / 10000;
        duration = v % 10000;
    } else {
        code = v / 10;
        const uint32_t u = v % 10;
        // Step 9 gives no duration, so the indication stays on until it is switched off; steps 1
        // to 8 last 125 ms each, except 4 with 490 ms.
        duration = u == 0 ? 0 : u == 4 ? 490 : u == 9 ? 0 : u * 125;
        on = u != 0;
    }
    uint32_t indication = 0;
    if (code == 0) {
        indication = 0;
    } else if (code <= 10) {
        indication = code;
    } else if (code == 11) {
        indication = 30;
    } else if (code == 12) {
        indication = 31;
    } else if (code <= 24) {
        // Codes 11 and 12 stand for indications 30 and 31, so the codes after them are shifted by
        // two: 13 is 11 and 24 is 22.
        indication = code - 2;
    } else {
        g.indication = 0;
        return SCI_BAD_PARAMETER;
    }
    if (indication == 1 || indication == 2 || indication == 9 || indication == 10) return SCI_BAD_PARAMETER;
    if (indication == kIndicationNeedsCapability && IO_PanelTestCapability(kHeadCapability) == kNoCapability) {
        return SCI_BAD_PARAMETER;
    }
    g.indication = indication;
    // Without a duration no timer runs and the test does not count as running, so the next command
    // is accepted immediately.
    if (duration > 0) {
        if (g.test_timer == nullptr) g.test_timer = OS_TimerCreate(TestTimerExpiry);
        OS_TimerStart(g.test_timer, duration);
        g.test_running = true;
    }
    PostIndication(indication, on ? 1 : 0);
    return SCI_OK;
}

uint32_t SCI_ParamModeRequest(SCI_Context*, uint32_t n, const char* text) {
    uint32_t v = 0;
    if (!Value(n, text, &v) || v > 2) return SCI_BAD_PARAMETER;
    if (v == 1) PostWords(kMsgModeRequest, kHead + 12, SCI_PersAddress(), {5, 1, 1});
    if (v == 0) PostWords(kMsgModeRequest, kHead + 12, SCI_PersAddress(), {6, 1, 1});
    if (v == 2) PostWords(kMsgModeRequest, kHead + 12, SCI_PersAddress(), {6, 2, 2});
    return SCI_OK;
}

uint32_t SCI_ParamSwitch2838(SCI_Context* c, uint32_t n, const char* text) {
    uint32_t v = 0;
    if (!Value(n, text, &v)) return SCI_BAD_PARAMETER;
    if (!c->conventional) return SCI_NOT_ALLOWED;
    // 2 and 3 pass the row's range but answer SCI_UNKNOWN instead of SCI_BAD_PARAMETER.
    if (v >= 2) return SCI_UNKNOWN;
    PostWords(kMsgAudioRequest, kHead + 4, PERS_NodeAddress{3, 1, 3, 1}, {v});
    return SCI_OK;
}

uint32_t SCI_ParamHoldReports(SCI_Context* c, uint32_t n, const char* text) {
    uint32_t v = 0;
    if (!Value(n, text, &v)) return SCI_BAD_PARAMETER;
    if (!c->conventional) return SCI_NOT_ALLOWED;
    c->reports_held = v == 1;
    return SCI_OK;
}

uint32_t SCI_ParamFfskLink(SCI_Context* c, uint32_t n, const char* text) {
    uint32_t v = 0;
    if (!Value(n, text, &v)) return SCI_BAD_PARAMETER;
    if (!c->conventional) return SCI_NOT_ALLOWED;
    SIG_FfskSetLinkOption(v == 1 ? 1 : 0);
    return SCI_OK;
}

uint32_t SCI_ParamOption10(SCI_Context*, uint32_t n, const char* text) {
    uint32_t v = 0;
    if (!Value(n, text, &v)) return SCI_BAD_PARAMETER;
    uint8_t body[9] = {};
    be::Put32(body, kOptionNumber);
    // The sense is inverted: value 1 sends 0, while 0 or an empty value sends 1.
    be::Put32(body + 4, v != 1 ? 1 : 0);
    SCI_PostRequest(kMsgOption, kHead + 12, SCI_PersAddress(), body, sizeof body);
    return SCI_OK;
}

uint32_t SCI_ParamSwitch2837(SCI_Context* c, uint32_t n, const char* text) {
    uint32_t v = 0;
    if (!Value(n, text, &v)) return SCI_BAD_PARAMETER;
    if (!c->conventional) return SCI_NOT_ALLOWED;
    PostWords(kMsgTransactionWindow, kHead + 4, PERS_NodeAddress{4, 1, 4, 1}, {v});
    return SCI_OK;
}

// The range check comes first, so a value above 2025 gets SCI_BAD_PARAMETER and not this answer.
uint32_t SCI_ParamUnavailable(SCI_Context*, uint32_t, const char*) { return SCI_UNKNOWN; }

void SIG_FfskSetLinkOption(uint8_t flag) {
    OS_PostEvent(OS_TASK_CP, flag != 0 ? FFSK_MSG_GATE_OFF : FFSK_MSG_MUTE_OFF, 0);
}

// True only for timed tests, from their start until the end call has run in the PERS task.
bool SCI_IsIndicationTestRunning(void) { return g.test_running; }

// The timer belongs to the kernel of the boot that made it: a new boot's
// reset forgets it.
void SCI_ParamsResetForTest(void) { g = State{}; }

}  // extern "C"

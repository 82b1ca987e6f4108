// The radio status service of the "PERS task". Signal samples come in pairs
// from the trunked status display and the DMR layer; the API and the serial
// command interface read the values derived from them.
#include "pers/pers_radio_status.h"

#include <cstring>

#include "callproc/cp_app_inputs.h"
#include "location/standin_gps_ident.h"
#include "maintenance/sci_reports.h"
#include "mmi/standin_keypad_audio.h"
#include "pers/pers_requests.h"
#include "pers/pers_task.h"
#include "pers/pers_position_display.h"
#include "radio_hw/rh_services.h"
#include "radio_hw/txrx_ctrl.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Indexes into s.flags for the request kinds 25, 26 and 27.
constexpr uint32_t kFlag25 = 0, kFlag26 = 1, kFlag27 = 2;
// PERS_GetSignalLevel returns this for no level; the periodic report sends 0xFFFF in its place.
constexpr uint16_t kNoLevel = 0x8000;
constexpr uint16_t kLevelNone = 0xFFFF;
constexpr uint32_t kGpsTextMax = PERS_GPS_TEXT_FIELD - 1;  // 128 characters

PERS_RadioStatusState s{};
OS_Timer* g_report_timer = nullptr;

uint32_t State() { return PERS_GetAppState(); }
bool InState12() { return State() == 1 || State() == 2; }

// The limit is tested before adding, so a set holds at most one value more than the limit; the
// next value then starts a new set.
void AddTo(uint32_t& sum, uint16_t& count, uint16_t value) {
    if (count > PERS_STATUS_SET_LIMIT) sum = count = 0;
    sum += value;
    ++count;
}

// Reading empties the set. An empty set gives 0, so callers that must tell it from a real 0 look
// at the count first.
uint32_t TakeAverage(uint32_t& sum, uint16_t& count) {
    const uint32_t average = count == 0 ? 0 : sum / count;
    sum = count = 0;
    return average;
}

// The address of the query comes first, followed by this node with sub-address 0.
PERS_NodeAddress AnswerAddress(const OS_Message* msg) {
    const auto* req = reinterpret_cast<const PERS_Request*>(msg);
    return PERS_NodeAddress{req->address.node, req->address.sub_address, OS_GetLocalNodeId(), 0};
}

PERS_NodeAddress Own() {
    return PERS_NodeAddress{OS_GetLocalNodeId(), OS_GetLocalSubAddress(), OS_GetLocalNodeId(),
                            OS_GetLocalSubAddress()};
}

void Forward(uint8_t* m) {
    auto* msg = reinterpret_cast<OS_Message*>(m);
    OS_ForwardMessage(OS_TASK_PERS, msg->number, msg);
}

// The kind goes to byte 12 and the three values to 16, 20 and 24, all big-endian.
void SendAnswer(const OS_Message* query, uint32_t kind, const uint32_t (&v)[3]) {
    uint8_t* m = PERS_NewHeapRequest(PERS_STATUS_ANSWER_BYTES, PERS_MSG_STATUS_ANSWER, AnswerAddress(query));
    be::Put32(m + 12, kind);
    for (uint32_t i = 0; i < 3; ++i) be::Put32(m + 16 + 4 * i, v[i]);
    Forward(m);
}

// Four texts, each a u8 length and a 129-byte field. A text longer than
// 128 characters is reported and sent as far as the field holds it.
void SendGpsTexts(const OS_Message* query) {
    uint8_t* m = PERS_NewHeapRequest(PERS_GPS_TEXTS_BYTES, PERS_MSG_GPS_TEXTS, AnswerAddress(query));
    uint8_t* at = m + PERS_REQUEST_HEAD_BYTES;
    for (uint32_t i = 0; i < GPS_IDENT_TEXTS; ++i, at += 1 + PERS_GPS_TEXT_FIELD) {
        const char* text = GPS_GetIdentText(i);
        size_t n = std::strlen(text);
        // Each text has its own error code, two apart: text 2 reports the base code plus 4.
        if (n > kGpsTextMax) SYSERR_Report(PERS_ERR_GPS_TEXT_LONG + 2 * i, SYSERR_HERE(), static_cast<uint32_t>(n), 0);
        if (n > PERS_GPS_TEXT_FIELD) n = PERS_GPS_TEXT_FIELD;
        // The length byte counts the copied characters; no closing zero is copied with them.
        at[0] = static_cast<uint8_t>(n);
        std::memcpy(at + 1, text, n);
    }
    Forward(m);
}

void SendSessionState(uint8_t on) {
    uint8_t* m = PERS_NewHeapRequest(28, PERS_MSG_SESSION_STATE, Own());
    m[16] = on;  // u32 0 at 12, u8 on at 16, u32 0 at 20, two u8 0 at 24
    Forward(m);
}

void SendSessionRecord() {
    uint8_t* m = PERS_NewHeapRequest(32, PERS_MSG_SESSION_RECORD, Own());
    be::Put16(m + 12, 32);
    // The first 8 bytes go out unchanged; the three 16-bit values after them are held in the
    // processor's order and are converted to big-endian.
    std::memcpy(m + 16, s.session_record, 8);
    for (uint32_t i = 0; i < 3; ++i) {
        uint16_t v;
        std::memcpy(&v, s.session_record + 8 + 2 * i, sizeof v);
        be::Put16(m + 24 + 2 * i, v);
    }
    Forward(m);
}

void SendStatus1C15() {
    uint8_t* m = PERS_NewHeapRequest(20, 0x1C15, Own());
    be::Put32(m + 12, 1);
    m[18] = s.status_byte;
    Forward(m);
}

// A first word of 0 means that no session record has been stored.
bool SessionPresent() {
    uint32_t first;
    std::memcpy(&first, s.session_record, sizeof first);
    return first != 0;
}

// Fetching an average also clears it, so each report covers the samples since the previous fetch.
void PeriodicReport(void*) {
    const int16_t level = PERS_GetSignalLevel();
    uint16_t v1 = static_cast<uint16_t>(level) == kNoLevel ? kLevelNone : static_cast<uint16_t>(level);
    uint16_t v2 = PERS_GetAverage1();
    // Only state 1 collects the second average; in other states the latest sample stands in for
    // it.
    uint16_t v3 = State() == 1 ? PERS_GetAverage2() : s.last;
    // A value whose flag is off is sent as 0, but the marker for no value passes whatever the flag
    // says. The same holds for the two lines below.
    if (v1 != kLevelNone && s.flags[kFlag25] == 0) v1 = 0;
    if (v2 != PERS_AVERAGE1_NONE && s.flags[kFlag26] == 0) v2 = 0;
    if (v3 != PERS_AVERAGE2_NONE && s.flags[kFlag27] == 0) v3 = 0;
    SCI_PostStatusFrame(v1, v2, v3);
}

// The report is posted to the task, where the averages are also filled and fetched.
void ReportTimerExpired() { OS_PostCall(OS_TASK_PERS, PeriodicReport); }

void StopReport() {
    if (g_report_timer != nullptr && OS_TimerIsValid(g_report_timer)) OS_TimerDelete(&g_report_timer);
    // Cleared in every case, so that the next start creates a new timer.
    g_report_timer = nullptr;
    s.report_period = 0;
}

// The order in the pair must match PERS_PostSignalSample: first, then second.
void TakeSample(void* payload) {
    uint16_t pair[2];
    std::memcpy(pair, payload, sizeof pair);
    PERS_AddSignalSample(pair[0], pair[1]);
}

}  // namespace

extern "C" {

// ---- samples and derived values

void PERS_AddSignalSample(uint16_t first, uint16_t second) {
    // The latest values are stored even when they are out of range; the range test only keeps them
    // out of the averages.
    ++s.samples;
    s.last_second = second;
    s.last = first;
    if (second <= PERS_STATUS_SAMPLE_MAX) AddTo(s.sum1, s.count1, second);
    if (first <= PERS_STATUS_SAMPLE_MAX && State() == 1) AddTo(s.sum2, s.count2, first);
}

// Hands a pair over to the task, so the sums are not changed in the caller's context.
void PERS_PostSignalSample(uint16_t first, uint16_t second) {
    const uint16_t pair[2] = {first, second};
    void* p = OS_AllocCallMsg(OS_TASK_PERS, TakeSample, sizeof pair);
    std::memcpy(p, pair, sizeof pair);
    OS_SendCallMsg(OS_TASK_PERS);
}

uint16_t PERS_GetAverage1(void) {
    // Noted before TakeAverage, which sets the count to 0.
    const bool empty = s.count1 == 0;
    const uint32_t average = TakeAverage(s.sum1, s.count1);
    // Averages of 1000 and more count as no value. Status query 6 and the periodic report draw on
    // the same set, so each leaves the other only the samples that follow.
    return empty || average >= 1000 ? PERS_AVERAGE1_NONE : static_cast<uint16_t>(average);
}

uint16_t PERS_GetAverage2(void) {
    const bool empty = s.count2 == 0;
    const uint32_t average = TakeAverage(s.sum2, s.count2);
    // Here it is the low averages, below 9000, that count as no value.
    return empty || average < 9000 ? PERS_AVERAGE2_NONE : static_cast<uint16_t>(average);
}

uint8_t PERS_GetQualityPercent(void) {
    // The latest sample is used in state 2, or in any state while the receiver mode is 3.
    uint32_t v = State() == 2 ? s.last : PERS_AVERAGE2_NONE;
    if (IOTXRX_GetReceiverMode() == 3) v = s.last;
    // Rounds to the nearest whole number: 8750 gives 88. Values above the sample maximum give 255.
    return v > PERS_STATUS_SAMPLE_MAX ? 255 : static_cast<uint8_t>((v + 50) / 100);
}

int16_t PERS_GetSignalLevel(void) {
    int16_t level = 0;
    // The level counts only when the call succeeds and the receiver mode is not 2.
    if (!IOTXRX_GetReceiverLevel(&level) || IOTXRX_GetReceiverMode() == 2) return static_cast<int16_t>(kNoLevel);
    return level;
}

// ---- requests

void PERS_HandleStatusQuery(OS_Message* msg) {
    // Kinds that leave the switch with break are answered to the sender, unknown ones with three
    // zeros. Kinds that return are served another way or get no answer from here.
    const uint8_t* body = reinterpret_cast<const uint8_t*>(msg) + PERS_REQUEST_HEAD_BYTES;
    const uint32_t kind = be::Get32(body);
    const uint16_t period = be::Get16(body + 4);
    uint32_t v[3] = {0, 0, 0};
    switch (kind) {
        case 6:
            v[0] = PERS_GetAverage1();
            break;
        case 10:
        case 23:
            if (State() == 2) {
                // In state 2 the frequencies are asked of the "CP task" with an event instead of
                // being read here. The event value is 1 for kinds 10 and 23, and 0 for kind 12.
                OS_PostEvent(OS_TASK_CP, PERS_EVENT_FREQ_QUERY, 1);
                return;
            }
            v[0] = IOTXRX_GetRxFrequency();
            v[1] = IOTXRX_GetTxFrequency();
            if (kind == 23) {
                // Kind 23 goes to the serial command interface, not to the sender of the query.
                SCI_PostFrequencyFrame(v[0], v[1]);
                return;
            }
            break;
        case 11:
            // The same choice as in the periodic report, and in state 1 it likewise empties the
            // set.
            v[0] = State() == 1 ? PERS_GetAverage2() : s.last;
            break;
        case 12:
            OS_PostEvent(OS_TASK_CP, PERS_EVENT_FREQ_QUERY, 0);
            return;
        case 16:
            SendGpsTexts(msg);
            return;
        case 18:
            v[0] = RF_GetFrontEndCalibration();
            v[1] = 0x500;
            break;
        case 19:
            v[0] = RF_GetFrontEndValue2();
            break;
        case 21:
            PERS_PositionDisplaySet(1);
            return;
        case 24:
            // Period 0 ends the reporting and clears the three flags, so a later start sends zeros
            // until they are set again.
            if (period == 0) {
                std::memset(s.flags, 0, sizeof s.flags);
                if (InState12()) DSP_SetMeasurement(0);
                StopReport();
            } else {
                // A repeated request keeps the timer and only starts it with the new period.
                if (g_report_timer == nullptr) g_report_timer = OS_TimerCreate(ReportTimerExpired);
                s.report_period = period;
                OS_TimerStartPeriodic(g_report_timer, period);
            }
            return;
        case 28:
            return;
        default:
            break;
    }
    SendAnswer(msg, kind, v);
}

void PERS_EnableStatusSource(OS_Message* msg) {
    const uint32_t kind = be::Get32(reinterpret_cast<const uint8_t*>(msg) + PERS_REQUEST_HEAD_BYTES);
    switch (kind) {
        case 0:
            // Opens a session. State 1 announces it, state 2 sends the stored record, and other
            // states open it without a message.
            DSP_SetMeasurementReports(1);
            s.session = 1;
            if (State() == 1) {
                SendSessionState(1);
            } else if (State() == 2) {
                if (SessionPresent()) {
                    SendSessionRecord();
                } else {
                    // Without a record there is nothing to show in state 2: a radio event goes out
                    // and the session is taken back.
                    PERS_SendRadioEventOwn(7, 24, 0);
                    DSP_SetMeasurementReports(0);
                    s.session = 0;
                }
            }
            break;
        case 26:
            s.flags[kFlag26] = 1;
            // Kind 26 sets its flag and then needs the same measurement as kind 6.
            [[fallthrough]];
        case 6:
            if (InState12()) DSP_SetMeasurement(1);
            break;
        case 15:
            UIMMI_KeypadAudioStep();
            break;
        case 17:
            CP_SetAudioOutputArbitration(0);
            break;
        case 25: s.flags[kFlag25] = 1; break;
        case 27: s.flags[kFlag27] = 1; break;
        default: break;
    }
}

void PERS_DisableStatusSource(OS_Message* msg) {
    const uint32_t kind = be::Get32(reinterpret_cast<const uint8_t*>(msg) + PERS_REQUEST_HEAD_BYTES);
    switch (kind) {
        case 0:
            // Does nothing without a session, but the 0x1C15 message below is sent in state 2
            // either way.
            PERS_EndStatusSession();
            if (State() == 2) SendStatus1C15();
            break;
        case 6:
            if (InState12()) DSP_SetMeasurement(0);
            break;
        case 15:
            UIMMI_KeypadAudioStep();
            break;
        case 17:
            CP_SetAudioOutputArbitration(1);
            break;
        case 25: s.flags[kFlag25] = 0; break;
        case 27: s.flags[kFlag27] = 0; break;
        case 26:
            s.flags[kFlag26] = 0;
            if (InState12()) DSP_SetMeasurement(1);
            break;
        default: break;
    }
}

void PERS_HandleGroup1CEvent(uint32_t type, uint32_t a) {
    // Counted even when no session is open.
    ++s.group_events;
    if (s.session == 0) return;
    // Tested first, so a type 2 event in state 2 announces the session again even when a is 5.
    if (type == 2 && State() == 2) {
        SendSessionState(1);
    } else if (type == 7 || a == 5) {
        PERS_EndStatusSession();
    }
}

void PERS_EndStatusSession(void) {
    // Makes repeated calls harmless: the closing message and the switch-off of the reports happen
    // once per session.
    if (s.session == 0) return;
    SendSessionState(0);
    DSP_SetMeasurementReports(0);
    s.session = 0;
}

void PERS_SetStatusByte(uint8_t byte) { s.status_byte = byte; }

void PERS_SetSessionRecord(const uint8_t* record16) {
    // Copies a fixed number of bytes, so the caller's record must be at least that long.
    std::memcpy(s.session_record, record16, PERS_SESSION_RECORD_BYTES);
}

// ---- tests

const PERS_RadioStatusState* PERS_RadioStatusGetStateForTest(void) { return &s; }

// The report timer belonged to an earlier boot's heap: forgotten, not deleted.
void PERS_RadioStatusResetForTest(void) {
    g_report_timer = nullptr;
    s = PERS_RadioStatusState{};
}

}  // extern "C"

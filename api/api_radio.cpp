/*
 * Serves the radio's receive conditions as a CoAP resource and keeps a few plain values for other
 * layers. Level-monitor calls and signal-report messages are copied into calls posted to the PERS
 * task, whose handlers write them into a working state. A one-second tick refreshes the derived
 * fields, compares the working state with the published copy and, on a difference, publishes it
 * and notifies the observers. GET answers and notifications are both built from the published
 * copy, so they agree with each other. API_StartRadio has to run before ticks and monitor calls
 * have an effect on the resource.
 */
#include "api/api_radio.h"

#include "api/api_kinds.h"

#include <cstring>

#include "api/api_address.h"
#include "api/api_codec.h"
#include "api/api_frame.h"
#include "api/proto/bearers.pb.h"
#include "net/coap_message.h"
#include "net/coap_observe.h"
#include "pers/pers_task.h"
#include "radio_hw/rx_status.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "trunking/core/trk_level.h"

namespace {
uint16_t g_list_a_first = 0xFFFF;
uint16_t g_list_a_last = 0xFFFF;
}  // namespace

extern "C" uint32_t API_GetRadioModeClass(void) {
    const uint32_t kind = API_GetTrunkedSystemKind();
    // The || binds tighter than the ?:, so either of the two kinds gives 2 and every other value
    // gives 1.
    return kind == API_KIND_TRUNKED_TYPE_6 || kind == API_KIND_TRUNKED_TYPE_2 ? 2 : 1;
}

extern "C" void API_SetListARange(uint16_t first, uint16_t last) {
    g_list_a_first = first;
    g_list_a_last = last;
}

extern "C" void API_GetListARange(uint16_t* first, uint16_t* last) {
    *first = g_list_a_first;
    *last = g_list_a_last;
}

// ---------------------------------------------------------------- radio/v0

namespace {

constexpr const char* kRadioPath = "radio/v0";

// Input handlers write only to working; published changes in Publish and at start. A non-null
// resource marks the radio part as started.
struct RadioResource {
    API_RadioState working;
    API_RadioState published;
    COAP_Resource* resource = nullptr;
    OS_Timer* timer = nullptr;
};
RadioResource r;

[[noreturn]] void RadioFatal(uint32_t code, uint32_t info) { SYSERR_Fatal(code, info, SYSERR_CALLER()); }

void ClearRadioState(API_RadioState* s) {
    // Recompute compares whole structs with memcmp, so the padding bytes are zeroed here together
    // with the fields.
    std::memset(s, 0, sizeof *s);
    s->strength = API_NO_SIGNAL_STRENGTH;
    s->link_quality = API_LINK_QUALITY_UNKNOWN;
}

// The decode quality of the current channel: kept by the trunked network
// layer, so only in trunked operation (and the test mode).
uint32_t DecodeQuality() {
    const uint32_t app = PERS_GetAppState();
    // API_QUALITY_UNKNOWN is 0xF0FF, or 61695, which lies above the 10000 limit of API_LinkQuality
    // and therefore ends up as link quality 255.
    return app == PERS_APP_TRUNKED || app == PERS_APP_TEST_MODE ? TRK_GetDecodeQuality() : API_QUALITY_UNKNOWN;
}

bool Recompute() {
    API_RadioState& w = r.working;
    w.link_quality = API_LinkQuality(DecodeQuality());
    // With another source, the level and its flag stay as OnSignalReport stored them. With source
    // 0 and no strength, -32768 gives level 0, still marked present.
    if (w.source == 0) {
        w.level = API_SignalLevel(w.strength);
        w.level_present = 1;
    }
    return std::memcmp(&w, &r.published, sizeof w) != 0;
}

void Publish() {
    // The notifier answers from the published copy, so it must be updated before the observers are
    // notified, or they could be sent the old state.
    r.published = r.working;
    if (COAP_NotifyObservers(r.resource) != COAP_OK) RadioFatal(0, 1);
    API_RunServiceStep();
}

void OnTick(void*) {
    // A tick posted earlier can arrive after API_RadioResetForTest, when the timer pointer is null
    // as well.
    if (r.resource == nullptr) return;
    OS_TimerStart(r.timer, API_RADIO_TICK_MS);
    if (Recompute()) Publish();
}

struct MonitorCall {
    uint32_t value;
    uint32_t state;
    uint32_t active;
};

void OnMonitor(void* payload) {
    MonitorCall m;
    std::memcpy(&m, payload, sizeof m);
    API_RadioState& w = r.working;
    if (m.value == w.transceiver_event && m.state == w.transceiver_state && m.active == w.receiver_active) return;
    w.transceiver_event = m.value;
    w.transceiver_state = m.state;
    w.receiver_active = static_cast<uint8_t>(m.active);
    // The new values are already in the working state, so a running timer loses nothing: its tick
    // publishes them within 1000 ms, and a burst of changes becomes one notification.
    if (r.resource == nullptr || OS_TimerIsRunning(r.timer)) return;
    if (Recompute()) Publish();
    OS_TimerStart(r.timer, API_RADIO_TICK_MS);
}

void OnSignalReport(void* payload) {
    const auto* m = static_cast<const uint8_t*>(payload);
    // This word includes the strength's two bytes at 22, so a report is dropped when these and the
    // two bytes before them are all zero.
    if (be::Get32(m + 20) == 0) return;
    API_RadioState& w = r.working;
    w.source = be::Get32(m + 12);
    w.strength = static_cast<int16_t>(be::Get16(m + 22));
    w.text_present = m[24];
    // The text may fill all 10 characters without a terminator, so the scan is bounded and the
    // terminator is added from here.
    uint32_t n = 0;
    while (n < API_RADIO_TEXT_CHARS && m[25 + n] != 0) ++n;
    std::memcpy(w.text, m + 25, n);
    w.text[n] = '\0';
    w.level = be::Get16(m + 36);
    w.level_present = m[38];
    // For source 0 the receiver activity remains the one OnMonitor set.
    if (w.source != 0) w.receiver_active = m[45];
}

int32_t AnswerRadio(const COAP_Message* request, COAP_Message* response) {
    const API_RadioState& p = r.published;
    PeerRadioInfo msg = PeerRadioInfo_init_zero;
    if (p.source == 0) {
        msg.has_state = true;
        msg.state = p.transceiver_state;
        msg.has_event = true;
        msg.event = p.transceiver_event;
    }
    msg.has_active = true;
    msg.active = p.receiver_active != 0;
    const bool strength = p.strength != API_NO_SIGNAL_STRENGTH;
    msg.has_strength = strength;
    msg.strength = p.strength;
    msg.has_quality = strength && p.link_quality != API_LINK_QUALITY_UNKNOWN;
    msg.quality = p.link_quality;
    msg.has_level = p.level_present != 0;
    msg.level = p.level;
    char text[API_RADIO_TEXT_CHARS + 1];
    std::memcpy(text, p.text, sizeof text);
    if (strength && p.text_present != 0) {
        msg.text.funcs.encode = API_EncodeString;
        msg.text.arg = text;
    }
    API_EncodedPayload payload;
    // Set before the first step that can fail. Only a complete answer replaces it with 205, which
    // is how API_NotifyRadio tells success from failure.
    response->code = COAP_CODE_503_UNAVAILABLE;
    if (!API_EncodeToHeap(&payload, &msg, PeerRadioInfo_fields)) return COAP_HANDLER_READY;
    const int32_t result = COAP_SetPayload(request, response, payload.data, payload.length, true);
    API_FreePayload(&payload);
    if (result == COAP_ERR_BAD_OPTION) return COAP_HANDLER_READY;
    if (result == COAP_ERR_OUT_OF_MEMORY) return COAP_HANDLER_READY;
    if (result != COAP_OK) RadioFatal(static_cast<uint32_t>(result), 2);
    if (COAP_SetContentFormat(response, COAP_CONTENT_FORMAT_API) != COAP_OK) RadioFatal(0, 3);
    response->code = COAP_CODE_205_CONTENT;
    return COAP_HANDLER_READY;
}

void TickTimer() { OS_PostCall(OS_TASK_PERS, OnTick); }

}  // namespace

extern "C" void API_StartRadio(void) {
    if (r.resource != nullptr) RadioFatal(0, 4);
    const COAP_ResourceOptions options{COAP_CONTENT_FORMAT_API, COAP_ALLOW_GET, 0};
    r.resource = COAP_CreateResource(kRadioPath, nullptr, &options, API_HandleRadio, API_NotifyRadio,
                                     API_RADIO_OBSERVE_INTERVAL_S);
    if (r.resource == nullptr) RadioFatal(0, 5);
    IOTXRX_AddLevelMonitor(API_RadioMonitor, 0, 6, 1);
    ClearRadioState(&r.working);
    r.working.link_quality = API_LinkQuality(DecodeQuality());
    // A GET before the first tick is answered from this copy, which has no level yet. The first
    // recompute with source 0 sets level_present and so counts as a change.
    r.published = r.working;
    r.timer = OS_TimerCreate(TickTimer);
    OS_TimerStart(r.timer, API_RADIO_TICK_MS);
}

extern "C" int32_t API_HandleRadio(COAP_Message* request, COAP_Message* response) {
    if (request->code != COAP_METHOD_GET) RadioFatal(request->code, 6);
    return AnswerRadio(request, response);
}

extern "C" int32_t API_NotifyRadio(COAP_Observer*, COAP_Message* response) {
    AnswerRadio(nullptr, response);
    return response->code == COAP_CODE_205_CONTENT ? 0 : 1;
}

// The level monitor reports the level state of its kind: passed through as
// the event value, the receiver taken as active while the level is above
// its threshold. The radio hardware keeps no sequence state word readable
// here, so the transceiver state stays 0.
extern "C" void API_RadioMonitor(int16_t level, uint32_t source, uint32_t kind, uint32_t state) {
    (void)level;
    (void)source;
    (void)kind;
    const MonitorCall m{state, 0, state == IOTXRX_LEVEL_ABOVE ? 1u : 0u};
    void* p = OS_AllocCallMsg(OS_TASK_PERS, OnMonitor, sizeof m);
    std::memcpy(p, &m, sizeof m);
    OS_SendCallMsg(OS_TASK_PERS);
}

extern "C" void API_RadioTick(void) { TickTimer(); }

extern "C" void API_OfferToRadio(OS_Message* msg) {
    // The length check lets OnSignalReport read its fixed offsets, up to byte 45, without checks
    // of its own.
    if (msg == nullptr || !API_IsActive() || msg->number != API_MSG_SIGNAL_REPORT || msg->length < API_SIGNAL_REPORT_BYTES) return;
    void* p = OS_AllocCallMsg(OS_TASK_PERS, OnSignalReport, API_SIGNAL_REPORT_BYTES);
    std::memcpy(p, msg, API_SIGNAL_REPORT_BYTES);
    OS_SendCallMsg(OS_TASK_PERS);
}

extern "C" uint16_t API_SignalLevel(int16_t strength) {
    const int32_t s = strength;
    if (s < -119) return 0;
    if (s >= -85) return 100;
    // Straight line between the two limits, rounded down, plus 1: -119 gives 9700 / 3500 + 1 = 3,
    // -100 gives 56 and -86 gives 95, followed by the jump to 100 at -85.
    return static_cast<uint16_t>((s * 9700 + 1164000) / 3500 + 1);
}

extern "C" uint8_t API_LinkQuality(uint32_t quality) {
    if (quality > 10000) return API_LINK_QUALITY_UNKNOWN;
    // Rounds hundredths of a percent to the nearest percent: 9949 gives 99, 9950 gives 100.
    return static_cast<uint8_t>((quality + 50) / 100);
}

extern "C" void API_GetPublishedRadioState(API_RadioState* out) { *out = r.published; }

extern "C" void API_RadioResetForTest(void) {
    if (r.timer != nullptr) OS_TimerDelete(&r.timer);
    IOTXRX_RemoveLevelMonitor(API_RadioMonitor);
    r = RadioResource{};
}

// The audio resources.
#include "api/api_audio.h"

#include <cstring>

#include <pb_decode.h>
#include <pb_encode.h>

#include "api/api_codec.h"
#include "api/api_frame.h"
#include "api/proto/audio.pb.h"
#include "api/proto/messaging.pb.h"
#include "callproc/cp_shared_output.h"
#include "mmi/uimmi_ctrlhead.h"
#include "net/coap_message.h"
#include "net/coap_observe.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Serves two CoAP resources, audio output and volume, on one shared state g. PUT and DELETE ask
// the radio for a change and leave g alone until the outcome returns: the output flag follows the
// posted result, and the last percent follows the next volume response. A volume change passes
// from the listener through a posted check to the observers, and a quiet timer then gathers
// further changes into one later notification. API_StartAudio has to run first, because the
// handlers treat a missing resource as fatal.
constexpr uint32_t kOutputBufferBytes = 20;
constexpr uint32_t kResultGranted = 0;
constexpr uint32_t kResultReleased = 5;
constexpr uint32_t kIntervalSeconds = 15;

enum Resource { kOutput, kVolume, kResourceCount };

struct State {
    COAP_Resource* resources[kResourceCount] = {};
    uint8_t output_active = 0;
    // The percent last put into a volume response; it means nothing while reported is 0.
    uint32_t last_percent = 0;
    uint8_t reported = 0;
    // A non-null handle marks a running quiet time, so it has to be null again before the next
    // change may be notified directly.
    OS_Timer* quiet = nullptr;
    uint8_t pending = 0;
};
State g;

[[noreturn]] void Fatal(uint32_t code, uint32_t info = 0) { SYSERR_Fatal(code, info, SYSERR_CALLER()); }

int32_t Answer(COAP_Message* response, uint32_t code) {
    response->code = code;
    return COAP_HANDLER_READY;
}

void CheckResource(Resource r) {
    if (!API_IsActive() || g.resources[r] == nullptr) Fatal(r);
}

// Each non-fatal path returns COAP_HANDLER_READY, so the outcome is in response->code, which is
// what the two notifiers check. The callers' bytes end right after this call (a stack buffer, a
// freed payload), so the response must not go on pointing at them.
int32_t SetPayload(const COAP_Message* request, COAP_Message* response, const uint8_t* data, uint32_t length) {
    const int32_t r = COAP_SetPayload(request, response, data, length, true);
    if (r == COAP_ERR_BAD_OPTION) return COAP_HANDLER_READY;  // the layer answered 4.02
    if (r == COAP_ERR_OUT_OF_MEMORY) return Answer(response, COAP_CODE_503_UNAVAILABLE);
    if (r != COAP_OK) Fatal(static_cast<uint32_t>(r), 1);
    if (COAP_SetContentFormat(response, COAP_CONTENT_FORMAT_API) != COAP_OK) {
        return Answer(response, COAP_CODE_503_UNAVAILABLE);
    }
    return Answer(response, COAP_CODE_205_CONTENT);
}

// ---- output

int32_t AnswerOutput(const COAP_Message* request, COAP_Message* response) {
    AudioOutput msg = AudioOutput_init_zero;
    msg.has_active = true;
    msg.active = g.output_active != 0;
    uint8_t buffer[kOutputBufferBytes];
    pb_ostream_t stream = pb_ostream_from_buffer(buffer, sizeof buffer);
    // A lone bool needs at most six bytes, a tag of up to five and its value, so a failure here is
    // a programming error and not a matter of input.
    if (!pb_encode(&stream, AudioOutput_fields, &msg)) Fatal(2);
    return SetPayload(request, response, buffer, static_cast<uint32_t>(stream.bytes_written));
}

void OutputResultInTask(void* payload) {
    uint32_t result = 0;
    std::memcpy(&result, payload, sizeof result);
    // Any other result leaves the flag as it was.
    if (result == kResultGranted) g.output_active = 1;
    if (result == kResultReleased) g.output_active = 0;
    API_RunServiceStep();
}

// ---- volume

int32_t AnswerVolume(const COAP_Message* request, COAP_Message* response) {
    const uint32_t percent = API_PercentFromLevel(HAL_GetVolumeLevel());
    API_EncodedPayload payload{};
    if (!API_EncodeId(&payload, percent)) return Answer(response, COAP_CODE_500_INTERNAL_ERROR);
    if (payload.data == nullptr) Fatal(3);
    const int32_t r = SetPayload(request, response, payload.data, payload.length);
    API_FreePayload(&payload);
    // This is the baseline for API_CheckVolumeChange, set for a GET as well as for a notification.
    g.last_percent = percent;
    g.reported = 1;
    return r;
}

// The whole Id: a value above 255 must not pass as its low byte.
bool DecodeVolume(const COAP_Message* request, uint32_t* percent) {
    Id msg = Id_init_zero;
    pb_istream_t stream = pb_istream_from_buffer(request->payload, request->payload_length);
    // A message without an id still decodes and yields 0, so an empty payload asks for 0 percent.
    if (!pb_decode(&stream, Id_fields, &msg)) return false;
    *percent = msg.has_id ? msg.id : 0;
    return true;
}

void NotifyVolume() {
    if (COAP_NotifyObservers(g.resources[kVolume]) != COAP_OK) Fatal(4);
    API_RunServiceStep();
}

void QuietExpired();

// Overwrites g.quiet, so no timer may be held on entry: one caller has just checked for null, the
// other has just deleted the old timer.
void StartQuietTime() {
    g.quiet = OS_TimerCreate(QuietExpired);
    if (g.quiet == nullptr) Fatal(5);
    OS_TimerStart(g.quiet, API_VOLUME_QUIET_MS);
}

void QuietExpiredInTask(void*) {
    if (g.quiet != nullptr) OS_TimerDelete(&g.quiet);
    // Without a change during the quiet time no new timer starts, and the next change is notified
    // at once. With one, the notification reads the level afresh, so several changes collapse into
    // the latest value.
    if (g.pending == 0 || g.resources[kVolume] == nullptr) return;
    g.pending = 0;
    NotifyVolume();
    StartQuietTime();
}

// Timer expiry: only posts.
void QuietExpired() { OS_PostCall(OS_TASK_PERS, QuietExpiredInTask); }

void CheckInTask(void*) { API_CheckVolumeChange(); }

}  // namespace

extern "C" {

void API_StartAudio(void) {
    struct Row {
        const char* path;
        COAP_Handler* handler;
        COAP_Notifier* notifier;
    };
    const Row rows[kResourceCount] = {
        {"audio/v0/output", API_HandleAudioOutput, API_NotifyAudioOutput},
        {"audio/v0/volume", API_HandleVolume, API_NotifyVolume},
    };
    for (uint32_t i = 0; i < kResourceCount; ++i) {
        // A second start without a reset would lose the first resource's handle, so it is fatal.
        if (g.resources[i] != nullptr) Fatal(i, 0);
        const COAP_ResourceOptions options{COAP_CONTENT_FORMAT_API,
                                           COAP_ALLOW_GET | COAP_ALLOW_PUT | COAP_ALLOW_DELETE, 0};
        g.resources[i] =
            COAP_CreateResource(rows[i].path, nullptr, &options, rows[i].handler, rows[i].notifier, kIntervalSeconds);
        if (g.resources[i] == nullptr) Fatal(i, 1);
    }
    g.reported = 0;
}

void API_AudioListener(OS_Message* msg) {
    if (msg == nullptr || msg->number != API_MSG_VOLUME_CHANGED) return;
    OS_PostCall(OS_TASK_PERS, CheckInTask);
}

void API_CheckVolumeChange(void) {
    if (g.resources[kVolume] == nullptr) return;
    // Until a first percent has been reported there is nothing to compare with, and the change
    // goes out whatever its size.
    if (g.reported != 0) {
        const uint32_t percent = API_PercentFromLevel(HAL_GetVolumeLevel());
        const uint32_t diff = percent > g.last_percent ? percent - g.last_percent : g.last_percent - percent;
        // A difference of one percent is not worth a notification: after 50 was reported, 51 stays
        // silent and 52 goes out.
        if (diff <= 1) return;
    }
    if (g.quiet != nullptr) {
        g.pending = 1;
        return;
    }
    NotifyVolume();
    StartQuietTime();
    g.pending = 0;
}

int32_t API_HandleAudioOutput(COAP_Message* request, COAP_Message* response) {
    CheckResource(kOutput);
    switch (request->code) {
        case COAP_METHOD_GET: return AnswerOutput(request, response);
        case COAP_METHOD_PUT:
            // The code is chosen before the request, from the flag as it stands. 201 therefore
            // means that the claim was passed on; whether it was granted shows in a later GET,
            // after OutputResultInTask has run.
            Answer(response, g.output_active != 0 ? COAP_CODE_204_CHANGED : COAP_CODE_201_CREATED);
            CP_RequestAudioOutput(API_AUDIO_OUTPUT_CLIENT, API_OnAudioOutputResult);
            return COAP_HANDLER_READY;
        case COAP_METHOD_DELETE:
            Answer(response, COAP_CODE_202_DELETED);
            CP_ReleaseAudioOutput(API_OnAudioOutputResult);
            return COAP_HANDLER_READY;
        default: Fatal(request->code);
    }
}

int32_t API_NotifyAudioOutput(COAP_Observer*, COAP_Message* response) {
    CheckResource(kOutput);
    // There is no request behind a notification, hence the null; the code left in the response
    // decides between 0 for content and 1 for failure.
    AnswerOutput(nullptr, response);
    return response->code == COAP_CODE_205_CONTENT ? 0 : 1;
}

int32_t API_HandleVolume(COAP_Message* request, COAP_Message* response) {
    CheckResource(kVolume);
    switch (request->code) {
        case COAP_METHOD_GET: return AnswerVolume(request, response);
        case COAP_METHOD_PUT: {
            uint32_t percent = 0;
            // The bound also protects the cast to one byte below: 100 gives level 255, but 101
            // would give 258 and wrap to 2.
            if (!DecodeVolume(request, &percent) || percent > 100) return Answer(response, COAP_CODE_400_BAD_REQUEST);
            // The change reaches the observers (other clients among them)
            // when the level's announcement 0x1D12 comes back, like any
            // other change: the percent is not taken as reported here.
            HAL_SetVolumeLevel(static_cast<uint8_t>(API_LevelFromPercent(percent)), API_VOLUME_STEP);
            API_RunServiceStep();
            return Answer(response, COAP_CODE_204_CHANGED);
        }
        case COAP_METHOD_DELETE:
            HAL_RestoreVolume();
            API_RunServiceStep();
            return Answer(response, COAP_CODE_202_DELETED);
        default: Fatal(request->code);
    }
}

int32_t API_NotifyVolume(COAP_Observer*, COAP_Message* response) {
    CheckResource(kVolume);
    AnswerVolume(nullptr, response);
    return response->code == COAP_CODE_205_CONTENT ? 0 : 1;
}

// Copies the result into the call message, so g is changed only by OutputResultInTask in the
// receiving task.
void API_OnAudioOutputResult(uint32_t result) {
    void* p = OS_AllocCallMsg(OS_TASK_PERS, OutputResultInTask, sizeof result);
    std::memcpy(p, &result, sizeof result);
    OS_SendCallMsg(OS_TASK_PERS);
}

// Both directions round to the nearest value, and a percent survives the way there and back: 50
// gives (12750 + 50) / 100 = 128, and 128 gives (12800 + 127) / 255 = 50. Levels do not, since
// several share one percent.
uint32_t API_PercentFromLevel(uint32_t level) { return (level * 100 + 127) / 255; }
uint32_t API_LevelFromPercent(uint32_t percent) { return (percent * 255 + 50) / 100; }

uint8_t API_IsAudioOutputActive(void) { return g.output_active; }

void API_AudioResetForTest(void) {
    // The timer goes first, because overwriting the state would lose its handle.
    if (g.quiet != nullptr) OS_TimerDelete(&g.quiet);
    g = State{};
}
}

// Talk and dialling.
#include "api/api_talk.h"

#include <cstring>

#include <pb_decode.h>
#include <pb_encode.h>

#include "api/api_address.h"
#include "api/api_codec.h"
#include "api/api_frame.h"
#include "api/api_kinds.h"
#include "api/api_sessions.h"
#include "api/proto/voice.pb.h"
#include "callproc/audio/cp_channel_hooks.h"
#include "net/coap_message.h"
#include "net/coap_observe.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_text.h"

namespace {

// Holds one field key byte and a one-byte varint, enough for talk states 1 to 4. If the message
// encodes to more, pb_encode fails and the GET is answered 5.00.
constexpr uint32_t kTalkPayloadBytes = 2;
constexpr uint32_t kDialStringBytes = API_DIAL_STRING_MAX + 1;
// The one result of the radio's dial answer that becomes 2.01; any other result becomes 5.03.
constexpr uint32_t kResultTaken = 11;
// Sequence numbers stop at 254 because 255 is API_DIAL_NONE_PENDING; issuing 255 would make a dial
// in progress look like none.
constexpr uint8_t kLastSequence = 254;

struct SchemeEntry {
    uint32_t code;
    uint32_t second;
};

// All state of the talk and dialler resources. The talk state is not stored but derived from these
// flags by API_GetTalkState, so code that changes a flag follows up with API_UpdateTalk when the
// result may differ. held and ended are never true together: a PUT sets only held, a radio-side
// end sets only ended, and a DELETE clears both.
struct State {
    // talk
    COAP_Resource* talk = nullptr;
    COAP_Resource* intent = nullptr;
    OS_Timer* timer = nullptr;
    bool held = false;
    bool ended = false;
    bool transmitting = false;
    bool setup_needed = false;
    bool connected = false;
    // Starts at a value other than 1, so a held intent stays waiting until a radio-state message
    // brings 1. It is updated only while an intent is held.
    uint32_t radio_state = 3;
    // dialler
    COAP_Resource* dialler = nullptr;
    SchemeEntry schemes[API_DIAL_SCHEMES_MAX] = {};
    uint8_t scheme_count = 0;
    // Heap copy of the encoded DialSchemes answer, owned here and replaced with each scheme list.
    // Null until the first list arrives, which makes a GET answer 5.03.
    uint8_t* encoded = nullptr;
    uint32_t encoded_length = 0;
    // Sequence number of the dial awaiting its answer, or API_DIAL_NONE_PENDING. While it is set,
    // pending_copy holds the body of the POST that started the dial.
    uint8_t pending = API_DIAL_NONE_PENDING;
    uint8_t* pending_copy = nullptr;
    uint32_t pending_length = 0;
    // Response code for the pending POST; 0 means the radio has not answered yet.
    uint32_t answer = 0;
    uint8_t next_sequence = 0;
    API_DialValidator* validator = nullptr;
};
State g;

// Every call in these functions passes its own code, 1 to 22, so the code alone identifies the
// check that stopped.
[[noreturn]] void Fatal(uint32_t code, uint32_t info = 0) { SYSERR_Fatal(code, info, SYSERR_CALLER()); }

int32_t Answer(COAP_Message* response, uint32_t code) {
    response->code = code;
    return COAP_HANDLER_READY;
}

// Failure to create is a fatal stop, so callers store the result without a null check. A resource
// without a notifier gets a notification interval of 0.
COAP_Resource* Create(const char* path, uint16_t methods, COAP_Handler* handler, COAP_Notifier* notifier) {
    const COAP_ResourceOptions options{COAP_CONTENT_FORMAT_API, methods, 0};
    COAP_Resource* r =
        COAP_CreateResource(path, "", &options, handler, notifier, notifier != nullptr ? API_NOTIFY_INTERVAL_S : 0);
    if (r == nullptr) Fatal(1, methods);
    return r;
}

// ---- requests to the "PERS task"

uint8_t* NewRequest(uint16_t number, uint32_t size) {
    auto* m = static_cast<uint8_t*>(OS_Malloc(size));
    // Fields a builder does not set go out as zero, including the padding between them.
    std::memset(m, 0, size);
    auto* h = reinterpret_cast<OS_Message*>(m);
    h->length = static_cast<uint16_t>(size);
    h->number = number;
    h->kind = OS_MSG_KIND_HEAP_BUILT;
    // The same node and sub-address pair fills bytes 8-9 and 10-11. OnDialAnswer accepts only
    // answers that carry this pair in bytes 8 and 9.
    const uint8_t node = OS_GetLocalNodeId();
    m[8] = node;
    m[9] = API_VOICE_SUB_ADDRESS;
    m[10] = node;
    m[11] = API_VOICE_SUB_ADDRESS;
    return m;
}

void Send(uint8_t* m) {
    auto* h = reinterpret_cast<OS_Message*>(m);
    OS_ForwardMessage(OS_TASK_PERS, h->number, h);
}

// 0x1CE0 {3, 1}, then 0x1D5D {0 press / 1 release, 1 the API}.
void PostPtt(bool press) {
    uint8_t* prepare = NewRequest(API_MSG_PTT_PREPARE, API_PTT_BYTES);
    be::Put32(prepare + 12, 3);
    // A 16-bit field, unlike the 32-bit one at the same offset in the second message: 1 is stored
    // here as 00 01 in bytes 16-17, there as 00 00 00 01 in bytes 16-19.
    be::Put16(prepare + 16, 1);
    Send(prepare);
    uint8_t* ptt = NewRequest(API_MSG_PTT, API_PTT_BYTES);
    be::Put32(ptt + 12, press ? 0 : 1);
    be::Put32(ptt + 16, 1);
    Send(ptt);
}

// ---- talk

void CheckTalk() {
    if (!API_IsActive() || g.talk == nullptr) Fatal(2);
}

// Runs as a call posted by the timer expiry. Between expiry and this call another event may have
// moved the intent out of waiting and deleted the timer; a null timer then means there is nothing
// left to end.
void OnIntentTimeout(void*) {
    if (g.timer == nullptr) return;
    g.held = false;
    g.ended = true;
    PostPtt(false);
    // The state is now ended, so this also deletes the expired timer before it notifies the
    // observers.
    const int32_t r = API_UpdateTalk();
    if (r != 0) SYSERR_Report(static_cast<uint32_t>(r), SYSERR_HERE(), 0, 0);
}

void IntentTimerExpired() { OS_PostCall(OS_TASK_PERS, OnIntentTimeout); }

// Ends the intent from the radio's side, with the release posted as if the client had let go. It
// neither notifies nor stops the timer, so each caller runs API_UpdateTalk afterwards. The ended
// state lasts until the next PUT or DELETE.
void EndIntent() {
    g.held = false;
    g.ended = true;
    PostPtt(false);
}

// The only non-zero result that comes back is out of memory, since API_UpdateTalk stops on the
// others. A lost notification is therefore logged and the talk state stays in force.
void UpdateReported() {
    const int32_t r = API_UpdateTalk();
    if (r != 0) SYSERR_Report(static_cast<uint32_t>(r), SYSERR_HERE(), 0, 0);
}

// Offsets in this and the following handlers count from the start of the message, whose body
// begins at byte 12. A zero value leaves the intent held but still refreshes the observers.
void OnIntentEnd(void* payload) {
    const uint8_t* m = static_cast<const uint8_t*>(payload);
    if (!g.held) return;
    if (be::Get32(m + 12) != 0) EndIntent();
    if (API_UpdateTalk() != 0) Fatal(3);
}

// Sees the same 0x1C3D as OnDialAnswer, but for the talk intent: when talking depends on a call
// setup, these results end the intent. Other results, such as 11, leave it waiting for the call to
// connect or the timeout.
void OnDialAnswerTalk(void* payload) {
    const uint8_t* m = static_cast<const uint8_t*>(payload);
    if (!g.held || !g.setup_needed) return;
    const uint32_t result = be::Get32(m + 16);
    if (result == 0 || result == 1 || result == 2 || result == 10 || result == 12) {
        EndIntent();
        UpdateReported();
    }
}

void OnCallState(void* payload) {
    const uint8_t* m = static_cast<const uint8_t*>(payload);
    if (!g.held) return;
    if (be::Get32(m + 24) == 1) EndIntent();
    UpdateReported();
}

void OnTransmit(void* payload) {
    const uint32_t state = be::Get32(static_cast<const uint8_t*>(payload) + 16);
    // Recorded before the held check, so an intent pressed while the radio already transmits
    // starts from the right value. States other than 0, 1 and 2 leave the flag as it was.
    if (state == 1) g.transmitting = true;
    else if (state == 0 || state == 2) g.transmitting = false;
    if (!g.held) return;
    if (state == 2) EndIntent();
    UpdateReported();
}

void OnRadioState(void* payload) {
    if (!g.held) return;
    g.radio_state = be::Get32(static_cast<const uint8_t*>(payload) + 12);
    UpdateReported();
}

// request is null when called for a notification. The outcome is carried by response->code, which
// NotifyTalk checks instead of the return value.
int32_t AnswerTalk(const COAP_Message* request, COAP_Message* response) {
    TalkState msg = TalkState_init_zero;
    msg.has_state = true;
    msg.state = API_GetTalkState();
    uint8_t buffer[kTalkPayloadBytes];
    pb_ostream_t stream = pb_ostream_from_buffer(buffer, sizeof buffer);
    if (!pb_encode(&stream, TalkState_fields, &msg)) return Answer(response, COAP_CODE_500_INTERNAL_ERROR);
    const int32_t r = COAP_SetPayload(request, response, buffer, static_cast<uint32_t>(stream.bytes_written), true);
    if (r == COAP_ERR_BAD_OPTION) return COAP_HANDLER_READY;  // the layer answered 4.02
    if (r == COAP_ERR_OUT_OF_MEMORY) return Answer(response, COAP_CODE_500_INTERNAL_ERROR);
    if (r != COAP_OK) Fatal(4, static_cast<uint32_t>(r));
    if (COAP_SetContentFormat(response, COAP_CONTENT_FORMAT_API) != COAP_OK) Fatal(5);
    return Answer(response, COAP_CODE_205_CONTENT);
}

int32_t NotifyTalk(COAP_Observer*, COAP_Message* response) {
    CheckTalk();
    AnswerTalk(nullptr, response);
    return response->code == COAP_CODE_205_CONTENT ? 0 : 1;
}

// ---- dialler

const char* const kSchemeWords[][2] = {
    {nullptr, nullptr},      // 0
    {"dtmf", nullptr},       // 1
    {nullptr, nullptr},      // 2
    {"p25-unit", nullptr},   // 3
    {"dmr-unit", nullptr},   // 4
    {"mpt-1327", nullptr},   // 5
    {"mpt-1343", nullptr},   // 6
    {"nokia-ann", nullptr},  // 7
    {"dmr-tier3", nullptr},  // 8
    {nullptr, nullptr},      // 9
    {"dmr-unit", "dmr-group"},  // 10
};

// Nanopb callback that writes one tagged string per word. Codes 1 and 10 give "dtmf", "dmr-unit",
// "dmr-group"; repeated words are not merged, so codes 4 and 10 list "dmr-unit" twice. It only
// reads g, so running it again yields the same bytes.
bool EncodeSchemeWords(pb_ostream_t* stream, const pb_field_t* field, void* const*) {
    for (uint32_t i = 0; i < g.scheme_count; ++i) {
        const uint32_t code = g.schemes[i].code;
        // Codes past the table, 11 and up, have no word and are left out instead of failing the
        // encoding.
        if (code >= sizeof kSchemeWords / sizeof kSchemeWords[0]) continue;
        for (const char* word : kSchemeWords[code]) {
            if (word == nullptr) continue;
            if (!pb_encode_tag_for_field(stream, field)) return false;
            if (!pb_encode_string(stream, reinterpret_cast<const pb_byte_t*>(word), std::strlen(word))) return false;
        }
    }
    return true;
}

void OnDialSchemes(void* payload) {
    const uint8_t* m = static_cast<const uint8_t*>(payload);
    const uint8_t count = m[12];
    // Bounds both the array and the message: 11 entries of 8 bytes from offset 16 end at byte 104,
    // the size copied for this message.
    if (count > API_DIAL_SCHEMES_MAX) Fatal(6, count);
    for (uint32_t i = 0; i < count; ++i) {
        g.schemes[i].code = be::Get32(m + 16 + i * 8);
        g.schemes[i].second = be::Get32(m + 20 + i * 8);
    }
    // Must be set before the encoding below, because EncodeSchemeWords takes its entries from g
    // and not from an argument.
    g.scheme_count = count;
    OS_Free(g.encoded);
    g.encoded = nullptr;
    g.encoded_length = 0;
    DialSchemes msg = DialSchemes_init_zero;
    msg.schemes.funcs.encode = EncodeSchemeWords;
    API_EncodedPayload out{};
    if (!API_EncodeToHeap(&out, &msg, DialSchemes_fields)) Fatal(7);
    g.encoded = out.data;
    g.encoded_length = out.length;
    API_RunServiceStep();
}

// Accepts an answer only if it is addressed to the voice service and carries the pending sequence
// number, so a late answer to an earlier dial is ignored. It just records the code;
// API_HandleDialler delivers it and clears the pending dial.
void OnDialAnswer(void* payload) {
    const uint8_t* m = static_cast<const uint8_t*>(payload);
    if (m[8] != OS_GetLocalNodeId() || m[9] != API_VOICE_SUB_ADDRESS) return;
    if (g.pending == API_DIAL_NONE_PENDING || m[12] != g.pending) return;
    g.answer = be::Get32(m + 16) == kResultTaken ? COAP_CODE_201_CREATED : COAP_CODE_503_UNAVAILABLE;
    API_RunServiceStep();
}

int32_t AnswerDiallerGet(const COAP_Message* request, COAP_Message* response) {
    if (g.encoded == nullptr) return Answer(response, COAP_CODE_503_UNAVAILABLE);
    const int32_t r = COAP_SetPayload(request, response, g.encoded, g.encoded_length, true);
    if (r == COAP_ERR_BAD_OPTION) return COAP_HANDLER_READY;  // the layer answered 4.02
    if (r == COAP_ERR_OUT_OF_MEMORY) return Answer(response, COAP_CODE_500_INTERNAL_ERROR);
    if (r != COAP_OK) Fatal(8, static_cast<uint32_t>(r));
    if (COAP_SetContentFormat(response, COAP_CONTENT_FORMAT_API) != COAP_OK) Fatal(9);
    return Answer(response, COAP_CODE_205_CONTENT);
}

int32_t NotifyDialler(COAP_Observer*, COAP_Message* response) {
    if (!API_IsActive() || g.dialler == nullptr) Fatal(10);
    AnswerDiallerGet(nullptr, response);
    return response->code == COAP_CODE_205_CONTENT ? 0 : 1;
}

// True for an empty text as well, which is why IsDigits tests for that separately.
bool AllOf(const char* text, const char* allowed) {
    for (const char* c = text; *c != '\0'; ++c) {
        if (std::strchr(allowed, *c) == nullptr) return false;
    }
    return true;
}

bool IsDigits(const char* text) { return text[0] != '\0' && AllOf(text, "0123456789"); }

// Takes the sequence number from g.pending, so the caller must set it first.
void PostDial(uint16_t channel, uint32_t kind, const char* dial) {
    uint8_t* m = NewRequest(API_MSG_VOICE_DIAL, API_VOICE_DIAL_BYTES);
    be::Put16(m + 12, channel);
    be::Put32(m + 16, kind);
    m[20] = g.pending;
    const uint32_t n = static_cast<uint32_t>(strnlen(dial, API_DIAL_STRING_MAX));
    m[21] = static_cast<uint8_t>(n);
    // Copied without a terminator; the length is in byte 21. At the longest, 137 characters from
    // offset 31 end at byte 168 of the 172.
    std::memcpy(m + 31, dial, n);
    Send(m);
}

struct TrunkedScheme {
    const char* name;
    uint32_t kind;
    bool group;
};
// The unit and group schemes of DMR share kind 10; only the "*1*" that the group flag adds to the
// dial string tells them apart.
constexpr TrunkedScheme kTrunkedSchemes[] = {
    {"mpt-1343", 6, false}, {"mpt-1327", 5, false}, {"nokia-ann", 7, false},
    {"dmr-tier3", 8, false}, {"dmr-unit", 10, false}, {"dmr-group", 10, true},
};

}  // namespace

extern "C" {

void API_StartVoice(void) {
    API_StartTalk();
    API_StartActiveSessions();
    API_StartDialler();
}

void API_StartTalk(void) {
    if (g.talk != nullptr || g.intent != nullptr || g.timer != nullptr) Fatal(11);
    g.talk = Create("voice/v0/talk", COAP_ALLOW_GET, API_HandleTalkGet, NotifyTalk);
    g.intent = Create("voice/v0/talk/intent", COAP_ALLOW_PUT | COAP_ALLOW_DELETE, API_HandleTalkIntent, nullptr);
}

void API_StartDialler(void) {
    if (g.dialler != nullptr) Fatal(12);
    g.dialler = Create("voice/v0/dialler", COAP_ALLOW_GET | COAP_ALLOW_POST, API_HandleDialler, NotifyDialler);
}

// Pairs each message with its handler and the number of bytes to copy, which must cover every
// offset the handler reads: OnCallState reads four bytes at 24, hence 28.
void API_TalkListener(OS_Message* msg) {
    if (msg == nullptr || !API_IsActive()) return;
    OS_CallFunction* handler = nullptr;
    uint32_t size = 0;
    switch (msg->number) {
        case API_MSG_INTENT_END: handler = OnIntentEnd, size = API_INTENT_END_BYTES; break;
        case API_MSG_VOICE_DIAL_ANSWER: handler = OnDialAnswerTalk, size = API_VOICE_DIAL_ANSWER_BYTES; break;
        case API_MSG_CALL_STATE: handler = OnCallState, size = API_CALL_STATE_BYTES; break;
        case API_MSG_TRANSMIT_STATE: handler = OnTransmit, size = API_TRANSMIT_STATE_BYTES; break;
        case API_MSG_RADIO_STATE: handler = OnRadioState, size = API_RADIO_STATE_BYTES; break;
        // Read straight from the message, so the length must reach the end of the word at offset
        // 12. No update follows; the flag takes effect at the next evaluation of the talk state.
        case API_MSG_SETUP_NEEDED:
            // Recorded at once.
            if (msg->length >= 16) g.setup_needed = be::Get32(reinterpret_cast<const uint8_t*>(msg) + 12) == 1;
            return;
        default: return;
    }
    API_PostMessageCopy(msg, size, handler);
}

void API_DiallerListener(OS_Message* msg) {
    if (msg == nullptr || !API_IsActive()) return;
    OS_CallFunction* handler = nullptr;
    uint32_t size = 0;
    if (msg->number == API_MSG_VOICE_DIAL_ANSWER) {
        handler = OnDialAnswer;
        size = API_VOICE_DIAL_ANSWER_BYTES;
    } else if (msg->number == API_MSG_DIAL_SCHEMES) {
        handler = OnDialSchemes;
        size = API_DIAL_SCHEMES_BYTES;
    } else {
        return;
    }
    API_PostMessageCopy(msg, size, handler);
}

// The order of the tests matters: ended wins over everything, and without a held intent the
// radio's activity does not count. With the intent held, transmitting true and radio_state 1, the
// result is talking if no setup is needed; with setup needed it is 2 until the call connects, then
// 3.
uint32_t API_GetTalkState(void) {
    if (g.ended) return API_TALK_ENDED;
    if (!g.held) return API_TALK_IDLE;
    if (!g.transmitting || g.radio_state != 1) return API_TALK_WAITING;
    if (!g.setup_needed || g.connected) return API_TALK_TALKING;
    return API_TALK_WAITING;
}

// Brings timer and observers in line with the flags. The timer is created only on entering
// waiting, so repeated updates do not extend the 5 s; falling back from talking to waiting starts
// a new period. Out of memory is returned to the caller, other notification errors stop.
int32_t API_UpdateTalk(void) {
    const uint32_t state = API_GetTalkState();
    if (state == API_TALK_WAITING && g.timer == nullptr) {
        g.timer = OS_TimerCreate(IntentTimerExpired);
        OS_TimerStart(g.timer, API_INTENT_TIMEOUT_MS);
    } else if (state != API_TALK_WAITING && g.timer != nullptr) {
        OS_TimerDelete(&g.timer);
    }
    const int32_t r = COAP_NotifyObservers(g.talk);
    if (r != COAP_OK && r != COAP_ERR_OUT_OF_MEMORY) Fatal(13, static_cast<uint32_t>(r));
    API_RunServiceStep();
    return r;
}

int32_t API_HandleTalkGet(COAP_Message* request, COAP_Message* response) {
    CheckTalk();
    if (request->code != COAP_METHOD_GET) Fatal(14, request->code);
    return AnswerTalk(request, response);
}

int32_t API_HandleTalkIntent(COAP_Message* request, COAP_Message* response) {
    if (!API_IsActive() || g.intent == nullptr) Fatal(15);
    if (request->code == COAP_METHOD_PUT) {
        // A repeated PUT is answered 2.04 and posts no second press.
        if (g.held) {
            response->code = COAP_CODE_204_CHANGED;
        } else {
            g.held = true;
            g.ended = false;
            response->code = COAP_CODE_201_CREATED;
            PostPtt(true);
        }
    } else if (request->code == COAP_METHOD_DELETE) {
        // Clears ended too, so the state returns to idle rather than ended. The release is posted
        // even when no intent was held.
        g.held = false;
        g.ended = false;
        response->code = COAP_CODE_202_DELETED;
        PostPtt(false);
    } else {
        Fatal(16, request->code);
    }
    const int32_t r = API_UpdateTalk();
    if (r == COAP_ERR_OUT_OF_MEMORY) return Answer(response, COAP_CODE_500_INTERNAL_ERROR);
    if (r != 0) Fatal(17, static_cast<uint32_t>(r));
    return COAP_HANDLER_READY;
}

void API_OnCallConnected(void) {
    if (g.talk == nullptr) Fatal(18);
    // Kept even without a held intent, so a later press during a connected call can reach talking
    // without waiting for another event.
    g.connected = true;
    if (g.held && g.setup_needed) UpdateReported();
}

void API_OnCallGone(void) {
    if (g.talk == nullptr) Fatal(19);
    g.connected = false;
    // Only an intent that depends on the call ends with it; one that needs no setup stays held.
    if (g.held && g.setup_needed) {
        EndIntent();
        UpdateReported();
    }
}

void API_GetVoiceBasePath(char* out, uint32_t size) {
    if (out == nullptr || size == 0) return;
    UTIL_StrCopyBounded(out, "voice/v0", size);
}

void API_SetDialValidator(API_DialValidator* validator) { g.validator = validator; }

// A POST passes through here more than once. The first pass posts the dial and returns NOT_READY;
// later passes are recognised by an identical payload and stay NOT_READY until OnDialAnswer has
// set g.answer. A different payload in the meantime gets 5.03, as one dial is handled at a time.
int32_t API_HandleDialler(COAP_Message* request, COAP_Message* response) {
    if (!API_IsActive() || g.dialler == nullptr) Fatal(20);
    if (request->code == COAP_METHOD_GET) return AnswerDiallerGet(request, response);
    if (request->code != COAP_METHOD_POST) Fatal(21, request->code);
    if (g.pending == API_DIAL_NONE_PENDING) return API_PostDialRequest(request, response);
    if (request->payload_length != g.pending_length ||
        (g.pending_length != 0 && std::memcmp(request->payload, g.pending_copy, g.pending_length) != 0)) {
        return Answer(response, COAP_CODE_503_UNAVAILABLE);
    }
    if (g.answer == 0) return COAP_HANDLER_NOT_READY;
    response->code = g.answer;
    // Copy, length and sequence are cleared together; API_PostDialRequest stops if it finds a copy
    // left over while nothing is pending.
    OS_Free(g.pending_copy);
    g.pending_copy = nullptr;
    g.pending_length = 0;
    g.pending = API_DIAL_NONE_PENDING;
    return COAP_HANDLER_READY;
}

// All checks come before g is touched, so a request refused with 4.00 leaves no dial pending and
// uses up no sequence number.
int32_t API_PostDialRequest(const COAP_Message* request, COAP_Message* response) {
    char address[API_DIAL_ADDRESS_MAX + 1] = {};
    API_StringBuffer buffer{address, API_DIAL_ADDRESS_MAX};
    DialRequest msg = DialRequest_init_zero;
    msg.address.funcs.decode = API_DecodeString;
    msg.address.arg = &buffer;
    pb_istream_t stream = pb_istream_from_buffer(request->payload, request->payload_length);
    // An empty body would decode as a valid message with defaults, so it is refused explicitly.
    if (request->payload_length == 0 || !pb_decode(&stream, DialRequest_fields, &msg)) {
        return Answer(response, COAP_CODE_400_BAD_REQUEST);
    }
    // Splits at the first colon: "dmr-unit:1234" becomes scheme "dmr-unit" and value "1234".
    char* colon = std::strchr(address, ':');
    if (colon == nullptr) return Answer(response, COAP_CODE_400_BAD_REQUEST);
    *colon = '\0';
    const char* scheme = address;
    const char* value = colon + 1;
    const uint16_t channel = CP_GetCurrentChannel();
    char dial[kDialStringBytes] = {};
    // 0 means no acceptable scheme and value was found; each branch sets it only after its value
    // passed, and 0 ends in 4.00.
    uint32_t kind = 0;
    if (channel == API_CHANNEL_TRUNKED) {
        for (const TrunkedScheme& s : kTrunkedSchemes) {
            if (std::strcmp(scheme, s.name) != 0) continue;
            if (!API_BuildTrunkedDialString(msg.priority, msg.emergency, value, dial, s.group)) break;
            kind = s.kind;
            break;
        }
    } else if (std::strcmp(scheme, "p25-unit") == 0 || std::strcmp(scheme, "dmr-unit") == 0) {
        if (API_CopyDialDigits(value, dial)) kind = scheme[0] == 'p' ? 3 : 4;
    } else if (std::strcmp(scheme, "dtmf") == 0) {
        if (std::strlen(value) <= API_DIAL_STRING_MAX && AllOf(value, "0123456789*#")) {
            // No terminator is copied; dial was zeroed and is one byte longer than the limit.
            std::memcpy(dial, value, std::strlen(value));
            kind = 1;
        }
    }
    if (kind == 0) return Answer(response, COAP_CODE_400_BAD_REQUEST);
    if (g.pending_copy != nullptr) Fatal(22);
    // Set before PostDial, which writes it into the request for the answer to be matched against.
    g.pending = g.next_sequence;
    g.answer = 0;
    g.pending_length = request->payload_length;
    g.pending_copy = static_cast<uint8_t*>(OS_Malloc(g.pending_length));
    std::memcpy(g.pending_copy, request->payload, g.pending_length);
    g.next_sequence = g.next_sequence >= kLastSequence ? 0 : static_cast<uint8_t>(g.next_sequence + 1);
    PostDial(channel, kind, dial);
    return COAP_HANDLER_NOT_READY;
}

// Prefix plus digits: priority 3 with "1234" gives "*83*1234" for a unit and "*83*1*1234" for a
// group; priority 0 gives plain "1234" for a unit. out is written only once every check has
// passed.
bool API_BuildTrunkedDialString(uint32_t priority, bool emergency, const char* value, char* out, bool group) {
    if (!IsDigits(value)) return false;
    if (g.validator != nullptr && !g.validator(value)) return false;
    char prefix[8] = {};
    // Tested before the priority, so an emergency request is accepted whatever its priority value.
    if (emergency) {
        std::strcpy(prefix, group ? "*9*1*" : "*9*");
    } else if (priority > 9) {
        return false;
    } else if (priority == 0) {
        std::strcpy(prefix, group ? "*1*" : "");
    } else {
        std::strcpy(prefix, group ? "*8 *1*" : "*8 *");
        // Replaces the space in the template with the digit; this is why priorities above 9 are
        // refused.
        prefix[2] = static_cast<char>('0' + priority);
    }
    const size_t n = std::strlen(prefix), v = std::strlen(value);
    if (n + v > API_DIAL_STRING_MAX) return false;
    std::memcpy(out, prefix, n);
    std::memcpy(out + n, value, v);
    out[n + v] = '\0';
    return true;
}

uint8_t API_GetPendingDialSequence(void) { return g.pending; }

void API_TalkResetForTest(void) {
    // Timer and heap buffers are released first, because the assignment below drops the only
    // pointers to them. The resources are merely forgotten, and the validator is cleared as well.
    if (g.timer != nullptr) OS_TimerDelete(&g.timer);
    OS_Free(g.encoded);
    OS_Free(g.pending_copy);
    g = State{};
}
}

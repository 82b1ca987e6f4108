// Voice sessions.
#include "api/api_sessions.h"

#include <cstdio>
#include <cstring>

#include <pb_encode.h>

#include "api/api_address.h"
#include "api/api_codec.h"
#include "api/api_frame.h"
#include "api/api_kinds.h"
#include "api/api_talk.h"
#include "api/proto/voice.pb.h"
#include "callproc/audio/cp_audio_arbitration.h"
#include "net/coap_message.h"
#include "net/coap_observe.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_ptrarray.h"
#include "system/util_text.h"

namespace {

using namespace apirec;

// Keys of real calls come from one record byte (0 to 255) and pseudo sessions use 0, so -1 can
// never match a session that is running.
constexpr int32_t kNoKey = -1;
constexpr uint16_t kTrunked = API_CHANNEL_TRUNKED;
constexpr uint32_t kPhoneSystemId = 0xFFFFFD;
constexpr uint32_t kAllCalledId = 0xFFFF;
// Longest resource path without its terminator; the path buffer in CreateActiveSession is one byte
// larger.
constexpr uint32_t kPathMax = 99;
// Address buffer size with the terminator: EncodePartyAddress cuts anything beyond 80 characters.
constexpr uint32_t kAddressBytes = 81;

// Party selectors of the addresses.
constexpr uint32_t kCaller = 1;
constexpr uint32_t kCallee = 2;
// The two talker selectors read the live talker blocks in g, while kCaller and kCallee read the
// record handed in.
constexpr uint32_t kLocalTalker = 3;
constexpr uint32_t kRemoteTalker = 4;

// Holds one live session plus the archive of earlier ones. The live resources outlast their call:
// after the end voice.key is kNoKey, yet session, membership and talker stay readable until the
// next session moves them to the archive. The indications that change these fields are posted to
// the "PERS task" as call-messages.
struct State {
    COAP_Resource* active_resource = nullptr;
    // Private copy of the call record; SetActiveRecord and FillLocalTalker fill in missing names
    // and numbers here, so it can differ from the record that was delivered.
    uint8_t record[API_CALL_RECORD_BYTES] = {};
    API_VoiceState voice{};
    UTIL_PtrArray* archive = nullptr;
    // Names the next session path. It wraps from ff to 00, so a path comes round again after 256
    // sessions.
    uint8_t counter = 0;
    uint16_t channel = 0xFFFF;
    // Starts at 3, the value at which SetLocalTransmit refuses to switch on, so local transmit is
    // ignored until a radio state message reports something else.
    uint32_t radio_state = 3;
    bool receive = false;
    bool local_transmit = false;
    bool emergency = false;
    // Talker blocks: a valid word, the channel, an emergency byte and a party block reached
    // through TalkerParty.
    uint8_t local_talker[kTalkerBytes] = {};
    uint8_t remote_talker[kTalkerBytes] = {};
};
State g;

// The key needs its own assignment because 0 is a usable key, the one pseudo sessions carry.
void ResetVoiceState(API_VoiceState* s) {
    *s = API_VoiceState{};
    s->key = kNoKey;
}

// Being noreturn, it may end a function that has a return value, as API_HandleMembership does.
[[noreturn]] void Fatal(uint32_t code, uint32_t info = 0) { SYSERR_Fatal(code, info, SYSERR_CALLER()); }

// Error codes also return COAP_HANDLER_READY: the return value says that the response is complete,
// not that the request succeeded.
int32_t Answer(COAP_Message* response, uint32_t code) {
    response->code = code;
    return COAP_HANDLER_READY;
}

// ---- call record fields

uint32_t Word(const uint8_t* r, uint32_t at) { return be::Get32(r + at); }
uint16_t Flags(const uint8_t* r) { return be::Get16(r + kFlags); }
bool Incoming(const uint8_t* r) { return Word(r, kDirection) == 1; }
// Not the complement of Incoming: a direction word other than 0 or 1 satisfies neither test.
bool Outgoing(const uint8_t* r) { return Word(r, kDirection) == 0; }
uint16_t RecordChannel(const uint8_t* r) { return be::Get16(r + kChannel); }

// The three phone types are shown as "pabx" (1), "pstn" (2) and "phone" (7) by SetActiveRecord and
// EncodePartyAddress.
bool IsPhoneAddress(uint32_t type) { return type == 1 || type == 2 || type == 7; }
bool IsPhoneCallOut(const uint8_t* r) { return IsPhoneAddress(Word(r, kAddressType)) && Outgoing(r); }
bool IsPhoneCallIn(const uint8_t* r) { return IsPhoneAddress(Word(r, kAddressType)) && Incoming(r); }

// Yields 0 for an invalid channel or while the database part is not loaded; callers compare with
// 4, 5 or 6, so 0 takes the path of an ordinary channel.
uint32_t LinkedKind(uint16_t channel) {
    if (channel >= API_CHANNEL_INVALID || !DB_IsLoaded(1)) return 0;
    return DB_GetLinkedKind(channel);
}

uint32_t SystemKind(uint16_t channel) { return API_GetSystemKind(channel); }

uint8_t* Party(uint8_t* r, uint32_t at) { return r + at; }
const uint8_t* Party(const uint8_t* r, uint32_t at) { return r + at; }

// Two ways to be a broadcast: the ALL flag, or on an API_KIND_CONV_LINKED_5 system a called id of
// 0xFFFF. The second test depends on the channel stored in the record, so that must be set first.
bool IsBroadcastCall(const uint8_t* r) {
    if ((Flags(r) & API_CALL_FLAG_ALL) != 0) return true;
    return SystemKind(RecordChannel(r)) == API_KIND_CONV_LINKED_5 && Word(r + kCalled, kId) == kAllCalledId;
}
// Broadcast is tested before the group flag, so a record with both flags counts as broadcast, as
// it does in CalleeKind.
bool IsIndividualCall(const uint8_t* r) { return !IsBroadcastCall(r) && (Flags(r) & API_CALL_FLAG_GROUP) == 0; }

// ---- party block texts

const char* Text(const uint8_t* party, uint32_t at) { return reinterpret_cast<const char*>(party + at); }
// Bounded by max, so a field without a terminator is not overrun. Callers copy this many bytes
// into zeroed buffers and get the terminator from there.
uint32_t TextLength(const uint8_t* party, uint32_t at, uint32_t max) {
    return static_cast<uint32_t>(strnlen(Text(party, at), max));
}
bool HasText(const uint8_t* party, uint32_t at) { return party[at] != 0; }

// Writes text (cut to max characters) with its length byte before it;
// field bytes after it are zeroed.
void SetText(uint8_t* party, uint32_t at, uint32_t max, const char* text) {
    const uint32_t n = static_cast<uint32_t>(strnlen(text, max));
    std::memmove(party + at, text, n);
    // The field must own max + 1 bytes, and its length byte must sit directly before it. "all"
    // writes 3 characters, zeroes the remaining max - 2 bytes and stores length 3.
    std::memset(party + at + n, 0, max + 1 - n);
    party[at - 1] = static_cast<uint8_t>(n);
}
void SetName(uint8_t* party, const char* text) { SetText(party, kName, kNameMax, text); }
void SetNumber(uint8_t* party, const char* text, uint32_t max) { SetText(party, kNumber, max, text); }

void SetNumberFromId(uint8_t* party, uint32_t max) {
    // Ten digits hold the largest 32-bit id, so 12 bytes suffice; id 0xFFFFFD becomes "16777213".
    char digits[12];
    std::snprintf(digits, sizeof digits, "%u", static_cast<unsigned>(Word(party, kId)));
    SetNumber(party, digits, max);
}

// Name and number of one party block into another.
void CopyNameNumber(uint8_t* to, const uint8_t* from, uint32_t number_max) {
    char name[kNameMax + 1] = {};
    char number[kTalkerNumberMax + 1] = {};
    std::memcpy(name, Text(from, kName), TextLength(from, kName, kNameMax));
    std::memcpy(number, Text(from, kNumber), TextLength(from, kNumber, number_max));
    SetName(to, name);
    SetNumber(to, number, number_max);
}

// ---- talker blocks

uint8_t* TalkerParty(uint8_t* block) { return block + kTalkerParty; }
const uint8_t* TalkerParty(const uint8_t* block) { return block + kTalkerParty; }

// Only writes what it knows, so callers zero g.remote_talker first. An individual call names the
// far party: calling when incoming, called otherwise. Other calls name the calling party, but only
// when incoming and not on a trunked channel or linked kind 5 or 6. Without a party the valid word
// stays 0, though emergency and channel are already filled in.
void FillRemoteTalker(const uint8_t* r) {
    uint8_t* b = g.remote_talker;
    b[kTalkerEmergency] = (Flags(r) & API_CALL_FLAG_EMERGENCY) != 0 ? 1 : 0;
    be::Put16(b + kTalkerChannel, g.channel);
    const uint8_t* party = nullptr;
    if (IsIndividualCall(r)) {
        party = Party(r, Incoming(r) ? kCalling : kCalled);
    } else {
        const uint32_t linked = LinkedKind(g.channel);
        const bool empty = g.channel == kTrunked || linked == 5 || linked == 6 || !Incoming(r);
        if (!empty) party = Party(r, kCalling);
    }
    if (party == nullptr) return;
    be::Put32(b + kTalkerValid, 1);
    CopyNameNumber(TalkerParty(b), party, kTalkerNumberMax);
}

// The channel's own identity, for a channel of linked kind 4.
void LocalIdentityFromChannel(uint8_t* party) {
    if (LinkedKind(g.channel) != 4) return;
    const uint16_t id = DB_GetLinkedParam019203(g.channel);
    be::Put32(party + kId, id);
    // Id 0 means no number, but the channel name below is still written. The number is four hex
    // digits, so id 0x2A reads "002a".
    if (id != 0) {
        char number[8];
        std::snprintf(number, sizeof number, "%04x", static_cast<unsigned>(id));
        SetNumber(party, number, kTalkerNumberMax);
    }
    char name[kNameMax + 1] = {};
    DB_ReadText011B(g.channel, sizeof name, name);
    SetName(party, name);
}

// Must run after SetActiveRecord, because direction, call kind and parties are taken from
// g.record. The own side is the called party of an incoming individual call, the kLocal party of
// other incoming calls, and the calling party otherwise.
void FillLocalTalker() {
    uint8_t* b = g.local_talker;
    std::memset(b, 0, kTalkerBytes);
    be::Put16(b + kTalkerChannel, g.channel);
    b[kTalkerEmergency] = g.emergency ? 1 : 0;
    uint8_t* r = g.record;
    uint8_t* chosen = nullptr;
    if (Incoming(r)) {
        chosen = Party(r, IsIndividualCall(r) ? kCalled : kLocal);
    } else {
        chosen = Party(r, kCalling);
    }
    be::Put32(b + kTalkerValid, 1);
    if (HasText(chosen, kNumber)) {
        CopyNameNumber(TalkerParty(b), chosen, kTalkerNumberMax);
        return;
    }
    // The record does not say who the own side is, so the channel's identity goes into the talker
    // block and from there back into the record. That way the session answer and the talker answer
    // show the same party.
    LocalIdentityFromChannel(TalkerParty(b));
    be::Put32(chosen + kId, Word(TalkerParty(b), kId));
    CopyNameNumber(chosen, TalkerParty(b), kNumberMax);
}

// ---- the active record

void SetActiveRecord(uint8_t pseudo, int32_t key, const uint8_t* record) {
    g.voice.key = key;
    g.voice.pseudo = pseudo;
    std::memmove(g.record, record, API_CALL_RECORD_BYTES);
    uint8_t* r = g.record;
    // Replaces the record's own channel by the current one. This has to precede the
    // IsBroadcastCall test below, which looks up the system kind through this field.
    be::Put16(r + kChannel, g.channel);

    uint8_t* called = Party(r, kCalled);
    // A dialled phone number takes precedence over the id, which is used only if the number is
    // still empty afterwards.
    if (IsPhoneCallOut(r) && !HasText(called, kNumber)) {
        char phone[kNumberMax + 1] = {};
        std::memcpy(phone, Text(called, kPhone), TextLength(called, kPhone, kNumberMax));
        SetNumber(called, phone, kNumberMax);
    }
    if (!HasText(called, kNumber) && Word(called, kId) != 0) SetNumberFromId(called, kNumberMax);
    if (!HasText(called, kName)) {
        if (IsBroadcastCall(r)) {
            SetName(called, "all");
        } else {
            char number[kNumberMax + 1] = {};
            std::memcpy(number, Text(called, kNumber), TextLength(called, kNumber, kNumberMax));
            SetName(called, number);
        }
    }

    uint8_t* calling = Party(r, kCalling);
    if (!HasText(calling, kNumber) && Word(calling, kId) != 0) SetNumberFromId(calling, kNumberMax);
    const uint32_t address_type = Word(r, kAddressType);
    // The first two branches overwrite a name that came with the record; only the last one
    // respects it.
    if (SystemKind(g.channel) == API_KIND_CONV_LINKED_5 && Word(calling, kId) == kPhoneSystemId) {
        SetName(calling, "phone/system");
    } else if (IsPhoneCallIn(r)) {
        SetName(calling, address_type == 1 ? "pabx" : address_type == 2 ? "pstn" : "phone");
    } else if (!HasText(calling, kName) && HasText(calling, kNumber)) {
        char number[kNumberMax + 1] = {};
        std::memcpy(number, Text(calling, kNumber), TextLength(calling, kNumber, kNumberMax));
        SetName(calling, number);
    }

    // Pseudo sessions and incoming group or broadcast calls need no acceptance, so they start
    // connected with membership 1. An incoming individual call starts ringing and waits for a PUT
    // on its membership; the rest start in setup.
    if (pseudo != 0 || (Incoming(r) && !IsIndividualCall(r))) {
        g.voice.membership_state = 1;
        g.voice.status = API_SESSION_CONNECTED;
    } else if (Incoming(r)) {
        g.voice.membership_state = 0;
        g.voice.status = API_SESSION_RINGING;
    } else {
        g.voice.membership_state = 0;
        g.voice.status = API_SESSION_SETUP;
    }
}

// Tests the key, not the resource pointers, since those survive the end of the call.
bool SessionActive() { return g.voice.key != kNoKey; }

// ---- resources

void Remove(COAP_Resource** resource) {
    if (COAP_RemoveResource(resource) != COAP_OK) Fatal(1);
}

void FreeSession(void* item) { OS_Free(item); }

uint16_t ArchiveCount() { return g.archive != nullptr ? UTIL_PtrArrayCount(g.archive) : 0; }

// The resources are removed while the entry is still allocated, because Remove works on the
// pointers stored inside it.
void DropOldestSession() {
    if (ArchiveCount() == 0) return;
    auto* oldest = static_cast<API_VoiceSession*>(UTIL_PtrArrayFirst(g.archive));
    Remove(&oldest->state.session);
    Remove(&oldest->state.membership);
    Remove(&oldest->state.talker);
    UTIL_PtrArrayPopFirst(g.archive);
    FreeSession(oldest);
}

// Moves the live session into the archive, dropping the oldest entry when full. Session paths in
// the archive stay readable. A session replaced while its call is running is archived with the
// status it had, and a later end message for its key no longer matches.
void ArchiveActiveSession() {
    if (ArchiveCount() >= API_SESSION_ARCHIVE) DropOldestSession();
    auto* s = static_cast<API_VoiceSession*>(OS_Malloc(sizeof(API_VoiceSession)));
    std::memcpy(s->record, g.record, sizeof s->record);
    s->state = g.voice;
    UTIL_PtrArrayAdd(g.archive, s);
    // The archived copy now owns the resources. Were these pointers kept, the same resource could
    // be removed twice and IsActiveTalkerPath would still accept the old talker path.
    g.voice.session = nullptr;
    g.voice.membership = nullptr;
    g.voice.talker = nullptr;
}

// Only resources with a notifier get a notify interval; the methods mask travels as extra
// information when creation is fatal.
COAP_Resource* Create(const char* path, uint16_t methods, COAP_Handler* handler, COAP_Notifier* notifier) {
    const COAP_ResourceOptions options{COAP_CONTENT_FORMAT_API, methods, 0};
    COAP_Resource* r =
        COAP_CreateResource(path, "", &options, handler, notifier, notifier != nullptr ? API_NOTIFY_INTERVAL_S : 0);
    if (r == nullptr) Fatal(2, methods);
    return r;
}

int32_t NotifySession(COAP_Observer* observer, COAP_Message* response);
int32_t NotifyTalker(COAP_Observer* observer, COAP_Message* response);
int32_t NotifyActive(COAP_Observer* observer, COAP_Message* response);

void Notify(COAP_Resource* resource) {
    if (resource != nullptr) COAP_NotifyObservers(resource);
}

// Does nothing for the key that is already live, so a repeated record does not open a second
// session. Otherwise it archives the previous session, rebuilds record and talkers, creates the
// three resources and only then notifies observers of the active resource, whose answer points to
// the new path.
void CreateActiveSession(uint8_t pseudo, int32_t key, const uint8_t* record) {
    if (!API_IsActive() || key == g.voice.key || g.active_resource == nullptr) return;
    if (g.voice.session == nullptr) {
        Remove(&g.voice.membership);
        Remove(&g.voice.talker);
    } else {
        ArchiveActiveSession();
    }
    std::memset(g.remote_talker, 0, sizeof g.remote_talker);
    SetActiveRecord(pseudo, key, record);
    // Takes the record as delivered, so the fallback names that SetActiveRecord put into g.record
    // do not appear in the remote talker.
    FillRemoteTalker(record);
    FillLocalTalker();
    // Counter 10 gives "voice/v0/sessions/0a"; membership and talker hang below this path.
    std::snprintf(g.voice.path, sizeof g.voice.path, "voice/v0/sessions/%02x", static_cast<unsigned>(g.counter));
    ++g.counter;
    char path[kPathMax + 1];
    g.voice.session = Create(g.voice.path, COAP_ALLOW_GET, API_HandleSessionGet, NotifySession);
    std::snprintf(path, sizeof path, "%s/membership", g.voice.path);
    g.voice.membership = Create(path, COAP_ALLOW_PUT | COAP_ALLOW_DELETE, API_HandleMembership, nullptr);
    std::snprintf(path, sizeof path, "%s/talker", g.voice.path);
    g.voice.talker = Create(path, COAP_ALLOW_GET, API_HandleTalkerGet, NotifyTalker);
    Notify(g.active_resource);
    API_RunServiceStep();
}

// Stands in for a call when audio or transmit starts without a call record. Trunked channels and
// linked kinds 5 and 6 get none. It is a broadcast to "all", outgoing for transmit and incoming
// for receive, until OnCallRecord may turn it into a real session.
void CreatePseudoSession(bool on, bool transmit) {
    if (!on || g.channel == kTrunked) return;
    const uint32_t linked = LinkedKind(g.channel);
    if (linked == 5 || linked == 6) return;
    uint8_t r[API_CALL_RECORD_BYTES] = {};
    uint16_t flags = API_CALL_FLAG_ALL;
    // On this incoming record the TALKER flag makes AnswerSession and AnswerTalker leave out the
    // emergency field.
    if (!transmit) flags = API_CALL_FLAG_TALKER | API_CALL_FLAG_ALL;
    else if (g.emergency) flags = API_CALL_FLAG_ALL | API_CALL_FLAG_EMERGENCY;
    be::Put16(r + kFlags, flags);
    be::Put32(r + kDirection, transmit ? 0 : 1);
    SetName(r + kCalled, "all");
    SetNumber(r + kCalled, "all", kNumberMax);
    be::Put16(r + kChannel, g.channel);
    // Key 0 here must match the 0 that SetLocalTransmit and API_OnAudioOutput pass to
    // EndActiveSession.
    CreateActiveSession(1, 0, r);
}

// Ignores an end for any key but the live one. by_audio marks the end of a pseudo session, for
// which API_OnCallGone is not called. The resources stay, so clients can still read the final
// status.
void EndActiveSession(bool by_audio, int32_t key) {
    if (!API_IsActive() || !SessionActive() || key != g.voice.key) return;
    g.receive = false;
    g.local_transmit = false;
    if (!by_audio) API_OnCallGone();
    // A status above API_SESSION_CONNECTED is kept, so a failure code reported earlier remains
    // visible after the end.
    if (g.voice.status <= API_SESSION_CONNECTED) g.voice.status = API_SESSION_ENDED;
    g.voice.pseudo = 0;
    // Cleared before the notifications, so the active resource already answers without a location
    // path.
    g.voice.key = kNoKey;
    Notify(g.voice.session);
    Notify(g.active_resource);
    API_RunServiceStep();
}

// ---- indications ("PERS task" call-messages)

void OnCallRecord(void* payload) {
    const uint8_t* m = static_cast<const uint8_t*>(payload);
    // The record follows the 12 bytes at the start of the message.
    const uint8_t* record = m + 12;
    const int32_t key = record[kKey];
    // A real call record arriving during a pseudo session takes that session over: the path and
    // resources stay, only record, key and talkers change, and nothing is archived. The class and
    // type filter below is not applied in this case.
    if (SessionActive() && g.voice.pseudo != 0) {
        SetActiveRecord(0, key, record);
        std::memset(g.remote_talker, 0, sizeof g.remote_talker);
        FillRemoteTalker(record);
        FillLocalTalker();
        API_NotifyActiveSession();
        API_NotifyActiveTalker();
        return;
    }
    const uint32_t cls = Word(record, kClass);
    const uint32_t type = Word(record, kType);
    const bool class_taken = cls == 1 || cls == 3 || cls == 4 || cls == 5 || cls == 6 || cls == 10 || cls == 11 ||
                             cls == 12 || cls == 13 || cls == 18;
    // Incoming records pass with every type, others only with type 0, 4 or above 8.
    const bool type_taken = Incoming(record) || type == 0 || type == 4 || type > 8;
    if (class_taken && type_taken) CreateActiveSession(0, key, record);
}

// Maps call progress to SIP response codes. The kind decides alone for 0 and 2 to 6; otherwise the
// sub code is looked up. Kind 7 with sub 24 gives 404, kind 7 with an unlisted sub 500, and kind 1
// with an unlisted sub 0, which OnSessionStatus takes as no change.
uint32_t StatusCode(uint32_t kind, uint32_t sub) {
    switch (kind) {
        case 0:
        case 3: return 100;
        case 2: return 200;
        case 4: return 183;
        case 5: return 180;
        case 6: return 486;
        default: break;
    }
    switch (sub) {
        case 1: case 2: case 9: case 15: return 182;
        case 3: return 181;
        case 4: case 5: case 25: return 487;
        case 6: case 16: return 200;
        case 19: case 22: return 503;
        case 20: return 600;
        case 21: return 486;
        case 23: case 30: return 405;
        case 24: return 404;
        case 28: return 480;
        default: return kind == 7 ? 500 : 0;
    }
}

void OnSessionStatus(void* payload) {
    const uint8_t* m = static_cast<const uint8_t*>(payload);
    if (!SessionActive() || m[28] != g.voice.key) return;
    uint32_t code = StatusCode(be::Get32(m + 12), be::Get32(m + 16));
    // For the called side, the progress codes 100 and 183 both mean a call that waits to be
    // answered. Membership PUT depends on this, since it accepts only a ringing session.
    if (Incoming(g.record) && (code == 100 || code == 183)) code = API_SESSION_RINGING;
    if (code == 0) return;
    g.voice.status = code;
    if (code == API_SESSION_CONNECTED) API_OnCallConnected();
    API_NotifyActiveSession();
}

void OnCallEnded(void* payload) {
    const uint8_t* m = static_cast<const uint8_t*>(payload);
    EndActiveSession(false, m[12]);
}

// The message has the layout of a talker block from its first byte, so it can be copied whole and
// read with TalkerParty. API_TALKER_INFO_BYTES therefore has to cover kTalkerBytes.
void OnTalkerInfo(void* payload) {
    const uint8_t* m = static_cast<const uint8_t*>(payload);
    if (!SessionActive()) return;
    uint8_t* calling = Party(g.record, kCalling);
    // The first talker with a number becomes the caller of a pseudo session; later ones change
    // only the remote talker.
    if (g.voice.pseudo != 0 && !HasText(calling, kNumber)) {
        CopyNameNumber(calling, TalkerParty(m), kNumberMax);
        API_NotifyActiveSession();
    }
    // An individual call of address type 7 keeps the remote talker taken from its call record.
    if (IsIndividualCall(g.record) && Word(g.record, kAddressType) == 7) return;
    std::memcpy(g.remote_talker, m, kTalkerBytes);
    if (SystemKind(RecordChannel(g.record)) == API_KIND_CONV_LINKED_5) {
        uint8_t* party = TalkerParty(g.remote_talker);
        // On this system kind the number is rebuilt from the id, whatever text the message
        // carried.
        SetNumberFromId(party, kTalkerNumberMax);
        if (Word(party, kId) == kPhoneSystemId) SetName(party, "phone/system");
    }
    API_NotifyActiveTalker();
}

// Acts on changes only. Without a session, switching on opens a pseudo session; during a real call
// only the talker changes; switching off ends a pseudo session. Radio state 3 blocks switching on
// but not off, so a running transmit can still be closed.
void SetLocalTransmit(bool on) {
    if (on == g.local_transmit) return;
    if (on && g.radio_state == 3) return;
    g.local_transmit = on;
    if (!SessionActive()) {
        CreatePseudoSession(on, true);
    } else if (g.voice.pseudo == 0) {
        API_NotifyActiveTalker();
    } else if (!on) {
        API_NotifyActiveTalker();
        EndActiveSession(true, 0);
    }
}

// State 1 switches on, 0, 2 and 5 switch off, and other values leave the transmit state as it is.
void OnTransmitState(void* payload) {
    const uint32_t state = be::Get32(static_cast<const uint8_t*>(payload) + 16);
    if (state == 1) SetLocalTransmit(true);
    else if (state == 0 || state == 2 || state == 5) SetLocalTransmit(false);
}

// Affects the next record or pseudo session; the live record keeps the channel it was given.
void OnCurrentChannel(void* payload) { g.channel = be::Get16(static_cast<const uint8_t*>(payload) + 12); }

// Words 0 and 1 set the emergency and 2 clears it; others are ignored. The live talker block is
// updated directly because FillLocalTalker runs only when a record is installed. Observers are not
// notified here.
void OnEmergencyState(void* payload) {
    const uint32_t word = be::Get32(static_cast<const uint8_t*>(payload) + 12);
    if (word == 0 || word == 1) {
        g.emergency = true;
        g.local_talker[kTalkerEmergency] = 1;
    } else if (word == 2) {
        g.emergency = false;
        g.local_talker[kTalkerEmergency] = 0;
    }
}

void OnRadioState(void* payload) { g.radio_state = be::Get32(static_cast<const uint8_t*>(payload) + 12); }

struct AudioOutput {
    uint32_t path;
    uint16_t state;
    uint16_t mask;
};

void OnAudioOutputCall(void* payload) {
    AudioOutput a;
    std::memcpy(&a, payload, sizeof a);
    API_OnAudioOutput(a.path, a.state, a.mask);
}

// size is both the shortest message accepted and the number of bytes copied, so it must cover
// every offset its handler reads.
struct Taken {
    uint16_t number;
    uint32_t size;
    OS_CallFunction* handler;
};
constexpr Taken kTaken[] = {
    {API_MSG_SESSION_STATUS, API_SESSION_STATUS_BYTES, OnSessionStatus},
    {API_MSG_SESSION_RECORD, API_SESSION_RECORD_BYTES, OnCallRecord},
    {API_MSG_CALL_ENDED, API_CALL_ENDED_BYTES, OnCallEnded},
    {API_MSG_TALKER_INFO, API_TALKER_INFO_BYTES, OnTalkerInfo},
    {API_MSG_TRANSMIT_STATE, API_TRANSMIT_STATE_BYTES, OnTransmitState},
    {API_MSG_CURRENT_CHANNEL, API_CURRENT_CHANNEL_BYTES, OnCurrentChannel},
    {API_MSG_EMERGENCY_STATE, API_EMERGENCY_STATE_BYTES, OnEmergencyState},
    {API_MSG_RADIO_STATE, API_RADIO_STATE_BYTES, OnRadioState},
};

// ---- payloads

struct PartyArgs {
    char display[kNameMax + kTalkerNumberMax + 2];
    char address[kAddressBytes];
};

// The scheme format of an address by the system kind; null when the kind
// has no scheme for it.
const char* SchemeFormat(uint32_t kind, uint32_t party_kind, uint32_t selector, const uint8_t* r) {
    const bool all = party_kind == 3, group = party_kind == 2;
    switch (kind) {
        case 3: return all ? "p25-all" : group ? "p25-group:%s" : "p25-unit:%s";
        case 4:
            if (all) return "dmr-all";
            if (group) return "dmr-group:%s";
            if (selector == kRemoteTalker && IsPhoneCallIn(r) && IsIndividualCall(r)) return "%s";
            if (selector == kRemoteTalker && IsPhoneCallOut(r)) return "phone:%s";
            return "dmr-unit:%s";
        case 5: return all || group ? nullptr : "mpt-1327:%s";
        case 6: return all || group ? nullptr : "mpt-1343:%s";
        case 7: return all || group ? nullptr : "nokia-ann:%s";
        case 8: return all || group ? nullptr : "dmr-tier3:%s";
        case 10: return all ? nullptr : group ? "dmr-group:%s" : "dmr-unit:%s";
        default: return all ? "analog-all" : group ? "analog-group:%s" : "analog-unit:%s";
    }
}

uint32_t CalleeKind(const uint8_t* r) {
    if (IsBroadcastCall(r)) return 3;
    return (Flags(r) & API_CALL_FLAG_GROUP) != 0 ? 2 : 1;
}

// The party address of a selector into out (empty: none).
void EncodePartyAddress(uint32_t selector, const uint8_t* r, const API_VoiceState& s, char* out) {
    out[0] = '\0';
    char number[kTalkerNumberMax + 1] = {};
    auto take = [&](const uint8_t* party, uint32_t at, uint32_t max) {
        std::memcpy(number, Text(party, at), TextLength(party, at, max));
    };
    uint32_t party_kind = 1;
    switch (selector) {
        case kCaller:
            if (IsPhoneCallIn(r)) return;
            take(Party(r, kCalling), kNumber, kNumberMax);
            if (number[0] == '\0') return;
            break;
        case kCallee:
            take(Party(r, kCalled), IsPhoneCallOut(r) ? kPhone : kNumber, kNumberMax);
            party_kind = CalleeKind(r);
            // A broadcast callee needs no number, since its scheme text stands alone.
            if (number[0] == '\0' && party_kind != 3) return;
            break;
        default: {
            if (s.status == API_SESSION_ENDED) return;
            const uint8_t* block = selector == kLocalTalker ? g.local_talker : g.remote_talker;
            take(TalkerParty(block), kNumber, kTalkerNumberMax);
            if (number[0] == '\0') return;
            break;
        }
    }
    const char* format = nullptr;
    if (selector == kCallee && IsPhoneCallOut(r)) {
        const uint32_t type = Word(r, kAddressType);
        format = type == 2 ? "pstn:%s" : type == 7 ? "phone:%s" : "pabx:%s";
    } else {
        format = SchemeFormat(SystemKind(RecordChannel(r)), party_kind, selector, r);
    }
    if (format == nullptr) return;
    std::snprintf(out, kAddressBytes, format, number);
}

void BindParty(VoiceParty* p, PartyArgs* args, uint32_t kind) {
    p->has_kind = true;
    p->kind = static_cast<int32_t>(kind);
    p->display.funcs.encode = API_EncodeString;
    p->display.arg = args->display[0] != '\0' ? args->display : nullptr;
    p->addresses.funcs.encode = API_EncodeString;
    p->addresses.arg = args->address[0] != '\0' ? args->address : nullptr;
}

void CopyName(char* out, const uint8_t* party) {
    std::memset(out, 0, kNameMax + 1);
    std::memcpy(out, Text(party, kName), TextLength(party, kName, kNameMax));
}

// Encodes, attaches and releases the payload, then answers 2.05. Lack of memory, in the encoder or
// the CoAP layer, becomes 5.03; other unexpected results are fatal. request is null when a
// notifier calls.
int32_t SetEncoded(const COAP_Message* request, COAP_Message* response, const void* message,
                   const pb_msgdesc_t* fields) {
    API_EncodedPayload payload{};
    if (!API_EncodeToHeap(&payload, message, fields)) return Answer(response, COAP_CODE_503_UNAVAILABLE);
    const int32_t r = COAP_SetPayload(request, response, payload.data, payload.length, true);
    API_FreePayload(&payload);
    if (r == COAP_ERR_BAD_OPTION) return COAP_HANDLER_READY;  // the layer answered 4.02
    if (r == COAP_ERR_OUT_OF_MEMORY) return Answer(response, COAP_CODE_503_UNAVAILABLE);
    if (r != COAP_OK) Fatal(static_cast<uint32_t>(r), 1);
    if (COAP_SetContentFormat(response, COAP_CONTENT_FORMAT_API) != COAP_OK) Fatal(2, 1);
    return Answer(response, COAP_CODE_205_CONTENT);
}

// Serves live and archived sessions alike from a copy. The result buffer is static and overwritten
// by each call, so this must not run in two tasks at once.
int32_t AnswerSession(const COAP_Option* path, const COAP_Message* request, COAP_Message* response) {
    static API_VoiceSession found;  // "PERS task" only
    if (!API_GetVoiceSession(path, &found)) {
        SYSERR_Report(API_ERR_NO_SESSION, SYSERR_HERE(), 0, 0);
        return Answer(response, COAP_CODE_404_NOT_FOUND);
    }
    const uint8_t* r = found.record;
    VoiceSession msg = VoiceSession_init_zero;
    msg.has_status = true;
    msg.status = found.state.status;
    msg.has_outgoing = true;
    msg.outgoing = Outgoing(r);
    PartyArgs caller{}, callee{};
    CopyName(caller.display, Party(r, kCalling));
    EncodePartyAddress(kCaller, r, found.state, caller.address);
    msg.has_caller = true;
    BindParty(&msg.caller, &caller, 1);
    CopyName(callee.display, Party(r, kCalled));
    EncodePartyAddress(kCallee, r, found.state, callee.address);
    msg.has_callee = true;
    BindParty(&msg.callee, &callee, CalleeKind(r));
    msg.has_priority = true;
    // The shift binds tighter than the mask, so this takes bits 1 to 3: flags 0x000A give priority
    // 5.
    msg.priority = Flags(r) >> 1 & 7u;
    if (Outgoing(r) || (Flags(r) & API_CALL_FLAG_TALKER) == 0) {
        msg.has_emergency = true;
        msg.emergency = (Flags(r) & API_CALL_FLAG_EMERGENCY) != 0;
    }
    msg.has_local_talking = true;
    msg.local_talking = r[kLocalTransmit] != 0;
    msg.has_local_talking_echo = true;
    msg.local_talking_echo = msg.local_talking;
    return SetEncoded(request, response, &msg, VoiceSession_fields);
}

bool IsActiveTalkerPath(const COAP_Option* path) {
    return g.voice.talker != nullptr && COAP_UriPathEqual(g.voice.talker->path, path);
}

// A talker path that is no longer the live one, such as that of an archived session, gets an empty
// 2.05 instead of an error; so does the live one while nobody talks.
int32_t AnswerTalker(const COAP_Option* path, const COAP_Message* request, COAP_Message* response) {
    if (!IsActiveTalkerPath(path)) return Answer(response, COAP_CODE_205_CONTENT);
    const uint8_t* r = g.record;
    const bool record_transmit = r[kLocalTransmit] != 0;
    VoiceTalker msg = VoiceTalker_init_zero;
    const uint8_t* block = nullptr;
    uint32_t selector = 0;
    // Amounts to not receiving and either transmit indicator set. Received audio therefore wins
    // when both directions are active.
    if ((record_transmit && !g.receive) || (!g.receive && !record_transmit && g.local_transmit)) {
        msg.has_local = true;
        msg.local = true;
        msg.has_emergency = true;
        msg.emergency = g.local_talker[kTalkerEmergency] != 0;
        block = g.local_talker;
        selector = kLocalTalker;
    } else if (g.receive) {
        msg.has_remote = true;
        msg.remote = true;
        if (Outgoing(r) || (Flags(r) & API_CALL_FLAG_TALKER) == 0) {
            msg.has_emergency = true;
            msg.emergency = g.remote_talker[kTalkerEmergency] != 0;
        }
        block = g.remote_talker;
        selector = kRemoteTalker;
    } else {
        return Answer(response, COAP_CODE_205_CONTENT);
    }
    const uint8_t* party = TalkerParty(block);
    PartyArgs args{};
    if (HasText(party, kName) || HasText(party, kNumber)) {
        if (HasText(party, kName)) {
            CopyName(args.display, party);
        } else {
            std::memcpy(args.display, Text(party, kNumber), TextLength(party, kNumber, kTalkerNumberMax));
        }
        EncodePartyAddress(selector, r, g.voice, args.address);
        msg.has_party = true;
        BindParty(&msg.party, &args, 1);
    }
    return SetEncoded(request, response, &msg, VoiceTalker_fields);
}

// Without a running session the answer is still 2.05, just without a location path.
int32_t AnswerActive(COAP_Message* response) {
    if (SessionActive() && COAP_AddLocationPath(response, g.voice.path) != COAP_OK) Fatal(3);
    return Answer(response, COAP_CODE_205_CONTENT);
}

void CheckActive() {
    if (!API_IsActive()) Fatal(4);
}

// An observer has no request, so its stored options supply the path. Any code but 2.05 is reported
// as 1.
int32_t NotifySession(COAP_Observer* observer, COAP_Message* response) {
    CheckActive();
    AnswerSession(observer->options, nullptr, response);
    return response->code == COAP_CODE_205_CONTENT ? 0 : 1;
}

int32_t NotifyTalker(COAP_Observer* observer, COAP_Message* response) {
    CheckActive();
    AnswerTalker(observer->options, nullptr, response);
    return response->code == COAP_CODE_205_CONTENT ? 0 : 1;
}

int32_t NotifyActive(COAP_Observer*, COAP_Message* response) {
    CheckActive();
    if (g.active_resource == nullptr) Fatal(5);
    AnswerActive(response);
    return 0;
}

// ---- requests

void PostSessionAction(uint32_t action, uint8_t key) {
    auto* m = static_cast<uint8_t*>(OS_Malloc(API_SESSION_ACTION_BYTES));
    std::memset(m, 0, API_SESSION_ACTION_BYTES);
    auto* h = reinterpret_cast<OS_Message*>(m);
    h->length = API_SESSION_ACTION_BYTES;
    h->number = API_MSG_SESSION_ACTION;
    h->kind = OS_MSG_KIND_HEAP_BUILT;
    const uint8_t node = OS_GetLocalNodeId();
    m[8] = node;
    m[9] = API_VOICE_SUB_ADDRESS;
    m[10] = node;
    m[11] = API_VOICE_SUB_ADDRESS;
    be::Put32(m + 12, action);
    be::Put16(m + 16, 0);
    m[18] = key;
    OS_ForwardMessage(OS_TASK_PERS, API_MSG_SESSION_ACTION, h);
}

bool HasUriPath(const COAP_Option* options) {
    for (const COAP_Option* o = options; o != nullptr; o = o->next) {
        if (o->number == COAP_OPTION_URI_PATH) return true;
    }
    return false;
}

}  // namespace

extern "C" {

void API_VoiceListener(OS_Message* msg) {
    API_TalkListener(msg);
    API_SessionListener(msg);
    API_DiallerListener(msg);
}

// Filters by number, drops messages shorter than the handler needs and posts a copy to the "PERS
// task". The original is only read, and longer messages are cut to the table size.
void API_SessionListener(OS_Message* msg) {
    if (msg == nullptr || !API_IsActive()) return;
    for (const Taken& t : kTaken) {
        if (msg->number != t.number) continue;
        if (msg->length < t.size) return;
        void* copy = OS_AllocCallMsg(OS_TASK_PERS, t.handler, t.size);
        std::memcpy(copy, msg, t.size);
        OS_SendCallMsg(OS_TASK_PERS);
        return;
    }
}

// Must run once before any session can exist: CreateActiveSession refuses to work while
// active_resource is null. A second start is fatal.
void API_StartActiveSessions(void) {
    if (g.active_resource != nullptr || g.archive != nullptr) Fatal(6);
    ResetVoiceState(&g.voice);
    g.active_resource = Create("voice/v0/sessions/active", COAP_ALLOW_GET, API_HandleActiveSessionGet, NotifyActive);
    CP_PostAddAudioOutputHook(API_AudioOutputHook);
    g.archive = UTIL_PtrArrayCreate(API_SESSION_ARCHIVE);
    if (g.archive == nullptr) Fatal(7);
    UTIL_PtrArraySetDestructor(g.archive, FreeSession);
}

int32_t API_HandleActiveSessionGet(COAP_Message* request, COAP_Message* response) {
    CheckActive();
    if (g.active_resource == nullptr || request->code != COAP_METHOD_GET) Fatal(8, request->code);
    return AnswerActive(response);
}

int32_t API_HandleSessionGet(COAP_Message* request, COAP_Message* response) {
    CheckActive();
    if (request->code != COAP_METHOD_GET) Fatal(9, request->code);
    return AnswerSession(request->options, request, response);
}

int32_t API_HandleTalkerGet(COAP_Message* request, COAP_Message* response) {
    CheckActive();
    if (request->code != COAP_METHOD_GET) Fatal(10, request->code);
    return AnswerTalker(request->options, request, response);
}

// PUT accepts a ringing incoming call and DELETE leaves the call. Only the live, real session can
// be acted on; archived membership paths and pseudo sessions get 5.03. The status is not changed
// here but later by OnSessionStatus or OnCallEnded.
int32_t API_HandleMembership(COAP_Message* request, COAP_Message* response) {
    CheckActive();
    if (!HasUriPath(request->options)) {
        SYSERR_Report(API_ERR_MEMBERSHIP_PATH, SYSERR_HERE(), request->code, 0);
        return Answer(response, COAP_CODE_404_NOT_FOUND);
    }
    // An ended session (no key any more) has no call to act on either.
    if (g.voice.membership == nullptr || !COAP_UriPathEqual(g.voice.membership->path, request->options) ||
        !SessionActive() || g.voice.status == API_SESSION_ENDED || g.voice.pseudo != 0) {
        return Answer(response, COAP_CODE_503_UNAVAILABLE);
    }
    const uint8_t key = static_cast<uint8_t>(g.voice.key);
    if (request->code == COAP_METHOD_PUT) {
        if (g.voice.status == API_SESSION_CONNECTED) return Answer(response, COAP_CODE_204_CHANGED);
        if (!Incoming(g.record) || g.voice.status != API_SESSION_RINGING) {
            return Answer(response, COAP_CODE_503_UNAVAILABLE);
        }
        uint32_t code = COAP_CODE_204_CHANGED;
        // The first PUT answers 2.01 and a repeated one 2.04; the accept action is posted both
        // times.
        if (g.voice.membership_state != 1) {
            g.voice.membership_state = 1;
            code = COAP_CODE_201_CREATED;
        }
        PostSessionAction(0, key);
        return Answer(response, code);
    }
    if (request->code == COAP_METHOD_DELETE) {
        g.voice.membership_state = 2;
        PostSessionAction(3, key);
        PostSessionAction(1, key);
        return Answer(response, COAP_CODE_202_DELETED);
    }
    Fatal(11, request->code);
}

// The values are read here and travel in the message, so the caller's pointers are not needed
// later. A null pointer counts as 0.
void API_AudioOutputHook(uint32_t path, const uint16_t* state, const uint16_t* mask) {
    const AudioOutput a{path, state != nullptr ? *state : uint16_t{0}, mask != nullptr ? *mask : uint16_t{0}};
    void* copy = OS_AllocCallMsg(OS_TASK_PERS, OnAudioOutputCall, sizeof a);
    std::memcpy(copy, &a, sizeof a);
    OS_SendCallMsg(OS_TASK_PERS);
}

// Path 0 means silence unless mask bit 0x80 is set, which leaves the state alone. Path 1 tests
// state bit 1 if the record's kReceivePath word is non-zero, else bit 0: state 2 is on in the
// first case and off in the second. Other paths count as off. Changes then act as in
// SetLocalTransmit.
void API_OnAudioOutput(uint32_t path, uint16_t state, uint16_t mask) {
    bool on = false;
    if (path == 0) {
        if ((mask & 0x80u) != 0) return;
    } else if (path == 1) {
        const bool second = Word(g.record, kReceivePath) != 0;
        on = (state >> (second ? 1 : 0) & 1u) != 0;
    }
    if (on == g.receive) return;
    g.receive = on;
    if (!SessionActive()) {
        CreatePseudoSession(on, false);
    } else if (g.voice.pseudo == 0) {
        API_NotifyActiveTalker();
    } else if (!on) {
        API_NotifyActiveTalker();
        EndActiveSession(true, 0);
    }
}

// The live session is found by its own path or its talker path, archived ones only by their
// session path. out may be null to test for existence; otherwise it receives a copy that later
// changes do not touch.
bool API_GetVoiceSession(const COAP_Option* request_path, API_VoiceSession* out) {
    if (g.voice.session != nullptr && (COAP_UriPathEqual(g.voice.session->path, request_path) ||
                                       IsActiveTalkerPath(request_path))) {
        if (out != nullptr) {
            std::memcpy(out->record, g.record, sizeof out->record);
            out->state = g.voice;
        }
        return true;
    }
    const uint16_t count = ArchiveCount();
    for (uint16_t i = 0; i < count; ++i) {
        const auto* s = static_cast<const API_VoiceSession*>(UTIL_PtrArrayGet(g.archive, i));
        if (s->state.session != nullptr && COAP_UriPathEqual(s->state.session->path, request_path)) {
            if (out != nullptr) *out = *s;
            return true;
        }
    }
    return false;
}

void API_NotifyActiveSession(void) {
    Notify(g.voice.session);
    API_RunServiceStep();
}

void API_NotifyActiveTalker(void) {
    Notify(g.voice.talker);
    API_RunServiceStep();
}

void API_PostSessionAction(uint32_t action, uint8_t key) { PostSessionAction(action, key); }

// This pointer and the record pointer below refer to the live state, so what they show changes
// with the next indication.
const API_VoiceState* API_GetActiveVoiceState(void) { return &g.voice; }
const uint8_t* API_GetActiveCallRecord(void) { return g.record; }
uint32_t API_GetArchivedSessionCount(void) { return ArchiveCount(); }
bool API_IsReceiving(void) { return g.receive; }

// The archive has to be released before g is overwritten, because g holds the pointer to it.
void API_SessionsResetForTest(void) {
    if (g.archive != nullptr) {
        UTIL_PtrArrayClear(g.archive, true);
        UTIL_PtrArrayDestroy(g.archive);
    }
    g = State{};
    ResetVoiceState(&g.voice);
}
}

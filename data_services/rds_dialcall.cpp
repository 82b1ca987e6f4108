// The dial-string data call (see the header).
#include "data_services/rds_dialcall.h"

#include <cstdio>
#include <cstring>

#include "callproc/context/cp_context.h"
#include "callproc/context/cp_data_session.h"
#include "callproc/context/cp_personality.h"
#include "callproc/core/cp_channel_requests.h"
#include "data_services/rds_callreq.h"
#include "data_services/rds_channel.h"
#include "data_services/rds_dispatch.h"
#include "data_services/rds_requests.h"
#include "mmi_screens/lists/uilist_dir_index.h"
#include "pers/pers_requests.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"

namespace {

// Payload kinds of call processing's request 0x1809: 13 carries the address of the dial text, 14
// leaves that word 0.
constexpr uint32_t kKindCall = 13;
constexpr uint32_t kKindRelease = 14;
constexpr uint32_t kRequestValue = 7;
constexpr uint32_t kFinalFailureNoAnswer = 0x100000;
// 0x01EBFF supplies the entry count that bounds the key search; the parameters below hold an
// entry's key, dial text and name index, the last pointing into table 0x014900.
constexpr uint32_t kDialTable = 0x01EBFF;
constexpr uint32_t kDialKey = 0x01EB02;
constexpr uint32_t kDialText = 0x01EB00;
constexpr uint32_t kDialNameIndex = 0x01EB03;
constexpr uint32_t kNameTable = 0x014900;
// The text follows the 2-byte channel at offset 12.
constexpr uint32_t kRequestDialAt = 14;

// Call record (616 bytes) fields.
constexpr uint32_t kRecKind = 16;
constexpr uint32_t kRecWord24 = 24;
constexpr uint32_t kRecPending = 36;
// The two party blocks adjoin: 60 + 184 = 244.
constexpr uint32_t kRecChannelParty = 60;
constexpr uint32_t kRecDialledParty = 244;
constexpr uint32_t kRecChannel = 604;

// State shared between the entry points and the slot replies. RDS_StartDialCall fills party and
// posts the request; the accepted reply sets accepted, and the sent reply then announces the call
// and sets active. RDS_EndDialCall sets release_pending until the release is reported sent. The
// pending byte comes from PERS_TakePendingFlag and is copied into the call record.
struct State {
    uint8_t active;
    uint8_t release_pending;
    uint8_t accepted;
    uint8_t pending;
    uint16_t channel;
    uint8_t party[RDS_DIAL_PARTY_BYTES];
};
State g{};

void Event(uint32_t kind, uint32_t sub_code) { PERS_SendRadioEventOwn(kind, sub_code, 0); }

// Builds the 24 bytes for both kinds. A kind-13 payload holds the address of the text inside
// g.party, not its characters, so the block must stay unchanged until the receiver has read it.
void BuildPayload(uint8_t* p, uint32_t kind, uint16_t channel) {
    std::memset(p, 0, 24);
    be::Put32(p + 0, kind);
    if (kind == kKindCall) be::Put32(p + 12, OS_PtrToU32(g.party + RDS_PARTY_DIAL));
    p[16] = 100;
    // Gives 0x60 when the channel is an active network id and 0x40 otherwise.
    p[18] = static_cast<uint8_t>(0x40 | (CP_IsActiveNetworkId(channel) ? 0x20 : 0));
}

// Cuts the name at 44 characters and clears 45 bytes first, so that a shorter name leaves no old
// tail and a terminator follows it.
void SetName(const char* name, uint32_t length) {
    const uint32_t n = length < RDS_DIAL_NAME_MAX ? length : RDS_DIAL_NAME_MAX;
    std::memset(g.party + RDS_PARTY_NAME, 0, RDS_DIAL_NAME_MAX + 1);
    std::memcpy(g.party + RDS_PARTY_NAME, name, n);
    g.party[RDS_PARTY_NAME_LENGTH] = static_cast<uint8_t>(n);
}

// The name of the contact-list entry whose dial string is the string (the
// entries of the channel's group, the text addresses of the editable
// directory on the personality's kind-5 network).
bool NameFromContacts(const char* dial) {
    uint16_t personality = 0xFFFF;
    if (!DB_IsLoaded(1) || !DB_LookupEntry0105(g.channel, &personality)) return false;
    char name[RDS_DIAL_NAME_MAX + 1] = {};
    uint16_t row = 0xFFFF;
    // An entry with an empty name counts as not found, which lets the caller go on to the
    // dial-string table.
    if (!UILIST_FindTextEntry(dial, personality, name, sizeof name, &row) || name[0] == '\0') return false;
    SetName(name, static_cast<uint32_t>(std::strlen(name)));
    return true;
}

// The name from the database's dial-string table: the entries whose key is
// the channel's linked value and whose dial string is the string as
// received (spaces kept); the list model's name of the first one, else its
// name index's text.
bool NameFromTable(const char* received) {
    if (!DB_IsLoaded(1)) return false;
    const uint16_t key = DB_GetLinkedParam011572(g.channel);
    uint16_t first = 0;
    uint16_t end = DB_GetEntryCount(nullptr, kDialTable);
    if (!DB_FindKeyRange(nullptr, kDialKey, key, &first, &end)) return false;
    const auto length = static_cast<uint32_t>(std::strlen(received));
    // The second search narrows the key's range to the entries with this text. The range is half
    // open, so first == end means that none matched.
    if (!DB_FindKeyRange2(nullptr, kDialText, reinterpret_cast<const uint8_t*>(received), length, 0, &first,
                          &end) ||
        first >= end) {
        return false;
    }
    char listed[RDS_DIAL_NAME_MAX + 1] = {};
    if (UILIST_FindKind5Name(first, g.channel, listed, sizeof listed, nullptr) && listed[0] != '\0') {
        SetName(listed, static_cast<uint32_t>(std::strlen(listed)));
        return true;
    }
    if (!DB_ParamExists(nullptr, kDialNameIndex, first)) return false;
    // The index is 16 bits wide, and 0 means that the entry has no name text.
    const uint32_t index = DB_ReadParam(nullptr, kDialNameIndex, first, 0, 0, 0, 0) & 0xFFFF;
    if (index == 0) return false;
    uint8_t text[RDS_DIAL_NAME_MAX + 1] = {};
    const uint32_t n = DB_ReadBytes(nullptr, kNameTable, index, RDS_DIAL_NAME_MAX, 0, text, 0);
    // The copy needs no terminator of its own, because RDS_StartDialCall has cleared the whole
    // block before the name lookup. The clamp keeps a larger reported count from running past 44
    // bytes.
    std::memcpy(g.party + RDS_PARTY_NAME, text, n < RDS_DIAL_NAME_MAX ? n : RDS_DIAL_NAME_MAX);
    g.party[RDS_PARTY_NAME_LENGTH] = static_cast<uint8_t>(n < RDS_DIAL_NAME_MAX ? n : RDS_DIAL_NAME_MAX);
    return true;
}

// Runs when the request is reported sent: it sends the call record first, then event {2, 0}, marks
// the call active and last starts the data session.
void DialCallUp() {
    uint8_t r[PERS_CALL_RECORD_BYTES] = {};
    be::Put32(r + kRecKind, 10);
    be::Put32(r + kRecWord24, 7);
    r[kRecPending] = g.pending;
    uint16_t current = 0;
    // The channel's own party block is filled in just when the flag is set; otherwise it stays
    // zero in the record.
    if (RDS_GetFlagAndValue(&current) != 0) {
        const uint16_t v = DB_GetParam015501Value(g.channel);
        uint8_t* party = r + kRecChannelParty;
        CP_FormatEntryName45(current, v, party);
        char text[16];
        const int n = std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(v));
        const size_t len = static_cast<size_t>(n) < RDS_DIAL_SHORT_TEXT_MAX ? static_cast<size_t>(n)
                                                                              : RDS_DIAL_SHORT_TEXT_MAX;
        // Replaces the short text with the value in decimal, for example 1234 as "1234" with
        // length 4. A 16-bit value needs five digits at most, well within 14.
        std::memset(party + RDS_PARTY_SHORT, 0, RDS_DIAL_SHORT_TEXT_MAX + 1);
        std::memcpy(party + RDS_PARTY_SHORT, text, len);
        party[RDS_PARTY_SHORT_LENGTH] = static_cast<uint8_t>(len);
    }
    std::memcpy(r + kRecDialledParty, g.party, RDS_DIAL_PARTY_BYTES);
    be::Put16(r + kRecChannel, g.channel);
    PERS_SendCallRecordOwn(r);
    Event(2, 0);
    g.active = 1;
    CP_StartDataSession(0);
}

void CallAccepted(uint8_t, uint32_t) { g.accepted = 1; }
void CallFailed(uint8_t, uint32_t, uint32_t) {}
// A sent report without an earlier acceptance announces nothing.
void CallSent(uint8_t, uint32_t) {
    if (g.accepted == 1) DialCallUp();
}
// Flags equal to 0x100000 give event {1, 23}, and other values give {7, 28}. Clearing accepted
// keeps a later sent report from bringing up the failed call.
void CallFinalFailure(uint8_t, uint32_t, uint32_t flags) {
    if (flags == kFinalFailureNoAnswer) Event(1, 23);
    else Event(7, 28);
    g.accepted = 0;
}
void Nothing(uint8_t, uint32_t) {}
void NothingFlags(uint8_t, uint32_t, uint32_t) {}
void ReleaseSent(uint8_t, uint32_t) { g.release_pending = 0; }

constexpr RDS_SlotReplies kCallReplies{CallAccepted, CallFailed, CallSent, CallFinalFailure, Nothing};
// For a release just the sent reply has an effect; the other four slots do nothing.
constexpr RDS_SlotReplies kReleaseReplies{Nothing, NothingFlags, ReleaseSent, NothingFlags, Nothing};

}  // namespace

extern "C" {

void RDS_HandleDialRequest(OS_Message* msg) {
    // At least one byte of text must follow the channel.
    if (msg == nullptr || msg->length <= kRequestDialAt) return;
    const auto* m = reinterpret_cast<const uint8_t*>(msg);
    char dial[256] = {};
    // At most 255 bytes are copied into the zeroed 256-byte buffer, so the string ends in a zero
    // even if the message carries no terminator. A 20-byte message yields 6 bytes.
    const uint32_t room = msg->length - kRequestDialAt < sizeof dial - 1 ? msg->length - kRequestDialAt
                                                                           : sizeof dial - 1;
    std::memcpy(dial, m + kRequestDialAt, room);
    RDS_StartDialCall(be::Get16(m + 12), dial);
}

// Refuses with event {7, 17} when the pending flag cannot be taken, a call request is busy or the
// string is null or empty. Otherwise it builds the party block completely before posting, since
// the payload points into it and the replies read it later.
void RDS_StartDialCall(uint16_t channel, const char* dial_string) {
    if (PERS_TakePendingFlag(0, &g.pending) == 0) {
        Event(7, 17);
        return;
    }
    if (RDS_IsCallRequestBusy() || dial_string == nullptr || dial_string[0] == '\0') {
        Event(7, 17);
        return;
    }
    std::memset(g.party, 0, sizeof g.party);
    g.channel = channel;
    // The dial string without its spaces; beyond 114 characters it is cut.
    uint32_t n = 0;
    // Skipped spaces do not count towards the limit: "555 0100" becomes "5550100", n = 7. At the
    // full 114 characters the text fills bytes 69 to 182, leaving byte 183 as its terminator.
    for (const char* c = dial_string; *c != '\0' && n < RDS_DIAL_STRING_MAX; ++c) {
        if (*c != ' ') g.party[RDS_PARTY_DIAL + n++] = static_cast<uint8_t>(*c);
    }
    g.party[RDS_PARTY_DIAL_LENGTH] = static_cast<uint8_t>(n);
    const uint32_t s = n < RDS_DIAL_SHORT_TEXT_MAX ? n : RDS_DIAL_SHORT_TEXT_MAX;
    std::memcpy(g.party + RDS_PARTY_SHORT, g.party + RDS_PARTY_DIAL, s);
    g.party[RDS_PARTY_SHORT_LENGTH] = static_cast<uint8_t>(s);
    const char* dial = reinterpret_cast<const char*>(g.party + RDS_PARTY_DIAL);
    // The contact list is searched with the spaces removed, the table with the string as received.
    // If neither has a name, the first 14 characters of the dial string serve as the name.
    if (!NameFromContacts(dial) && !NameFromTable(dial_string)) {
        std::memcpy(g.party + RDS_PARTY_NAME, g.party + RDS_PARTY_SHORT, s);
        g.party[RDS_PARTY_NAME_LENGTH] = static_cast<uint8_t>(s);
    }
    uint8_t p[24];
    BuildPayload(p, kKindCall, channel);
    RDS_PostCpRequest1809(0, &kCallReplies, 0, p, kRequestValue, RDS_IsEmergencyActive() ? 1 : 0);
}

// Returns 1 when a release was posted, which does not yet mean that the call has ended: active
// stays set here. The state checks come before the pending flag is taken, so a refusal by them
// does not take it.
uint8_t RDS_EndDialCall(void) {
    if (g.active == 0 || g.release_pending != 0 || RDS_IsCallRequestBusy()) return 0;
    if (PERS_TakePendingFlag(0, &g.pending) == 0) return 0;
    uint8_t p[24];
    BuildPayload(p, kKindRelease, CP_GetContextChannel());
    // Set before posting, so that a sent reply's clearing of it cannot be overwritten afterwards.
    g.release_pending = 1;
    RDS_PostCpRequest1809(0, &kReleaseReplies, 0, p, kRequestValue, RDS_IsEmergencyActive() ? 1 : 0);
    return 1;
}

// Copies the name, short text and id but not the full dial string. The caller's block needs at
// least 68 bytes (53 + 15), and bytes not copied keep their old content. Without an active call it
// returns 0 and writes nothing.
uint8_t RDS_GetDialCallParty(uint8_t* party) {
    if (g.active == 0) return 0;
    const uint8_t n = g.party[RDS_PARTY_NAME_LENGTH] < RDS_DIAL_NAME_MAX ? g.party[RDS_PARTY_NAME_LENGTH]
                                                                         : RDS_DIAL_NAME_MAX;
    party[RDS_PARTY_NAME_LENGTH] = n;
    std::memcpy(party + RDS_PARTY_NAME, g.party + RDS_PARTY_NAME, n);
    party[RDS_PARTY_NAME + n] = 0;
    party[RDS_PARTY_SHORT_LENGTH] = g.party[RDS_PARTY_SHORT_LENGTH];
    std::memcpy(party + RDS_PARTY_SHORT, g.party + RDS_PARTY_SHORT, RDS_DIAL_SHORT_TEXT_MAX + 1);
    std::memcpy(party + RDS_PARTY_ID, g.party + RDS_PARTY_ID, 4);
    return 1;
}

uint8_t RDS_IsDialCallActive(void) { return g.active; }
void RDS_SetDialCallActive(void) { g.active = 1; }
void RDS_ClearDialCallActive(void) { g.active = 0; }
// Leaves active and the party block as they are, so a call that is up stays up.
void RDS_ResetDialCallFlags(void) {
    g.accepted = 0;
    g.release_pending = 0;
}

void RDS_GetDialCallView(RDS_DialCallView* out) {
    out->active = g.active;
    out->release_pending = g.release_pending;
    out->accepted = g.accepted;
    out->pending_byte = g.pending;
    out->channel = g.channel;
    std::memcpy(out->party, g.party, sizeof g.party);
}

void RDS_ResetDialCall(void) { g = State{}; }

}  // extern "C"

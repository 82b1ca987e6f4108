// The voice client of network bearers.
#include "api/api_peer_voice.h"

#include <cstdio>
#include <cstring>

#include "api/api_address.h"
#include "api/api_observe.h"
#include "api/api_peer_payloads.h"
#include "net/coap_message.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kBearers = API_BEARER_SLOTS;
constexpr uint32_t kRecord = API_PEER_CALL_RECORD_BYTES;
// Shared by the membership and leave requests of all bearers. The index of a slot travels as the
// request's user value.
constexpr uint32_t kPendingRequests = 8;

// One call followed at its peer by two observations, session and talker. The callbacks carry the
// id and look the entry up again, so an answer that arrives after the call ended finds nothing.
// record is the last known state of the call.
struct TrackedCall {
    bool in_use;
    uint32_t id;
    uint32_t bearer;
    API_Observation session;
    API_Observation talker;
    uint8_t record[kRecord];
};

// One line of a session list: code is already the call event mapped from the peer's status.
struct Listed {
    uint32_t id, code, revision;
};

// Holds the talk state and the session list walk of one bearer. listed is the list being walked,
// cursor the position in it, collected the result so far, and previous the last finished result,
// reused as a cache. listed must have room for as many sessions as the list decoder can return.
struct BearerState {
    uint32_t talk_call;
    API_Observation talk;
    API_Observation list;
    Listed listed[API_LISTED_SESSIONS];
    uint32_t listed_count;
    uint8_t collected[API_LISTED_SESSIONS][kRecord];
    uint32_t collected_count;
    uint32_t cursor;
    bool fetching;
    uint32_t counter;  // advances with every list
    uint8_t previous[API_LISTED_SESSIONS][kRecord];
    uint32_t previous_count;
};

// Membership and leave requests waiting for their answer.
struct PendingRequest {
    bool in_use;
    uint32_t bearer;
    uint32_t call_id;
    uint32_t value;
    uint32_t state;
    API_MembershipResultFn* callback;
};

// All state of the voice client. It has no lock: the posted operations change it inside one task,
// and code that touches it elsewhere has to respect that.
struct State {
    bool started;
    TrackedCall calls[API_TRACKED_CALLS];
    BearerState bearers[kBearers];
    PendingRequest pending[kPendingRequests];
    bool dial_pending;
    uint32_t dial_bearer;
    uint8_t dial[kRecord];
    API_CallListReportFn* list_report;
};
State g{};

void Report(uint32_t code, uint32_t a = 0, uint32_t b = 0) { SYSERR_Report(code, SYSERR_CALLER(), a, b); }

// Appends suffix to the path of the bearer's voice service. False means that the bearer has no
// such service or the path couldn't be built, and callers then send nothing.
bool VoiceEndpoint(uint32_t bearer, const char* suffix, API_PeerEndpoint* out) {
    API_PeerEndpoint base{};
    if (!API_GetPeerVoiceService(bearer, &base)) return false;
    return API_EndpointBelow(&base, suffix, out);
}

// For id 7, a null part gives "sessions/7" and the part "talker" gives "sessions/7/talker".
bool SessionEndpoint(uint32_t bearer, uint32_t id, const char* part, API_PeerEndpoint* out) {
    char suffix[API_PEER_PATH_AREA];
    if (part == nullptr) {
        std::snprintf(suffix, sizeof suffix, "sessions/%u", id);
    } else {
        std::snprintf(suffix, sizeof suffix, "sessions/%u/%s", id, part);
    }
    return VoiceEndpoint(bearer, suffix, out);
}

// Reports a copy of record with code through the voice-result report.
void ReportRecord(uint32_t bearer, const uint8_t* record, uint32_t code) {
    // Works on a copy, so the code of this one report doesn't end up in a tracked record.
    uint8_t copy[kRecord];
    std::memcpy(copy, record, kRecord);
    be::Put32(copy + API_PEER_CALL_CODE, code);
    API_ReportVoiceResult(bearer, copy);
}

// For calls without a known record: everything except the id and the code is zero.
void ReportCode(uint32_t bearer, uint32_t call_id, uint32_t code) {
    uint8_t record[kRecord] = {};
    be::Put32(record + API_PEER_CALL_ID, call_id);
    ReportRecord(bearer, record, code);
}

// The id alone is the key, across all bearers. The in_use test keeps free entries, whose id is 0,
// from matching an id of 0.
TrackedCall* Find(uint32_t id) {
    for (TrackedCall& c : g.calls) {
        if (c.in_use && c.id == id) return &c;
    }
    return nullptr;
}

// Writes the type at offset at and the id four bytes later. An address that yields no identity
// leaves both at the zeros set here, unless the parser writes them itself.
void SetIdentity(uint8_t* record, uint32_t at, const API_PeerParty& party) {
    char address[API_PEER_ADDRESS_BYTES];
    std::memcpy(address, party.address, sizeof address);
    uint32_t id = 0, type = 0;
    API_ParseIdentityAddress(address, &id, &type);
    be::Put32(record + at, type);
    be::Put32(record + at + 4, id);
}

// Fills record from a decoded session; the code of its status (0 when the
// session is unusable: code 15).
void ApplySession(uint8_t* record, const API_PeerSessionValue& s) {
    // Overwrites the fields that a session tells about. The call id and the code aren't touched,
    // so callers set them.
    record[API_PEER_CALL_STATE] = s.outgoing ? 1 : 0;
    record[API_PEER_CALL_PRIORITY] = static_cast<uint8_t>(s.priority);
    record[API_PEER_CALL_EMERGENCY] = s.emergency ? 1 : 0;
    record[API_PEER_CALL_BROADCAST] = s.broadcast ? 1 : 0;
    be::Put32(record + API_PEER_CALL_REVISION, s.revision);
    record[API_PEER_CALL_IMMEDIATE] = s.echo ? 1 : 0;
    SetIdentity(record, API_PEER_CALL_CALLING_TYPE, s.caller);
    SetIdentity(record, API_PEER_CALL_CALLED_TYPE, s.callee);
}

// ---- tracked calls and their observations

void OnPeerSession(const uint8_t* payload, uint16_t length, const API_ResponseInfo*, uint32_t user, uint32_t code);
void OnPeerTalker(const uint8_t* payload, uint16_t length, const API_ResponseInfo*, uint32_t user, uint32_t code);

// Passes itself on as the renewal function with the same id. A renewal therefore looks the call up
// again, and one that comes after the call has ended does nothing.
void ObserveSession(uint32_t id) {
    TrackedCall* c = Find(id);
    if (c == nullptr) return;
    API_PeerEndpoint e{};
    if (!SessionEndpoint(c->bearer, id, nullptr, &e)) return;
    API_ObserveRenewing(&e, &c->session, id, OnPeerSession, ObserveSession, id);
}

void ObserveTalker(uint32_t id) {
    TrackedCall* c = Find(id);
    if (c == nullptr) return;
    API_PeerEndpoint e{};
    if (!SessionEndpoint(c->bearer, id, "talker", &e)) return;
    API_ObserveRenewing(&e, &c->talker, id, OnPeerTalker, ObserveTalker, id);
}

void TrackCall(uint32_t bearer, const uint8_t* record) {
    const uint32_t id = be::Get32(record + API_PEER_CALL_ID);
    // Before the client is started nothing is tracked. A call already tracked keeps its record and
    // observations, so a repeated request does no harm.
    if (!g.started || Find(id) != nullptr) return;
    TrackedCall* free_entry = nullptr;
    for (TrackedCall& c : g.calls) {
        if (!c.in_use && free_entry == nullptr) free_entry = &c;
    }
    if (free_entry == nullptr) {
        // With a full table the call goes on untracked: it gets no session or talker updates.
        Report(50, id);
        return;
    }
    *free_entry = TrackedCall{};
    // The entry has to be complete before the observations start, because ObserveSession and
    // ObserveTalker find it by its id.
    free_entry->in_use = true;
    free_entry->id = id;
    free_entry->bearer = bearer;
    std::memcpy(free_entry->record, record, kRecord);
    ObserveSession(id);
    ObserveTalker(id);
    // The newest tracked call becomes the talk call of its bearer, the one call for which
    // TalkIntent sends a request.
    if (bearer < kBearers) g.bearers[bearer].talk_call = id;
}

void EndTrackedCall(uint32_t id) {
    TrackedCall* c = Find(id);
    if (c == nullptr) return;
    // Both observations live inside the entry, so they are ended before it is cleared. The talk
    // call is reset only if it is this call; a newer one on the same bearer stays.
    API_EndObservation(&c->session);
    API_EndObservation(&c->talker);
    if (c->bearer < kBearers && g.bearers[c->bearer].talk_call == id) g.bearers[c->bearer].talk_call = 0;
    *c = TrackedCall{};
}

// The tracked call of an answer, while its bearer is still a network bearer
// (otherwise the call is dropped).
TrackedCall* Live(uint32_t id) {
    TrackedCall* c = Find(id);
    if (c == nullptr) return nullptr;
    // After this check fails the entry is cleared, so callers must not use a pointer obtained
    // earlier.
    if (!API_IsRemoteBearer(c->bearer)) {
        EndTrackedCall(id);
        return nullptr;
    }
    return c;
}

void OnPeerSession(const uint8_t* payload, uint16_t length, const API_ResponseInfo*, uint32_t user, uint32_t code) {
    TrackedCall* c = Live(user);
    if (c == nullptr) return;
    uint8_t record[kRecord];
    std::memcpy(record, c->record, kRecord);
    // 15 stands unless the answer says otherwise. It covers a missing or undecodable payload, a
    // session lacking either address and response codes not handled below.
    uint32_t result = 15;
    API_PeerSessionValue s{};
    if (code == COAP_CODE_403_FORBIDDEN) {
        result = 13;
    } else if (code == COAP_CODE_404_NOT_FOUND) {
        result = 12;
    } else if (code == COAP_CODE_205_CONTENT && payload != nullptr && length > 0 &&
               API_DecodePeerSession(&s, payload, length) && s.caller.address[0] != '\0' &&
               s.callee.address[0] != '\0') {
        // A status that maps to 0 is no event: the record's session fields stay as they were and
        // nothing is reported.
        result = API_SipToCallEvent(s.status);
        if (result != 0) ApplySession(record, s);
    }
    be::Put32(record + API_PEER_CALL_CODE, result);
    // Read before the call can end, since EndTrackedCall clears the entry that c points to.
    const uint32_t bearer = c->bearer;
    // Event 21 ends the tracking. Any other result is stored, errors included, and the call stays
    // tracked, so a later notification can still update it.
    if (result == 21) {
        EndTrackedCall(user);
    } else {
        std::memcpy(c->record, record, kRecord);
    }
    // Reported last, when the table is up to date, so the receiver sees the new state if it asks
    // for the call.
    if (result != 0) API_ReportVoiceResult(bearer, record);
}

void OnPeerTalker(const uint8_t* payload, uint16_t length, const API_ResponseInfo*, uint32_t user, uint32_t code) {
    TrackedCall* c = Live(user);
    if (c == nullptr) return;
    uint8_t record[kRecord];
    std::memcpy(record, c->record, kRecord);
    // Unlike for a session, an unusable answer is reported too, with code 0.
    uint32_t result = 0;
    API_PeerTalkerValue t{};
    if (code == COAP_CODE_205_CONTENT && payload != nullptr && length > 0 && API_DecodePeerTalker(&t, payload, length)) {
        // A remote talker gives 19 and takes the place of the calling identity, a local one gives
        // 20. This changes the local record only; the tracked one keeps the real caller for later
        // reports.
        if (t.remote) {
            result = 19;
            record[API_PEER_CALL_EMERGENCY] = t.emergency ? 1 : 0;
            SetIdentity(record, API_PEER_CALL_CALLING_TYPE, t.party);
        } else {
            result = 20;
        }
    }
    ReportRecord(c->bearer, record, result);
}

// ---- dialling

void Dial(uint32_t bearer, const uint8_t* record) {
    API_PeerEndpoint dialler{};
    // A dial that can't be sent is answered at once with code 15 and the caller's own record,
    // through the same report as a real answer.
    if (bearer >= kBearers || !VoiceEndpoint(bearer, "dialler", &dialler)) {
        ReportRecord(bearer, record, 15);
        return;
    }
    char address[API_PEER_ADDRESS_BYTES];
    API_FormatIdentityAddress(address, sizeof address, be::Get32(record + API_PEER_CALL_CALLED_ID),
                              be::Get32(record + API_PEER_CALL_CALLED_TYPE));
    API_EncodedPayload body{};
    bool sent = API_EncodePeerDial(&body, address, record[API_PEER_CALL_PRIORITY], record[API_PEER_CALL_EMERGENCY] != 0,
                                   record[API_PEER_CALL_BROADCAST] != 0);
    if (sent) sent = API_PeerSendBody(&dialler, COAP_METHOD_POST, &body, bearer, API_OnDialResult);
    // Freed on both paths. body starts empty, so this also covers a failed encoding.
    API_FreePayload(&body);
    if (!sent) {
        ReportRecord(bearer, record, 15);
        return;
    }
    // The record is kept because the answer brings just a response code and a path.
    // API_OnDialResult completes the record and reports it.
    g.dial_pending = true;
    g.dial_bearer = bearer;
    std::memcpy(g.dial, record, kRecord);
}

// ---- membership, leaving and talk

int32_t TakePending(uint32_t bearer, uint32_t call_id, uint32_t value, uint32_t state, API_MembershipResultFn* cb) {
    for (uint32_t i = 0; i < kPendingRequests; ++i) {
        if (!g.pending[i].in_use) {
            g.pending[i] = PendingRequest{true, bearer, call_id, value, state, cb};
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

// The requester's callback gets the result together with its own value. Without a callback the
// result goes to the general voice-result report.
void MembershipReport(const PendingRequest& p, uint32_t code) {
    uint8_t record[kRecord] = {};
    be::Put32(record + API_PEER_CALL_ID, p.call_id);
    be::Put32(record + API_PEER_CALL_CODE, code);
    if (p.callback != nullptr) {
        p.callback(p.bearer, p.value, record);
    } else {
        API_ReportVoiceResult(p.bearer, record);
    }
}

void OnMembershipAnswer(const uint8_t*, uint16_t, const API_ResponseInfo*, uint32_t user, uint32_t code) {
    // An answer for a slot already released is dropped, so a repeated answer isn't reported twice.
    if (user >= kPendingRequests || !g.pending[user].in_use) return;
    const PendingRequest p = g.pending[user];
    // Released before the report, so a callback that sends another request can use the slot.
    g.pending[user] = PendingRequest{};
    uint32_t result = 0;
    if (code == COAP_CODE_201_CREATED || code == COAP_CODE_204_CHANGED) {
        switch (p.state) {
            // A successful answer for state 0 is silent, and the callback isn't called either. The
            // session observation started with the request reports on the call.
            case 0: return;
            case 1: result = 9; break;
            case 4: result = 2; break;
            default: result = 10; break;
        }
    } else if (code == COAP_CODE_202_DELETED) {
        result = 10;
    } else {
        // With state 1 a refusal gives 11, where success would give 9. With any other state it
        // gives 15.
        result = p.state == 1 ? 11 : 15;
    }
    MembershipReport(p, result);
}

void SendMembershipAnswer(uint32_t bearer, uint32_t call_id, uint32_t value, uint32_t state,
                          API_MembershipResultFn* callback) {
    // A copy outside the table, so that failures can be reported even when no slot was taken.
    const PendingRequest request{true, bearer, call_id, value, state, callback};
    // States above 6 have no status here. A status of 0 stops the request and gives code 15.
    const uint32_t status = state <= 6 ? API_CallStateToSip(state) : 0;
    API_PeerEndpoint e{};
    if (status == 0 || bearer >= kBearers || !SessionEndpoint(bearer, call_id, "membership", &e)) {
        MembershipReport(request, 15);
        return;
    }
    const int32_t at = TakePending(bearer, call_id, value, state, callback);
    API_EncodedPayload body{};
    bool sent = at >= 0 && API_EncodeMembershipAnswer(&body, status);
    if (sent) sent = API_PeerSendBody(&e, COAP_METHOD_PUT, &body, static_cast<uint32_t>(at), OnMembershipAnswer);
    API_FreePayload(&body);
    if (!sent) {
        if (at >= 0) g.pending[at] = PendingRequest{};
        MembershipReport(request, 15);
        return;
    }
    // Calls answered with state 0 or 1 are tracked as soon as the request is out, without waiting
    // for the answer. The record starts with just the id, and the observations fill it in.
    if (state == 0 || state == 1) {
        uint8_t record[kRecord] = {};
        be::Put32(record + API_PEER_CALL_ID, call_id);
        TrackCall(bearer, record);
    }
}

void OnLeaveResult(const uint8_t*, uint16_t, const API_ResponseInfo*, uint32_t user, uint32_t code) {
    if (user >= kPendingRequests || !g.pending[user].in_use) return;
    const PendingRequest p = g.pending[user];
    g.pending[user] = PendingRequest{};
    // 1 is the code for an answer that none of the cases covers.
    uint32_t result = 1;
    switch (code) {
        case COAP_CODE_202_DELETED: result = 22; break;
        case COAP_CODE_403_FORBIDDEN: result = 13; break;
        case COAP_CODE_404_NOT_FOUND: result = 12; break;
        case API_NO_RESPONSE: result = 15; break;
        default: break;
    }
    // The tracked record gives a fuller report and is used while it exists, so the report comes
    // before EndTrackedCall clears it. Tracking ends whatever the answer was, refusals and missing
    // answers included.
    const TrackedCall* c = Find(p.call_id);
    if (c != nullptr) {
        ReportRecord(p.bearer, c->record, result);
    } else {
        ReportCode(p.bearer, p.call_id, result);
    }
    EndTrackedCall(p.call_id);
}

void LeaveCall(uint32_t bearer, uint32_t call_id) {
    API_PeerEndpoint e{};
    // -1 stands for any failure: bad bearer, no endpoint, no free slot or a request not sent. All
    // of them end in one report with code 15.
    int32_t at = -1;
    if (bearer < kBearers && SessionEndpoint(bearer, call_id, "membership", &e)) {
        at = TakePending(bearer, call_id, 0, 0, nullptr);
        if (at >= 0 && !API_PeerDelete(&e, static_cast<uint32_t>(at), OnLeaveResult)) {
            g.pending[at] = PendingRequest{};
            at = -1;
        }
    }
    if (at < 0) ReportCode(bearer, call_id, 15);
}

void TalkReport(uint32_t bearer, uint32_t code) {
    // Reports on the bearer's talk call. Without one the id is 0, Find returns null and the report
    // carries id 0.
    const uint32_t id = bearer < kBearers ? g.bearers[bearer].talk_call : 0;
    const TrackedCall* c = Find(id);
    if (c != nullptr) {
        ReportRecord(bearer, c->record, code);
    } else {
        ReportCode(bearer, id, code);
    }
}

void OnPressAnswer(const uint8_t*, uint16_t, const API_ResponseInfo*, uint32_t user, uint32_t code) {
    // Other answers stay silent, because the observed talk state tells how the press turned out.
    if (code == COAP_CODE_403_FORBIDDEN || code == API_NO_RESPONSE) TalkReport(user, 17);
}

void TalkIntent(uint32_t bearer, uint32_t call_id, bool release) {
    API_PeerEndpoint e{};
    bool sent = false;
    // The request names no call, so the press is sent only for the call this bearer currently
    // talks in. Call id 0 is never sent.
    if (bearer < kBearers && call_id != 0 && g.bearers[bearer].talk_call == call_id &&
        VoiceEndpoint(bearer, "talk/intent", &e)) {
        sent = release ? API_PeerDelete(&e, bearer, API_IgnoreResult) : API_PeerPut(&e, bearer, OnPressAnswer);
    }
    // A press that wasn't sent is reported as 17 and a release as 18, the same codes that
    // OnPeerTalk gives for states 4 and 1.
    if (!sent) ReportCode(bearer, call_id, release ? 18 : 17);
}

void OnPeerTalk(const uint8_t* payload, uint16_t length, const API_ResponseInfo*, uint32_t user, uint32_t code) {
    // Talk states don't name a call, so without a talk call there is nothing to report on.
    if (user >= kBearers || !API_IsRemoteBearer(user) || g.bearers[user].talk_call == 0) return;
    if (code != COAP_CODE_205_CONTENT || payload == nullptr || length == 0) return;
    uint32_t state = 0;
    if (!API_DecodePeerTalkState(&state, payload, length)) return;
    switch (state) {
        // States 0 and 2 cause no report; an unknown state is reported with code 0.
        case 0:
        case 2: return;
        case 1: TalkReport(user, 18); return;
        case 3: TalkReport(user, 16); return;
        case 4: TalkReport(user, 17); return;
        default: TalkReport(user, 0); return;
    }
}

// Renews itself like ObserveSession, with the bearer in place of a call id.
void ObservePeerTalk(uint32_t bearer) {
    if (bearer >= kBearers) return;
    API_PeerEndpoint e{};
    if (!VoiceEndpoint(bearer, "talk", &e)) return;
    API_ObserveRenewing(&e, &g.bearers[bearer].talk, bearer, OnPeerTalk, ObservePeerTalk, bearer);
}

void StopPeerTalk(uint32_t bearer) {
    if (bearer >= kBearers) return;
    API_EndObservation(&g.bearers[bearer].talk);
    // From here TalkIntent sends nothing for this bearer until TrackCall adds another call to it.
    g.bearers[bearer].talk_call = 0;
}

// ---- session lists

void FetchListedSessions(uint32_t bearer);

void ReportSessionList(uint32_t bearer) {
    BearerState& b = g.bearers[bearer];
    b.fetching = false;
    // Saved even when nobody receives the list, so the next walk can reuse these records instead
    // of fetching them.
    std::memcpy(b.previous, b.collected, sizeof b.previous);
    b.previous_count = b.collected_count;
    if (g.list_report == nullptr) return;
    const uint32_t bytes = b.collected_count * kRecord;
    // An empty list still gets one byte, so the receiver is given a valid pointer with count 0.
    // The copy is handed over to the receiver and not freed here. Without memory the report is
    // skipped.
    auto* copy = static_cast<uint8_t*>(OS_Malloc(bytes == 0 ? 1 : bytes));
    if (copy == nullptr) return;
    std::memcpy(copy, b.collected, bytes);
    g.list_report(bearer, copy, b.collected_count);
}

void Collect(uint32_t bearer, const uint8_t* record) {
    BearerState& b = g.bearers[bearer];
    if (b.collected_count < API_LISTED_SESSIONS) std::memcpy(b.collected[b.collected_count++], record, kRecord);
}

void OnListedSession(const uint8_t* payload, uint16_t length, const API_ResponseInfo*, uint32_t user, uint32_t code) {
    // user holds the bearer in the low 8 bits and 24 bits of the list counter above them: counter
    // 5 on bearer 2 gives 1282.
    const uint32_t bearer = user & 0xFF;
    if (bearer >= kBearers) return;
    BearerState& b = g.bearers[bearer];
    // StopSessionList clears fetching, so an answer that comes after it ends here.
    if (!b.fetching) return;
    if ((user >> 8) != (b.counter & 0xFFFFFF)) {
        // A newer list came during the fetch: walk it now.
        FetchListedSessions(bearer);
        return;
    }
    // The cursor still points at the session that was asked for, because OnSessionList is the only
    // other place to move it during a fetch, and that changes the counter tested above.
    const Listed& l = b.listed[b.cursor];
    API_PeerSessionValue s{};
    if (code == COAP_CODE_205_CONTENT && payload != nullptr && length > 0 && API_DecodePeerSession(&s, payload, length) &&
        s.caller.address[0] != '\0' && s.callee.address[0] != '\0') {
        uint8_t record[kRecord] = {};
        be::Put32(record + API_PEER_CALL_ID, l.id);
        ApplySession(record, s);
        // Code and revision come from the list, overriding the revision that ApplySession has just
        // set, so they match the list being reported.
        be::Put32(record + API_PEER_CALL_CODE, l.code);
        be::Put32(record + API_PEER_CALL_REVISION, l.revision);
        Collect(bearer, record);
    }
    // Moves on even if this session couldn't be read. The session is then missing from the report,
    // but the walk goes on.
    ++b.cursor;
    FetchListedSessions(bearer);
}

// Walks the listed sessions from the cursor; starts over when called with
// the fetch not running.
void FetchListedSessions(uint32_t bearer) {
    BearerState& b = g.bearers[bearer];
    // A walk in progress keeps its cursor and results. This is how OnListedSession continues it.
    if (!b.fetching) {
        b.fetching = true;
        b.cursor = 0;
        b.collected_count = 0;
    }
    // A list that changed during a fetch: start again on it.
    for (; b.cursor < b.listed_count; ++b.cursor) {
        const Listed& l = b.listed[b.cursor];
        uint8_t record[kRecord] = {};
        const TrackedCall* c = Find(l.id);
        bool have = false;
        // The tracked record is preferred because its observation keeps it current; then comes the
        // previous list, and a request to the peer is the last resort. A tracked session thus
        // costs no traffic.
        if (c != nullptr) {
            std::memcpy(record, c->record, kRecord);
            have = true;
        } else {
            for (uint32_t i = 0; i < b.previous_count && !have; ++i) {
                if (be::Get32(b.previous[i] + API_PEER_CALL_ID) == l.id) {
                    std::memcpy(record, b.previous[i], kRecord);
                    have = true;
                }
            }
        }
        if (have) {
            be::Put32(record + API_PEER_CALL_CODE, l.code);
            be::Put32(record + API_PEER_CALL_REVISION, l.revision);
            Collect(bearer, record);
            continue;
        }
        API_PeerEndpoint e{};
        // At most one request per bearer is under way. The loop stops here and resumes at the next
        // session once the answer is in.
        if (SessionEndpoint(bearer, l.id, nullptr, &e) &&
            API_PeerGet(&e, (b.counter & 0xFFFFFF) << 8 | bearer, OnListedSession)) {
            return;  // continues in OnListedSession
        }
        // The session can't be asked for, so it is logged and left out, and the loop goes on with
        // the next.
        Report(51, l.id);
    }
    ReportSessionList(bearer);
}

void OnSessionList(const uint8_t* payload, uint16_t length, const API_ResponseInfo*, uint32_t user, uint32_t code) {
    if (user >= kBearers) return;
    BearerState& b = g.bearers[user];
    // The token is 0 once StopSessionList has cleared the state, so a late notification can't
    // start a new walk.
    if (code != COAP_CODE_205_CONTENT || b.list.token == 0) return;
    API_SessionListValue list{};
    if (payload == nullptr || !API_DecodeSessionList(&list, payload, length)) return;
    // Marks any request under way as belonging to the old list; its answer is then recognised by
    // the counter and discarded.
    ++b.counter;
    b.listed_count = list.count;
    for (uint32_t i = 0; i < list.count; ++i) {
        b.listed[i] = {list.sessions[i].id, API_SipToCallEvent(list.sessions[i].status), list.sessions[i].revision};
    }
    // No second request is sent while one is under way. The walk is set back to the start of the
    // new list and waits for the old answer to set it going.
    if (b.fetching) {
        // The running fetch's answer starts the walk of this list.
        b.fetching = true;
        b.cursor = 0;
        b.collected_count = 0;
        return;
    }
    FetchListedSessions(user);
}

void ObserveSessionList(uint32_t bearer) {
    if (bearer >= kBearers) return;
    API_PeerEndpoint e{};
    if (!VoiceEndpoint(bearer, "sessions", &e)) {
        Report(52, bearer);
        return;
    }
    API_ObserveRenewing(&e, &g.bearers[bearer].list, bearer, OnSessionList, ObserveSessionList, bearer);
}

void StopSessionList(uint32_t bearer) {
    if (bearer >= kBearers) return;
    BearerState& b = g.bearers[bearer];
    API_EndObservation(&b.list);
    // The talk observation and talk call share this struct but don't depend on the list, so they
    // are carried over the reset. Everything about the list goes, the cached previous records
    // included.
    const uint32_t talk_call = b.talk_call;
    const API_Observation talk = b.talk;
    b = BearerState{};
    b.talk_call = talk_call;
    b.talk = talk;
}

// ---- posting into the "PERS task"

enum Op : uint32_t { kStart, kDial, kMembership, kLeave, kTalkIntent, kTalkObservation, kListObservation, kReport };
// One message form for all operations; fields that an operation doesn't use stay zero. The record
// is held by value, so the caller's buffer is free again once the call is posted.
struct Call {
    uint32_t op;
    uint32_t bearer;
    uint32_t call_id;
    uint32_t value;
    uint32_t state;
    bool flag;
    API_MembershipResultFn* callback;
    API_CallListReportFn* report;
    uint8_t record[kRecord];
};

// Runs in the task that Post sends to and carries out one operation. Posting everything to one
// task keeps the operations from interrupting each other.
void Run(void* payload) {
    const auto* c = static_cast<const Call*>(payload);
    switch (c->op) {
        // Until this has run, TrackCall ignores calls, so a dial can succeed and be reported
        // without being followed.
        case kStart: g.started = true; break;
        case kDial: Dial(c->bearer, c->record); break;
        case kMembership: SendMembershipAnswer(c->bearer, c->call_id, c->value, c->state, c->callback); break;
        case kLeave: LeaveCall(c->bearer, c->call_id); break;
        case kTalkIntent: TalkIntent(c->bearer, c->call_id, c->flag); break;
        case kTalkObservation:
            if (c->flag) {
                ObservePeerTalk(c->bearer);
            } else {
                StopPeerTalk(c->bearer);
            }
            break;
        case kListObservation:
            if (c->flag) {
                ObserveSessionList(c->bearer);
            } else {
                StopSessionList(c->bearer);
            }
            break;
        case kReport: g.list_report = c->report; break;
        default: break;
    }
}

void Post(const Call& call) {
    // The message is allocated, filled and then sent. It must be complete before the send, since
    // the task may run it straight away.
    void* p = OS_AllocCallMsg(OS_TASK_PERS, Run, sizeof(Call));
    std::memcpy(p, &call, sizeof call);
    OS_SendCallMsg(OS_TASK_PERS);
}

}  // namespace

extern "C" {

void API_OnDialResult(const uint8_t*, uint16_t, const API_ResponseInfo* info, uint32_t user, uint32_t code) {
    // Without a dial waiting, the answer is dropped.
    if (!g.dial_pending) return;
    uint8_t record[kRecord];
    std::memcpy(record, g.dial, kRecord);
    const uint32_t bearer = g.dial_bearer;
    // Cleared before the report, so the receiver can dial again from within it.
    g.dial_pending = false;
    std::memset(g.dial, 0, kRecord);
    (void)user;
    uint32_t result = 1;
    uint32_t id = 0;
    switch (code) {
        case COAP_CODE_201_CREATED:
            // The id of the new call is the last number of the location path. A created answer
            // without one gives 15, as the call couldn't be addressed later.
            if (info != nullptr && API_ParseLastPathNumber(info->location_path, &id)) {
                be::Put32(record + API_PEER_CALL_ID, id);
                result = 3;
            } else {
                result = 15;
            }
            break;
        case COAP_CODE_400_BAD_REQUEST: result = 14; break;
        case COAP_CODE_403_FORBIDDEN: result = 13; break;
        case COAP_CODE_503_UNAVAILABLE:
        case API_NO_RESPONSE: result = 15; break;
        default: break;
    }
    // The code is set before TrackCall copies the record, and the call is tracked before the
    // report, so a receiver that looks it up finds it with code 3.
    be::Put32(record + API_PEER_CALL_CODE, result);
    if (result == 3) TrackCall(bearer, record);
    API_ReportVoiceResult(bearer, record);
}

// Reads the table at once instead of posting. out needs room for a full call record and isn't
// touched when the call is unknown.
bool API_GetTrackedCallRecord(uint32_t call_id, uint8_t* out) {
    const TrackedCall* c = Find(call_id);
    if (c == nullptr) return false;
    std::memcpy(out, c->record, kRecord);
    return true;
}

void API_ClearTalkCall(uint32_t bearer) {
    // The call stays tracked and observed; it just stops being the one that talk requests are
    // accepted for.
    if (bearer < kBearers) g.bearers[bearer].talk_call = 0;
}

void API_PostVoiceClientStart(void) {
    Call c{};
    c.op = kStart;
    Post(c);
}

void API_PostDial(uint32_t bearer, const uint8_t* record) {
    // The record is copied right below, so null is a fatal error at the caller and not something
    // to be reported later.
    if (record == nullptr) SYSERR_Fatal(bearer, 0, SYSERR_CALLER());
    Call c{};
    c.op = kDial;
    c.bearer = bearer;
    std::memcpy(c.record, record, kRecord);
    Post(c);
}

void API_PostMembershipAnswer(uint32_t bearer, uint32_t call_id, uint32_t value, uint32_t call_state,
                              API_MembershipResultFn* callback) {
    Call c{};
    c.op = kMembership;
    c.bearer = bearer;
    c.call_id = call_id;
    // Handed back unchanged to the callback, which lets the requester recognise its request.
    c.value = value;
    c.state = call_state;
    c.callback = callback;
    Post(c);
}

void API_PostLeaveCall(uint32_t bearer, uint32_t call_id) {
    Call c{};
    c.op = kLeave;
    c.bearer = bearer;
    c.call_id = call_id;
    Post(c);
}

void API_PostTalkIntent(uint32_t bearer, uint32_t call_id, bool release) {
    Call c{};
    c.op = kTalkIntent;
    c.bearer = bearer;
    c.call_id = call_id;
    c.flag = release;
    Post(c);
}

void API_PostTalkObservation(uint32_t bearer, bool start) {
    Call c{};
    c.op = kTalkObservation;
    c.bearer = bearer;
    c.flag = start;
    Post(c);
}

void API_PostSessionListObservation(uint32_t bearer, bool start) {
    Call c{};
    c.op = kListObservation;
    c.bearer = bearer;
    c.flag = start;
    Post(c);
}

void API_SetCallListReport(API_CallListReportFn* fn) {
    Call c{};
    c.op = kReport;
    // Posted like the rest, so it takes its turn among the other operations. A null fn stops the
    // reports, while the lists are still walked and cached.
    c.report = fn;
    Post(c);
}

void API_PeerVoiceResetForTest(void) {
    // The renewal timers are stopped before the state is wiped, because their handles are part of
    // it. The observations aren't ended at the peers.
    for (TrackedCall& c : g.calls) {
        API_StopRenewal(&c.session.timer);
        API_StopRenewal(&c.talker.timer);
    }
    for (BearerState& b : g.bearers) {
        API_StopRenewal(&b.talk.timer);
        API_StopRenewal(&b.list.timer);
    }
    g = State{};
}

}  // extern "C"

// The voice client against a peer's voice service: dialling and the calls
// it tracks (session and talker observed), session notifications mapped to
// report codes, membership answers, leaving, the talk intent and the
// session list.
#include "api/api_peer_voice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/api_address.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "tests/api/api_peer_support.h"

namespace api_peer_voice_test {

namespace {

using namespace peertest;

// The callbacks below append to these lists. They outlive a single OnPeer run, so Start empties
// them each time.
std::vector<Bytes> g_reports;
std::vector<std::pair<uint32_t, Bytes>> g_answers;
std::vector<std::vector<Bytes>> g_lists;

// The record is copied whole, so a test can look at it after the callback has returned.
void OnReport(uint32_t bearer, const uint8_t* record) {
    EXPECT_EQ(bearer, kBearer);
    g_reports.emplace_back(record, record + API_PEER_CALL_RECORD_BYTES);
}
// The value is the one the caller passed with its request, which lets an answer be matched to it.
// The bearer is not checked here.
void OnAnswer(uint32_t, uint32_t value, const uint8_t* record) {
    g_answers.push_back({value, Bytes(record, record + API_PEER_CALL_RECORD_BYTES)});
}
// The records lie end to end in one block, so record i starts at i * API_PEER_CALL_RECORD_BYTES.
// The receiver owns the block and frees it once, after copying all of them.
void OnList(uint32_t, uint8_t* records, uint32_t count) {
    std::vector<Bytes> list;
    for (uint32_t i = 0; i < count; ++i) {
        list.emplace_back(records + i * API_PEER_CALL_RECORD_BYTES, records + (i + 1) * API_PEER_CALL_RECORD_BYTES);
    }
    g_lists.push_back(list);
    OS_Free(records);
}

uint32_t Code(const Bytes& r) { return be::Get32(r.data() + API_PEER_CALL_CODE); }
uint32_t CallId(const Bytes& r) { return be::Get32(r.data() + API_PEER_CALL_ID); }
// Reading also empties the list, so each call returns the codes reported since the one before. A
// bare Codes() call in a test throws away reports that are of no interest to it.
std::vector<uint32_t> Codes() {
    std::vector<uint32_t> out;
    for (const Bytes& r : g_reports) out.push_back(Code(r));
    g_reports.clear();
    return out;
}

// Must run before a test dials or posts anything: it starts the voice client and installs the
// reports, and the pump lets the posted start be handled.
void Start(Peer& peer) {
    g_reports.clear();
    g_answers.clear();
    g_lists.clear();
    API_PostVoiceClientStart();
    API_SetVoiceResultReport(OnReport);
    API_SetCallListReport(OnList);
    peer.Pump();
}

Bytes Party(const std::string& address) { return Str(3, address); }
// A session as the peer would send it: field 1 carries the status, field 3 the calling party,
// field 4 the called party and field 8 the revision. The tests vary the status and the revision
// and leave the rest fixed.
Bytes Session(uint32_t status, uint32_t revision = 1) {
    return Cat({Varint(1, status), Varint(2, 1), Len(3, Party("dmr-unit:7")), Len(4, Party("dmr-group:9")),
                Varint(5, 2), Varint(6, 1), Varint(8, revision), Varint(10, 1)});
}

// Dials and answers the POST with location; the requests that follow.
std::vector<cw::Message> Dial(Peer& peer, const std::string& location) {
    // The called type and ID are big-endian words in the record. Together they become the single
    // text "dmr-group:9" in field 1 of the request, with priority 2 in field 2 and the emergency
    // mark in field 3.
    uint8_t record[API_PEER_CALL_RECORD_BYTES] = {};
    be::Put32(record + API_PEER_CALL_CALLED_TYPE, API_ID_DMR_GROUP);
    be::Put32(record + API_PEER_CALL_CALLED_ID, 9);
    record[API_PEER_CALL_PRIORITY] = 2;
    record[API_PEER_CALL_EMERGENCY] = 1;
    API_PostDial(kBearer, record);
    peer.Pump();
    const cw::Message post = peer.One();
    EXPECT_EQ(post.code, cw::kPost);
    EXPECT_EQ(post.Path(), "p/v0/s3/dialler");
    EXPECT_EQ(post.payload, Cat({Str(1, "dmr-group:9"), Varint(2, 2), Varint(3, 1), Varint(4, 0)}));
    // The client learns the call's number from the location in this answer, so whatever it sends
    // to follow the call comes after this step and is what the caller gets back.
    peer.Answer(post, k201, {}, location);
    return peer.Take();
}

}  // namespace

// A dial answered with ".../12" tracks call 12: its session and talker
// observed, code 3 reported; the session's statuses give their codes, 487
// ends the tracking and both observations.
TEST(ApiPeerVoice, DialTracksTheCall) {
    OnPeer([](Peer& peer) {
        Start(peer);
        const auto observed = Dial(peer, "p/v0/s3/sessions/12");
        // Code 3 is reported on the 201 itself, before the session has sent any status.
        EXPECT_EQ(Codes(), (std::vector<uint32_t>{3}));
        ASSERT_EQ(observed.size(), 2u);
        EXPECT_EQ(observed[0].Path(), "p/v0/s3/sessions/12");
        EXPECT_EQ(observed[1].Path(), "p/v0/s3/sessions/12/talker");
        EXPECT_TRUE(observed[0].Has(cw::kObserve) && observed[1].Has(cw::kObserve));
        uint8_t tracked[API_PEER_CALL_RECORD_BYTES];
        bool found = false;
        // The lookup is run through PersThread, and the lambda writes to the local variables by
        // reference, so they are read after Run has returned.
        peertest::PersThread::Run([&] { found = API_GetTrackedCallRecord(12, tracked); });
        EXPECT_TRUE(found);

        const cw::Message& session = observed[0];
        // Session statuses become codes as in API_SipToCallEvent: 100 gives 3, 200 gives 5 and 487
        // gives 21.
        peer.Answer(session, k205, Session(100));
        EXPECT_EQ(Codes(), (std::vector<uint32_t>{3}));
        // The number given to Notify rises with each notification. CoAP clients use the Observe
        // value to tell newer notifications from older ones, so keep it rising when adding steps.
        peer.Notify(session, 3, Session(183));  // maps to 0: nothing
        EXPECT_TRUE(Codes().empty());
        peer.Notify(session, 4, Session(200, 5));
        ASSERT_EQ(g_reports.size(), 1u);
        const uint8_t* r = g_reports[0].data();
        EXPECT_EQ(Code(g_reports[0]), 5u);
        // The text "dmr-unit:7" from the session is split back into a type and a number in the
        // record. The dialled record had no calling party, so these values can come from the
        // session alone.
        EXPECT_EQ(be::Get32(r + API_PEER_CALL_CALLING_TYPE), static_cast<uint32_t>(API_ID_DMR_UNIT));
        EXPECT_EQ(be::Get32(r + API_PEER_CALL_CALLING_ID), 7u);
        EXPECT_EQ(be::Get32(r + API_PEER_CALL_CALLED_ID), 9u);
        EXPECT_EQ(r[API_PEER_CALL_STATE], 1);
        EXPECT_EQ(r[API_PEER_CALL_PRIORITY], 2);
        EXPECT_EQ(be::Get32(r + API_PEER_CALL_REVISION), 5u);
        EXPECT_EQ(r[API_PEER_CALL_IMMEDIATE], 1);
        g_reports.clear();

        // The talker: remote -> 19 with its address; otherwise 20.
        peer.Answer(observed[1], k205, Cat({Len(1, Party("dmr-unit:44")), Varint(2, 1), Varint(3, 1)}));
        ASSERT_EQ(g_reports.size(), 1u);
        EXPECT_EQ(Code(g_reports[0]), 19u);
        EXPECT_EQ(be::Get32(g_reports[0].data() + API_PEER_CALL_CALLING_ID), 44u);
        g_reports.clear();
        peer.Notify(observed[1], 3, Varint(4, 1));
        EXPECT_EQ(Codes(), (std::vector<uint32_t>{20}));

        peer.Notify(session, 5, Session(487));
        EXPECT_EQ(Codes(), (std::vector<uint32_t>{21}));
        peertest::PersThread::Run([&] { found = API_GetTrackedCallRecord(12, tracked); });
        EXPECT_FALSE(found);
        // Both observations are gone: no renewal, notifications ignored.
        peer.Notify(session, 6, Session(200));
        EXPECT_TRUE(Codes().empty());
        // The long wait gives a surviving observation time to renew itself, which would appear
        // among the sent messages as a GET.
        peer.Wait(60000, 1000);
        for (const auto& m : peer.Take()) EXPECT_NE(m.code, cw::kGet) << m.Path();
    });
}

// Dial answers without a call to track.
TEST(ApiPeerVoice, DialAnswersToCodes) {
    struct Row {
        uint8_t code;
        const char* location;
        uint32_t report;
    };
    // A 201 is of use just when its location ends in a number; "sessions/x" and an empty location
    // both report 15, as a 503 does. These are CoAP answers with a mapping of their own: 404 gives
    // 1 here, while SIP 404 gives 8 in API_SipToCallEvent.
    const Row rows[] = {{k201, "p/v0/s3/sessions/x", 15}, {k201, "", 15}, {k400, "", 14},
                        {k403, "", 13},                   {k503, "", 15}, {k404, "", 1}};
    for (const Row& row : rows) {
        OnPeer([&](Peer& peer) {
            Start(peer);
            // An all-zero record is enough, since these rows look at the answer and not at the
            // request.
            uint8_t record[API_PEER_CALL_RECORD_BYTES] = {};
            API_PostDial(kBearer, record);
            peer.Pump();
            peer.Answer(peer.One(), row.code, {}, row.location);
            // No call number means nothing to observe, so no request may follow the answer.
            EXPECT_TRUE(peer.Take().empty());
            EXPECT_EQ(Codes(), (std::vector<uint32_t>{row.report})) << cw::CodeText(row.code);
        });
    }
}

// Membership answers: the SIP code sent, the answer's report to the
// request's callback.
TEST(ApiPeerVoice, MembershipAnswer) {
    struct Row {
        uint32_t state, status;
        uint8_t answer;
        uint32_t report;  // 0: none
    };
    // The report depends on the state as well as on the answer. With a 204, state 1 gives 9 and
    // state 2 gives 10; with a 404, state 1 gives 11 and state 5 gives 15. State 0 with a 204
    // reports nothing.
    const Row rows[] = {{2, 603, k204, 10}, {1, 200, k204, 9}, {4, 182, k201, 2}, {0, 180, k204, 0},
                        {3, 486, k202, 10}, {1, 200, k404, 11}, {5, 408, k404, 15}};
    for (const Row& row : rows) {
        OnPeer([&](Peer& peer) {
            Start(peer);
            // 33 is the session that appears in the path, and 77 is the caller's value that
            // OnAnswer must get back.
            API_PostMembershipAnswer(kBearer, 33, 77, row.state, OnAnswer);
            peer.Pump();
            auto sent = peer.Take();
            ASSERT_FALSE(sent.empty());
            const cw::Message put = sent[0];
            EXPECT_EQ(put.code, cw::kPut);
            EXPECT_EQ(put.Path(), "p/v0/s3/sessions/33/membership");
            EXPECT_EQ(put.payload, Varint(1, row.status));
            // Ringing or answering: the call is tracked too.
            EXPECT_EQ(sent.size(), row.state <= 1 ? 3u : 1u);
            peer.Answer(put, row.answer);
            if (row.report == 0) {
                EXPECT_TRUE(g_answers.empty());
            } else {
                ASSERT_EQ(g_answers.size(), 1u);
                EXPECT_EQ(g_answers[0].first, 77u);
                EXPECT_EQ(CallId(g_answers[0].second), 33u);
                EXPECT_EQ(Code(g_answers[0].second), row.report) << row.state;
            }
            // The result goes to the callback passed with the request, so the general voice report
            // must stay silent.
            EXPECT_TRUE(g_reports.empty());
        });
    }
}

// Leaving and the talk intent.
TEST(ApiPeerVoice, LeaveAndTalkIntent) {
    OnPeer([](Peer& peer) {
        Start(peer);
        Dial(peer, "p/v0/s3/sessions/12");
        // Drops the code 3 that the dial reported, so the next check sees the talk codes alone.
        Codes();
        // Not the talk call: 17 for a press, 18 for a release, nothing sent.
        API_PostTalkIntent(kBearer, 13, false);
        API_PostTalkIntent(kBearer, 13, true);
        peer.Pump();
        EXPECT_TRUE(peer.Take().empty());
        EXPECT_EQ(Codes(), (std::vector<uint32_t>{17, 18}));

        API_PostTalkIntent(kBearer, 12, false);
        peer.Pump();
        const cw::Message press = peer.One();
        EXPECT_EQ(press.code, cw::kPut);
        EXPECT_EQ(press.Path(), "p/v0/s3/talk/intent");
        // A peer that refuses the press gives the same 17 as a press for the wrong call.
        peer.Answer(press, k403);
        EXPECT_EQ(Codes(), (std::vector<uint32_t>{17}));

        // The talk observation reports the peer's talk states.
        API_PostTalkObservation(kBearer, true);
        peer.Pump();
        const cw::Message talk = peer.One();
        EXPECT_EQ(talk.Path(), "p/v0/s3/talk");
        // Three talk states arrive, 3, 2 and 1, but two codes come out, so one of them is passed
        // over without a report.
        peer.Answer(talk, k205, Varint(1, 3));
        peer.Notify(talk, 3, Varint(1, 2));
        peer.Notify(talk, 4, Varint(1, 1));
        EXPECT_EQ(Codes(), (std::vector<uint32_t>{16, 18}));

        API_PostLeaveCall(kBearer, 12);
        peer.Pump();
        const cw::Message leave = peer.One();
        EXPECT_EQ(leave.code, cw::kDelete);
        EXPECT_EQ(leave.Path(), "p/v0/s3/sessions/12/membership");
        // A 202 is enough to end the call on this side: code 22 is reported and the record is
        // dropped.
        peer.Answer(leave, k202);
        EXPECT_EQ(Codes(), (std::vector<uint32_t>{22}));
        uint8_t tracked[API_PEER_CALL_RECORD_BYTES];
        // Starts as true, so the false expected below must have been written by the lookup.
        bool found = true;
        peertest::PersThread::Run([&] { found = API_GetTrackedCallRecord(12, tracked); });
        EXPECT_FALSE(found);
    });
}

// A session list of 7 keeps the first 5; unknown sessions are fetched, a
// tracked one taken from its record; the next list reuses the report.
TEST(ApiPeerVoice, SessionListKeepsFive) {
    OnPeer([](Peer& peer) {
        Start(peer);
        Dial(peer, "p/v0/s3/sessions/2");
        Codes();
        API_PostSessionListObservation(kBearer, true);
        peer.Pump();
        const cw::Message list = peer.One();
        EXPECT_EQ(list.Path(), "p/v0/s3/sessions");
        Bytes body;
        // Each entry has an ID, a status and a revision of ten times the ID, so call 4 is listed
        // with revision 40.
        for (uint32_t id = 1; id <= 7; ++id) {
            body = Cat({body, Len(1, Cat({Varint(1, id), Varint(2, 180), Varint(3, id * 10)}))});
        }
        peer.Answer(list, k205, body);
        // Call 2 is missing because Dial already tracks it, and 6 and 7 are beyond the first five.
        // These are plain GETs without Observe, and each is answered before the next is looked
        // for.
        for (uint32_t id : {1u, 3u, 4u, 5u}) {
            const cw::Message get = peer.One();
            EXPECT_EQ(get.Path(), "p/v0/s3/sessions/" + std::to_string(id));
            EXPECT_FALSE(get.Has(cw::kObserve));
            peer.Answer(get, k205, Session(180));
        }
        EXPECT_TRUE(peer.Take().empty());
        ASSERT_EQ(g_lists.size(), 1u);
        ASSERT_EQ(g_lists[0].size(), 5u);
        for (uint32_t i = 0; i < 5; ++i) {
            EXPECT_EQ(CallId(g_lists[0][i]), i + 1);
            // Code 4 is status 180. Call 2 has it too although its dial reported 3, and the
            // revisions are 10 to 50 although the fetched sessions carry 1, so both values come
            // from the list entry.
            EXPECT_EQ(Code(g_lists[0][i]), 4u);
            EXPECT_EQ(be::Get32(g_lists[0][i].data() + API_PEER_CALL_REVISION), (i + 1) * 10);
        }
        // Listed again with other revisions: nothing fetched.
        peer.Notify(list, 3, Cat({Len(1, Cat({Varint(1, 4), Varint(2, 200), Varint(3, 41)}))}));
        EXPECT_TRUE(peer.Take().empty());
        ASSERT_EQ(g_lists.size(), 2u);
        ASSERT_EQ(g_lists[1].size(), 1u);
        EXPECT_EQ(Code(g_lists[1][0]), 5u);
        EXPECT_EQ(be::Get32(g_lists[1][0].data() + API_PEER_CALL_REVISION), 41u);
    });
}

}  // namespace api_peer_voice_test

// The network voice call machine against the peer of bearer 1: an outgoing
// call through set-up, talking and release, the hang time, a talk stop that
// waits for the talk request's answer, and reports that must change nothing.
#include "api/nvs_call.h"

#include <gtest/gtest.h>

#include "tests/api/nvs_support.h"

namespace nvs_call_test {

namespace {

using namespace nvstest;

// Connected group call 12 (state 7).
void Connect(Peer& peer) {
    Dial(peer, 100);
    EXPECT_EQ(NVS_GetCallState(), NVS_CALL_SET_UP);
    peer.Take();
    Report(peer, [] {
        Bytes r = Record(5);
        r[NVS_REC_STATE] = 1;
        return r;
    }());
    EXPECT_EQ(NVS_GetCallState(), NVS_CALL_CONNECTED);
}

}  // namespace

class NvsCall : public nvstest::NvsFixture {};

// Dial, set-up, connection, a talk turn and the release, with the service
// events the application hears; a second call request while one runs ends
// the application's call at once.
TEST_F(NvsCall, OutgoingCallThroughTalkAndRelease) {
    OnPeer([](Peer& peer) {
        StartService(peer);
        Events events;
        Dial(peer, 100);
        EXPECT_EQ(NVS_GetCallState(), NVS_CALL_SET_UP);
        EXPECT_EQ(events.Take(), (std::pair<uint32_t, uint32_t>{1, 1}));  // call requested
        peer.Take();

        Bytes connected = Record(5);
        connected[NVS_REC_STATE] = 1;
        Report(peer, connected);
        EXPECT_EQ(NVS_GetCallState(), NVS_CALL_CONNECTED);
        EXPECT_EQ(events.Take(), (std::pair<uint32_t, uint32_t>{2, 7}));  // 4 then 7

        const uint32_t ends = Posts(TRKAPP_POST_CALL_END);
        const Bytes second = CallRequest(kGroup, 0x40);
        Op(peer, NVS_OpCall, second.data());
        EXPECT_EQ(Posts(TRKAPP_POST_CALL_END), ends + 1);
        EXPECT_EQ(NVS_GetCallState(), NVS_CALL_CONNECTED);
        EXPECT_TRUE(peer.Take().empty());

        Talk(peer, 0);
        EXPECT_EQ(NVS_GetCallState(), NVS_CALL_TALK_REQUESTED);
        const cw::Message intent = peer.One();
        EXPECT_EQ(intent.code, cw::kPut);
        EXPECT_EQ(intent.Path(), "p/v0/s3/talk/intent");
        peer.Answer(intent, k204);
        Report(peer, Record(16));
        EXPECT_EQ(NVS_GetCallState(), NVS_CALL_TALKING);

        Talk(peer, 1);
        EXPECT_EQ(NVS_GetCallState(), NVS_CALL_TALK_STOPPING);
        EXPECT_EQ(Requests(peer), (std::vector<std::string>{"DELETE p/v0/s3/talk/intent"}));
        Report(peer, Record(18));
        EXPECT_EQ(NVS_GetCallState(), NVS_CALL_CONNECTED);

        events.Take();
        PersThread::Run([] { NVS_SubmitRelease(1); });
        peer.Pump();
        EXPECT_EQ(NVS_GetCallState(), NVS_CALL_RELEASING);
        const cw::Message leave = peer.One();
        EXPECT_EQ(leave.code, cw::kDelete);
        EXPECT_EQ(leave.Path(), std::string(kSession) + "/membership");
        peer.Answer(leave, k202);  // code 22
        EXPECT_EQ(NVS_GetCallState(), NVS_CALL_IDLE);
        EXPECT_EQ(events.Take(), (std::pair<uint32_t, uint32_t>{1, 10}));  // end reason 1
        StopService(peer);
    });
}

// Nobody talks within the hang time (2 s): the call is released with end
// reason 1.
TEST_F(NvsCall, HangTimeReleasesTheCall) {
    OnPeer([](Peer& peer) {
        StartService(peer);
        Dial(peer, 100);
        peer.Take();
        peer.Wait(1500, 100);
        EXPECT_EQ(NVS_GetCallState(), NVS_CALL_SET_UP);
        peer.Wait(700, 100);
        EXPECT_EQ(NVS_GetCallState(), NVS_CALL_RELEASING);
        EXPECT_EQ(NVS_GetEndReason(), 1u);
        EXPECT_EQ(Requests(peer), (std::vector<std::string>{"DELETE " + std::string(kSession) + "/membership"}));
        StopService(peer);
    });
}

// A talk stop while the talk request is unanswered waits in the queue: for
// the grant (then the turn ends at once) or for the 2000 ms time-out, which
// counts as a refusal (code 17) and leaves nothing to stop.
TEST_F(NvsCall, TalkStopWaitsForTheTalkAnswer) {
    for (const bool granted : {true, false}) {
        OnPeer([granted](Peer& peer) {
            StartService(peer);
            Connect(peer);
            Talk(peer, 0);
            peer.Answer(peer.One(), k204);
            Talk(peer, 1);
            EXPECT_EQ(NVS_GetCallState(), NVS_CALL_TALK_REQUESTED);
            if (granted) {
                Report(peer, Record(16));
                EXPECT_EQ(NVS_GetCallState(), NVS_CALL_TALK_STOPPING) << "granted";
                EXPECT_EQ(Requests(peer), (std::vector<std::string>{"DELETE p/v0/s3/talk/intent"}));
            } else {
                const uint32_t modes = Posts(TRKAPP_POST_MODE_REQUEST);
                peer.Wait(1900, 100);
                EXPECT_EQ(NVS_GetCallState(), NVS_CALL_TALK_REQUESTED);
                peer.Wait(200, 100);
                EXPECT_EQ(NVS_GetCallState(), NVS_CALL_CONNECTED) << "timed out";
                EXPECT_EQ(Posts(TRKAPP_POST_MODE_REQUEST), modes + 1);  // talk refused (2)
                EXPECT_TRUE(Requests(peer).empty());
            }
            StopService(peer);
        });
    }
}

// Reports that are not for the running call change nothing: another bearer,
// another call id, and the talker text of the radio's own unit; another
// unit's talker text does.
TEST_F(NvsCall, ReportsOfOthersChangeNothing) {
    OnPeer([](Peer& peer) {
        StartService(peer);
        Connect(peer);
        peer.Take();
        const uint32_t texts = Posts(TRKAPP_POST_TEXT_MESSAGE);
        auto talker = [](uint32_t call_id, uint32_t unit) {
            Bytes r = Record(19, call_id);
            be::Put32(r.data() + NVS_REC_CALLING_TYPE, 2);
            be::Put32(r.data() + NVS_REC_CALLING_ID, unit);
            return r;
        };
        struct Row {
            const char* what;
            Bytes record;
            uint32_t bearer;
        };
        const Row rows[] = {
            {"release of another bearer", Record(21), 2},
            {"release of another call", Record(21, 13), 1},
            {"failure of another call", Record(12, 13), 1},
            {"talker on another call", talker(13, 44), 1},
            {"talker is this radio", talker(kCallId, OwnId()), 1},
            {"talk grant outside a talk request", Record(16), 2},
        };
        for (const Row& row : rows) {
            Report(peer, row.record, row.bearer);
            EXPECT_EQ(NVS_GetCallState(), NVS_CALL_CONNECTED) << row.what;
        }
        EXPECT_EQ(Posts(TRKAPP_POST_TEXT_MESSAGE), texts);
        Report(peer, talker(kCallId, 44));
        EXPECT_EQ(NVS_GetCallState(), NVS_CALL_LISTENING);
        EXPECT_EQ(Posts(TRKAPP_POST_TEXT_MESSAGE), texts + 1);
        StopService(peer);
    });
}

}  // namespace nvs_call_test

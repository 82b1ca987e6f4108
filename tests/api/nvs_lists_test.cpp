// Network voice group lists and talk timers: which peer group lists reach
// the application, the trunked application's followed list as the member
// list with the subscription check, the talk timer's warning and release,
// and the release of a call on a bearer without talk permission.
#include "api/nvs_lists.h"

#include <gtest/gtest.h>

#include <string>

#include "api/api_peer_lists.h"
#include "net/ipsock.h"
#include "system/os_heap.h"
#include "tests/api/nvs_support.h"
#include "mmi_screens/lists/uilist_pers_services.h"
#include "trunked_app/trkapp_gas.h"
#include "trunked_app/trkapp_lists.h"

namespace nvs_lists_test {

namespace {

using namespace nvstest;

struct Group {
    uint32_t id;
    std::string name;
};

// The peer layer's 904-byte group list record (heap, handed over).
uint8_t* GroupList(const std::vector<Group>& groups, uint8_t refuse, uint8_t selected) {
    auto* r = static_cast<uint8_t*>(OS_Malloc(NVS_GROUP_LIST_BYTES));
    std::memset(r, 0, NVS_GROUP_LIST_BYTES);
    be::Put32(r, 77);
    for (size_t i = 0; i < groups.size(); ++i) {
        uint8_t* e = r + 4 + i * 56;
        be::Put32(e, 1);
        be::Put32(e + 4, groups[i].id);
        std::memcpy(e + 8, groups[i].name.data(), groups[i].name.size());
    }
    r[900] = static_cast<uint8_t>(groups.size());
    r[901] = refuse;
    r[902] = selected;
    return r;
}

// The trunked list holding these followed plain entries {value, mark}
// committed: its sorted followed list goes to the API's list hook; the
// list copy posted to the list model is taken (and freed) by it.
struct Followed {
    uint32_t value;
    uint8_t mark;
};
void CommitTrunkedList(const std::vector<Followed>& list) {
    std::vector<TRKAPP_ListItem> items;
    for (const Followed& f : list) {
        TRKAPP_ListItem it{};
        it.format = 2;
        it.value = f.value;
        it.mark = f.mark;
        it.flags = 0x01;
        it.extra[4] = 1;
        items.push_back(it);
    }
    TRKAPP_ListsResetForTest();
    TRKAPP_SetStoredListForTest(items.data(), static_cast<uint32_t>(items.size()), 0);
    TRKAPP_WorkList h;
    ASSERT_TRUE(TRKAPP_BuildWorkingList(&h, false));
    TRKAPP_CommitList(&h, 0, 1, 255);
    TRKAPP_DropWorkingList(&h);
    drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message* m) {
        if (m->number == TRKAPP_MSG_LIST_CHANGED) {
            UILIST_TakeTrunkedList(m);
        } else {
            API_OfferMessage(m);
        }
    });
    TRKAPP_ListsResetForTest();
}

// The talk timer's countdown A, sampled every 100 ms until the state leaves
// talking or limit ms pass: the decrements seen when the warning (mode
// request) came and when the call was released.
struct TalkRun {
    int warned_at = -1;
    int stopped_at = -1;
    int released_at = -1;
};

}  // namespace

class NvsLists : public nvstest::NvsFixture {};

// A group list reaches the application only when the peer does not refuse
// it, every name has at most 21 characters and the selected entry exists;
// an empty list is passed on as empty.
TEST_F(NvsLists, GroupListChecks) {
    struct Row {
        const char* what;
        std::vector<Group> groups;
        uint8_t refuse, selected;
        bool passed;
    };
    const std::string n21(21, 'g'), n22(22, 'g');
    const Row rows[] = {
        {"21 characters", {{9, "a"}, {10, n21}}, 0, 1, true},
        {"22 characters", {{9, "a"}, {10, n22}}, 0, 0, false},
        {"refused by the peer", {{9, "a"}}, 1, 0, false},
        {"selected past the count", {{9, "a"}, {10, "b"}}, 0, 2, false},
        {"empty", {}, 0, 0, true},
    };
    OnPeer([&rows, &n21](Peer& peer) {
        StartService(peer);
        for (const Row& row : rows) {
            const uint32_t lists = Posts(TRKAPP_POST_TALKGROUP_LIST);
            uint8_t* list = GroupList(row.groups, row.refuse, row.selected);
            PersThread::Run([list] { NVS_OnGroupList(list, 1); });
            peer.Pump();
            peer.Take();
            EXPECT_EQ(Posts(TRKAPP_POST_TALKGROUP_LIST), lists + (row.passed ? 1 : 0)) << row.what;
        }
        // The first accepted list as the application got it: entries of 28
        // bytes, the selected one marked.
        uint8_t* list = GroupList({{9, "a"}, {10, n21}}, 0, 1);
        PersThread::Run([list] { NVS_OnGroupList(list, 1); });
        peer.Pump();
        uint8_t got[TRKAPP_TALKGROUP_LIST_SIZE];
        TRKAPP_PostsOfKindForTest(TRKAPP_POST_TALKGROUP_LIST, got);
        EXPECT_EQ(be::Get32(got + 28), 10u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(got + 32)), n21);
        EXPECT_EQ(got[26], 0);
        EXPECT_EQ(got[28 + 26], 1);
        // A list for a bearer that is not current is ignored.
        const uint32_t lists = Posts(TRKAPP_POST_TALKGROUP_LIST);
        list = GroupList({{9, "a"}}, 0, 0);
        PersThread::Run([list] { NVS_OnGroupList(list, 2); });
        peer.Pump();
        EXPECT_EQ(Posts(TRKAPP_POST_TALKGROUP_LIST), lists);
        StopService(peer);
    });
}

// The trunked application's followed list becomes the member list at each
// commit of its list: the radio's own "subscriptions/v0" lists its groups
// (sorted) as the network's group type, the offers read each group's member
// status (the exclusive mark),
// and the subscription check tells the application (0x1C86 for values 1..3)
// "not in sync" 5 s after a list the bearer's subscriptions do not hold,
// and "in sync" at once when the bearer's list holds every group.
TEST_F(NvsLists, FollowedListIsTheMemberList) {
    OnPeer([](Peer& peer) {
        StartService(peer);
        PersThread::Run([] {
            NVS_SubscriptionStart();
            API_PostSubscriptionObservation(1, true);
        });
        peer.Pump();
        const cw::Message peer_list = peer.One();
        ASSERT_EQ(peer_list.Path(), "p/v0/s5");
        // An empty application list is in sync with any peer list.
        peer.Answer(peer_list, k205, Len(1, Str(1, "dmr-group:9")));
        EXPECT_EQ(TRKAPP_GasOutputsForTest()->displayWord, 7u);
        PersThread::Run(TRKAPP_GasForgetForTest);
        cw::Message observe = cw::Request(cw::kCon, cw::kGet, 0x4000, {0x52}, "subscriptions/v0");
        observe.options.push_back({cw::kObserve, {}});
        peer.net.wire.Inject(nettest::Udp(kPeer, 40002, kRadio, API_PORT, cw::Encode(observe)));
        peer.Pump();
        peer.to_client.clear();

        PersThread::Run([] {
            CommitTrunkedList({{12, TRKAPP_MARK_FOLLOWED}, {9, TRKAPP_MARK_FOLLOWED | TRKAPP_MARK_EXCLUSIVE}});
        });
        peer.Pump();
        uint32_t status = 7;
        EXPECT_TRUE(NVS_GroupMemberStatus(9, &status));
        EXPECT_EQ(status, 1u);
        EXPECT_TRUE(NVS_GroupMemberStatus(12, &status));
        EXPECT_EQ(status, 0u);
        EXPECT_FALSE(NVS_GroupMemberStatus(30, &status));
        peer.Wait(2250);
        ASSERT_FALSE(peer.to_client.empty());
        EXPECT_EQ(SubscriptionAddresses(peer.to_client.back().payload), (std::vector<std::string>{"dmr-group:9", "dmr-group:12"}));
        EXPECT_EQ(TRKAPP_GasOutputsForTest()->displays, 0u) << "reported before the check time";
        peer.Wait(3000);
        EXPECT_EQ(TRKAPP_GasOutputsForTest()->displays, 3u);
        EXPECT_EQ(TRKAPP_GasOutputsForTest()->displayValue, 3u);
        EXPECT_EQ(TRKAPP_GasOutputsForTest()->displayWord, 8u);

        peer.Notify(peer_list, 3, Cat({Len(1, Str(1, "dmr-group:12")), Len(1, Str(1, "dmr-group:9"))}));
        EXPECT_EQ(TRKAPP_GasOutputsForTest()->displays, 6u);
        EXPECT_EQ(TRKAPP_GasOutputsForTest()->displayWord, 7u);
        PersThread::Run([] { API_PostSubscriptionObservation(1, false); });
        StopService(peer);
    });
}

// With a talk timer count of 10 the warning comes 7 ticks after talking
// starts and the release (end reason 5) 10 ticks after it.
TEST_F(NvsLists, TalkTimerWarnsAndReleases) {
    OnPeer([](Peer& peer) {
        NVS_Config c = TestConfig();
        c.hang_time_s = 60;
        StartService(peer, c);
        Dial(peer, 100);
        Bytes connected = Record(5);
        connected[NVS_REC_STATE] = 1;
        Report(peer, connected);
        Talk(peer, 0);
        peer.Answer(peer.One(), k204);
        Report(peer, Record(16));
        ASSERT_EQ(NVS_GetCallState(), NVS_CALL_TALKING);
        ASSERT_EQ(NVS_TalkCountdownA(), 10u);
        const uint32_t modes = Posts(TRKAPP_POST_MODE_REQUEST);
        TalkRun run;
        uint32_t last = 10;
        int ticks = 0;
        for (int step = 0; step < 200 && run.released_at < 0; ++step) {
            peer.Wait(100, 100);
            const uint32_t a = NVS_TalkCountdownA();
            if (a != last) {
                ++ticks;
                last = a;
            }
            if (run.warned_at < 0 && Posts(TRKAPP_POST_MODE_REQUEST) > modes) {
                run.warned_at = ticks;
                uint8_t r[TRKAPP_MODE_REQUEST_SIZE];
                TRKAPP_PostsOfKindForTest(TRKAPP_POST_MODE_REQUEST, r);
                EXPECT_EQ(be::Get32(r), 3u);
            }
            // The release ends the talk turn first (state 11), then the
            // call (state 13).
            if (run.stopped_at < 0 && NVS_GetCallState() == NVS_CALL_TALK_STOPPING) run.stopped_at = ticks;
            if (NVS_GetCallState() == NVS_CALL_RELEASING) run.released_at = ticks;
        }
        EXPECT_EQ(run.warned_at, 7);
        EXPECT_EQ(run.stopped_at, 10);
        EXPECT_EQ(run.released_at, 10);
        EXPECT_EQ(NVS_GetCallState(), NVS_CALL_RELEASING);
        EXPECT_EQ(NVS_GetEndReason(), 5u);
        StopService(peer);
    });
}

// A call set up on a bearer without talk permission is released (end
// reason 6) after 3 or 4 ticks unless talking starts.
TEST_F(NvsLists, NoTalkPermissionReleasesUnusedCall) {
    for (const bool talks : {false, true}) {
        OnPeer([talks](Peer& peer) {
            NVS_Config c = TestConfig();
            c.hang_time_s = 60;
            StartService(peer, c);
            PersThread::Run([] { NVS_SetTalkAllowed(1, 0); });
            Dial(peer, 100);
            peer.Take();
            const uint32_t b = NVS_TalkCountdownB();
            EXPECT_TRUE(b == 3 || b == 4) << b;
            if (talks) {
                Bytes connected = Record(5);
                connected[NVS_REC_STATE] = 1;
                Report(peer, connected);
                Talk(peer, 0);
                peer.Answer(peer.One(), k204);
                Report(peer, Record(16));
                ASSERT_EQ(NVS_GetCallState(), NVS_CALL_TALKING);
            }
            peer.Wait(2500, 100);
            EXPECT_NE(NVS_GetCallState(), NVS_CALL_RELEASING) << "too early";
            peer.Wait(2000, 100);
            if (talks) {
                EXPECT_EQ(NVS_GetCallState(), NVS_CALL_TALKING);
            } else {
                EXPECT_EQ(NVS_GetCallState(), NVS_CALL_RELEASING);
                EXPECT_EQ(NVS_GetEndReason(), 6u);
            }
            StopService(peer);
        });
    }
}

// Countdown B of a call set up on a bearer without talk permission: 3
// ticks, or 4 when the tick timer already runs (another call's) with at
// most 499 ms left, so that the first tick does not count short.
TEST_F(NvsLists, IdleCountdownCountsWholeTicks) {
    const struct {
        uint32_t wait_ms;  // since the tick started; 0: no tick running
        uint32_t b;
    } cases[] = {{0, 3}, {400, 3}, {600, 4}};
    for (const auto& c : cases) {
        OnPeer([&c](Peer& peer) {
            StartService(peer);
            if (c.wait_ms != 0) {
                PersThread::Run([] { NVS_OnTalkPhase(NVS_CALL_SET_UP, 1); });  // talk allowed: the tick only
                peer.Wait(c.wait_ms, c.wait_ms);
                ASSERT_EQ(NVS_TalkCountdownB(), 0u);
            }
            PersThread::Run([] { NVS_OnTalkPhase(NVS_CALL_OFFERED, 2); });
            EXPECT_EQ(NVS_TalkCountdownB(), c.b) << c.wait_ms;
            PersThread::Run([] { NVS_OnTalkPhase(NVS_CALL_IDLE, 0); });
            StopService(peer);
        });
    }
}

}  // namespace nvs_lists_test

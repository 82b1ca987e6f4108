// The bearer selection with the peer layer: a registered peer announced as
// bearer 1 is joined at its default membership, observed, becomes complete
// from its network and radio information, and is selected explicitly (the
// join PUT at the peer).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/nvs_select.h"
#include "system/be_bytes.h"
#include "tests/api/api_peer_support.h"

namespace nvs_peer_test {

namespace {

using namespace peertest;

// Calls the answer back before it returns, granting whichever type is asked for, so a selection
// step that needs access goes on within the same call.
void Grant(uint32_t type, uint32_t, NVS_AccessAnswerFunction* answer) { answer(type, 1); }

// Hands the announcement straight to the handler, not through a queue. The buffer is local and is
// freed on return, so the message is valid only during the call. The name is 7 characters; the
// zeros behind it come from the vector's fill.
void Announce() {
    std::vector<uint8_t> m(68, 0);
    *reinterpret_cast<OS_Message*>(m.data()) = OS_Message{68, 0x1439, OS_MSG_KIND_QUEUED};
    be::Put32(&m[12], kBearer);
    std::memcpy(&m[16], "radio_2", 7);
    m[67] = 1;
    NVS_OnBearerAnnounced(reinterpret_cast<OS_Message*>(m.data()));
}

}  // namespace

TEST(NvsPeer, AnnouncedPeerBecomesCompleteAndIsJoinedWhenSelected) {
    OnPeer([](Peer& peer) {
        PersThread::Run([] {
            NVS_SelectResetForTest();
            NVS_Init();
            NVS_SetAccessHook(&Grant, 1, nullptr);
        });
        // Runs and discards whatever the initialisation sends, so that the next Take() holds only
        // requests that follow the announcement.
        peer.Pump();
        peer.Take();
        PersThread::Run(&Announce);
        peer.Pump();
        cw::Message membership, network, radio;
        // The three requests are told apart by path, so the test does not depend on their order.
        for (const cw::Message& m : peer.Take()) {
            if (m.Path() == "p/v0/s4") membership = m;
            if (m.Path() == "p/v0/s2") network = m;
            if (m.Path() == "p/v0/s1") radio = m;
        }
        // The default membership: not joined (explicit false).
        ASSERT_EQ(membership.code, cw::kPut);
        EXPECT_EQ(membership.payload, Cat({Str(1, "radio_2"), Varint(2, 0)}));
        ASSERT_TRUE(network.Has(cw::kObserve));
        ASSERT_TRUE(radio.Has(cw::kObserve));
        peer.Answer(membership, k204);
        EXPECT_EQ(NVS_GetSlotFlags(kBearer), 3u);
        // In service (field 3 = 1 -> status 3), bearer kind 5 (class 5).
        peer.Answer(network, k205, Cat({Varint(3, 1), Varint(4, 5), Str(5, "net-a")}));
        // The flags grow with each answer: 3 after the membership, then the network report adds 4,
        // giving 7. That alone does not make the bearer usable; the radio report below does.
        EXPECT_EQ(NVS_GetSlotFlags(kBearer), 7u);
        EXPECT_FALSE(NVS_IsBearerUsable(kBearer)) << "no signal report yet";
        // The value -80 is widened to 64 bits before it becomes unsigned, so the varint carries
        // 0xFFFFFFFFFFFFFFB0 and not a 32-bit pattern.
        peer.Answer(radio, k205, Cat({Varint(3, 1), Varint(4, static_cast<uint64_t>(int64_t{-80})), Varint(5, 70),
                                      Varint(8, 40), Str(9, "ok")}));
        EXPECT_TRUE(NVS_IsBearerUsable(kBearer));
        uint32_t status = 0;
        EXPECT_TRUE(NVS_GetBearerStatus(kBearer, &status));
        EXPECT_EQ(status, 3u);

        PersThread::Run([] { NVS_RequestBearerExplicit(kBearer, 0, 0); });
        peer.Pump();
        cw::Message join;
        for (const cw::Message& m : peer.Take()) {
            if (m.Path() == "p/v0/s4") join = m;
        }
        ASSERT_EQ(join.code, cw::kPut);
        EXPECT_EQ(join.payload, Cat({Str(1, "radio_2"), Varint(2, 1)}));
        // State 6 holds while the join is unanswered; the peer's 2.04 below brings it back to 1.
        EXPECT_EQ(NVS_GetSelectionState(), 6u);
        peer.Answer(join, k204);
        EXPECT_EQ(API_GetCurrentSessionUnit(), kBearer);
        EXPECT_EQ(NVS_GetCurrentKind(), NVS_KIND_EXPLICIT);
        EXPECT_EQ(NVS_GetSelectionState(), 1u);
        NVS_SelectResetForTest();
    });
}

}  // namespace nvs_peer_test

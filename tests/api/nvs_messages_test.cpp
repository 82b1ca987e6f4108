// Network voice messages: a text too long for the peer, a send without a
// result, status numbers refused on a DMR network, and a received status
// while the radio is stunned.
#include "api/nvs_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "api/api_peer_info.h"
#include "signalling/stun/sig_stun.h"
#include "tests/api/nvs_support.h"

namespace nvs_messages_test {

namespace {

using namespace nvstest;

// The application's send request: a text of n characters in coding 1
// (message kind 1) to unit 44.
Bytes TextRequest(uint32_t n) {
    Bytes r(NVS_SEND_REQUEST_BYTES, 0);
    be::Put32(r.data(), 1);
    be::Put32(r.data() + 8, 44);
    be::Put16(r.data() + 52, 0);
    be::Put32(r.data() + 56, 1);
    for (uint32_t i = 0; i < n && i < NVS_TEXT_BYTES; ++i) r[60 + i] = 'a';
    be::Put16(r.data() + 236, static_cast<uint16_t>(n));
    be::Put16(r.data() + 238, 8);
    return r;
}

std::vector<std::pair<uint32_t, uint32_t>> g_told;
void Listener(uint32_t result, uint32_t handle) { g_told.push_back({result, handle}); }

}  // namespace

class NvsMessages : public nvstest::NvsFixture {};

// The character count of a text by coding.
TEST(NvsMessageText, CharactersByCoding) {
    struct Row {
        uint32_t coding, bytes, spare, chars;
    };
    const Row rows[] = {{1, 101, 8, 101}, {1, 101, 0, 0}, {2, 10, 8, 16}, {2, 10, 3, 15},
                        {7, 200, 8, 100}, {8, 10, 8, 0},  {0, 10, 8, 0},  {3, 0, 8, 0}};
    for (const Row& r : rows) EXPECT_EQ(NVS_TextChars(r.coding, r.bytes, r.spare), r.chars) << r.coding << " " << r.bytes;
    EXPECT_EQ(NVS_ResultToEvent(6), 22u);
    EXPECT_EQ(NVS_ResultToEvent(1), 17u);
    EXPECT_EQ(NVS_ResultToEvent(0), 8u);
    EXPECT_EQ(NVS_ResultToEvent(12), 8u);
}

// 101 characters in coding 1 fail with result 6 before anything is sent;
// the application hears event 22 after the completion step, and the queue
// is free again.
TEST_F(NvsMessages, TooLongTextFailsWithResult6) {
    OnPeer([](Peer& peer) {
        StartService(peer);
        Events events;
        const Bytes request = TextRequest(101);
        Op(peer, NVS_OpSendMessage, request.data());
        EXPECT_EQ(events.Take(), (std::pair<uint32_t, uint32_t>{2, 22}));  // 1 sending, then 22
        EXPECT_EQ(NVS_SendState(), NVS_SEND_IDLE);
        EXPECT_EQ(NVS_GetQueueOwner(), 0u);
        EXPECT_TRUE(peer.Take().empty());
        // 100 characters go to the peer's text service.
        const Bytes fits = TextRequest(100);
        Op(peer, NVS_OpSendMessage, fits.data());
        EXPECT_EQ(NVS_SendState(), NVS_SEND_WAITING);
        const cw::Message send = peer.One();
        EXPECT_EQ(send.code, cw::kPost);
        EXPECT_EQ(send.Path(), "p/v0/s8/messages/send");
        StopService(peer);
    });
}

// A send that gets no result within 32000 ms completes with the result
// stored so far (none: event 8), and the queue runs the next job.
TEST_F(NvsMessages, SendWithoutResultCompletesAfter32s) {
    OnPeer([](Peer& peer) {
        StartService(peer);
        Events events;
        const Bytes request = TextRequest(5);
        Op(peer, NVS_OpSendMessage, request.data());
        ASSERT_EQ(NVS_SendState(), NVS_SEND_WAITING);
        EXPECT_EQ(NVS_GetQueueOwner(), NVS_JOB_MESSAGE_SUPERVISION);
        events.Take();
        // The peer takes the message and never reports its outcome.
        const cw::Message send = peer.One();
        peer.Answer(send, k201, {}, "p/v0/s8/messages/send/5");
        for (const cw::Message& m : peer.Take()) peer.Answer(m, k205, {});
        peer.Wait(31000, 1000);
        if (NVS_SendState() == NVS_SEND_WAITING) {
            EXPECT_EQ(events.Take().first, 0u);
            peer.Wait(1500, 500);
            EXPECT_EQ(NVS_SendState(), NVS_SEND_IDLE);
            EXPECT_EQ(events.Take(), (std::pair<uint32_t, uint32_t>{1, 8}));
        } else {
            ADD_FAILURE() << "the send ended before its supervision: state " << NVS_SendState();
        }
        EXPECT_EQ(NVS_GetQueueOwner(), 0u);
        StopService(peer);
    });
}

// A plain status on a DMR network: at most 99 and, unless the status-only
// flag is set, neither status number A (98) nor B (99).
TEST_F(NvsMessages, StatusNumbersOnDmr) {
    struct Row {
        uint32_t number;
        uint8_t status_only;
        bool sent;
    };
    const Row rows[] = {{98, 0, false}, {99, 0, false}, {98, 1, true}, {100, 1, false}, {5, 0, true}};
    for (const Row& row : rows) {
        OnPeer([&row](Peer& peer) {
            NVS_Config c = TestConfig();
            c.status_only = row.status_only;
            StartService(peer, c);
            g_told.clear();
            uint8_t identity[NVS_IDENTITY_BYTES] = {};
            be::Put32(identity, 2);
            be::Put32(identity + 4, 44);
            PersThread::Run([&] { NVS_SendStatus(7, identity, row.number, "", 0, Listener); });
            peer.Pump();
            const std::vector<std::pair<uint32_t, uint32_t>> refused = {{1, 7}, {22, 7}};
            const std::vector<std::pair<uint32_t, uint32_t>> started = {{1, 7}};
            EXPECT_EQ(g_told, row.sent ? started : refused) << row.number;
            EXPECT_EQ(NVS_StatusBusy(), row.sent ? 1u : 0u) << row.number;
            StopService(peer);
        });
    }
}

// The application's status request (slot 8) as the trunked-mode
// application builds it: status byte 54, handle at 60, mode at 64, text at
// 68; its first listener is told and the status goes to the peer.
TEST_F(NvsMessages, StatusRequestOfTheApplication) {
    OnPeer([](Peer& peer) {
        StartService(peer);
        g_told.clear();
        PersThread::Run([] { NVS_SetStatusResultListener(1, Listener); });
        Bytes block(NVS_STATUS_REQUEST_BYTES, 0);
        be::Put32(block.data(), 1);
        be::Put32(block.data() + 8, 44);
        block[54] = 5;
        be::Put32(block.data() + 60, 7);
        std::memcpy(block.data() + 68, "on my way", 9);
        Op(peer, NVS_OpSendStatus, block.data());
        EXPECT_EQ(g_told, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 7}}));
        EXPECT_EQ(NVS_StatusBusy(), 1u);
        EXPECT_EQ(NVS_GetQueueOwner(), NVS_JOB_STATUS_SUPERVISION);
        const auto sent = peer.Take();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent[0].Path().rfind("p/v0/s7/", 0), 0u) << sent[0].Path();
        StopService(peer);
    });
}

// A received status is answered 9 while the radio is stunned, 1 otherwise.
TEST_F(NvsMessages, ReceivedStatusWhileStunned) {
    for (const bool stunned : {false, true}) {
        OnPeer([stunned](Peer& peer) {
            StartService(peer);
            if (stunned) SIG_SetStunState(1, 0);
            uint8_t record[API_PEER_STATUS_RECORD_BYTES] = {};
            record[0] = 3;
            be::Put32(record + 4, 61);
            be::Put32(record + 12, 1);
            be::Put32(record + 16, 2);
            be::Put32(record + 20, 44);
            be::Put32(record + 144, 3);
            PersThread::Run([&] { NVS_OnReceivedStatus(record, 1); });
            peer.Pump();
            EXPECT_EQ(NVS_LastStatusAnswer(), stunned ? 9u : 1u);
            const auto requests = peer.Take();
            ASSERT_FALSE(requests.empty());
            EXPECT_EQ(requests.back().Path(), "p/v0/s7/messages/received/61/response");
            if (stunned) SIG_SetStunState(0, 0);
            StopService(peer);
        });
    }
}

}  // namespace nvs_messages_test

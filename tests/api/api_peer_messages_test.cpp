// The data-message and text-message clients against a peer's message
// services: received lists fetched into slots, item states, contents handed
// to the listener and answered; sends with their Location, state and
// response; cancelling.
#include "api/api_peer_messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/api_address.h"
#include "system/be_bytes.h"
#include "system/syserr.h"
#include "tests/api/api_peer_support.h"

namespace api_peer_messages_test {

namespace {

using namespace peertest;

std::vector<std::pair<uint32_t, uint32_t>> g_results;
std::vector<Bytes> g_received;
void OnResult(uint32_t kind, uint32_t value) { g_results.push_back({kind, value}); }
void OnReceived(uint32_t bearer, const uint8_t* m) {
    EXPECT_EQ(bearer, kBearer);
    g_received.emplace_back(m, m + API_PEER_RECEIVED_BYTES);
}

Bytes IdList(std::initializer_list<uint32_t> ids) {
    Bytes out;
    for (uint32_t id : ids) out = Cat({out, Varint(1, id)});
    return out;
}
Bytes Party(const std::string& address, const std::string& display = "") {
    return Cat({Varint(1, 1), display.empty() ? Bytes{} : Str(2, display), Str(3, address)});
}
Bytes State(uint32_t state) {
    return Cat({Varint(1, state), Len(2, Party("dmr-unit:21", "To")), Len(3, Party("dmr-group:9", "Crew"))});
}

void Start(Peer& peer, uint32_t client) {
    g_results.clear();
    g_received.clear();
    API_PeerMsgInstallResult(client, OnResult);
    API_PeerMsgInstallListener(client, OnReceived);
    peer.Pump();
}

// Receiving on: the list observed; the first answer lists ids.
cw::Message ObserveList(Peer& peer, uint32_t client = API_PEER_MSG_DATA) {
    API_PeerMsgStartReceiving(client, kBearer, true);
    peer.Pump();
    cw::Message list = peer.One();
    EXPECT_EQ(list.Path(), client == API_PEER_MSG_DATA ? "p/v0/s10/messages/received" : "p/v0/s8/messages/received");
    EXPECT_TRUE(list.Has(cw::kObserve));
    return list;
}

uint8_t* SendMessage(uint8_t* m, uint32_t content_length, uint32_t kind_or_coding, uint32_t format = 1) {
    std::memset(m, 0, API_PEER_SEND_BYTES);
    be::Put32(m, API_ID_DMR_UNIT);
    be::Put32(m + 4, 42);
    for (uint32_t i = 0; i < content_length; ++i) m[56 + i] = static_cast<uint8_t>('a' + i);
    be::Put32(m + 232, content_length);
    be::Put32(m + 236, format);
    be::Put32(m + 240, kind_or_coding);
    m[244] = 1;
    return m;
}

}  // namespace

// A received message travels list -> item -> content -> listener -> response;
// ids already listed start nothing, and an item in state 4 is dropped
// without its content.
TEST(ApiPeerMessages, ReceivedMessageToTheListenerAndAnswered) {
    OnPeer([](Peer& peer) {
        Start(peer, API_PEER_MSG_DATA);
        const cw::Message list = ObserveList(peer);
        peer.Answer(list, k205, IdList({5, 6}));
        auto items = peer.Take();
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[0].Path(), "p/v0/s10/messages/received/5");
        EXPECT_EQ(items[1].Path(), "p/v0/s10/messages/received/6");
        EXPECT_TRUE(items[0].Has(cw::kObserve));

        // Item 6 is already answered at the peer (state 4): no content fetch.
        peer.Answer(items[1], k205, State(4));
        EXPECT_TRUE(peer.Take().empty());
        // The same ids again start nothing.
        peer.Notify(list, 3, IdList({5, 6}));
        EXPECT_TRUE(peer.Take().empty());

        peer.Answer(items[0], k205, State(1));
        const cw::Message content = peer.One();
        EXPECT_EQ(content.Path(), "p/v0/s10/messages/received/5/content");
        EXPECT_EQ(content.code, cw::kGet);
        // PeerDataContent {kind 1, data "xyz", format 3}; flag absent gives 1.
        peer.Answer(content, k205, Cat({Varint(1, 1), Str(2, "xyz"), Varint(3, 3)}));
        ASSERT_EQ(g_received.size(), 1u);
        const uint8_t* m = g_received[0].data();
        EXPECT_EQ(be::Get32(m), static_cast<uint32_t>(API_ID_DMR_UNIT));
        EXPECT_EQ(be::Get32(m + 4), 21u);
        EXPECT_STREQ(reinterpret_cast<const char*>(m + 8), "To");
        EXPECT_EQ(be::Get32(m + 56), static_cast<uint32_t>(API_ID_DMR_GROUP));
        EXPECT_EQ(be::Get32(m + 60), 9u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(m + 112), 3), "xyz");
        EXPECT_EQ(be::Get32(m + 288), 3u);
        EXPECT_EQ(be::Get32(m + 292), 3u);  // format
        EXPECT_EQ(be::Get32(m + 296), 2u);  // wire kind 1
        EXPECT_EQ(m[300], 1);
        EXPECT_EQ(be::Get32(m + 304), 5u);

        // Answered with value 7: mapped to 6 on the wire.
        API_PeerMsgAnswer(API_PEER_MSG_DATA, kBearer, 5, true, 7);
        peer.Pump();
        const cw::Message response = peer.One();
        EXPECT_EQ(response.code, cw::kPost);
        EXPECT_EQ(response.Path(), "p/v0/s10/messages/received/5/response");
        EXPECT_EQ(response.payload, Varint(1, 6));
        peer.Answer(response, k201);
        // The slot is free again: answering id 5 once more finds nothing.
        API_PeerMsgAnswer(API_PEER_MSG_DATA, kBearer, 5, true, 7);
        peer.Pump();
        EXPECT_TRUE(peer.Take().empty());
    });
}

// Ten slots busy: the eleventh unknown id is reported and skipped.
TEST(ApiPeerMessages, EleventhIdWithTenSlotsBusyIsSkipped) {
    OnPeer([](Peer& peer) {
        Start(peer, API_PEER_MSG_TEXT);
        const cw::Message list = ObserveList(peer, API_PEER_MSG_TEXT);
        peer.Answer(list, k205, IdList({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
        EXPECT_EQ(peer.Take().size(), 10u);
        const unsigned before = SYSERR_RecentCount();
        peer.Notify(list, 3, IdList({11}));
        EXPECT_TRUE(peer.Take().empty());
        EXPECT_GT(SYSERR_RecentCount(), before);
    });
}

// A received data content with a format above 8, or undecodable, is
// refused at once with response value 6 (wire 6 after the map).
TEST(ApiPeerMessages, UnusableContentIsRefused) {
    OnPeer([](Peer& peer) {
        Start(peer, API_PEER_MSG_DATA);
        const cw::Message list = ObserveList(peer);
        peer.Answer(list, k205, IdList({3}));
        peer.Answer(peer.One(), k205, State(1));
        peer.Answer(peer.One(), k205, Cat({Str(2, "x"), Varint(3, 9)}));
        EXPECT_TRUE(g_received.empty());
        const cw::Message response = peer.One();
        EXPECT_EQ(response.Path(), "p/v0/s10/messages/received/3/response");
        EXPECT_EQ(response.payload, Varint(1, API_MapMessagingCodeB(6)));
    });
}

// A data send: the POST's golden bytes, the 2.01 Location's number observed,
// the peer's states and response turned into results.
TEST(ApiPeerMessages, SendFollowedToItsResponse) {
    OnPeer([](Peer& peer) {
        Start(peer, API_PEER_MSG_DATA);
        uint8_t m[API_PEER_SEND_BYTES];
        API_PeerMsgStartSend(API_PEER_MSG_DATA, kBearer, SendMessage(m, 3, 3, 8));
        peer.Pump();
        const cw::Message post = peer.One();
        EXPECT_EQ(post.code, cw::kPost);
        EXPECT_EQ(post.Path(), "p/v0/s10/messages/send");
        // PeerSendRequest {destination "dmr-unit:42", content PeerDataContent
        // {kind 2 (message kind 3), data "abc", format 8, flag true}}.
        const Bytes golden = {0x0A, 0x0B, 'd', 'm', 'r', '-', 'u', 'n', 'i', 't', ':', '4', '2', 0x12, 0x0B,
                              0x08, 0x02, 0x12, 0x03, 'a', 'b', 'c', 0x18, 0x08, 0x20, 0x01};
        EXPECT_EQ(post.payload, golden);

        peer.Answer(post, k201, {}, "p/v0/s10/messages/send/17");
        const cw::Message state = peer.One();
        EXPECT_EQ(state.Path(), "p/v0/s10/messages/send/17");
        EXPECT_TRUE(state.Has(cw::kObserve));
        peer.Answer(state, k205, State(1));
        EXPECT_TRUE(g_results.empty());
        // Wire state 7 maps to 6: the response is fetched.
        peer.Notify(state, 3, State(7));
        const cw::Message response = peer.One();
        EXPECT_EQ(response.Path(), "p/v0/s10/messages/send/17/response");
        // Value 8 gives no result of kind 3; another value is mapped.
        peer.Answer(response, k205, Varint(1, 8));
        EXPECT_TRUE(g_results.empty());
        peer.Notify(state, 4, State(7));
        peer.Answer(peer.One(), k205, Varint(1, 2));
        ASSERT_EQ(g_results.size(), 1u);
        EXPECT_EQ(g_results[0], (std::pair<uint32_t, uint32_t>{3, API_MapMessagingCodeA(2)}));
    });
}

// The send answer's code to the result, without a follow-up request.
TEST(ApiPeerMessages, SendAnswersToResults) {
    struct Row {
        uint8_t code;
        const char* location;
        std::pair<uint32_t, uint32_t> result;
    };
    const Row rows[] = {
        {k201, "p/v0/s10/messages/send/x17", {2, 2}},
        {k201, "", {2, 2}},
        {k400, "", {2, 2}},
        {k403, "", {2, 8}},
        {k503, "", {2, 7}},
        {k404, "", {2, 0}},
    };
    for (const Row& row : rows) {
        OnPeer([&](Peer& peer) {
            Start(peer, API_PEER_MSG_DATA);
            uint8_t m[API_PEER_SEND_BYTES];
            API_PeerMsgStartSend(API_PEER_MSG_DATA, kBearer, SendMessage(m, 1, 2));
            peer.Pump();
            peer.Answer(peer.One(), row.code, {}, row.location);
            EXPECT_TRUE(peer.Take().empty());
            ASSERT_EQ(g_results.size(), 1u) << cw::CodeText(row.code);
            EXPECT_EQ(g_results[0], row.result) << cw::CodeText(row.code) << " " << row.location;
        });
    }
}

// Cancelled before the answer: the DELETE goes once the id is known, and
// the send is not observed.
TEST(ApiPeerMessages, CancelBeforeTheAnswerDeletesOnceTheIdIsKnown) {
    OnPeer([](Peer& peer) {
        Start(peer, API_PEER_MSG_DATA);
        uint8_t m[API_PEER_SEND_BYTES];
        API_PeerMsgStartSend(API_PEER_MSG_DATA, kBearer, SendMessage(m, 1, 2));
        peer.Pump();
        const cw::Message post = peer.One();
        API_PeerMsgStartCancel(API_PEER_MSG_DATA, kBearer);
        peer.Pump();
        EXPECT_TRUE(peer.Take().empty());
        peer.Answer(post, k201, {}, "p/v0/s10/messages/send/4");
        const cw::Message del = peer.One();
        EXPECT_EQ(del.code, cw::kDelete);
        EXPECT_EQ(del.Path(), "p/v0/s10/messages/send/4");
        peer.Answer(del, k202);
        EXPECT_TRUE(g_results.empty());
    });
}

// Sends that cannot go: text codings 2 and 6, data kind 0, format 9, a
// bearer without the service: (2, 2) and no request.
TEST(ApiPeerMessages, UnsendableMessagesFailWithoutRequest) {
    struct Row {
        uint32_t client, kind_or_coding, format;
    };
    const Row rows[] = {
        {API_PEER_MSG_TEXT, 2, 1}, {API_PEER_MSG_TEXT, 6, 1}, {API_PEER_MSG_DATA, 0, 1}, {API_PEER_MSG_DATA, 2, 9}};
    for (const Row& row : rows) {
        OnPeer([&](Peer& peer) {
            Start(peer, row.client);
            uint8_t m[API_PEER_SEND_BYTES];
            API_PeerMsgStartSend(row.client, kBearer, SendMessage(m, 2, row.kind_or_coding, row.format));
            peer.Pump();
            EXPECT_TRUE(peer.Take().empty());
            ASSERT_EQ(g_results.size(), 1u);
            EXPECT_EQ(g_results[0], (std::pair<uint32_t, uint32_t>{2, 2}));
        });
    }
    OnPeer([](Peer& peer) {
        Start(peer, API_PEER_MSG_TEXT);
        uint8_t m[API_PEER_SEND_BYTES];
        API_PeerMsgStartSend(API_PEER_MSG_TEXT, kBearer, SendMessage(m, 2, 3));
        peer.Pump();
        EXPECT_TRUE(peer.Take().empty());
        ASSERT_EQ(g_results.size(), 1u);
        EXPECT_EQ(g_results[0], (std::pair<uint32_t, uint32_t>{2, 2}));
    }, {API_SERVICE_TEXT});
}

// A text send: coding 3 (ASCII) goes as wire coding 5 in UTF-8.
TEST(ApiPeerMessages, TextSendGoldenBytes) {
    OnPeer([](Peer& peer) {
        Start(peer, API_PEER_MSG_TEXT);
        uint8_t m[API_PEER_SEND_BYTES];
        API_PeerMsgStartSend(API_PEER_MSG_TEXT, kBearer, SendMessage(m, 2, 3));
        peer.Pump();
        const cw::Message post = peer.One();
        EXPECT_EQ(post.Path(), "p/v0/s8/messages/send");
        EXPECT_EQ(post.payload, Cat({Str(1, "dmr-unit:42"), Len(2, Cat({Varint(1, 5), Str(2, "ab"), Varint(3, 1)}))}));
    });
}

}  // namespace api_peer_messages_test

// A received text reaching a CoAP client: the radio data services' received
// text (0x1D5C) taken from the "PERS task"; the text resources store it and
// notify an observer of "received/latest" (a client on the network). From a
// DMR peer the text starts as the DMR services' short-data record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/api_text.h"
#include "data_services/rds_short_text.h"
#include "sim/coap_endpoint.h"
#include "tests/api/api_msg_support.h"
#include "tests/trunked_app/trkapp_config_support.h"

namespace api_text_flow_test {

namespace {

using namespace msgtest;

class ApiTextFlow : public trkapptest::TrunkedDbFixture {};

// Every UDP payload the radio sent since the last call.
std::vector<Bytes> Datagrams(Net& net) {
    std::vector<Bytes> out;
    for (const auto& p : net.wire.sent) {
        if (p.at(9) != nettest::kProtoUdp) continue;
        const size_t at = nettest::HeaderLength(p) + 8;
        out.emplace_back(p.begin() + static_cast<long>(at), p.end());
    }
    net.wire.sent.clear();
    return out;
}

TEST_F(ApiTextFlow, ReceivedTextReachesAnObserverOfTheLatest) {
    LoadTrunked("");
    OnApi([](Net& net, Api&) {
        int64_t now = 0;
        sim::CoapEndpoint client([&](const Bytes& d) {
            net.wire.Inject(nettest::Udp(kPeer, kPeerPort, kRadio, API_PORT, d));
        });
        auto deliver = [&] {
            net.Pump();
            for (const Bytes& d : Datagrams(net)) client.OnDatagram(now, d);
            net.Pump();
        };
        sim::CoapEndpoint::RequestOptions observe;
        observe.extra.push_back({cw::kObserve, {}});
        const size_t x = client.Request(now, cw::kGet, "text-msg/v0/messages/received/latest", {}, observe);
        deliver();
        ASSERT_EQ(client.exchange(x).responses.size(), 1u);
        EXPECT_EQ(client.exchange(x).responses[0].code, k205);
        EXPECT_TRUE(Ids(client.exchange(x).responses[0].payload).empty());
        EXPECT_TRUE(client.exchange(x).responses[0].Has(cw::kObserve)) << "registered";

        // "Hi" from unit 4711 to this radio (1001) on the trunked channel.
        Bytes text = ReceivedText("Hi", "4711", "1001", API_CHANNEL_TRUNKED);
        OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(text.data()));
        for (int i = 0; i < 5; ++i) {
            now += 1000;
            deliver();
        }
        const auto& responses = client.exchange(x).responses;
        ASSERT_GE(responses.size(), 2u) << "a notification";
        EXPECT_EQ(Ids(responses.back().payload), (std::vector<uint32_t>{1}));

        MessageView v = DecodeTextMessage(net.Get("text-msg/v0/messages/received?id=1").payload);
        EXPECT_EQ(v.state, 5);
        EXPECT_EQ(v.text, "Hi");
        EXPECT_EQ(v.from.display, "4711");
        EXPECT_EQ(v.to.display, "1001");
        EXPECT_EQ(v.to.addresses, "dmr-tier3:1001") << "the Tier III network's scheme";
    });
}

TEST_F(ApiTextFlow, DmrPeersShortDataTextIsStoredAndReadable) {
    LoadTrunked("");
    OnApi([](Net& net, Api&) {
        // "Hi" from unit 4711 to 1001 as 16-bit big-endian characters.
        RDS_ShortDataRecord rec{};
        rec.destination = 1001;
        rec.source = 4711;
        const uint8_t hi[] = {0x00, 'H', 0x00, 'i'};
        std::memcpy(rec.data, hi, sizeof hi);
        rec.length = sizeof hi;
        rec.content_kind = 1;
        RDS_DispatchShortDataReceived(&rec);
        net.Pump();
        ASSERT_EQ(net.Posted(API_MSG_TEXT_RECEIVED).size(), 1u);
        EXPECT_EQ(Ids(net.Get("text-msg/v0/messages/received/latest").payload), (std::vector<uint32_t>{1}));
        MessageView v = DecodeTextMessage(net.Get("text-msg/v0/messages/received?id=1").payload);
        EXPECT_EQ(v.state, 5);
        EXPECT_EQ(v.text, "Hi");
        EXPECT_EQ(v.from.display, "4711");
        EXPECT_EQ(v.to.display, "1001");
    });
}

}  // namespace

}  // namespace api_text_flow_test

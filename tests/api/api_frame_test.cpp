// The API frame over the socket layer and the IP stack (a test interface as
// the network, the "CP task" and "PERS task" calls run by hand): the
// endpoint's start and bind, datagrams in and answers out, and the time and
// versions resources as a CoAP client sees them.
#include "api/api_frame.h"

#include <gtest/gtest.h>

#include <pb_decode.h>
#include <pb_encode.h>

#include <algorithm>
#include <string>
#include <vector>

#include "api/api_time.h"
#include "api/api_versions.h"
#include "api/proto/system.pb.h"
#include "api/proto/time.pb.h"
#include "drivers/rtc.h"
#include "net/coap_message.h"
#include "net/coap_server.h"
#include "sim/coap_endpoint.h"
#include "storage/db_image.h"
#include "system/os_msg.h"
#include "tests/drivers/driver_support.h"
#include "tests/net/ip_test_interface.h"

namespace {

using nettest::Ip;
using Bytes = std::vector<uint8_t>;
namespace cw = sim::coapwire;

constexpr uint32_t kRadio = Ip(192, 0, 2, 1);
constexpr uint32_t kPeer = Ip(192, 0, 2, 7);
constexpr uint16_t kPeerPort = 40001;

void Pump() {
    for (int n = 0; n < 1000; ++n) {
        const unsigned ran = drvtest::RunCalls(OS_TASK_CP) + drvtest::RunCalls(OS_TASK_PERS);
        if (ran == 0) return;
    }
}

struct Net {
    nettest::TestInterface wire;

    void Send(const cw::Message& m) {
        wire.Inject(nettest::Udp(kPeer, kPeerPort, kRadio, API_PORT, cw::Encode(m)));
        Pump();
    }
    // The CoAP answers sent to the peer since the last call.
    std::vector<cw::Message> Answers() {
        std::vector<cw::Message> out;
        for (const auto& p : wire.sent) {
            if (p.at(9) != nettest::kProtoUdp) continue;
            EXPECT_EQ(nettest::SourcePortOf(p), API_PORT);
            EXPECT_EQ(nettest::DestinationPortOf(p), kPeerPort);
            const size_t at = nettest::HeaderLength(p) + 8;
            cw::Message m;
            EXPECT_TRUE(cw::Decode(Bytes(p.begin() + static_cast<long>(at), p.end()), &m));
            out.push_back(m);
        }
        wire.sent.clear();
        return out;
    }
    cw::Message Exchange(const cw::Message& request) {
        Send(request);
        auto answers = Answers();
        EXPECT_EQ(answers.size(), 1u) << request.Path();
        return answers.empty() ? cw::Message{} : answers[0];
    }
};

// A boot with the socket layer, the CoAP layer and the API fresh, the
// network on a test interface holding the radio's address.
void OnApi(const std::function<void(Net&)>& body, bool start = true) {
    const auto r = drvtest::OnBoard([&] {
        IPSOCK_Init(0, 1);
        IPSOCK_InitSettings();
        COAP_ResetForTest();
        API_ResetForTest();
        RTC_Init();
        Net net;
        net.wire.Add(kRadio, Ip(255, 255, 255, 0), true);
        if (start) {
            API_Start();
            Pump();
        }
        body(net);
        COAP_ResetForTest();
        API_ResetForTest();
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

Bytes DateTimeBody(const std::vector<std::pair<int, uint32_t>>& fields) {
    DateTime d = DateTime_init_zero;
    for (const auto& [tag, value] : fields) {
        switch (tag) {
            case 1: d.has_year = true; d.year = static_cast<int32_t>(value); break;
            case 2: d.has_month = true; d.month = value; break;
            case 3: d.has_day = true; d.day = value; break;
            case 4: d.has_hour = true; d.hour = value; break;
            case 5: d.has_minute = true; d.minute = value; break;
            case 6: d.has_second = true; d.second = value; break;
        }
    }
    Bytes out(64);
    pb_ostream_t s = pb_ostream_from_buffer(out.data(), out.size());
    EXPECT_TRUE(pb_encode(&s, DateTime_fields, &d));
    out.resize(s.bytes_written);
    return out;
}

cw::Message Put(uint16_t id, const Bytes& body) {
    cw::Message m = cw::Request(cw::kCon, cw::kPut, id, {0x21}, "time/v0");
    m.payload = body;
    return m;
}

const std::vector<std::pair<int, uint32_t>> kDate2030 = {{1, 2030}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 5}};

// Open, bind to any address (no configuration loaded) on 5683; a datagram
// before the bind completes is dropped without an answer.
TEST(ApiFrame, EndpointBindsAndDropsDatagramsBeforeTheBind) {
    OnApi(
        [](Net& net) {
            EXPECT_FALSE(API_IsActive());
            EXPECT_EQ(API_GetCoapHandle(), -1);
            API_Start();
            EXPECT_TRUE(API_IsActive());
            EXPECT_EQ(API_GetEndpointState(), API_STATE_OPENING);
            drvtest::RunCalls(OS_TASK_CP);   // the open
            drvtest::RunCalls(OS_TASK_PERS);  // its result: bind requested
            EXPECT_EQ(API_GetEndpointState(), API_STATE_BINDING);
            const int32_t handle = API_GetCoapHandle();
            EXPECT_GE(handle, 0);
            EXPECT_LT(handle, IPSOCK_SLOTS);
            // A datagram handed over before the bind result is released.
            IPSOCK_Receive early{static_cast<uint8_t>(handle), IPSOCK_AllocBuffer(4), kPeer, kPeerPort};
            API_HandleDatagram(&early);
            Pump();
            EXPECT_EQ(API_GetEndpointState(), API_STATE_BOUND);
            EXPECT_EQ(API_GetLocalAddress(), 0u);
            EXPECT_EQ(API_GetPort(), 5683);
            EXPECT_TRUE(net.Answers().empty());
            // Now a request is answered, piggy-backed.
            const cw::Message a = net.Exchange(cw::Request(cw::kCon, cw::kGet, 0x101, {0x7}, "time/v0"));
            EXPECT_EQ(a.type, cw::kAck);
            EXPECT_EQ(a.id, 0x101);
            EXPECT_EQ(a.token, Bytes{0x7});
            EXPECT_EQ(cw::CodeText(a.code), "2.05");
        },
        false);
}

// PUT of a DateTime sets the clock (2.04); GET answers the date, not
// synchronised, without the offset field; once the clock is synchronised,
// the offset 0 is sent. Incomplete or refused dates answer 4.00.
TEST(ApiFrame, TimeResource) {
    OnApi([](Net& net) {
        const cw::Message put = net.Exchange(Put(1, DateTimeBody(kDate2030)));
        EXPECT_EQ(cw::CodeText(put.code), "2.04");
        EXPECT_TRUE(put.payload.empty());

        const cw::Message get = net.Exchange(cw::Request(cw::kCon, cw::kGet, 2, {0x22}, "time/v0"));
        ASSERT_EQ(cw::CodeText(get.code), "2.05");
        EXPECT_EQ(get.Uint(cw::kContentFormat), 42u);
        EXPECT_EQ(get.payload, (Bytes{0x0A, 0x0D, 0x08, 0xEE, 0x0F, 0x10, 0x01, 0x18, 0x02, 0x20, 0x03, 0x28, 0x04,
                                      0x30, 0x05, 0x10, 0x00}));

        IO_SetClockSourceEnabled(1);
        IO_SetTimeSynchronised(1);
        ASSERT_EQ(IO_GetTimeQuality(), 2u);
        TimeInfo info = TimeInfo_init_zero;
        const cw::Message sync = net.Exchange(cw::Request(cw::kCon, cw::kGet, 3, {0x23}, "time/v0"));
        pb_istream_t s = pb_istream_from_buffer(sync.payload.data(), sync.payload.size());
        ASSERT_TRUE(pb_decode(&s, TimeInfo_fields, &info));
        EXPECT_TRUE(info.synchronised);
        EXPECT_TRUE(info.has_offset);
        EXPECT_EQ(info.offset, 0);
        EXPECT_EQ(info.date_time.year, 2030);

        const struct {
            const char* what;
            Bytes body;
        } refused[] = {
            {"no second", DateTimeBody({{1, 2030}, {2, 1}, {3, 2}, {4, 3}, {5, 4}})},
            {"year 1999", DateTimeBody({{1, 1999}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 5}})},
            {"year 2100", DateTimeBody({{1, 2100}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 5}})},
            {"undecodable", Bytes{0x08}},
            {"empty", Bytes{}},
        };
        uint16_t id = 10;
        for (const auto& c : refused) {
            const cw::Message a = net.Exchange(Put(id++, c.body));
            EXPECT_EQ(cw::CodeText(a.code), "4.00") << c.what;
        }
        // The clock kept the accepted time; the PUT left it unsynchronised.
        IO_SetTimeSynchronised(0);
        const cw::Message after = net.Exchange(cw::Request(cw::kCon, cw::kGet, 30, {0x24}, "time/v0"));
        EXPECT_EQ(after.payload, get.payload);
        // POST is not allowed on the resource.
        const cw::Message post = net.Exchange(cw::Request(cw::kCon, cw::kPost, 31, {0x25}, "time/v0"));
        EXPECT_EQ(cw::CodeText(post.code), "4.05");
    });
}

// The own entry: its database words as four digits (no database loaded:
// 0000), the serial number when it can be read (else no field 7); 5.03
// while the node table is not in use.
TEST(ApiFrame, VersionsResource) {
    OnApi([](Net& net) {
        const cw::Message early = net.Exchange(cw::Request(cw::kCon, cw::kGet, 1, {1}, "system/v0/versions"));
        EXPECT_EQ(cw::CodeText(early.code), "5.03");
        OS_NodeTableInit();
        const cw::Message a = net.Exchange(cw::Request(cw::kCon, cw::kGet, 2, {2}, "system/v0/versions"));
        ASSERT_EQ(cw::CodeText(a.code), "2.05");
        EXPECT_EQ(a.Uint(cw::kContentFormat), 42u);
        // One entry; its fields in order, serial absent.
        ASSERT_GE(a.payload.size(), 2u);
        EXPECT_EQ(a.payload[0], 0x0A);
        std::vector<uint32_t> tags;
        std::vector<std::string> texts;
        pb_istream_t outer = pb_istream_from_buffer(a.payload.data() + 2, a.payload.size() - 2);
        while (outer.bytes_left > 0) {
            uint32_t tag = 0;
            pb_wire_type_t wt;
            bool eof = false;
            ASSERT_TRUE(pb_decode_tag(&outer, &wt, &tag, &eof));
            ASSERT_EQ(wt, PB_WT_STRING);
            uint32_t n = 0;
            ASSERT_TRUE(pb_decode_varint32(&outer, &n));
            std::string t(n, '\0');
            ASSERT_TRUE(pb_read(&outer, reinterpret_cast<pb_byte_t*>(t.data()), n));
            tags.push_back(tag);
            texts.push_back(t);
        }
        uint32_t serial = 0;
        const bool readable = DB_GetRadioSerialNumber(&serial);
        const auto at7 = std::find(tags.begin(), tags.end(), 7u);
        if (readable) {
            ASSERT_NE(at7, tags.end());
            EXPECT_EQ(texts[static_cast<size_t>(at7 - tags.begin())], std::to_string(serial));
        } else {
            EXPECT_EQ(at7, tags.end());
        }
        for (size_t i = 0; i < tags.size(); ++i) {
            if (tags[i] == 8 || tags[i] == 9 || tags[i] == 10) {
                EXPECT_EQ(texts[i], "0000") << tags[i];
            }
        }
        EXPECT_NE(std::find(tags.begin(), tags.end(), 8u), tags.end());
        for (size_t i = 1; i < tags.size(); ++i) EXPECT_LT(tags[i - 1], tags[i]);
    });
}

// An unknown path is the layer's 4.04 with the request's id and token.
TEST(ApiFrame, UnknownPath) {
    OnApi([](Net& net) {
        const cw::Message a = net.Exchange(cw::Request(cw::kCon, cw::kGet, 0x77, {1, 0}, "nosuch/v0"));
        EXPECT_EQ(cw::CodeText(a.code), "4.04");
        EXPECT_EQ(a.id, 0x77);
        EXPECT_EQ(a.token, (Bytes{1, 0}));
    });
}

}  // namespace

// The API frame over the socket layer and the IP stack (a test interface as
// the network, the "CP task" and "PERS task" calls run by hand): the
// endpoint's start and bind, datagrams in and answers out, and the time and
// versions resources as a CoAP client sees them.
#include "api/api_frame.h"

#include <gtest/gtest.h>

#include <pb_decode.h>
#include <pb_encode.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "api/api_client.h"
#include "api/api_time.h"
#include "api/api_versions.h"
#include "api/proto/system.pb.h"
#include "api/proto/time.pb.h"
#include "drivers/rtc.h"
#include "net/coap_message.h"
#include "net/coap_observe.h"
#include "net/coap_server.h"
#include "sim/coap_endpoint.h"
#include "storage/db_image.h"
#include "storage/db_memimage.h"
#include "system/os_msg.h"
#include "system/os_timer.h"
#include "system/os_defer.h"
#include "tests/drivers/board_start.h"
#include "tests/drivers/driver_support.h"
#include "tests/mpt1327/mpt_task_threads.h"
#include "tests/net/ip_test_interface.h"
#include "tools/codeplug/config.h"
#include "tools/codeplug/config_image.h"
#include "tools/codeplug/schema.h"

namespace api_frame_test {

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
void OnApi(const std::function<void(Net&)>& body, bool start = true, bool fatal = false) {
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
    EXPECT_EQ(r.fatal, fatal) << r.code << " " << r.info;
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

// A bind result while the bind is requested must be a success on 5683, else
// a fatal stop; once bound, a late result (even a failed one) is ignored.
TEST(ApiFrame, BindResultsAreCheckedOnlyWhileBinding) {
    struct Case {
        bool bound;
        uint32_t result;
        uint16_t port;
        bool fatal;
    };
    const Case cases[] = {
        {false, IPSOCK_OK, API_PORT + 1, true},
        {false, IPSOCK_ERR_MEM, API_PORT, true},
        {true, IPSOCK_ERR_MEM, API_PORT + 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "bound " << c.bound << ", result " << c.result << ", port " << c.port);
        static Case now;
        now = c;
        OnApi(
            [](Net&) {
                API_Start();
                drvtest::RunCalls(OS_TASK_CP);    // the open
                drvtest::RunCalls(OS_TASK_PERS);  // its result: bind requested
                ASSERT_EQ(API_GetEndpointState(), API_STATE_BINDING);
                if (now.bound) {
                    Pump();
                    ASSERT_EQ(API_GetEndpointState(), API_STATE_BOUND);
                }
                const IPSOCK_BindResult r{static_cast<uint8_t>(API_GetCoapHandle()), now.port, now.result};
                API_ForwardBindResult(&r);
                drvtest::RunCalls(OS_TASK_PERS);
                EXPECT_FALSE(now.fatal) << "went on";
                EXPECT_EQ(API_GetEndpointState(), API_STATE_BOUND);
            },
            false, c.fatal);
    }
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
            // Values no calendar field holds: refused, not wrapped into one.
            {"year -2^31", DateTimeBody({{1, 0x80000000u}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 5}})},
            {"month 2^31", DateTimeBody({{1, 2030}, {2, 0x80000000u}, {3, 2}, {4, 3}, {5, 4}, {6, 5}})},
            {"day 2^32 - 1", DateTimeBody({{1, 2030}, {2, 1}, {3, 0xFFFFFFFFu}, {4, 3}, {5, 4}, {6, 5}})},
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

// Every date the clock takes (years 2000..2099, past 2038-01-19 03:14:07
// too) reads back as set, through the API and through console command 60
// alike; a date or time of day that does not exist is refused by both (4.00,
// "Invalid date/time string") and the clock keeps its time.
TEST(ApiFrame, DatesTakenAndRefusedAlikeByTheApiAndTheConsole) {
    const struct {
        const char* date;
        bool taken;
    } cases[] = {
        {"2038-01-19 03:14:00", true},  {"2038-01-19 03:14:08", true},  {"2040-06-01 09:00:00", true},
        {"2099-12-31 23:59:59", true},  {"2000-01-01 00:00:00", true},  {"2024-02-29 12:00:00", true},
        {"2031-13-40 25:61:61", false}, {"2029-00-00 00:00:00", false}, {"2024-02-30 00:00:00", false},
        {"2023-02-29 00:00:00", false}, {"2024-04-31 00:00:00", false}, {"2024-01-01 24:00:00", false},
        {"2024-01-01 00:60:00", false}, {"2024-01-01 00:00:60", false}, {"2100-01-01 00:00:00", false},
        {"1999-12-31 23:59:59", false},
    };
    const char kBefore[] = "2030-01-02 03:04:05";
    OnApi([&](Net& net) {
        uint16_t id = 100;
        // The clock as the API reads it, and as the console does.
        const auto api_reads = [&] {
            const cw::Message get = net.Exchange(cw::Request(cw::kCon, cw::kGet, id++, {0x31}, "time/v0"));
            TimeInfo info = TimeInfo_init_zero;
            pb_istream_t s = pb_istream_from_buffer(get.payload.data(), get.payload.size());
            if (!pb_decode(&s, TimeInfo_fields, &info)) return std::string("(undecodable)");
            const DateTime& d = info.date_time;
            char text[64];
            std::snprintf(text, sizeof text, "%04d-%02u-%02u %02u:%02u:%02u", static_cast<int>(d.year), d.month,
                          d.day, d.hour, d.minute, d.second);
            return std::string(text);
        };
        const auto console = [](const char* line, uint32_t* status) {
            const SICCTM_Request req = drvtest::LineRequest(line);
            SICCTM_ReplyBody reply;
            SICCTM_InitReplyBody(&reply, 60);
            IO_Cmd60(&req, &reply);
            if (status != nullptr) *status = reply.status;
            return std::string(sidata_GetString(&reply.results));
        };
        for (const auto& c : cases) {
            int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
            ASSERT_EQ(std::sscanf(c.date, "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &sec), 6);
            const std::string expected = c.taken ? c.date : kBefore;

            ASSERT_EQ(console(kBefore, nullptr), "");
            const cw::Message put = net.Exchange(Put(id++, DateTimeBody({{1, static_cast<uint32_t>(y)},
                                                                         {2, static_cast<uint32_t>(mo)},
                                                                         {3, static_cast<uint32_t>(d)},
                                                                         {4, static_cast<uint32_t>(h)},
                                                                         {5, static_cast<uint32_t>(mi)},
                                                                         {6, static_cast<uint32_t>(sec)}})));
            EXPECT_EQ(cw::CodeText(put.code), c.taken ? "2.04" : "4.00") << c.date;
            EXPECT_EQ(api_reads(), expected) << "API: " << c.date;

            ASSERT_EQ(console(kBefore, nullptr), "");
            uint32_t status = 0;
            EXPECT_EQ(console(c.date, &status), c.taken ? "" : "Invalid date/time string") << c.date;
            EXPECT_EQ(status, c.taken ? 0u : 3u) << c.date;
            EXPECT_EQ(console("", nullptr), expected) << "console: " << c.date;
            EXPECT_EQ(api_reads(), expected) << "console, read by the API: " << c.date;
        }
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

// The string fields of the one Version entry of a Versions payload, by tag.
std::map<uint32_t, std::string> VersionFields(const Bytes& payload) {
    std::map<uint32_t, std::string> fields;
    EXPECT_GE(payload.size(), 2u);
    if (payload.size() < 2) return fields;
    EXPECT_EQ(payload[0], 0x0A);
    pb_istream_t in = pb_istream_from_buffer(payload.data() + 2, payload.size() - 2);
    while (in.bytes_left > 0) {
        uint32_t tag = 0;
        pb_wire_type_t wt;
        bool eof = false;
        uint32_t n = 0;
        if (!pb_decode_tag(&in, &wt, &tag, &eof) || wt != PB_WT_STRING || !pb_decode_varint32(&in, &n)) {
            ADD_FAILURE() << "not a Version entry of strings";
            break;
        }
        std::string t(n, '\0');
        if (!pb_read(&in, reinterpret_cast<pb_byte_t*>(t.data()), n)) break;
        fields[tag] = t;
    }
    return fields;
}

// With the default configuration's databases loaded, their layout words
// are sent as four digits: database 0's 12 as "0012", database 1's 340 as
// "0340", database 3's 1 as "0001"; the serial number is present.
TEST(ApiFrame, VersionsOfTheLoadedDatabases) {
    codeplug::Config config;
    std::vector<std::string> errors;
    ASSERT_TRUE(codeplug::ParseConfig(codeplug::EmbeddedDefaultConfig(), codeplug::BuiltInSchema(), config, errors));
    std::vector<Bytes> images;
    for (uint32_t db : {0u, 1u, 3u}) images.push_back(codeplug::ConfigDatabaseImage(config, db));
    DB_MemReset();
    DB_SetClassAccess(DB_MemClassAccess());
    DB_SetUseAllowedCheck(nullptr);
    DB_LoadAll(1);
    size_t at = 0;
    for (uint32_t db : {0u, 1u, 3u}) {
        const Bytes& image = images[at++];
        DB_MemSetImage(db, image.data(), static_cast<uint32_t>(image.size()));
        DB_InstallVersion(db, DB_OpenInstance(db, 1));
        ASSERT_TRUE(DB_IsLoaded(db)) << db;
    }
    OnApi([](Net& net) {
        OS_NodeTableInit();
        const cw::Message a = net.Exchange(cw::Request(cw::kCon, cw::kGet, 3, {3}, "system/v0/versions"));
        ASSERT_EQ(cw::CodeText(a.code), "2.05");
        const auto fields = VersionFields(a.payload);
        EXPECT_EQ(fields.count(7), 1u);
        const std::pair<uint32_t, const char*> words[] = {{8, "0340"}, {9, "0012"}, {10, "0001"}};
        for (const auto& [tag, text] : words) {
            ASSERT_EQ(fields.count(tag), 1u) << tag;
            EXPECT_EQ(fields.at(tag), text) << tag;
        }
    });
    DB_SetClassAccess(nullptr);
    DB_MemReset();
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

// The work loop runs at most 11 processing steps in a row: with more work
// pending and the system busy (the answers' sends queued), the rest waits
// for the "BUSY_BEE task"; runs asked for meanwhile do nothing until the
// deferred run comes back.
TEST(ApiFrame, MoreThanElevenStepsWhileBusyAreDeferred) {
    OnApi([](Net& net) {
        boardstart::InitTaskQueue(OS_TASK_BUSY_BEE);
        const COAP_Socket* socket = COAP_FindSocket(static_cast<uint8_t>(API_GetCoapHandle()));
        ASSERT_NE(socket, nullptr);
        // 15 requests taken in by the layer together.
        for (uint16_t id = 1; id <= 15; ++id) {
            const Bytes datagram = cw::Encode(cw::Request(cw::kCon, cw::kGet, id, {0x5}, "time/v0"));
            COAP_Packet p{};
            p.data = datagram.data();
            p.length = static_cast<uint16_t>(datagram.size());
            p.source.kind = COAP_ENDPOINT_IPV4;
            p.source.address[0] = 192;
            p.source.address[2] = 2;
            p.source.address[3] = 7;
            p.source.port = kPeerPort;
            p.destination = socket->local;
            COAP_HandleIncomingPacket(socket->handle, &p);
        }
        API_RunServiceStep();
        drvtest::RunCalls(OS_TASK_PERS);  // the run: 11 answers, then deferred
        drvtest::RunCalls(OS_TASK_CP);    // the sends; their results ask for runs
        drvtest::RunCalls(OS_TASK_PERS);  // which do nothing while deferred
        drvtest::RunCalls(OS_TASK_CP);
        EXPECT_EQ(net.Answers().size(), 11u);
        EXPECT_TRUE(COAP_WorkPending());
        // The "BUSY_BEE task" hands the loop back once the system is idle.
        OS_Queue* bee = OS_GetTaskQueue(OS_TASK_BUSY_BEE);
        OS_MessageBlock* b = OS_QueueTake(bee);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(OS_QueueTake(bee), nullptr);
        auto* call = reinterpret_cast<OS_CallMessage*>(b + 1);
        const OS_BusyBeePayload deferred = *static_cast<const OS_BusyBeePayload*>(call->payload.get());
        OS_MsgDone(bee, call->function);
        OS_U32ToPtr<OS_DeferFunction>(deferred.fn)(deferred.arg);
        Pump();
        const auto rest = net.Answers();
        ASSERT_EQ(rest.size(), 4u);
        for (uint16_t n = 0; n < 4; ++n) {
            EXPECT_EQ(rest[n].id, 12 + n);
            EXPECT_EQ(cw::CodeText(rest[n].code), "2.05");
        }
        EXPECT_FALSE(COAP_WorkPending());
    });
}

}  // namespace

namespace {

struct Result {
    Bytes payload;
    API_ResponseInfo info;
    uint32_t user;
    uint32_t code;
};
std::vector<Result> g_results;
void OnResult(const uint8_t* payload, uint16_t length, const API_ResponseInfo* info, uint32_t user, uint32_t code) {
    g_results.push_back({payload != nullptr ? Bytes(payload, payload + length) : Bytes{}, *info, user, code});
}

// The requests the radio sent to the peer's port 5683, decoded.
std::vector<cw::Message> Requests(Net& net) {
    std::vector<cw::Message> out;
    for (const auto& p : net.wire.sent) {
        if (p.at(9) != nettest::kProtoUdp || nettest::DestinationPortOf(p) != API_PORT) continue;
        EXPECT_EQ(nettest::DestinationOf(p), kPeer);
        const size_t at = nettest::HeaderLength(p) + 8;
        cw::Message m;
        EXPECT_TRUE(cw::Decode(Bytes(p.begin() + static_cast<long>(at), p.end()), &m));
        out.push_back(m);
    }
    net.wire.sent.clear();
    return out;
}

void PeerAnswers(Net& net, const cw::Message& m) {
    net.wire.Inject(nettest::Udp(kPeer, API_PORT, kRadio, API_PORT, cw::Encode(m)));
    Pump();
}

void Seconds(uint32_t n) {
    for (uint32_t s = 0; s < n; ++s) {
        OS_SleepMs(1000);
        API_RunServiceStep();
        Pump();
    }
}

// Client requests are made in the "PERS task".
bool AsPers(const std::function<bool()>& send) {
    bool ok = false;
    mpttest::RunAsTask(OS_TASK_PERS, [&] { ok = send(); }, 10);
    return ok;
}

API_Request Req(const char* path, const Bytes* body = nullptr, uint32_t timeout = 30) {
    API_Request r{};
    r.path = path;
    r.address = kPeer;
    r.port = API_PORT;
    r.payload = body != nullptr ? body->data() : nullptr;
    r.length = body != nullptr ? static_cast<uint16_t>(body->size()) : 0;
    r.user = 0xBEEF;
    r.timeout = timeout;
    r.callback = OnResult;
    return r;
}

}  // namespace

// A POST with a body reaches the peer with its path, query, content format
// and payload; the peer's piggy-backed 2.01 with Location-Path and a
// payload reaches the callback with the user word.
TEST(ApiClient, RequestAndResponse) {
    g_results.clear();
    OnApi([](Net& net) {
        const Bytes body{0x08, 0x05};
        const API_Request r = Req("msg/v0/outbox?to=7&x=1", &body);
        ASSERT_TRUE(AsPers([&] { return API_SendPost(&r); }));
        Pump();
        const auto sent = Requests(net);
        ASSERT_EQ(sent.size(), 1u);
        const cw::Message& m = sent[0];
        EXPECT_EQ(m.type, cw::kCon);
        EXPECT_EQ(m.code, cw::kPost);
        EXPECT_EQ(m.Path(), "msg/v0/outbox");
        ASSERT_EQ(m.Values(cw::kUriQuery).size(), 2u);
        EXPECT_EQ(m.Uint(cw::kContentFormat), 42u);
        EXPECT_EQ(m.payload, body);

        cw::Message ack;
        ack.type = cw::kAck;
        ack.code = cw::Code(2, 1);
        ack.id = m.id;
        ack.token = m.token;
        ack.options.push_back({cw::kLocationPath, {'o', 'u', 't'}});
        ack.options.push_back({cw::kLocationPath, {'1', '7'}});
        ack.options.push_back({cw::kContentFormat, {42}});
        ack.options.push_back({cw::kLocationQuery, {'a', 'b', 'c', '=', '1', '2', '3'}});
        ack.options.push_back({cw::kLocationQuery, {'b', '=', '2'}});
        ack.payload = {1, 2, 3};
        PeerAnswers(net, ack);
        ASSERT_EQ(g_results.size(), 1u);
        EXPECT_EQ(g_results[0].code, 65u);
        EXPECT_EQ(g_results[0].user, 0xBEEFu);
        EXPECT_EQ(g_results[0].payload, (Bytes{1, 2, 3}));
        EXPECT_STREQ(g_results[0].info.location_path, "out/17");
        EXPECT_STREQ(g_results[0].info.location_query, "b=2") << "the last Location-Query, whole";
        EXPECT_EQ(g_results[0].info.content_format, 42);
        EXPECT_EQ(g_results[0].info.address, kPeer);
        EXPECT_EQ(g_results[0].info.port, API_PORT);
    });
}

// A peer that never answers: the request is sent three times in all, then
// the callback gets 169 without payload.
TEST(ApiClient, NoAnswerGives169) {
    g_results.clear();
    OnApi([](Net& net) {
        const API_Request r = Req("a/b", nullptr, 120);
        ASSERT_TRUE(AsPers([&] { return API_SendGet(&r); }));
        Pump();
        Seconds(150);
        const auto sent = Requests(net);
        ASSERT_EQ(sent.size(), 3u);
        for (const auto& m : sent) EXPECT_EQ(m.id, sent[0].id);
        ASSERT_EQ(g_results.size(), 1u);
        EXPECT_EQ(g_results[0].code, API_NO_RESPONSE);
        EXPECT_TRUE(g_results[0].payload.empty());
    });
}

// An observation with token 0 writes the new token; a second observation
// with that token replaces the first; a cancel removes it without callback.
TEST(ApiClient, ObservationTokenAndReplacement) {
    g_results.clear();
    OnApi([](Net& net) {
        const API_Request r = Req("time/v0");
        uint64_t token = 0;
        ASSERT_TRUE(AsPers([&] { return API_SendObserve(&r, &token); }));
        EXPECT_NE(token, 0u);
        const uint64_t first = token;
        ASSERT_TRUE(AsPers([&] { return API_SendObserve(&r, &token); }));
        EXPECT_EQ(token, first);
        Pump();
        unsigned clients = 0;
        for (COAP_Interaction* i = COAP_InteractionList(); i != nullptr; i = i->next) {
            if (i->role == COAP_ROLE_CLIENT) ++clients;
        }
        EXPECT_EQ(clients, 1u);
        const auto sent = Requests(net);
        ASSERT_FALSE(sent.empty());
        EXPECT_TRUE(sent.back().Has(cw::kObserve));
        API_CancelRequest(token);
        Pump();
        for (COAP_Interaction* i = COAP_InteractionList(); i != nullptr; i = i->next) {
            EXPECT_NE(i->role, COAP_ROLE_CLIENT);
        }
        EXPECT_TRUE(g_results.empty());
    });
}

}  // namespace api_frame_test

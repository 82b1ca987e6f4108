// The emergency resources (state from the indications 0x1C18 and 0x1C89,
// the intent turned into requests 0x1C88) and the accessory pin resource
// "io/v0" (lists by configured function, one pin's state, driving outputs,
// notifications of counted changes) over the network.
#include <gtest/gtest.h>

#include <pb_decode.h>

#include <string>
#include <vector>

#include "api/api_emergency.h"
#include "api/api_io.h"
#include "api/proto/emergency.pb.h"
#include "api/proto/io.pb.h"
#include "drivers/io_lines.h"
#include "pers/accessory/acc_inputs.h"
#include "sim/coap_endpoint.h"
#include "tests/api/api_client_support.h"
#include "tests/api/api_msg_support.h"
#include "tests/trunked_app/trkapp_config_support.h"

namespace api_emergency_io_test {

namespace {

using namespace msgtest;

// A code packs its class into the top three bits and its detail into the low five, so 2.02 is 66
// and 2.04 is 68.
const uint8_t k202 = cw::Code(2, 2), k204 = cw::Code(2, 4);

// ---- emergency

Bytes Limits(bool available) {
    Bytes m = Indication(API_MSG_RADIO_LIMITS, API_RADIO_LIMITS_BYTES, 1);
    // The unavailable word 0xEF sets every bit of the low byte except 0x10. Code that tests for
    // non-zero, or for another bit of that byte, would take it as available and fail the 5.03
    // check.
    be::Put32(m.data() + 116, available ? 0x10u : 0xEFu);
    return m;
}

Bytes Emergency(uint32_t code) {
    Bytes m = Indication(API_MSG_EMERGENCY_INDICATION, API_EMERGENCY_INDICATION_BYTES, 1);
    // The code is a big-endian word at offset 12, the same place where Requests() reads the word
    // of the outgoing message.
    be::Put32(m.data() + 12, code);
    return m;
}

// The request words of the 0x1C88 posted since the last call, each checked
// for its address block.
std::vector<uint32_t> Requests(Net& net) {
    std::vector<uint32_t> out;
    for (const Bytes& m : net.Posted(API_MSG_EMERGENCY_REQUEST)) {
        EXPECT_EQ(m.size(), API_EMERGENCY_REQUEST_BYTES);
        // Bytes 8..9 and 10..11 are two pairs of node and sub-address, and both must name the
        // local node.
        EXPECT_EQ(m[8], OS_GetLocalNodeId());
        EXPECT_EQ(m[9], API_EMERGENCY_SUB_ADDRESS);
        EXPECT_EQ(m[10], OS_GetLocalNodeId());
        EXPECT_EQ(m[11], API_EMERGENCY_SUB_ADDRESS);
        out.push_back(be::Get32(m.data() + 12));
    }
    return out;
}

// The steps share one session, and each relies on the state left by the one before. Requests() is
// read after the exchanges that may post, so each check sees just the messages of its own step.
TEST(ApiEmergency, IntentBecomesRequestsOnlyWhenNeeded) {
    OnApi([](Net& net, Api&) {
        EXPECT_EQ(net.Exchange(cw::kPut, "emergency/v0/intent").code, k503) << "availability not yet known";
        EXPECT_TRUE(Requests(net).empty());

        net.Offer(Limits(true));
        EXPECT_EQ(net.Exchange(cw::kPut, "emergency/v0/intent").code, k201);
        EXPECT_EQ(Requests(net), (std::vector<uint32_t>{API_EMERGENCY_START}));
        // The intent already exists, so the PUT answers 2.04 instead of 2.01.
        EXPECT_EQ(net.Exchange(cw::kPut, "emergency/v0/intent").code, k204);
        EXPECT_TRUE(Requests(net).empty()) << "no second request";

        net.Offer(Emergency(2));  // ended: the intent goes with it
        EXPECT_EQ(net.Exchange(cw::kPut, "emergency/v0/intent").code, k201);
        EXPECT_EQ(Requests(net), (std::vector<uint32_t>{API_EMERGENCY_START})) << "started again";

        // Code 4 ends the emergency and drops the intent from the last PUT; code 0 then makes it
        // active with no intent stored. The next PUT therefore creates the intent (2.01) but has
        // nothing to request.
        net.Offer(Emergency(4));
        net.Offer(Emergency(0));  // raised on the radio itself
        EXPECT_EQ(net.Exchange(cw::kPut, "emergency/v0/intent").code, k201);
        EXPECT_TRUE(Requests(net).empty()) << "already running";

        EXPECT_EQ(net.Exchange(cw::kDelete, "emergency/v0/intent").code, k202);
        EXPECT_EQ(Requests(net), (std::vector<uint32_t>{API_EMERGENCY_CANCEL}));
        // A DELETE does not depend on a stored intent: the repeated one answers 2.02 and posts a
        // second cancel.
        EXPECT_EQ(net.Exchange(cw::kDelete, "emergency/v0/intent").code, k202) << "without a PUT before";
        EXPECT_EQ(Requests(net), (std::vector<uint32_t>{API_EMERGENCY_CANCEL}));

        net.Offer(Limits(false));
        EXPECT_EQ(net.Exchange(cw::kPut, "emergency/v0/intent").code, k503);
    });
}

// Indication codes and the state a GET then reports, as raw bytes: voice
// (field 2) only while active.
TEST(ApiEmergency, IndicationCodesSetTheReportedState) {
    struct Case {
        uint32_t code;
        Bytes payload;
    };
    // Each pair is a protobuf key and a varint; the key is the field number times 8, so 0x08, 0x10
    // and 0x18 are fields 1, 2 and 3. Zeros are expected on the wire as well: active carries field
    // 2 as 0, while idle leaves it out.
    const Bytes idle = {0x08, 0x00, 0x18, 0x01}, active = {0x08, 0x01, 0x10, 0x00, 0x18, 0x01},
                voice = {0x08, 0x01, 0x10, 0x01, 0x18, 0x01};
    // The order matters. Each code that ends the emergency follows an active or voice state, so
    // that it has something to end. Code 3 gives voice even from idle, as after code 4, but code 7
    // gives voice only during an emergency: the last row sends it after code 11 and the state
    // stays idle.
    const Case cases[] = {
        {0, active}, {1, active}, {8, active}, {12, active}, {3, voice}, {5, voice}, {6, voice}, {7, voice},
        {13, voice}, {2, idle},   {1, active}, {4, idle},   {3, voice}, {9, idle},  {0, active}, {10, idle},
        {0, active}, {11, idle},  {7, idle},
    };
    OnApi([&](Net& net, Api&) {
        net.Offer(Limits(true));
        for (const Case& c : cases) {
            net.Offer(Emergency(c.code));
            const cw::Message m = net.Get("emergency/v0");
            EXPECT_EQ(m.code, k205);
            EXPECT_EQ(m.payload, c.payload) << "code " << c.code;
        }
    });
}

TEST(ApiEmergency, ObserversHearTheIndications) {
    OnApi([](Net& net, Api&) {
        apiclient::Client wire_client(net);
        int64_t& now = wire_client.now;
        sim::CoapEndpoint& client = wire_client.ep;
        auto deliver = [&] { wire_client.Deliver(); };
        sim::CoapEndpoint::RequestOptions observe;
        // An Observe option with an empty value is the number 0, which registers the client.
        observe.extra.push_back({cw::kObserve, {}});
        const size_t x = client.Request(now, cw::kGet, "emergency/v0", {}, observe);
        deliver();
        // This must stay a reference: the later deliveries add to the same list, and a copy would
        // keep its single response.
        const auto& seen = client.exchange(x).responses;
        ASSERT_EQ(seen.size(), 1u);
        net.Offer(Limits(true));
        deliver();
        net.Offer(Emergency(3));
        deliver();
        // Three responses are the answer to the registration and one notification for each of the
        // two indications.
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_EQ(seen[1].payload, (Bytes{0x08, 0x00, 0x18, 0x01}));
        EXPECT_EQ(seen[2].payload, (Bytes{0x08, 0x01, 0x10, 0x01, 0x18, 0x01}));
    });
}

// ---- IO

// Lines 0..4: fixed inputs on pins 40..44; lines 5..9 and 14: bidirectional
// on pins 45..49 and 50; the rest unwired. Accessory pin p is line p - 18.
constexpr IO_LineDescriptor kWired[IO_LINE_COUNT] = {
    {40, 64, 0}, {41, 64, 0}, {42, 64, 0}, {43, 64, 0}, {44, 64, 0}, {45, 45, 2}, {46, 46, 2},
    {47, 47, 2}, {48, 48, 2}, {49, 49, 2}, {64, 64, 0}, {64, 64, 0}, {64, 64, 0}, {64, 64, 0},
    {50, 50, 2}, {64, 64, 0}, {64, 64, 0}, {64, 64, 0}, {64, 64, 0}, {64, 64, 0}, {64, 64, 0},
};

struct PinView {
    bool high = false;
    uint32_t count = 0;
    std::string name;
    // 99 marks an answer without the function field, so a missing field cannot pass for a real
    // value.
    uint32_t function = 99;
};

PinView DecodePin(const Bytes& payload) {
    PinView v;
    IoPin m = IoPin_init_zero;
    // The name is a nanopb callback field: the decoder and its target must be set after the zero
    // initialisation and before pb_decode, or the text is skipped.
    m.name.funcs.decode = ReadText;
    m.name.arg = &v.name;
    pb_istream_t s = pb_istream_from_buffer(payload.data(), payload.size());
    EXPECT_TRUE(pb_decode(&s, IoPin_fields, &m));
    v.high = m.high;
    v.count = m.count;
    v.function = m.has_function ? m.function : 99;
    return v;
}

std::string Names(const Bytes& payload) {
    std::string names;
    IoPinList m = IoPinList_init_zero;
    // The callback runs for each list element in wire order, so the joined string checks the order
    // of the pins as well as their names.
    m.pins.funcs.decode = ReadText;
    m.pins.arg = &names;
    pb_istream_t s = pb_istream_from_buffer(payload.data(), payload.size());
    EXPECT_TRUE(pb_decode(&s, IoPinList_fields, &m));
    return names;
}

// Pin 22 an input, pins 23 and 32 outputs (table 0x0137).
class ApiIo : public trkapptest::TrunkedDbFixture {
protected:
    void SetUp() override {
        trkapptest::TrunkedDbFixture::SetUp();
        // The two rows are columns of one table: pins 22, 23 and 32 get the values 1, 2 and 2. A
        // GET reports them one higher, so pin 22 with value 1 reads as function 2, and an unlisted
        // pin reads as 1.
        LoadTrunked(trkapptest::Rows({{0x013700, {22, 23, 32}}, {0x013702, {1, 2, 2}}}));
    }
};

TEST_F(ApiIo, ListsByConfiguredFunction) {
    struct Case {
        const char* query;
        uint8_t code;
        const char* names;
    };
    // The type matches by prefix: "I" finds INPUT and "OUT" finds OUTPUT. An empty type begins
    // both words and selects the outputs; a longer word such as OUTPUTS is refused. Without a
    // query all 14 pins are listed, configured or not.
    const Case cases[] = {
        {"", k205,
         "AUX_GPI1|AUX_GPI2|AUX_GPI3|AUX_GPIO4|AUX_GPIO5|AUX_GPIO6|AUX_GPIO7|IOP_GPIO1|IOP_GPIO2|IOP_GPIO3|"
         "IOP_GPIO4|IOP_GPIO5|IOP_GPIO6|IOP_GPIO7"},
        {"?type=OUTPUT", k205, "AUX_GPI2|IOP_GPIO4"},
        {"?type=OUT", k205, "AUX_GPI2|IOP_GPIO4"},
        {"?type=", k205, "AUX_GPI2|IOP_GPIO4"},
        {"?type=INPUT", k205, "AUX_GPI1"},
        {"?type=I", k205, "AUX_GPI1"},
        {"?type=X", k400, ""},
        {"?type=OUTPUTS", k400, ""},
        {"?foo=1", k400, ""},
        {"?pin=aux_gpi1", k400, "" /* not a pin: the list request refuses the query */},
    };
    OnApi([&](Net& net, Api&) {
        for (const Case& c : cases) {
            const cw::Message m = net.Get(std::string("io/v0") + c.query);
            EXPECT_EQ(m.code, c.code) << c.query;
            if (c.code == k205) {
                EXPECT_EQ(Names(m.payload), c.names) << c.query;
            }
        }
        const PinView v = DecodePin(net.Get("io/v0?pin=AUX_GPI1").payload);
        EXPECT_EQ(v.name, "AUX_GPI1");
        EXPECT_EQ(v.function, 2u) << "an input";
        EXPECT_EQ(DecodePin(net.Get("io/v0?pin=IOP_GPIO4").payload).function, 3u) << "an output";
        EXPECT_EQ(DecodePin(net.Get("io/v0?pin=IOP_GPIO7").payload).function, 1u) << "neither";
    });
}

TEST_F(ApiIo, PinsReadAndDriveTheirLines) {
    OnApi([](Net& net, Api&) {
        IO_LinesResetForTest();
        IO_SetLineTable(kWired);
        ASSERT_EQ(IO_AssignInputLine(4, 1, 0, 0), 0u);
        ASSERT_EQ(IO_AssignOutputLine(5, 1), 0u);
        drvtest::Board().gpio.SetInput(44, true);
        EXPECT_TRUE(DecodePin(net.Get("io/v0?pin=AUX_GPI1").payload).high) << "pin 22 is line 4";
        drvtest::Board().gpio.SetInput(44, false);
        EXPECT_FALSE(DecodePin(net.Get("io/v0?pin=AUX_GPI1").payload).high);

        struct Case {
            uint8_t method;
            const char* path;
            uint8_t code;
            bool line5;
        };
        // The rows run in order, and line5 is the level expected after each request. The refused
        // ones follow the DELETE and must leave the line low. A pin that is not a usable output
        // gives 5.03, a missing or unknown pin name 4.04.
        const Case cases[] = {
            {cw::kPut, "io/v0?pin=AUX_GPI2", k204, true},  {cw::kDelete, "io/v0?pin=AUX_GPI2", k202, false},
            {cw::kPut, "io/v0?pin=AUX_GPI1", k503, false}, {cw::kPut, "io/v0?pin=IOP_GPIO7", k503, false},
            {cw::kPut, "io/v0", k404, false},              {cw::kPut, "io/v0?pin=NONE", k404, false},
            {cw::kDelete, "io/v0", k404, false},
        };
        for (const Case& c : cases) {
            EXPECT_EQ(net.Exchange(c.method, c.path).code, c.code) << c.path;
            EXPECT_EQ(IO_GetOutputState(5) != 0, c.line5) << c.path;
        }
        EXPECT_TRUE(DecodePin(net.Get("io/v0?pin=AUX_GPI2").payload).high == false);

        // The board as modelled: no accessory output line is wired.
        IO_SetLineTable(nullptr);
        // AUX_GPI2 is still configured as an output, but now has no line behind it, so the PUT
        // below answers 5.03.
        IO_LinesResetForTest();
        EXPECT_EQ(net.Exchange(cw::kPut, "io/v0?pin=AUX_GPI2").code, k503);
    });
}

TEST_F(ApiIo, ObserversOfAPinHearItsCountedChanges) {
    OnApi([](Net& net, Api&) {
        apiclient::Client wire_client(net);
        int64_t& now = wire_client.now;
        sim::CoapEndpoint& client = wire_client.ep;
        auto deliver = [&] { wire_client.Deliver(); };
        sim::CoapEndpoint::RequestOptions observe;
        observe.extra.push_back({cw::kObserve, {}});
        const size_t refused = client.Request(now, cw::kGet, "io/v0", {}, observe);
        const size_t x = client.Request(now, cw::kGet, "io/v0?pin=AUX_GPI3", {}, observe);
        deliver();
        ASSERT_EQ(client.exchange(refused).responses.size(), 1u);
        EXPECT_EQ(client.exchange(refused).responses[0].code, k400) << "observing without a pin";
        const auto& seen = client.exchange(x).responses;
        ASSERT_EQ(seen.size(), 1u);
        // The count is compared with this first reading, so the test does not need the counter to
        // start at zero.
        const uint32_t before = DecodePin(seen[0].payload).count;

        // Accessory pin 24 is AUX_GPI3. It is not in the table loaded by SetUp, so changes are
        // counted and notified for a pin without a configured function too.
        PERS_AccCountChange(24);
        deliver();
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(DecodePin(seen[1].payload).count, before + 1);
        EXPECT_EQ(DecodePin(seen[1].payload).name, "AUX_GPI3");
        // The refused request has left no observer behind: it still has just its 4.00 answer.
        EXPECT_EQ(client.exchange(refused).responses.size(), 1u);
    });
}

}  // namespace

}  // namespace api_emergency_io_test

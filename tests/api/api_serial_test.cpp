// The serial tunnel resource: line names, baud-rate codes, the listing of
// tunnelled lines, reading a line and setting it (the first PUT binds the
// tunnel pair and answers once the binding shows).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "api/api_serial.h"
#include "api/proto/serial.pb.h"
#include "net/portmgr.h"
#include "system/os_task.h"
#include "tests/api/api_msg_support.h"
#include "tests/support/fake_port.h"

namespace api_serial_test {

namespace {

using msgtest::Bytes;
namespace cw = sim::coapwire;

constexpr uint8_t k204 = cw::Code(2, 4);

uint32_t Code(const std::string& name) {
    return API_SerialCodeOfName(reinterpret_cast<const uint8_t*>(name.data()), static_cast<uint32_t>(name.size()));
}

TEST(ApiSerialNames, FirstThreeCharactersPickTheName) {
    // A value shorter than three characters matches a name that begins with it, so "I" gives IOP
    // and "AC" gives ACC. The empty value fits any name and gets 4, the code of ACC. Case counts:
    // "acc" finds nothing.
    const struct {
        const char* value;
        uint32_t code;
    } cases[] = {{"MICROPHONE", 0}, {"AC", 4}, {"", 4}, {"ACC", 4}, {"AUX", 1},
                 {"IOP", 2},        {"I", 2},  {"XYZ", API_SERIAL_NO_CODE}, {"acc", API_SERIAL_NO_CODE}};
    for (const auto& c : cases) EXPECT_EQ(Code(c.value), c.code) << c.value;
}

TEST(ApiSerialNames, BaudRatesToCodesAndBack) {
    // A rate between two table entries takes the next higher one: 1201 leaves code 0 for code 1,
    // and 38401 goes to 7. Codes do not rise with the rate, since 38400 has code 8 but 115200 has
    // 7. 57600 also becomes 7, so it reads back as 115200.
    const struct {
        uint32_t rate, code;
    } cases[] = {{300, 0},     {1200, 0},    {1201, 1},    {9600, 3},    {14400, 4},  {28800, 6},
                 {38400, 8},   {38401, 7},   {57600, 7},   {100000, 7},  {115200, 7}};
    for (const auto& c : cases) EXPECT_EQ(API_SerialBaudCode(c.rate), c.code) << c.rate;
    EXPECT_EQ(API_SerialBaudRate(8), 38400u);
    EXPECT_EQ(API_SerialBaudRate(7), 115200u);
    EXPECT_EQ(API_SerialBaudRate(9), 115200u) << "codes the table lacks show as 115200";
}

// The 64 bytes are only room for the encoder. The vector is cut to the bytes written, because
// trailing zeros would be sent as part of the message.
Bytes Settings(const SerialSettings& s) {
    Bytes out(64);
    pb_ostream_t stream = pb_ostream_from_buffer(out.data(), out.size());
    EXPECT_TRUE(pb_encode(&stream, SerialSettings_fields, &s));
    out.resize(stream.bytes_written);
    return out;
}
// nanopb encodes an optional field only when its has_ flag is set, so both flags are needed here,
// and a test can drop or add a field by its flag alone.
SerialSettings Plain(uint32_t baud, uint32_t flow) {
    SerialSettings s = SerialSettings_init_zero;
    s.has_baud_rate = s.has_flow_control = true;
    s.baud_rate = baud;
    s.flow_control = flow;
    return s;
}

// Line 2 has the tunnel of IP port 5 (TCP 4001); the other lines none.
void PublishIopTunnel(msgtest::Net& net) {
    // The row index is the line code, so row 2 is IOP. Function 11 is what the binding test later
    // looks for on that line, and 4001 is what a read reports as its IP port.
    PORTMGR_TunnelSummary s{};
    for (PORTMGR_TunnelRow& r : s.rows) r = PORTMGR_TunnelRow{PORTMGR_NO_FUNCTION, PORTMGR_NO_PORT, 0};
    s.rows[2] = PORTMGR_TunnelRow{11, 5, 4001};
    API_OnTunnelSummary(&s);
    net.Pump();
}

// The port manager is handed pointers to the headers of these two, so they have static lifetime,
// and the tests read the applied settings straight from g_line.
fakeport::FakePort g_line, g_ip;

void PlacePorts() {
    perstest::InitQueue(OS_TASK_SISCM_LOW_LATENCY);  // the port manager's task
    PORTMGR_ResetForTest();
    fakeport::InitFake(&g_line, 2);
    fakeport::InitFake(&g_ip, 5);
    // Baud code 8 is 38400. The read test expects these values back from the port, with XON/XOFF
    // shown as flow control 2.
    g_line.settings = PORT_Settings{8, PORT_FLOW_XONXOFF, 0x11, 0x13, 0};
    // Both ports start without a function, which leaves the first PUT something to bind.
    PORTMGR_TestSetPort(2, PORTMGR_NO_FUNCTION, &g_line.header);
    PORTMGR_TestSetPort(5, PORTMGR_NO_FUNCTION, &g_ip.header);
}

TEST(ApiSerial, ListsAndReadsOnlyTunnelledLines) {
    msgtest::OnApi([](msgtest::Net& net, msgtest::Api&) {
        PlacePorts();
        PublishIopTunnel(net);
        cw::Message m = net.Get("serial/v0");
        ASSERT_EQ(m.code, msgtest::k205);
        SerialPorts ports = SerialPorts_init_zero;
        pb_istream_t in = pb_istream_from_buffer(m.payload.data(), m.payload.size());
        ASSERT_TRUE(pb_decode(&in, SerialPorts_fields, &ports));
        ASSERT_EQ(ports.ports_count, 1u);
        EXPECT_STREQ(ports.ports[0], "IOP");

        // XYZ names no line at all, while AUX and MIC are known names whose rows have no tunnel.
        // All three answer alike.
        for (const char* q : {"XYZ", "AUX", "MIC"}) {
            EXPECT_EQ(net.Get(std::string("serial/v0?port=") + q).code, msgtest::k404) << q;
        }
        m = net.Get("serial/v0?port=IOP");
        ASSERT_EQ(m.code, msgtest::k205);
        SerialPort port = SerialPort_init_zero;
        in = pb_istream_from_buffer(m.payload.data(), m.payload.size());
        ASSERT_TRUE(pb_decode(&in, SerialPort_fields, &port));
        EXPECT_EQ(port.ip_port, 4001u);
        // The list of rates is not indexed by baud code: its last place, 8, holds 115200, while
        // code 8 stands for 38400.
        EXPECT_EQ(port.baud_rates_count, 9u);
        EXPECT_EQ(port.baud_rates[8], 115200u);
        EXPECT_EQ(port.flow_controls_count, 3u);
        EXPECT_EQ(port.baud_rate, 38400u);
        EXPECT_EQ(port.flow_control, 2u);
        EXPECT_TRUE(port.has_xon && port.has_xoff);
        EXPECT_EQ(port.xoff, 0x13u);
        EXPECT_FALSE(port.has_data_bits);
        PORTMGR_ResetForTest();
    });
}

TEST(ApiSerial, BadSettingsAnswer400) {
    msgtest::OnApi([](msgtest::Net& net, msgtest::Api&) {
        PlacePorts();
        PublishIopTunnel(net);
        // Each of the five settings breaks one rule: a rate above 115200, flow control 0, XON
        // without XOFF, a field the line does not take, and a missing baud rate.
        SerialSettings only_xon = Plain(9600, 2);
        only_xon.has_xon = true;
        SerialSettings surplus = Plain(9600, 1);
        surplus.has_data_bits = true;
        SerialSettings no_baud = Plain(9600, 1);
        no_baud.has_baud_rate = false;
        for (const SerialSettings& s : {Plain(200000, 1), Plain(9600, 0), only_xon, surplus, no_baud}) {
            EXPECT_EQ(net.Exchange(cw::kPut, "serial/v0?port=IOP", Settings(s)).code, msgtest::k400);
        }
        // A lone 0xFF is a varint whose continuation bit promises another byte, so decoding fails
        // before any setting is looked at.
        EXPECT_EQ(net.Exchange(cw::kPut, "serial/v0?port=IOP", Bytes{0xFF}).code, msgtest::k400);
        // These settings are valid, so the 404 comes from the missing tunnel alone.
        EXPECT_EQ(net.Exchange(cw::kPut, "serial/v0?port=AUX", Settings(Plain(9600, 1))).code, msgtest::k404);
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_SISCM_LOW_LATENCY), 0u) << "nothing bound";
        PORTMGR_ResetForTest();
    });
}

TEST(ApiSerial, FirstPutBindsAndAnswersAfterRetriesLaterOnesAtOnce) {
    msgtest::OnApi([](msgtest::Net& net, msgtest::Api&) {
        PlacePorts();
        PublishIopTunnel(net);
        cw::Message m = net.Exchange(cw::kPut, "serial/v0?port=IOP", Settings(Plain(57600, 1)));
        EXPECT_EQ(m.type, cw::kAck);
        // In CoAP an empty acknowledgement only stops the client's retransmission; the real answer
        // follows later as a message of its own.
        EXPECT_EQ(m.code, 0u) << "not ready: an empty acknowledgement";
        // The binding runs in the port manager's task; the handler asks again a second later.
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_SISCM_LOW_LATENCY), 1u);
        EXPECT_TRUE(PORTMGR_IsPortFunction(11, 2));
        net.Pump();
        cyg_thread_delay(1100);
        net.Pump();
        std::vector<cw::Message> answers = net.Answers();
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].code, k204);
        // 57600 was requested and is stored as code 7; flow control 1 on the wire means none.
        EXPECT_EQ(g_line.settings.baud_code, 7u);
        EXPECT_EQ(g_line.settings.flow_mode, PORT_FLOW_NONE);

        SerialSettings x = Plain(1200, 2);
        x.has_xon = x.has_xoff = true;
        // A character wider than a byte is not refused: 0x111 is cut to 0x11.
        x.xon = 0x111;
        x.xoff = 0x13;
        EXPECT_EQ(net.Exchange(cw::kPut, "serial/v0?port=IOP", Settings(x)).code, k204) << "bound: at once";
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_SISCM_LOW_LATENCY), 0u) << "bound once";
        EXPECT_EQ(g_line.settings.baud_code, 0u);
        EXPECT_EQ(g_line.settings.flow_mode, PORT_FLOW_XONXOFF);
        EXPECT_EQ(g_line.settings.xon, 0x11) << "low 8 bits";
        // The binding made by the first PUT is undone before the port manager's state is reset.
        PORTMGR_UnbindService(2);
        PORTMGR_ResetForTest();
    });
}

}  // namespace

}  // namespace api_serial_test

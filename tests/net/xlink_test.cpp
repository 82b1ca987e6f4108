// The external link: the wire codec of every record type (with its range
// and length reports), and the service over the hex-line framing on a fake
// port: registration, sending, receiving and the dropped-send stop.
#include "net/xlink.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/hexline.h"
#include "net/portmgr.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "tests/drivers/driver_support.h"
#include "tests/support/fake_port.h"

namespace xlink_test {

namespace {

using Bytes = std::vector<uint8_t>;

uint8_t* HeapRecord(uint32_t type) {
    const uint32_t n = XLINK_RecordBytes(type);
    auto* r = static_cast<uint8_t*>(OS_Malloc(n));
    std::fill(r, r + n, 0);
    return r;
}

// Encodes and frees; empty when nothing is sent.
Bytes Encode(uint32_t type, uint8_t* record) {
    uint32_t length = 0;
    uint8_t* m = XLINK_Encode(type, record, &length);
    Bytes out;
    if (m != nullptr) out.assign(m, m + length);
    OS_Free(m);
    OS_Free(record);
    return out;
}

std::vector<uint32_t> Reports() {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < SYSERR_RecentCount(); ++i) out.push_back(SYSERR_RecentAt(i)->code);
    SYSERR_ResetForTest();
    return out;
}

Bytes Hex(const std::string& s) {
    Bytes out;
    for (size_t i = 0; i + 1 < s.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(s.substr(i, 2), nullptr, 16)));
    return out;
}

TEST(XlinkCodec, SentTypes) {
    const auto r = drvtest::OnBoard([] {
        SYSERR_ResetForTest();
        uint8_t* t2 = HeapRecord(2);
        be::Put32(t2, 0xFF123456);  // 24 bits are sent
        be::Put16(t2 + 4, 0x789A);
        EXPECT_EQ(Encode(2, t2), Hex("0207123456789a"));

        uint8_t* t1 = HeapRecord(1);
        be::Put32(t1, 0x000001);
        t1[6] = 16;  // field A beyond 15: reported, cut to 4 bits
        t1[7] = 0x5;
        EXPECT_EQ(Encode(1, t1), Hex("0108000001000005"));
        EXPECT_EQ(Reports(), (std::vector<uint32_t>{XLINK_ERR_FIELD_A}));

        uint8_t* t8 = HeapRecord(8);
        t8[45] = 24;
        for (int i = 0; i < 24; ++i) t8[21 + i] = static_cast<uint8_t>(i);
        t8[8] = 1;                    // compressed header: bit 66
        t8[9] = 2;                    // rate code 2 (rate 1/2): bits 68-69
        t8[10] = 1;                   // confirmed: bit 67
        t8[12] = 1;                   // priority: bit 71
        be::Put32(t8 + 16, 0xABCDEF);
        t8[20] = 0x42;
        const Bytes m8 = Encode(8, t8);
        ASSERT_EQ(m8.size(), 37u);
        EXPECT_EQ(m8[1], 37u);
        EXPECT_EQ(m8[8], 0x39) << "bits 66 and 67 set, rate code 2 at bits 68-69, bit 71 set";
        EXPECT_EQ(Bytes(m8.begin() + 9, m8.begin() + 13), Hex("abcdef42"));
        EXPECT_EQ(m8[13], 0u);
        EXPECT_EQ(m8[36], 23u);
        EXPECT_TRUE(Reports().empty());
        // Every rate code keeps its own bits: rate 1 (0), 3/4 (1) and 1/2 (2)
        // give three different bytes.
        for (uint8_t rate = 0; rate <= 2; ++rate) {
            uint8_t* t = HeapRecord(8);
            t[9] = rate;
            const Bytes m = Encode(8, t);
            ASSERT_EQ(m.size(), 13u);
            EXPECT_EQ(m[8], rate << 2) << "rate code " << int(rate);
        }
        // Fields beyond their range are reported in the record's order and
        // cut to their width.
        uint8_t* t8c = HeapRecord(8);
        t8c[7] = 3;                   // 4-bit field beyond 2
        t8c[8] = 2;                   // bit 66 beyond 1
        t8c[9] = 3;                   // rate code beyond 2
        t8c[10] = 2;                  // confirmed beyond 1
        t8c[12] = 3;                  // bit 71 beyond 1
        const Bytes m8c = Encode(8, t8c);
        ASSERT_EQ(m8c.size(), 13u);
        EXPECT_EQ(m8c[7], 0x03);
        EXPECT_EQ(m8c[8], 0x0D) << "bit 66 and 67 cut to 0, rate code 3, bit 71 set";
        EXPECT_EQ(Reports(), (std::vector<uint32_t>{XLINK_ERR_TYPE8_FIELD, XLINK_ERR_TYPE8_BIT66,
                                                    XLINK_ERR_TYPE8_TWO_BITS, XLINK_ERR_TYPE8_BIT67,
                                                    XLINK_ERR_TYPE8_BIT71}));
        uint8_t* t8b = HeapRecord(8);
        t8b[45] = 25;
        EXPECT_TRUE(Encode(8, t8b).empty()) << "25 payload bytes are not sent";
        EXPECT_EQ(Reports(), (std::vector<uint32_t>{XLINK_ERR_PAYLOAD}));

        // Type 4: length by the present blocks; the second keeps bit 144.
        uint8_t* t4 = HeapRecord(4);
        t4[7] = 1;
        t4[8] = 2;
        t4[9] = 0xFF;
        t4[19] = 0xAA;
        const Bytes m4 = Encode(4, t4);
        ASSERT_EQ(m4.size(), 27u);
        EXPECT_EQ(m4[7], 0x21) << "field 2 in bits 56-59, second-block bit 63";
        EXPECT_EQ(m4[8], 0xFF);
        EXPECT_EQ(m4[9], 0u) << "absent first block is zero";
        EXPECT_EQ(m4[18], 0xAA);
        uint8_t* t4b = HeapRecord(4);
        t4b[6] = 1;
        EXPECT_EQ(Encode(4, t4b).size(), 18u);
        EXPECT_EQ(Encode(4, HeapRecord(4)).size(), 9u);
        EXPECT_TRUE(Reports().empty());

        for (const auto& c : {std::pair<uint32_t, uint32_t>{1, 72}, {2, 70}, {5, 70}, {4, 76}, {8, 80}}) {
            uint32_t length = 0;
            EXPECT_EQ(XLINK_Encode(c.first, nullptr, &length), nullptr);
            EXPECT_EQ(Reports(), (std::vector<uint32_t>{c.second})) << c.first;
        }
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

Bytes Decode(const Bytes& message, uint8_t* type) {
    uint8_t* r = XLINK_Decode(message.data(), static_cast<uint32_t>(message.size()), type);
    if (r == nullptr) return {};
    Bytes out(r, r + XLINK_RecordBytes(*type));
    OS_Free(r);
    return out;
}

TEST(XlinkCodec, ReceivedTypes) {
    const auto r = drvtest::OnBoard([] {
        SYSERR_ResetForTest();
        uint8_t type = 0;
        EXPECT_EQ(Decode(Hex("0307ABCD01EF23"), &type), Hex("abcd0100ef23"));
        EXPECT_EQ(type, 3u);
        EXPECT_TRUE(Reports().empty());
        // A short type-3 line: its absent fields are 0, the length reported.
        EXPECT_EQ(Decode(Hex("0305ABCD01"), &type), Hex("abcd01000000"));
        EXPECT_EQ(Reports(), (std::vector<uint32_t>{XLINK_ERR_LENGTH3}));
        // Type 6 of length 14: reported, still delivered.
        EXPECT_EQ(Decode(Hex("060e111122220102030405060708"), &type), Hex("11112222010203040506070800"));
        EXPECT_EQ(type, 6u);
        EXPECT_EQ(Reports(), (std::vector<uint32_t>{XLINK_ERR_LENGTH67}));
        // Type 9 declaring 40 bytes: reported; 24 payload bytes taken.
        Bytes m9 = Hex("09281234A5C0BE");
        for (int i = 0; i < 33; ++i) m9.push_back(static_cast<uint8_t>(i));
        const Bytes rec9 = Decode(m9, &type);
        ASSERT_EQ(rec9.size(), 33u);
        EXPECT_EQ(Bytes(rec9.begin(), rec9.begin() + 8), Hex("12340a010001c0be"));
        EXPECT_EQ(rec9[8], 0u);
        EXPECT_EQ(rec9[31], 23u);
        EXPECT_EQ(rec9[32], 24u);
        EXPECT_EQ(Reports(), (std::vector<uint32_t>{XLINK_ERR_LENGTH9}));
        // A type-9 line shorter than it declares: n is what it holds.
        const Bytes rec9s = Decode(Hex("090c0000000000000102"), &type);
        EXPECT_EQ(rec9s[32], 3u);
        EXPECT_TRUE(Decode(Hex("0207123456789a"), &type).empty()) << "no decoder: nothing";
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

std::vector<std::pair<uint8_t, Bytes>> g_heard;
void Client(const XLINK_Received* r) {
    uint8_t* record = r->record.get();
    g_heard.emplace_back(r->type, Bytes(record, record + XLINK_RecordBytes(r->type)));
    OS_Free(record);
}

fakeport::FakePort g_port;

void RunTasks() {
    while (drvtest::RunCalls(OS_TASK_CP) + drvtest::RunCalls(OS_TASK_PERS) != 0) {
    }
}
void SendType2() {
    uint8_t* t2 = HeapRecord(2);
    be::Put32(t2, 0x123456);
    be::Put16(t2 + 4, 0x789A);
    XLINK_PostSend(2, t2);
    RunTasks();
}
// The port bound to the link (entry 1) and opened.
void Bind() {
    PORTMGR_ResetForTest();
    XLINK_ResetForTest();
    g_port = fakeport::FakePort{};
    fakeport::InitFake(&g_port, 1);
    PORTMGR_TestSetPort(1, PORTMGR_NO_FUNCTION, &g_port.header);
    EXPECT_EQ(XLINK_Open(&g_port.header), 0u);
    g_heard.clear();
}

TEST(XlinkService, SendsAndReceivesHexLinesOnceRegistered) {
    const auto r = drvtest::OnBoard([] {
        Bind();
        EXPECT_EQ(g_port.settings.baud_code, 7u) << "no configuration: 115200";
        SendType2();
        EXPECT_EQ(g_port.tx_callback, nullptr) << "before registration nothing is sent";
        XLINK_PostRegister(Client);
        XLINK_PostRegister(nullptr);  // ignored while one is registered
        RunTasks();
        ASSERT_NE(g_port.rx_callback, nullptr) << "the port is registered with the framing";
        SendType2();
        fakeport::FireTx(&g_port);
        RunTasks();
        EXPECT_EQ(std::string(g_port.written.begin(), g_port.written.end()), "0207123456789a\r");
        const std::string line = "0307ABCD01EF23\r";
        g_port.rx.assign(line.begin(), line.end());
        fakeport::FireRx(&g_port);
        RunTasks();
        ASSERT_EQ(g_heard.size(), 1u);
        EXPECT_EQ(g_heard[0].first, 3u);
        EXPECT_EQ(g_heard[0].second, Hex("abcd0100ef23"));
        // Unregistered: lines are dropped (their blocks freed), sends too.
        XLINK_PostUnregister();
        RunTasks();
        g_port.rx.assign(line.begin(), line.end());
        fakeport::FireRx(&g_port);
        RunTasks();
        EXPECT_EQ(g_heard.size(), 1u);
        // Close keeps the framing's client: a new open and registration
        // do not register the port again (that would be a fatal stop).
        XLINK_Close(&g_port.header);
        EXPECT_EQ(XLINK_Open(&g_port.header), 0u);
        XLINK_PostRegister(Client);
        RunTasks();
        PORTMGR_ResetForTest();
        XLINK_ResetForTest();
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

TEST(XlinkService, ADroppedSendIsAFatalStop) {
    const auto r = drvtest::OnBoard([] {
        Bind();
        XLINK_PostRegister(Client);
        RunTasks();
        for (int i = 0; i < 21; ++i) SendType2();  // nothing written: the 21st finds 20 waiting
        ADD_FAILURE() << "went on";
    });
    EXPECT_TRUE(r.fatal);
}

}  // namespace

}  // namespace xlink_test

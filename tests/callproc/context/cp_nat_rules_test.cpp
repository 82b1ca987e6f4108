// The static NAT rules built from tables 0x5B and 0x5C and installed per
// network key as port forwards of an IP interface's NAT (seen by the
// packets from the air they pass to the computer), and the control records
// with their glue to the port manager.
#include "callproc/context/cp_nat_rules.h"

#include <gtest/gtest.h>

#include <vector>

#include "net/ipif.h"
#include "tests/net/net_stack.h"
#include "net/portmgr.h"
#include "system/os_heap.h"
#include "system/syserr.h"
#include "tests/drivers/driver_support.h"
#include "tests/support/fake_port.h"
#include "tests/storage/db_test_support.h"

namespace cp_nat_rules_test {

namespace {

struct Rule {
    uint32_t key, kind, first, second;
    std::vector<uint32_t> flags;
};

class NatTest : public dbtest::DbFixture {
protected:
    // Networks by key; rules by network key with the configuration's kind.
    void Configure(const std::vector<uint32_t>& networks, const std::vector<Rule>& rules) {
        using codeplug::FieldSpec;
        codeplug::ImageBuilder b(1);
        b.AddIdentity();
        auto& nets = b.AddTable(0x5B, static_cast<uint32_t>(networks.size()),
                                dbtest::Fields({{0x00, FieldSpec{16, 1}}}));
        for (size_t i = 0; i < networks.size(); ++i) nets.Set(0x00, static_cast<uint32_t>(i), 0, networks[i]);
        auto& table = b.AddTable(0x5C, static_cast<uint32_t>(rules.size()),
                                 dbtest::Fields({{0x00, FieldSpec{16, 1}},
                                                 {0x01, FieldSpec{8, 1}},
                                                 {0x02, FieldSpec{16, 1}},
                                                 {0x03, FieldSpec{16, 1}},
                                                 {0x04, FieldSpec{8, 4}}}));
        for (size_t i = 0; i < rules.size(); ++i) {
            const auto e = static_cast<uint32_t>(i);
            table.Set(0x00, e, 0, rules[i].key).Set(0x01, e, 0, rules[i].kind);
            table.Set(0x02, e, 0, rules[i].first).Set(0x03, e, 0, rules[i].second);
            for (size_t k = 0; k < rules[i].flags.size(); ++k) {
                table.Set(0x04, e, static_cast<uint32_t>(k), rules[i].flags[k]);
            }
        }
        ASSERT_TRUE(Load(b));
    }
};

std::vector<uint32_t> Reports() {
    std::vector<uint32_t> out;
    for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) out.push_back(SYSERR_RecentAt(i)->code);
    return out;
}

TEST_F(NatTest, EmptyNetworkTableGivesOneEntryWithoutRules) {
    Configure({}, {});
    const auto r = drvtest::OnBoard([] {
        CP_NatRulesResetForTest();
        SYSERR_ResetForTest();
        CP_BuildNatRules();
        const CP_NatRuleTable* t = CP_GetNatRuleTable();
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->count, 1u);
        EXPECT_EQ(t->networks[0].key, 0xFFFF);
        EXPECT_EQ(t->networks[0].count, 0u);
        EXPECT_TRUE(Reports().empty());
    });
    EXPECT_FALSE(r.fatal);
}

// Radio interfaces with NAT and the computer's link, to see what the
// installed forwards do with packets from the air.
constexpr uint32_t kComputer = nettest::Ip(192, 168, 7, 2);
constexpr uint32_t kPeer = nettest::Ip(198, 51, 100, 7);
constexpr uint32_t kRadio[2] = {nettest::Ip(10, 0, 0, 1), nettest::Ip(10, 0, 0, 2)};

std::vector<nettest::Packet> g_air;  // what the radio interfaces sent
void Transmit(pbuf* p) { g_air.push_back(nettest::Bytes(p)); }

nettest::Wire& Computer() {
    static nettest::Wire wire;
    return wire;
}

// The stack with the computer's link and `count` radio interfaces, up,
// each with NAT.
void StartInterfaces(uint16_t count) {
    nettest::StartStack();
    g_air.clear();
    Computer() = nettest::Wire{};
    Computer().Add(nettest::Ip(192, 168, 7, 1), 0xFFFFFFFF, kComputer);
    for (uint16_t n = 0; n < count; ++n) {
        const uint16_t i = IPLINK_AddRadioInterface(Transmit);
        IPLINK_SetAddress(i, kRadio[i]);
        IPLINK_SetNetmask(i, 0);
        IPLINK_SetGateway(i, 0);
        IPLINK_SetMtu(i, 1500);
        IPLINK_SetUp(i);
        IPLINK_EnableNat(i);
    }
}

void StopInterfaces(uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) IPLINK_Remove(i);
    Computer().Remove();
}

// A peer's TCP SYN or UDP datagram to radio interface i's port arrives on
// it; the destination port at which it reached the computer (0 when it did
// not).
uint16_t Reaches(uint16_t i, bool tcp, uint16_t port) {
    const nettest::Packet p = tcp ? nettest::Tcp(kPeer, 40000, kRadio[i], port, 0x02)
                                  : nettest::Udp(kPeer, 40000, kRadio[i], port, {1, 2, 3});
    nettest::InjectRadio(i, p);
    const std::vector<nettest::Packet> got = Computer().Take();
    g_air.clear();  // the radio's own answers to what it did not forward
    if (got.size() != 1 || nettest::Dst(got[0]) != kComputer || nettest::Proto(got[0]) != nettest::Proto(p)) {
        return 0;
    }
    EXPECT_TRUE(nettest::ChecksumsValid(got[0]));
    return nettest::Get16(got[0], 22);
}

TEST_F(NatTest, RulesAreKeptPerNetworkAndInstalledByKey) {
    Configure({10, 11, 0xFFFE},
              {
                  {10, 1, 80, 8080, {192, 168, 7, 2}},  // kind 1 -> 0 (UDP)
                  {11, 2, 0, 22, {}},                   // a zero port: not kept
                  {10, 0, 53, 5353, {192, 168, 7, 2}},  // kind 0 -> 2 (both)
                  {10, 3, 1, 2, {}},                    // unknown kind: report 135
                  {0xFFFE, 2, 7, 9, {192, 0, 2, 2}},    // kind 2 -> 1 (TCP)
              });
    const auto r = drvtest::OnBoard([] {
        CP_NatRulesResetForTest();
        SYSERR_ResetForTest();
        StartInterfaces(1);
        CP_InstallNatRules(0, 10);
        EXPECT_EQ(Reports(), std::vector<uint32_t>{CP_ERR_NAT_NO_TABLE});
        SYSERR_ResetForTest();

        CP_BuildNatRules();
        EXPECT_EQ(Reports(), std::vector<uint32_t>{CP_ERR_NAT_CONFIG});
        const CP_NatRuleTable* t = CP_GetNatRuleTable();
        ASSERT_EQ(t->count, 3u);
        EXPECT_EQ(t->networks[0].key, 10u);
        ASSERT_EQ(t->networks[0].count, 2u);
        EXPECT_EQ(t->networks[1].key, 0xFFFF);  // no usable rule
        EXPECT_EQ(t->networks[2].key, 0xFFFE);
        // Field 0x04 is the internal host's address, first byte most
        // significant.
        const CP_NatRule& a = t->networks[0].rules[0];
        const CP_NatRule& b = t->networks[0].rules[1];
        const CP_NatRule& c = t->networks[2].rules[0];
        EXPECT_EQ((std::vector<uint32_t>{a.kind, a.first, a.second, a.flags}),
                  (std::vector<uint32_t>{0, 80, 8080, kComputer}));
        EXPECT_EQ((std::vector<uint32_t>{b.kind, b.first, b.second, b.flags}),
                  (std::vector<uint32_t>{2, 53, 5353, kComputer}));
        EXPECT_EQ((std::vector<uint32_t>{c.kind, c.first, c.second, c.flags}),
                  (std::vector<uint32_t>{1, 7, 9, 0xC0000202}));
        CP_BuildNatRules();  // once only
        EXPECT_EQ(CP_GetNatRuleTable(), t);
        SYSERR_ResetForTest();

        // Installed as port forwards: UDP only for kind 0, both for kind 2.
        for (uint16_t ignored : {uint16_t{0}, uint16_t{0xFFFF}}) CP_InstallNatRules(0, ignored);
        EXPECT_EQ(Reaches(0, false, 80), 0);
        CP_InstallNatRules(0, 10);
        EXPECT_TRUE(Reports().empty());
        EXPECT_EQ(Reaches(0, false, 80), 8080);
        EXPECT_EQ(Reaches(0, true, 80), 0);
        EXPECT_EQ(Reaches(0, false, 53), 5353);
        EXPECT_EQ(Reaches(0, true, 53), 5353);
        // The same rules again: every forward's port is taken, each refusal
        // reported by protocol.
        CP_InstallNatRules(0, 10);
        EXPECT_EQ(Reports(), (std::vector<uint32_t>{IPLINK_ERR_FORWARD_UDP, IPLINK_ERR_FORWARD_UDP,
                                                    IPLINK_ERR_FORWARD_TCP}));
        StopInterfaces(1);
    });
    EXPECT_FALSE(r.fatal);
}

TEST_F(NatTest, ApplyInstallsIntoTheInterfacesOwnNat) {
    Configure({10}, {{10, 1, 80, 8080, {192, 168, 7, 2}}});
    const auto r = drvtest::OnBoard([] {
        CP_NatRulesResetForTest();
        SYSERR_ResetForTest();
        StartInterfaces(2);
        CP_BuildNatRules();
        CP_ApplyNatConfig(1, 10);
        EXPECT_EQ(Reaches(0, false, 80), 0);
        EXPECT_EQ(Reaches(1, false, 80), 8080);
        EXPECT_TRUE(Reports().empty());
        StopInterfaces(2);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(ControlRecordTest, EncodeAndDecode) {
    const auto r = drvtest::OnBoard([] {
        SYSERR_ResetForTest();
        uint32_t length = 99;
        const CP_ControlType2 data{0x12345678, 0xABCD};
        uint8_t* rec = CP_EncodeControlRecord(2, &data, &length);
        ASSERT_EQ(length, CP_CONTROL_RECORD_BYTES);
        EXPECT_EQ(std::vector<uint8_t>(rec, rec + 7), (std::vector<uint8_t>{2, 7, 0x34, 0x56, 0x78, 0xAB, 0xCD}));
        OS_Free(rec);
        length = 99;
        EXPECT_EQ(CP_EncodeType2(nullptr, &length), nullptr);
        EXPECT_EQ(length, 0u);
        EXPECT_EQ(Reports(), std::vector<uint32_t>{CP_ERR_CONTROL_NULL});

        // Type 3 decodes by the type rows; a wrong type or length byte is
        // reported and the fields are still decoded.
        struct Case {
            std::vector<uint8_t> bytes;
            uint32_t reports;
        };
        for (const Case& c : {Case{{3, 7, 0x01, 0x02, 0x03, 0x04, 0x05}, 0}, Case{{3, 9, 0x01, 0x02, 0x03, 0x04, 0x05}, 1},
                              Case{{4, 6, 0x01, 0x02, 0x03, 0x04, 0x05}, 2}}) {
            SYSERR_ResetForTest();
            auto* d = static_cast<CP_ControlType3*>(CP_DecodeType3(c.bytes.data()));
            EXPECT_EQ((std::vector<uint32_t>{d->a, d->b, d->c}), (std::vector<uint32_t>{0x0102, 0x03, 0x0405}));
            EXPECT_EQ(Reports(), std::vector<uint32_t>(c.reports, CP_ERR_CONTROL_HEADER));
            OS_Free(d);
        }
        const uint8_t three[7] = {3, 7, 0, 1, 2, 0, 3};
        uint32_t type = 0;
        void* d = CP_DecodeControlRecord(three, &type);
        EXPECT_EQ(type, 3u);
        ASSERT_NE(d, nullptr);
        OS_Free(d);
        const uint8_t unknown[7] = {5, 7};
        EXPECT_EQ(CP_DecodeControlRecord(unknown, &type), nullptr);
        EXPECT_EQ(type, 0xFFu);
    });
    EXPECT_FALSE(r.fatal);
}

// Armed with a known, open port, the glue registers it with the hex-line
// framing; lines received there reach the armed callback in the "CP task";
// a disarmed glue passes nothing on.
TEST(ControlRecordTest, GlueRegistersItsPortAndPassesLinesOn) {
    const auto r = drvtest::OnBoard([] {
        CP_NatRulesResetForTest();
        PORTMGR_ResetForTest();
        static std::vector<uint32_t> heard;
        heard.clear();
        static const CP_ControlCallbackRecord kRecord = {
            [](const uint8_t* record) {
                const auto* line = reinterpret_cast<const HEXLINE_Line*>(record);
                heard.push_back(100 + line->count);
                OS_Free(line->data);
            },
            [](uint8_t answer) { heard.push_back(answer); }};
        CP_ControlArm(&kRecord);
        CP_ControlSetPort(4);
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_PERS), 0u) << "no port object yet";
        static fakeport::FakePort port;
        port = fakeport::FakePort{};
        fakeport::InitFake(&port, 4);
        PORTMGR_TestSetPort(4, PORTMGR_NO_FUNCTION, &port.header);
        CP_ControlSetPort(4);
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_PERS), 1u);
        ASSERT_NE(port.rx_callback, nullptr);
        port.rx = {'0', '2', '0', '3', '\r'};
        fakeport::FireRx(&port);
        drvtest::RunCalls(OS_TASK_PERS);
        drvtest::RunCalls(OS_TASK_CP);
        EXPECT_EQ(heard, (std::vector<uint32_t>{102}));
        CP_ControlDisarm();
        PORTMGR_ResetForTest();
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace cp_nat_rules_test

// Requests of the 0x1C00 family as they arrive at the "PERS task" (number,
// length, address block, big-endian body at natural alignment), and the state
// some builders keep: the repeat filter, the call-event counter and pending
// one-shot, the hex accumulator, the key journal, the battery report and the
// event monitor table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Bluetooth/bt_devmgr.h"
#include "callproc/shutdown/cp_shutdown.h"
#include "otap/otap_jobs.h"
#include "pers/pers_requests.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "tests/drivers/board_start.h"
#include "tests/drivers/driver_support.h"
#include "tests/system/os_spine_support.h"

namespace pers_requests_test {

namespace {

using Bytes = std::vector<uint8_t>;

// Messages queued for the "PERS task" (call-messages run).
std::vector<Bytes> Sent() {
    std::vector<Bytes> out;
    drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) {
        const auto* p = reinterpret_cast<const uint8_t*>(m);
        out.emplace_back(p, p + m->length);
    });
    return out;
}

uint16_t Number(const Bytes& b) {
    OS_Message m;
    std::memcpy(&m, b.data(), sizeof m);
    return m.number;
}

void OnRadio(const std::function<void()>& body) {
    const drvtest::Result r = drvtest::OnBoard([&] {
        PERS_RequestsResetForTest();
        SYSERR_ResetForTest();
        STANDIN_Reset();
        Sent();
        body();
    });
    EXPECT_FALSE(r.fatal) << "fatal stop " << r.code << " " << r.info;
}

// Golden bytes of a few builders (big-endian fields at their alignment,
// own or given addressing), then the catalogue's lengths.
TEST(PersRequests, EachArrivesAsLaidOut) {
    OnRadio([] {
        const uint8_t n = OS_GetLocalNodeId();
        const uint8_t s = OS_GetLocalSubAddress();
        struct Case {
            const char* name;
            std::function<void()> send;
            uint16_t number;
            Bytes address;
            Bytes body;  // from byte 12 to the end
        };
        const uint8_t record[88] = {0x11, 0x22, 0x33};
        const Case cases[] = {
            {"mode answer", [=] { PERS_SendMsg1C0B(n, 0, 3, 1, 0x01020304); }, PERS_MSG_MODE_ANSWER, {n, 0, n, s},
             {0, 0, 0, 3, 0, 0, 0, 1, 1, 2, 3, 4}},
            {"delayed action", [=] { PERS_SendMsg1C23(5, 6); }, PERS_MSG_DELAYED_ACTION, {5, 6, n, s}, {}},
            {"value", [] { PERS_SendMsg1C25(0xA5); }, PERS_MSG_VALUE, {n, 2, n, 2}, {0xA5, 0, 0, 0}},
            // u32 2; u16 (padded to 4); u32 4; u32 3
            {"1C12", [] { PERS_SendMsg1C12(7, 1, 0xBEEF); }, PERS_MSG_1C12, {7, 1, n, s},
             {0, 0, 0, 2, 0xBE, 0xEF, 0, 0, 0, 0, 0, 4, 0, 0, 0, 3}},
            // u32; u8 (padded); u32; u32
            {"answer", [] { PERS_SendMsg1C80(9, 3, 0x10, 4, 0x20, 1); }, PERS_MSG_ANSWER, {9, 3, n, s},
             {0, 0, 0, 0x10, 4, 0, 0, 0, 0, 0, 0, 0x20, 0, 0, 0, 1}},
            // u32 value; u8 its class (5 is none); u32
            {"notice", [] { PERS_SendMsg1C86(5, 3); }, PERS_MSG_NOTICE, {n, s, n, s},
             {0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 3}},
            {"record 88", [=] { PERS_SendMsg1C1C(2, 0, record); }, PERS_MSG_1C1C, {2, 0, n, s},
             [&] {
                 Bytes b(record, record + 88);
                 return b;
             }()},
        };
        for (const Case& c : cases) {
            c.send();
            const auto sent = Sent();
            ASSERT_EQ(sent.size(), 1u) << c.name;
            const Bytes& m = sent[0];
            EXPECT_EQ(Number(m), c.number) << c.name;
            EXPECT_EQ(m.size(), 12 + c.body.size()) << c.name;
            EXPECT_EQ(Bytes(m.begin() + 8, m.begin() + 12), c.address) << c.name;
            EXPECT_EQ(Bytes(m.begin() + 12, m.end()), c.body) << c.name;
        }

        // The catalogue's lengths (alignment rounded to 4).
        const std::pair<std::function<void()>, uint16_t> lengths[] = {
            {[] { PERS_SendMsg1C18(1, 2, 3, nullptr, 4, 5, 6, 7, 8, "ABCD", "x", 9, 10, 11, 12, 13, 14); }, 180},
            {[] { PERS_SendMsg1C29(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12); }, 36},
            {[] { PERS_SendMsg1C42(1, 2, nullptr, nullptr, nullptr, 3, 4, 5); }, 296},
            {[] { PERS_SendMsg1C47(3, 254, "t", 2, 8, 0, nullptr, 1, 0); }, 172},
            {[] { PERS_SendMsg1C4C(1, 2, 3, 4, 5, 6); }, 28},
            {[] { PERS_SendMsg1C6A(1, 2, 3, 4, 5, 6, 7, 8); }, 36},
            {[] { PERS_SendMsg1C72(1, 2, 3); }, 24},
            {[] { PERS_SendMsg1C83(1, 2, 3, 4, 5, "n", 6, 7, 8, 9, 10, 11); }, 48},
            {[] { PERS_SendMsg1C84(1, 2, 3, 4, 5, 6, 1); }, 32},
            {[] { PERS_SendMsg1CC0(1, 2, 3, 4); }, 20},
        };
        for (const auto& [send, length] : lengths) {
            send();
            const auto sent = Sent();
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].size(), length) << std::hex << Number(sent[0]);
        }
    });
}

// Texts: a length byte and the field; the short text of 0x1C18 holds 3
// characters; a missing text leaves its length 0. 0x1C6B maps its mode.
TEST(PersRequests, TextsAndMappedFields) {
    OnRadio([] {
        PERS_SendMsg1C18(1, 2, 3, nullptr, 4, 5, 6, 7, 8, "ABCD", nullptr, 9, 10, 11, 0x1234, 13, 0x0E0F1011);
        auto m = Sent().at(0);
        EXPECT_EQ(m[128], 3);
        EXPECT_EQ(std::string(m.begin() + 129, m.begin() + 133), std::string("ABC\0", 4));
        EXPECT_EQ(m[133], 0);
        EXPECT_EQ((Bytes{m[166], m[167], m[168], m[170], m[171], m[172]}), (Bytes{9, 10, 11, 0x12, 0x34, 13}));
        EXPECT_EQ(be::Get32(m.data() + 176), 0x0E0F1011u);

        const uint32_t modes[][2] = {{3, 3}, {4, 1}, {0, 0}, {1, 0}, {7, 0}};
        for (const auto& mode : modes) {
            PERS_SendMsg1C6B(mode[0], 0, 0, 2);
            EXPECT_EQ(be::Get32(Sent().at(0).data() + 12), mode[1]) << mode[0];
        }
        PERS_SendMsg1C6BFrom(6, 4, 0, 0, 2);
        m = Sent().at(0);
        EXPECT_EQ(be::Get32(m.data() + 12), 4u);
        EXPECT_EQ((Bytes{m[8], m[9], m[11]}), (Bytes{6, 8, 4}));
    });
}

// Identical 0x1C84s send one; a forced one is sent and does not replace the
// stored copy; the same holds for 0x1C46 except that a forced one is kept.
TEST(PersRequests, RepeatedRequestsAreDropped) {
    OnRadio([] {
        PERS_SendMsg1C84(7, 1, 0x30, 0, 1, 0, 0);
        PERS_SendMsg1C84(7, 1, 0x30, 0, 1, 0, 0);  // dropped
        PERS_SendMsg1C84(7, 2, 0x30, 0, 1, 0, 1);  // forced, not stored
        PERS_SendMsg1C84(7, 1, 0x30, 0, 1, 0, 0);  // equal to the stored: dropped
        PERS_SendMsg1C84(7, 2, 0x30, 0, 1, 0, 0);  // differs from the stored
        auto sent = Sent();
        ASSERT_EQ(sent.size(), 3u);
        EXPECT_EQ(be::Get32(sent[1].data() + 16), 2u);
        EXPECT_EQ(sent[0][28], 0);  // the second byte first
        EXPECT_EQ(sent[0][29], 1);

        auto send46 = [](const char* text, uint8_t force) {
            PERS_SendMsg1C46(1, 2, 3, 4, 5, 6, text, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, force);
        };
        send46("a", 0);
        send46("a", 0);  // dropped
        send46("b", 1);  // forced and kept
        send46("b", 0);  // dropped
        send46("a", 0);
        sent = Sent();
        ASSERT_EQ(sent.size(), 3u);
        EXPECT_EQ(sent[1][23], 'b');
        EXPECT_EQ(sent[2][23], 'a');
        EXPECT_EQ(sent[2].size(), 144u);
    });
}

// A counted call (call record with its ninth word 0) counts the first call
// event of kinds 1 or 7 with a counting sub-code, once. A pending sub-code
// starts a pending event: id 99, the hook once, 0x1C14 (0) to the same node.
TEST(PersRequests, RadioEventsCountAndStartPendingEvents) {
    OnRadio([] {
        uint8_t record[PERS_CALL_RECORD_BYTES] = {};
        PERS_SendCallRecord(3, 0, record);
        const PERS_RadioEvent counted{1, 17, 0};
        PERS_SendRadioEvent(3, 0, &counted, 0, 0);
        PERS_SendRadioEvent(3, 0, &counted, 0, 0);  // the flag was cleared
        EXPECT_EQ(PERS_GetCallEventCount(0), 1u);
        be::Put32(record + 32, 1);
        PERS_SendCallRecord(3, 0, record);
        PERS_SendRadioEvent(3, 0, &counted, 0, 0);  // not counting
        EXPECT_EQ(PERS_GetCallEventCount(1), 1u);
        EXPECT_EQ(PERS_GetCallEventCount(0), 0u);
        Sent();

        static uint32_t hook_calls;
        static uint8_t hook_node;
        hook_calls = 0;
        PERS_SetPendingHook([](uint8_t node) {
            ++hook_calls;
            hook_node = node;
        });
        const PERS_RadioEvent pending{1, 5, 0};
        PERS_SendRadioEvent(6, 2, &pending, 0, 0);
        auto sent = Sent();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(Number(sent[0]), PERS_MSG_RADIO_EVENT);
        EXPECT_EQ(Number(sent[1]), PERS_MSG_PENDING_EVENT);
        EXPECT_EQ((Bytes{sent[1][8], sent[1][9], sent[1][12]}), (Bytes{6, 2, 0}));
        EXPECT_EQ(hook_calls, 1u);
        EXPECT_EQ(hook_node, 6);
        uint8_t flag = 0;
        EXPECT_EQ(PERS_IsPending(99, &flag), 0);  // the one-shot is still set
        EXPECT_EQ(PERS_TakePendingFlag(99, &flag), 1);
        EXPECT_EQ(PERS_IsPending(99, &flag), 1);
        EXPECT_EQ(PERS_TakePendingFlag(99, &flag), 1) << "held by the same owner: granted, nothing new taken";
        EXPECT_EQ(flag, 0);
        EXPECT_EQ(PERS_TakePendingFlag(0, &flag), 0) << "held by another owner: refused";

        // Sub-codes outside the set, other kinds: no pending event, no hook.
        const PERS_RadioEvent others[] = {{1, 2, 0}, {2, 5, 0}, {7, 30, 0}};
        for (const PERS_RadioEvent& e : others) PERS_SendRadioEvent(6, 2, &e, 0, 0);
        EXPECT_EQ(Sent().size(), 3u);
        PERS_SendRadioEvent(6, 2, &pending, 0, 0);
        EXPECT_EQ(hook_calls, 1u);  // the hook is one-shot
    });
}

TEST(PersRequests, HexTextIsAppendedWholeOrNotAtAll) {
    PERS_RequestsResetForTest();
    const uint8_t* bytes = nullptr;
    EXPECT_EQ(PERS_AppendHexText("0aFf"), 0);
    const struct {
        std::string text;
    } refused[] = {{"0A1"}, {"0G"}, {"0 "}, {std::string(362, '0')}, {std::string(320, '1')}};
    for (const auto& r : refused) {
        EXPECT_EQ(PERS_AppendHexText(r.text.c_str()), 1) << r.text.size();
        ASSERT_EQ(PERS_GetHexText(&bytes), 2u);
    }
    EXPECT_EQ((Bytes{bytes[0], bytes[1]}), (Bytes{0x0A, 0xFF}));
    EXPECT_EQ(PERS_AppendHexText(std::string(316, '1').c_str()), 0);  // fills 160
    EXPECT_EQ(PERS_GetHexText(&bytes), PERS_HEX_BYTES);
    EXPECT_EQ(PERS_AppendHexText("00"), 1);
    PERS_ClearHexText();
    EXPECT_EQ(PERS_GetHexText(&bytes), 0u);
}

uint32_t g_key[2];
void KeyHook(const char* name, const OS_Message*) {
    if (std::string(name) == "KEY_PRESS") {
        g_key[0] = STANDIN_Value(0);
        g_key[1] = STANDIN_Value(1);
    }
}

TEST(PersRequests, KeyCodesAndActionsAsJournalled) {
    PERS_RequestsResetForTest();
    PERS_SetJournalLevelForTest(1);
    STANDIN_SetHook(&KeyHook);
    const uint32_t cases[][4] = {{0, 0, 0, 1},  {22, 3, 22, 4}, {23, 1, 99, 2}, {25, 2, 99, 3},
                                 {29, 4, 99, 0}, {30, 0, 23, 1}, {33, 0, 26, 1}, {34, 0, 99, 1}};
    for (const auto& c : cases) {
        PERS_JournalKeyEvent(c[0], c[1]);
        EXPECT_EQ(g_key[0], c[2]) << c[0];
        EXPECT_EQ(g_key[1], c[3]) << c[0];
    }
    STANDIN_Reset();
    PERS_SetJournalLevelForTest(0);
    PERS_JournalKeyEvent(1, 0);
    EXPECT_EQ(STANDIN_Count("KEY_PRESS"), 0u);
    STANDIN_SetHook(nullptr);
}

// The battery record {u32 state, u32 class, u16, u8, u8 level, u8, u8}
// becomes 0x1C6F with the bars of the level; held until reports are enabled.
TEST(PersRequests, BatteryBarsByStateAndLevel) {
    OnRadio([] {
        const struct {
            uint32_t state, cls;
            uint8_t level;
            uint32_t sent_state, sent_class;
            uint8_t bars;
        } cases[] = {{1, 0, 24, 1, 0, 1}, {1, 2, 25, 1, 2, 2}, {2, 9, 21, 2, 6, 2},
                     {7, 5, 4, 0, 5, 0},  {3, 1, 81, 3, 1, 5}, {1, 1, 100, 1, 1, 5}};
        bool first = true;
        for (const auto& c : cases) {
            uint8_t r[PERS_BATTERY_RECORD_BYTES] = {};
            be::Put32(r, c.state);
            be::Put32(r + 4, c.cls);
            r[11] = c.level;
            PERS_OnBatteryRecord(r);
            if (first) {
                EXPECT_TRUE(Sent().empty());  // reports not enabled: pending
                PERS_EnableBatteryReports();
                first = false;
            }
            const auto sent = Sent();
            ASSERT_EQ(sent.size(), 1u);
            const Bytes& m = sent[0];
            EXPECT_EQ(Number(m), PERS_MSG_BATTERY);
            EXPECT_EQ(m.size(), 28u);
            EXPECT_EQ((Bytes{m[8], m[9]}), (Bytes{4, 2}));
            EXPECT_EQ(be::Get32(m.data() + 12), c.sent_state);
            EXPECT_EQ(be::Get32(m.data() + 16), c.sent_class);
            EXPECT_EQ(m[23], c.level);
            EXPECT_EQ(m[26], c.bars) << int(c.level);
            EXPECT_EQ(PERS_GetBatteryLevel(), c.level);
        }
    });
}

// Monitor table updates run in the "CP task"; an index naming no entry is
// reported and changes nothing.
TEST(PersRequests, MonitorTableUpdates) {
    OnRadio([] {
        auto update = [](uint16_t index, uint16_t value, uint16_t on) {
            const PERS_MonitorUpdate u{index, value, on};
            PERS_PostMonitorUpdate(&u);
            drvtest::RunCalls(OS_TASK_CP);
        };
        // {from, value, on} -> to
        const uint16_t steps[][4] = {{0, 1, 1, 1}, {1, 2, 1, 3}, {3, 1, 0, 2}, {2, 2, 0, 0}, {0, 2, 1, 2},
                                     {2, 1, 1, 3}, {3, 2, 0, 1}, {1, 1, 0, 0}, {0, 1, 1, 1}, {1, 2, 0, 1}};
        for (const auto& s : steps) {
            ASSERT_EQ(PERS_GetMonitorEntryForTest(4), s[0]);
            update(4, s[1], s[2]);
            EXPECT_EQ(PERS_GetMonitorEntryForTest(4), s[3]) << s[0] << " " << s[1] << " " << s[2];
        }
        update(PERS_MONITOR_ALL, 2, 1);
        EXPECT_EQ(PERS_GetMonitorEntryForTest(0), 2u);
        EXPECT_EQ(PERS_GetMonitorEntryForTest(4), 3u);
        EXPECT_EQ(PERS_GetMonitorEntryForTest(11), 2u);

        for (uint16_t index : {12, 14, 16, 0xFFFF}) {
            SYSERR_ResetForTest();
            update(index, 1, 1);
            EXPECT_TRUE(drvtest::Reported(PERS_ERR_MONITOR_INDEX)) << index;
        }
        for (uint32_t i = 0; i < PERS_MONITOR_ENTRIES; ++i) EXPECT_EQ(PERS_GetMonitorEntryForTest(i), i == 4 ? 3u : 2u);

        // Events reach the hook by the entry; longer data goes without bytes.
        static std::vector<PERS_MonitorEvent> events;
        events.clear();
        PERS_PostMonitorHook([](const PERS_MonitorEvent* e) { events.push_back(*e); });
        drvtest::RunCalls(OS_TASK_CP);
        const uint8_t data[28] = {1, 2, 3};
        PERS_ReportMonitorEvent(1, 0, 0, 2, 3, 3, data);   // entry 2, off-event: reported
        PERS_ReportMonitorEvent(1, 0, 1, 2, 3, 3, data);   // on-event: not
        PERS_ReportMonitorEvent(1, 4, 1, 2, 3, 28, data);  // entry 3: reported, no data
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].length, 3);
        EXPECT_EQ(events[0].data[2], 3);
        EXPECT_EQ(events[1].length, 0);
        EXPECT_EQ(events[1].sequence, static_cast<uint16_t>(events[0].sequence + 1));
        PERS_SetMonitorHook([](const PERS_MonitorEvent*) {});  // one installed: kept
        PERS_ReportMonitorEvent(1, 4, 1, 2, 3, 0, nullptr);
        EXPECT_EQ(events.size(), 3u);
    });
}

// 0x1C3D runs the first entry with the request's id and a handler, and
// answers to the request's destination; 0x1C3F answers by key.
TEST(PersRequests, RegisteredHandlersAnswer) {
    OnRadio([] {
        static std::string text;
        auto handler = [](uint16_t a, const char* t, uint8_t code, uint8_t b, uint16_t c, uint16_t d, uint16_t e,
                          uint8_t f, uint8_t node, uint8_t sub) -> uint32_t {
            text = t;
            return a + code + b + c + d + e + f + node + sub;
        };
        const PERS_HandlerEntry table[] = {{1, 7, nullptr, {}}, {2, 7, handler, {0xAB}}, {3, 8, handler, {}}};
        alignas(4) uint8_t req[48] = {};
        const OS_Message head{48, 0x1C3C, 40};
        std::memcpy(req, &head, sizeof head);
        req[8] = 5;
        req[9] = 1;
        uint8_t* p = req + 12;
        be::Put16(p, 1);
        be::Put32(p + 4, 7);
        p[8] = 20;
        p[10] = 3;
        be::Put16(p + 12, 4);
        be::Put16(p + 14, 5);
        be::Put16(p + 16, 6);
        p[18] = 7;
        p[9] = 2;  // the text's length, the text from body byte 19
        p[19] = 'h';
        p[20] = 'i';
        p[21] = 'x';  // beyond the length
        PERS_HandleRequest1C3D(reinterpret_cast<OS_Message*>(req), table, 3);
        auto sent = Sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(Number(sent[0]), PERS_MSG_HANDLER_REPLY);
        EXPECT_EQ((Bytes{sent[0][8], sent[0][9], sent[0][12]}), (Bytes{5, 1, 20}));
        EXPECT_EQ(be::Get32(sent[0].data() + 16), 1u + 20 + 3 + 4 + 5 + 6 + 7 + 5 + 1);
        EXPECT_EQ(text, "hi");
        be::Put32(p + 4, 9);  // no entry: result 0
        PERS_HandleRequest1C3D(reinterpret_cast<OS_Message*>(req), table, 3);
        EXPECT_EQ(be::Get32(Sent().at(0).data() + 16), 0u);

        PERS_HandleRequest1C3F(table, 3, 2, 4, 0);
        sent = Sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ((Bytes{sent[0][12], sent[0][13], sent[0][16]}), (Bytes{4, 7, 0xAB}));
        PERS_HandleRequest1C3F(table, 3, 9, 4, 0);  // no match, not forced
        PERS_HandleRequest1C3F(table, 3, 0, 4, 2);  // key 0 needs force 1
        EXPECT_TRUE(Sent().empty());
        PERS_HandleRequest1C3F(table, 3, 9, 4, 2);
        sent = Sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ((Bytes{sent[0][12], sent[0][13], sent[0][16]}), (Bytes{4, 11, 0}));
    });
}

// Settings item 31 unreadable (a new radio): a job counts as pending, so
// 0x1D13 goes and the store is wiped; 0x1D38 is a bare request, the
// Bluetooth device manager is told and the radio restarts (once: the later
// switches find the power-down running).
TEST(PersRequests, OtapStartAndSystemSwitchRequests) {
    OnRadio([] {
        // The power-down's tasks, and the idle-time deferral's (the later
        // switches find messages queued and defer).
        boardstart::OpenPowerDownQueues();
        SIG_ShutdownResetForTest();
        static std::vector<uint32_t> finals;
        finals.clear();
        SIG_SetShutdownFinalActionForTest([](uint32_t mode) { finals.push_back(mode); });
        // The bank markers are blank: no used-up copy holds the start.
        EXPECT_EQ(PERS_IsOtapJobPending(), 1);
        PERS_SendMsg1D13();
        auto sent = Sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(Number(sent[0]), PERS_MSG_OTAP_START);
        const uint8_t n = OS_GetLocalNodeId();
        EXPECT_EQ(Bytes(sent[0].begin() + 8, sent[0].end()), (Bytes{n, 2, n, 2, 0, 0, 0, 0}));

        PERS_SendMsg1D38(3, 0x1234, 0);
        sent = Sent();  // 0x1D38 first, then the power-down's own messages
        ASSERT_GE(sent.size(), 1u);
        EXPECT_EQ(Number(sent[0]), PERS_MSG_SYSTEM_SWITCH);
        EXPECT_EQ(Bytes(sent[0].begin() + 8, sent[0].end()), (Bytes{n, 0, n, 0}));
        EXPECT_EQ(STANDIN_Count("TRKAPP_SetPeriodicFeatureMode"), 0u);  // only with the flag
        EXPECT_EQ(BT_DevMgrSystemSwitchKind(), 3u);  // the device manager keeps the next system type
        EXPECT_TRUE(SIG_ShutdownInProgress());
        EXPECT_EQ(SIG_ShutdownMode(), SIG_SHUTDOWN_RESTART);
        static uint32_t mode;
        STANDIN_SetHook([](const char* name, const OS_Message*) {
            if (std::string(name) == "TRKAPP_SetPeriodicFeatureMode") mode = STANDIN_Value(0);
        });
        // (Kinds 5 and 7 also store the database selection: not without a database.)
        const uint32_t modes[][2] = {{3, 1}, {9, 1}};
        for (const auto& k : modes) {
            mode = 99;
            PERS_SendMsg1D38(k[0], 0xFFFF, 1);
            EXPECT_EQ(mode, k[1]) << k[0];
        }
        STANDIN_SetHook(nullptr);
        Sent();
        EXPECT_EQ(SIG_ShutdownMode(), SIG_SHUTDOWN_RESTART);
        SIG_SetShutdownFinalActionForTest(nullptr);
        SIG_ShutdownResetForTest();
    });
}

// Lock bits by event types 26, 27, 28 through the "PERS task".
TEST(PersRequests, LockBitsByEventType) {
    OnRadio([] {
        const uint32_t steps[][3] = {{1, 26, 1}, {1, 28, 5}, {1, 29, 5}, {0, 26, 4}, {1, 27, 6}, {0, 25, 6}};
        for (const auto& s : steps) {
            const PERS_LockEvent e{s[0], s[1]};
            PERS_PostLockEvent(&e);
            Sent();
            EXPECT_EQ(PERS_GetLockBits(), s[2]) << s[1];
        }
    });
}

}  // namespace

}  // namespace pers_requests_test

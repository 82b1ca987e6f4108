// The application model handlers behind the list navigation's entry: the
// copy of family 0x1C to the MMI engine, the model state, the node query
// answer, the guard of 0x0402, the id table, the start-up and mode-entered
// sequences, the reply split, and the rows of the general and the
// conventional handler that reach their neighbours.
#include "pers/pers_models.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "callproc/context/cp_list_requests.h"
#include "callproc/core/cp_channel_requests.h"
#include "data_services/rds_store.h"
#include "maintenance/console.h"
#include "mmi_screens/lists/uilist_dir_index.h"
#include "mmi_screens/lists/uilist_pers_services.h"
#include "mmi_screens/lists/uilist_pers_services.h"
#include "mmi_screens/lists/uilist_nav.h"
#include "mmi_screens/lists/uilist_selector.h"
#include "pers/accessory/acc_selector.h"
#include "pers/pers_requests.h"
#include "pers/pers_task.h"
#include "signalling/stun/sig_stun.h"
#include "system/os_timer.h"
#include "storage/db_image.h"
#include "storage/db_memimage.h"
#include "tests/mmi_screens/lists/dir_db_support.h"
#include "tests/pers/pers_feature_support.h"
#include "trunked_app/trkapp_supervision.h"

namespace pers_models_test {

namespace {

using namespace perstest;

constexpr uint8_t kLocal = 8;  // this radio's node id

// A message of a family without address block: header and body.
Bytes Plain(uint16_t number, const Bytes& body) {
    Bytes m(8 + body.size());
    *reinterpret_cast<OS_Message*>(m.data()) = OS_Message{static_cast<uint16_t>(m.size()), number, 0};
    std::copy(body.begin(), body.end(), m.begin() + 8);
    return m;
}

// A request whose address block names `source` as its sender.
Bytes From(uint16_t number, uint8_t node, uint8_t sub_address, uint8_t source, const Bytes& body) {
    Bytes m = Request(number, node, sub_address, body);
    m[10] = source;
    m[11] = 0;
    return m;
}

OS_Message* Mut(Bytes& m) { return reinterpret_cast<OS_Message*>(m.data()); }
void Nav(Bytes m) { UILIST_NavHandleMessage(Mut(m), 0); }

// The stand-ins called, in order, with their first value.
struct Call {
    std::string name;
    uint32_t value;
    bool operator==(const Call&) const = default;
};
std::vector<Call> g_calls;
void Note(const char* name, const OS_Message*) { g_calls.push_back(Call{name, STANDIN_Value(0)}); }
std::vector<std::string> Names() {
    std::vector<std::string> n;
    for (const Call& c : g_calls) n.push_back(c.name);
    g_calls.clear();
    return n;
}

void OnPers(std::function<void()> body) {
    static std::function<void()> b;
    b = std::move(body);
    WithStore([] {
        InitQueue(OS_TASK_UIMMI_ENGINE);
        PERS_ModelsResetForTest();
        UILIST_NavResetForTest();
        UILIST_PersServicesResetForTest();
        g_calls.clear();
        STANDIN_SetHook(Note);
        b();
        STANDIN_SetHook(nullptr);
        UILIST_NavResetForTest();
    });
}

std::vector<uint16_t> NumbersOf(const std::vector<Bytes>& all) {
    std::vector<uint16_t> n;
    for (const Bytes& m : all) n.push_back(Number(m));
    return n;
}

// A family-0x1C message reaches the MMI engine with its destination made
// local unless it names an engine node (7..11), and with the local node and
// sub-address 4 as its source; the message itself gets its destination
// back. Other families are not copied.
TEST(PersModels, CopyToTheMmiEngine) {
    struct Case {
        const char* what;
        uint16_t number;
        uint8_t node, sub;
        bool copied;
        uint8_t copy_node, copy_sub;
    };
    const Case cases[] = {
        {"node 3: made local", 0x1C22, 3, 0, true, kLocal, 0},
        {"node 9: kept", 0x1C22, 9, 5, true, 9, 5},
        {"node 7: kept", 0x1C05, 7, 1, true, 7, 1},
        {"node 12: made local", 0x1C05, 12, 1, true, kLocal, 0},
        {"family 0x2C: not copied", 0x2C99, 3, 0, false, 0, 0},
        {"family 0x0400: not copied", 0x0405, 3, 0, false, 0, 0},
    };
    OnPers([&] {
        for (const Case& c : cases) {
            Bytes m = From(c.number, c.node, c.sub, 5, {1, 2, 3, 4});
            PERS_CopyToMmiEngine(Mut(m));
            const auto copies = Take(OS_TASK_UIMMI_ENGINE);
            if (!c.copied) {
                EXPECT_TRUE(copies.empty()) << c.what;
                continue;
            }
            ASSERT_EQ(copies.size(), 1u) << c.what;
            const Bytes& k = copies[0];
            EXPECT_EQ(Number(k), c.number) << c.what;
            EXPECT_EQ(Bytes(k.begin() + 8, k.end()), Bytes({c.copy_node, c.copy_sub, kLocal, 4, 1, 2, 3, 4}))
                << c.what;
            // The destination is put back; the source stays rewritten.
            EXPECT_EQ(Bytes(m.begin() + 8, m.begin() + 12), Bytes({c.node, c.sub, kLocal, 4})) << c.what;
        }
    });
}

// The first 0x1C6A with a mode of 0..5 in state 0 sets the model state; a
// mode above 5 leaves it unknown; once known it holds.
TEST(PersModels, ModelStateFromTheFirstAcceptedMode) {
    struct Case {
        std::vector<uint32_t> modes;
        uint32_t state;
    };
    const Case cases[] = {
        {{0}, 1}, {{1}, 2}, {{2}, 2}, {{3}, 4}, {{4}, 5}, {{5}, 3},
        {{6}, 0},        // above 5: unchanged
        {{2, 0}, 2},     // a later mode no longer changes it
        {{9, 0, 3}, 1},  // the first mode of 0..5 counts
    };
    OnPers([&] {
        for (const Case& c : cases) {
            UILIST_NavResetForTest();
            for (uint32_t mode : c.modes) Nav(Request(PERS_MSG_1C6A, kLocal, 8, Words({mode, 0, 0, 0, 0}, {0, 0})));
            EXPECT_EQ(UILIST_GetModelState(), c.state) << c.modes[0];
            Take(OS_TASK_PERS);
            Take(OS_TASK_UIMMI_ENGINE);
        }
    });
}

// 0x1C67 from this node is answered with exactly one 0x1C69, although the
// copy step rewrites every family-0x1C source to the local node; from
// another node there is no answer.
TEST(PersModels, NodeQueryAnsweredOnlyForTheLocalNode) {
    OnPers([] {
        Nav(From(0x1C67, 3, 0, 5, {}));
        EXPECT_TRUE(Numbered(Take(OS_TASK_PERS), PERS_MSG_NODE_ACK).empty());

        Nav(From(0x1C67, 3, 0, kLocal, {}));
        const auto acks = Numbered(Take(OS_TASK_PERS), PERS_MSG_NODE_ACK);
        ASSERT_EQ(acks.size(), 1u);
        EXPECT_EQ(acks[0].size(), 20u);
        EXPECT_EQ(Bytes(acks[0].begin() + 8, acks[0].begin() + 13), Bytes({kLocal, 0, kLocal, 0, 1}));
    });
}

// 0x0402 posts 0x1805 every time, but the radio-state notice 0x1C65 only
// when the 3 s guard is not running.
TEST(PersModels, KeyContextGuardedForThreeSeconds) {
    OnPers([] {
        auto key = [] {
            Nav(Request(0x0402, kLocal, 0, {}));
            return std::make_pair(Numbered(Take(OS_TASK_CP), PERS_EVT_KEY_CONTEXT).size(),
                                  Numbered(Take(OS_TASK_PERS), PERS_MSG_RADIO_STATE));
        };
        auto [cp1, notice1] = key();
        EXPECT_EQ(cp1, 1u);
        ASSERT_EQ(notice1.size(), 1u);
        EXPECT_EQ(notice1[0].size(), 20u);
        EXPECT_EQ(Bytes(notice1[0].begin() + 8, notice1[0].end()),
                  Bytes({kLocal, 0, kLocal, 0, 0, 0, 0, 6, 0, 0, 0, 0}));
        cyg_thread_delay(2900 / OS_TICK_MS);
        auto [cp2, notice2] = key();
        EXPECT_EQ(cp2, 1u);
        EXPECT_TRUE(notice2.empty());
        cyg_thread_delay(200 / OS_TICK_MS);  // past the guard
        auto [cp3, notice3] = key();
        EXPECT_EQ(cp3, 1u);
        EXPECT_EQ(notice3.size(), 1u);
        Take(OS_TASK_UIMMI_ENGINE);
    });
}

// 0x2C31: an id already held keeps its slot; a new id takes the first free
// slot and is counted; a third distinct id is reported and ignored.
TEST(PersModels, IdSlots) {
    OnPers([] {
        auto note = [](uint32_t id) { Nav(Plain(0x2C31, Words({id}))); };
        note(40);
        note(40);
        EXPECT_EQ(PERS_NewIdCountForTest(), 1u);
        EXPECT_EQ(PERS_IdSlotForTest(0)->id, 40u);
        EXPECT_EQ(PERS_IdSlotForTest(0)->used, 1u);
        EXPECT_EQ(PERS_IdSlotForTest(1)->used, 0u);
        note(41);
        note(42);
        EXPECT_TRUE(Reported(PERS_ERR_NO_ID_SLOT));
        EXPECT_EQ(PERS_NewIdCountForTest(), 2u);
        EXPECT_EQ(PERS_IdSlotForTest(0)->id, 40u);
        EXPECT_EQ(PERS_IdSlotForTest(1)->id, 41u);
        note(41);  // held: no new id, no report
        EXPECT_EQ(PERS_NewIdCountForTest(), 2u);
        // No body: nothing noted.
        Nav(Plain(0x2C31, {}));
        EXPECT_EQ(PERS_NewIdCountForTest(), 2u);
    });
}

// 0x2C2D runs the start-up steps in order: 0x2C2E, the stun report (only
// while stunned), the 0x1C6C indication, the system notice 0x1C5C of kind 11
// when 0x2C32 came before, the reminder's period (0x01220D, 2 minutes here)
// and then the directory's address index.
TEST(PersModels, ApplicationStartSteps) {
    struct Case {
        const char* what;
        uint32_t stun;
        bool notice;
        bool link;
        std::vector<uint16_t> posted;
        bool cleared = false;  // the pending notice cleared again before the start
    };
    const Case cases[] = {
        {"plain", 0, false, false, {PERS_MSG_APP_STARTED, PERS_MSG_1C6C}},
        {"notice cleared", 0, true, false, {PERS_MSG_APP_STARTED, PERS_MSG_1C6C}, true},
        {"stunned, notice pending", 1, true, false,
         {PERS_MSG_APP_STARTED, PERS_MSG_STUN_STATE, PERS_MSG_1C6C, UILIST_MSG_SYSTEM_NOTICE}},
        {"data link present", 0, false, true, {PERS_MSG_APP_STARTED, PERS_MSG_ACC_LINK, PERS_MSG_1C6C}},
        {"stunned, data link present", 2, false, true, {PERS_MSG_APP_STARTED, PERS_MSG_STUN_STATE, PERS_MSG_1C6C}},
    };
    const std::vector<uint8_t> db1 = codeplug::ConfigDatabaseImage(
        dirtest::WithLines(codeplug::EmbeddedDefaultConfig(), "0x01220D = 2\n"), 1);
    for (const Case& c : cases) {
        DB_MemReset();
        DB_SetClassAccess(DB_MemClassAccess());
        DB_SetUseAllowedCheck(nullptr);
        DB_LoadAll(1);
        DB_MemSetImage(1, db1.data(), static_cast<uint32_t>(db1.size()));
        DB_InstallVersion(1, DB_OpenInstance(1, 1));
        UILIST_DirIndexResetForTest();
        OnPers([&] {
            InitQueue(OS_TASK_BUSY_BEE);  // the index build yields through it
            SIG_SetStunState(c.stun, 0);
            if (c.link) PERS_AccLinkForce();
            if (c.notice) Nav(Request(0x2C32, 0, 0, {}));  // an event of the data services: no body
            if (c.cleared) PERS_ClearPendingNotice();
            Take(OS_TASK_PERS);
            Names();
            Nav(Plain(PERS_MSG_APP_STATE, Words({1})));
            const auto all = Take(OS_TASK_PERS);
            std::vector<uint16_t> posted;
            for (uint16_t n : NumbersOf(all)) {
                if (n == PERS_MSG_APP_STARTED || n == PERS_MSG_STUN_STATE || n == PERS_MSG_ACC_LINK ||
                    n == PERS_MSG_1C6C || n == UILIST_MSG_SYSTEM_NOTICE) {
                    posted.push_back(n);
                }
            }
            EXPECT_EQ(posted, c.posted) << c.what;
            EXPECT_EQ(UILIST_ReminderPeriodMsForTest(), 120000u) << c.what;
            UILIST_DirIndexFinishForTest();  // the build's steps, as the BUSY_BEE task would post them
            EXPECT_TRUE(UILIST_DirIndexReady()) << c.what;
            for (const Bytes& m : Numbered(all, PERS_MSG_STUN_STATE)) {
                EXPECT_EQ(Bytes(m.begin() + 8, m.end()), Bytes({4, 2, 0, 0, 0, 0, 0, static_cast<uint8_t>(c.stun)}));
            }
            for (const Bytes& m : Numbered(all, PERS_MSG_ACC_LINK)) {
                EXPECT_EQ(Bytes(m.begin() + 8, m.begin() + 12), Bytes({3, 0, kLocal, 0}));
                EXPECT_EQ(be::Get32(&m[12]), PERS_AccLinkState());
            }
            if (c.link) PERS_AccLinkRelease();
            SIG_SetStunState(0, 0);
        });
        DB_SetClassAccess(nullptr);
        DB_MemReset();
    }
}

// 0x2C30: the mode indication 0x1C6B, 0x2843 for modes 1..3, and, with no
// accessory selecting a channel, one start-up channel indication 0x2814
// (12 bytes, to node 3 sub-address 0).
TEST(PersModels, ModeEnteredIndications) {
    struct Case {
        uint32_t mode;
        std::vector<uint16_t> posted;
    };
    const Case cases[] = {
        {1, {PERS_MSG_1C6B, PERS_MSG_MODE_KNOWN, PERS_MSG_START_CHANNEL}},
        {3, {PERS_MSG_1C6B, PERS_MSG_MODE_KNOWN, PERS_MSG_START_CHANNEL}},
        {4, {PERS_MSG_1C6B, PERS_MSG_START_CHANNEL}},
    };
    OnPers([&] {
        for (const Case& c : cases) {
            Bytes body = Words({c.mode, 7});
            body.push_back(kLocal);
            Nav(Request(0x2C30, kLocal, 0, body));
            const auto all = Take(OS_TASK_PERS);
            std::vector<uint16_t> posted;
            for (uint16_t n : NumbersOf(all)) {
                if (n == PERS_MSG_1C6B || n == PERS_MSG_MODE_KNOWN || n == PERS_MSG_START_CHANNEL) posted.push_back(n);
            }
            EXPECT_EQ(posted, c.posted) << c.mode;
            const auto start = Numbered(all, PERS_MSG_START_CHANNEL);
            ASSERT_EQ(start.size(), 1u);
            EXPECT_EQ(Bytes(start[0].begin() + 8, start[0].end()), Bytes({3, 0, kLocal, 0}));
        }
    });
}

// 0x2400 goes to the console's reply output; 0x2401..0x2408 are the list
// navigation's reply family; nothing else reaches the console.
TEST(PersModels, ReplySplit) {
    static std::vector<uint16_t> replies;
    OnPers([] {
        replies.clear();
        CONSOLE_SetReplyHook([](const OS_Message* m) { replies.push_back(m->number); });
        for (uint16_t n : {0x2400, 0x2409, 0x2C00}) {
            Bytes m = Request(n, kLocal, 0, {});
            PERS_RouteReplyFamily(Mut(m));
        }
        CONSOLE_SetReplyHook(nullptr);
        EXPECT_EQ(replies, std::vector<uint16_t>{0x2400});
    });
}

// Rows of the general handler that call the list models, the MMI and call
// processing, with the fields that decide them; short messages are not
// read past their length.
TEST(PersModels, GeneralHandlerRows) {
    struct Case {
        const char* what;
        Bytes msg;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"0x1C04", Request(0x1C04, kLocal, 0, {}), {}},  // restarts the reminder (off here)
        {"0x1CA2 field 2 = 8", Request(0x1CA2, kLocal, 0, Words({0, 8, 0})), {}},
        {"0x1CAA field 3 = 1", Request(0x1CAA, kLocal, 0, Words({0, 0, 1, 0}, {0, 0, 0, 0})),
         {}},  // the selector's clear (below)
        {"0x1CAA field 3 = 2", Request(0x1CAA, kLocal, 0, Words({0, 0, 2, 0}, {0, 0, 0, 0})), {}},
        // (The list's pending entry is released below.)
        {"0x1CAD", Request(0x1CAD, kLocal, 0, Words({0, 0, 0})), {}},  // the list model reloads (below)
        {"0x1CAE kind 0", Request(0x1CAE, kLocal, 0, Words({0})), {}},
        {"0x1CAE kind 1", Request(0x1CAE, kLocal, 0, Words({1})), {}},
        {"0x1CAE without body", Request(0x1CAE, kLocal, 0, {}), {}},
        {"0x1C80", Request(0x1C80, kLocal, 0, Words({0, 0, 1, 0})), {}},
        {"0x2004", Plain(0x2004, {0, 0, 0, 0}), {}},  // the reminder's expiry (posts 0x1C68)
        {"0x200A", Plain(0x200A, {0, 0, 0, 0}), {}},  // the store flag (below)
        {"0x200B", Plain(0x200B, {0, 0, 0, 0}), {}},
        {"0x2003: no row", Plain(0x2003, {0, 0, 0, 0}), {}},
    };
    OnPers([&] {
        for (const Case& c : cases) {
            Bytes m = c.msg;
            Names();
            PERS_AppHandleMessage(Mut(m));
            EXPECT_EQ(Names(), c.calls) << c.what;
        }
        // 0x200A and 0x200B set and clear the received message store's flag.
        RDS_StoreResetForTest();
        RDS_StoreConfig store{};
        store.reset = 1;
        store.mode = 3;
        RDS_StoreStart(&store);
        for (const uint16_t n : {uint16_t{0x200A}, uint16_t{0x200B}}) {
            Bytes m = Plain(n, {0, 0, 0, 0});
            PERS_AppHandleMessage(Mut(m));
            EXPECT_EQ(RDS_StoreIsFullPending(), n == 0x200A) << n;
        }
        RDS_StoreResetForTest();
        // The selector rows: 0x1CAA and 0x1C80 (u32 1 at byte 20) clear the
        // second channel; 0x1CAE kind 0 releases the hold.
        for (const Case& c : cases) {
            if (std::string(c.what) != "0x1CAA field 3 = 1" && std::string(c.what) != "0x1C80") continue;
            UILIST_SelectorSetWordA(5);
            Bytes m = c.msg;
            PERS_AppHandleMessage(Mut(m));
            EXPECT_EQ(UILIST_GetSecondChannel(), 0xFFFF) << c.what;
        }
        Bytes hold = Request(0x2C19, kLocal, 0, {0, 9});
        UILIST_SelectorHold(reinterpret_cast<const OS_Message*>(hold.data()));
        EXPECT_EQ(UILIST_IsSelectorHeld(), 1);
        Bytes release;
        for (const Case& c : cases) {
            if (std::string(c.what) == "0x1CAE kind 0") release = c.msg;
        }
        PERS_AppHandleMessage(Mut(release));
        EXPECT_EQ(UILIST_IsSelectorHeld(), 0);
        // 0x1CAD with edit state 0 for entry 0 releases the list's pending
        // entry 0; another entry stays pending.
        for (const uint16_t pending : {uint16_t{0}, uint16_t{3}}) {
            CP_ListRequestsResetForTest();
            CP_ListResetIndex(pending);
            Bytes m = Request(0x1CAD, kLocal, 0, Words({0, 0, 0}));
            PERS_AppHandleMessage(Mut(m));
            EXPECT_EQ(CP_GetListPendingEntry(), pending == 0 ? 0xFFFF : pending) << pending;
        }
        Take(OS_TASK_PERS);
    });
}

// The conventional model's own rows: list requests by sub-command, the
// selection start and its entry, and 0x1C27's kind check (any kind but 2
// is reported and changes nothing).
TEST(PersModels, ConventionalModelRows) {
    struct Case {
        const char* what;
        Bytes msg;
        std::vector<Call> calls;
        bool reported;
        uint16_t pending = 0x8042;  // the list's pending entry after it (set before: 0x8042)
        bool hold = false, second = false;  // the list flags after it
        uint16_t answer = 0;  // a message that reaches the "PERS task" (0: not looked at)
        int held = -1;        // the data channel's hold after it (-1: not looked at)
        int value = -1;       // the list requests' stored a (-1: not looked at)
    };
    auto sub = [](uint32_t s, uint16_t a, uint16_t b) {
        Bytes body = Words({s});
        body.insert(body.end(), {static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a), static_cast<uint8_t>(b >> 8),
                                 static_cast<uint8_t>(b)});
        return Request(0x1C7E, 6, 1, body);
    };
    const Case cases[] = {
        // No stored channel: list 1; without database 1 entry 2 is no
        // channel or list of table 0x0110: answered with 0x1CAA.
        {"0x1C7E select", sub(0, 2, 3), {}, false, 0x8042, false, false, 0x1CAA},
        // The data channel's hold: off with none held changes nothing; on
        // takes it (0x1C9C output 43 off). (Giving it back needs the hold's
        // activity running in the "CP task", which this set-up has not.)
        {"0x1C7E toggle off", sub(1, 0, 0), {}, false, 0x8042, false, false, 0, 0},
        // a is kept; b = 0 and no list entry current: nothing selected.
        {"0x1C7E set", sub(2, 7, 0), {}, false, 0x8042, false, false, 0, -1, 7},
        {"0x1C7E flags", sub(3, 0, 5), {}, false, 0x8042, false, true},
        {"0x1C7E other", sub(4, 1, 1), {}, false},
        // (Kind 2 goes to the directory's details, which post 0x1D2B.)
        {"0x1C27 kind 2", Request(0x1C27, kLocal, 0, Words({0, 0, 0, 2}, {0, 0, 0, 0})), {}, false},
        {"0x1C27 kind 3", Request(0x1C27, kLocal, 0, Words({0, 0, 0, 3}, {0, 0, 0, 0})), {}, true},
        {"0x1CED 1", Request(0x1CED, kLocal, 0, Words({1})), {}, false},  // the pairing start posts 0x2815
        // No list change is pending: the entries wait as the list's pending entry.
        {"0x2C16", Request(0x2C16, kLocal, 0, {0x01, 0x23, 0, 0}), {}, false, 0x8123},
        // (Channel 0xFFFF: a channel's zone would need database 1.)
        {"0x2C00", Request(0x2C00, kLocal, 0, Words({0x0005FFFF}, {0, 0, 0, 0})), {}, false, 0xFFFF},
        {"0x2C17", Request(0x2C17, kLocal, 0, {}), {}, false},
        {"0x1C7E toggle on", sub(1, 2, 0), {}, false, 0x8042, false, false, 0x1C9C, 1},
    };
    OnPers([&] {
        UILIST_SetModelState(1);
        for (const Case& c : cases) {
            Bytes m = c.msg;
            SYSERR_ResetForTest();
            CP_ListRequestsResetForTest();
            CP_ListSelectEntry(0x0042, 0);
            g_calls.clear();
            Take(OS_TASK_PERS);
            PERS_ModelHandleConventional(Mut(m));
            const std::vector<uint16_t> posted = NumbersOf(Take(OS_TASK_PERS));
            if (c.answer != 0) {
                EXPECT_NE(std::find(posted.begin(), posted.end(), c.answer), posted.end()) << c.what;
            }
            if (c.held >= 0) {
                EXPECT_EQ(CP_GetChannelRequestInfo().hold_handle != CP_HANDLE_NONE, c.held == 1) << c.what;
            }
            if (c.value >= 0) {
                EXPECT_EQ(CP_GetListRequestValue(), c.value) << c.what;
            }
            EXPECT_EQ(CP_GetListPendingEntry(), c.pending) << c.what;
            EXPECT_EQ(CP_GetListHoldFlag() != 0, c.hold) << c.what;
            EXPECT_EQ(CP_GetListSecondFlag() != 0, c.second) << c.what;
            std::vector<Call> calls;
            for (const Call& k : g_calls) {
                if (k.name.rfind("UILIST_", 0) == 0 || k.name.rfind("CP_", 0) == 0) calls.push_back(k);
            }
            ASSERT_EQ(calls.size(), c.calls.size()) << c.what;
            for (size_t i = 0; i < calls.size(); ++i) {
                EXPECT_EQ(calls[i].name, c.calls[i].name) << c.what;
                EXPECT_EQ(calls[i].value, c.calls[i].value) << c.what;
            }
            EXPECT_EQ(Reported(PERS_ERR_ENTRY_KIND), c.reported) << c.what;
        }
        Take(OS_TASK_PERS);
    });
}

// The entry's last step is the handler of the model state: state 1 the
// conventional model (0x1C7E sub-command 3 reaches the list flags), state 2
// the trunked model, every other state the generic list handler only.
TEST(PersModels, ModelTableSelectsTheHandler) {
    OnPers([] {
        for (uint32_t state = 0; state < UILIST_MODEL_STATES; ++state) {
            UILIST_SetModelState(state);
            CP_ListRequestsResetForTest();
            Nav(Request(0x1C7E, 6, 1, Words({3, 0x00010001})));
            EXPECT_EQ(CP_GetListHoldFlag() != 0 && CP_GetListSecondFlag() != 0, state == 1) << state;
            // The trunked-mode handler hands 0x2C25 to the supervision event.
            TRKAPP_SupervisionView before{}, after{};
            TRKAPP_SupervisionViewForTest(&before);
            Nav(Request(0x2C25, kLocal, 0, Words({0})));
            TRKAPP_SupervisionViewForTest(&after);
            EXPECT_EQ(after.mode_events - before.mode_events, state == 2 ? 1u : 0u) << state;
            Take(OS_TASK_PERS);
        }
        UILIST_SetModelState(9);  // not a state: ignored
        EXPECT_EQ(UILIST_GetModelState(), 6u);
        Take(OS_TASK_UIMMI_ENGINE);
    });
}

}  // namespace

}  // namespace pers_models_test

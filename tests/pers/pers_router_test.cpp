// The "PERS task" router: which consumers see a message, in which order,
// by its family and the application state; the test-mode row; the
// application state notice.
#include "pers/pers_task.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "api/api_frame.h"
#include "location/zones/loc_actions.h"
#include "maintenance/cctm_diag.h"
#include "maintenance/cctm_info.h"
#include "maintenance/sicctm_reply.h"
#include "mmi_screens/lists/uilist_nav.h"
#include "pers/pers_clock.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "tests/drivers/driver_support.h"
#include "tests/pers/pers_feature_support.h"

namespace pers_router_test {

namespace {

std::string g_seen;

void Note(const char* who) {
    g_seen += who;
    g_seen += ' ';
}
void StateRow(OS_Message*) { Note("state"); }
void Api(OS_Message*) { Note("api"); }
void List(OS_Message*) { Note("list"); }

// Every row of the state table stands in as "state", the list model (the
// navigation's entry) as "list".
struct Router {
    Router() {
        g_seen.clear();
        for (uint32_t s = 0; s < 6; ++s) PERS_SetStateHandlerForTest(s, StateRow);
        API_SetTestListener(Api);
        UILIST_SetNavObserverForTest(List);
    }
    ~Router() {
        for (uint32_t s = 0; s < 6; ++s) PERS_SetStateHandlerForTest(s, nullptr);
        API_SetTestListener(nullptr);
        UILIST_SetNavObserverForTest(nullptr);
        PERS_SetAppStateForTest(0);
    }
    static std::string Route(uint16_t number, uint8_t subAddress = 0) {
        g_seen.clear();
        // An address block and no body, as the length says.
        struct {
            OS_Message header;
            uint8_t address[4];
        } m{{sizeof m, number, OS_MSG_KIND_QUEUED}, {0, subAddress, 0, 0}};
        PERS_RouteMessage(&m.header);
        return g_seen;
    }
};

// The list step copies family 0x1C to the MMI engine: the tests route
// inside a kernel run with that task's queue set up.
void InRun(std::function<void()> body) {
    static std::function<void()> b;
    b = std::move(body);
    perstest::WithStore([] {
        perstest::InitQueue(OS_TASK_UIMMI_ENGINE);
        b();
    });
}

TEST(PersRouter, ConsumersByFamily) {
    InRun([] {
        const struct {
            uint16_t number;
            const char* seen;
        } cases[] = {
            {0, "api "},                      // number 0: the API listeners only
            {0x0400, "list api "},            // list set only
            {0x0C12, "state api "},           // state set only
            {0x1401, "state api "},
            {0x1C22, "list state api "},      // both: list model first
            {0x2003, "list api "},            // never a state handler
            {0x2400, "list api "},
            {0x2801, "state api "},
            {0x2C30 + 1, "list api "},
            {0x5000, "state api "},           // never the list model
            {0x6000, "state api "},
            {0x0800, "api "},                 // other tasks' families
            {0x1000, "api "},
            {0x1800, "api "},
            {0x9002, "api "},                 // beyond both sets
        };
        Router r;
        PERS_SetAppStateForTest(1);
        for (const auto& c : cases) EXPECT_EQ(Router::Route(c.number), c.seen) << std::hex << c.number;
    });
}

// The location filter consumes the replies to its call requests
// (sub-address 7): nobody else sees them; the same number to another
// sub-address goes on.
TEST(PersRouter, PreFilterConsumesForEveryone) {
    InRun([] {
        Router r;
        PERS_SetAppStateForTest(1);
        EXPECT_EQ(Router::Route(0x1C48, LOC_REPLY_SUB_ADDRESS), "");
        EXPECT_NE(Router::Route(0x1C48, 0), "");
    });
}

TEST(PersRouter, StateSelectsTheRow) {
    InRun([] {
        Router r;
        std::vector<uint32_t> rows;
        static std::vector<uint32_t>* out;
        out = &rows;
        for (uint32_t s = 0; s < 6; ++s) PERS_SetStateHandlerForTest(s, nullptr);
        PERS_SetStateHandlerForTest(2, [](OS_Message*) { out->push_back(2); });
        PERS_SetStateHandlerForTest(4, [](OS_Message*) { out->push_back(4); });
        PERS_SetAppStateForTest(2);
        Router::Route(0x1C22);
        PERS_SetAppStateForTest(4);
        Router::Route(0x0C12);
        PERS_SetAppStateShutdown();
        EXPECT_EQ(PERS_GetAppState(), PERS_APP_SHUTDOWN);
        PERS_SetAppState(9);  // not a state: ignored
        EXPECT_EQ(PERS_GetAppState(), PERS_APP_SHUTDOWN);
        EXPECT_EQ(rows, (std::vector<uint32_t>{2, 4}));
    });
}

// Test mode: the reception report and the three console messages go to the
// test console's own handlers, never to the common dispatcher: the report
// becomes the last-reception record, the others console replies.
TEST(PersRouter, TestModeRow) {
    InRun([] {
        Router r;
        PERS_SetStateHandlerForTest(3, nullptr);
        PERS_SetAppStateForTest(3);
        CCTM_InfoResetForTest();
        drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message*) {});
        struct Sized {
            OS_Message header;
            uint8_t body[64];
        };
        auto route = [](uint16_t number, const std::function<void(uint8_t*)>& fill) {
            Sized m{};
            m.header = {sizeof m, number, OS_MSG_KIND_QUEUED};
            fill(reinterpret_cast<uint8_t*>(&m));
            g_seen.clear();
            PERS_RouteMessage(&m.header);
            std::vector<uint32_t> replies;
            drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* msg) {
                if (msg->number == SICCTM_MSG_REPLY) replies.push_back(reinterpret_cast<SICCTM_Reply*>(msg)->body.command);
            });
            return std::make_pair(g_seen, replies);
        };
        auto report = route(0x0C37, [](uint8_t* b) {
            be::Put32(b + CCTM_REPORT_THIRD_AT, 3);
            be::Put32(b + CCTM_REPORT_FIRST_AT, 9);
        });
        EXPECT_EQ(report.first, "api ");
        EXPECT_TRUE(report.second.empty());
        EXPECT_EQ(CCTM_GetReceptionRecordForTest()->third, 3u);
        EXPECT_EQ(CCTM_GetReceptionRecordForTest()->first, 9u);
        // A record without an error: one line and the final reply, all for id 266.
        EXPECT_EQ(route(0x1CF1, [](uint8_t*) {}), std::make_pair(std::string("list api "), std::vector<uint32_t>{266, 266}));
        EXPECT_EQ(route(0x1CF3, [](uint8_t*) {}), std::make_pair(std::string("list api "), std::vector<uint32_t>{258}));
        EXPECT_EQ(route(0x1D4D, [](uint8_t* b) { b[CCTM_LINE_FINAL_AT] = 1; }),
                  std::make_pair(std::string("list api "), std::vector<uint32_t>{266}));
        CCTM_InfoResetForTest();
    });
}

// 0x2C2D carries the state to the task itself; settings item 36 becomes 1.
TEST(PersRouter, AppStateNotice) {
    perstest::WithStore([] {
        PERS_SetAppStateForTest(4);
        PERS_ClearItem36();
        PERS_PostAppState();
        std::vector<uint32_t> states;
        drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* msg) {
            if (msg->number != PERS_MSG_APP_STATE) return;
            EXPECT_EQ(msg->length, 12u);
            states.push_back(be::Get32(reinterpret_cast<const uint8_t*>(msg) + 8));
        });
        EXPECT_EQ(states, std::vector<uint32_t>{4});
        EXPECT_EQ(PERS_LoadItem36(), 1u);
        PERS_SetAppStateForTest(0);
    });
}

}  // namespace

}  // namespace pers_router_test

// Two-table dispatch of test-console requests: the hand-over to the "CP
// task", its not-implemented answer and the "PERS task" twin, the gate, and
// every row of both tables answering with a status of its own.
#include "maintenance/sicctm_dispatch.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "drivers/lcdctl.h"
#include "maintenance/cctm_catalogue.h"
#include "maintenance/console_parse.h"
#include "maintenance/sicctm_reply.h"
#include "pers/pers_testcmd.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "tests/drivers/driver_support.h"
#include "tests/maintenance/cctm_test_support.h"

namespace sicctm_dispatch_test {

namespace {

using drvtest::OnBoard;

const std::string kPrefix = "Command Not Implemented; Parameters: ";

struct Answer {
    uint32_t command;
    uint32_t status;
    std::string text;
};

// Runs what was forwarded to the "CP task", then takes the replies that
// reached the "PERS task".
std::vector<Answer> Answers() {
    drvtest::RunCalls(OS_TASK_CP);
    std::vector<Answer> out;
    drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) {
        if (m->number != SICCTM_MSG_REPLY) return;
        const auto* r = reinterpret_cast<const SICCTM_Reply*>(m);
        const bool text = r->body.results.flavour == sidata_FLAVOUR_STRING;
        out.push_back({r->body.command, r->body.status, text ? std::string(r->body.results.text) : ""});
    });
    return out;
}

SICCTM_Request Request(uint32_t command, void (*fill)(sidata_ParamList*)) {
    SICCTM_Request r;
    std::memset(&r, 0, sizeof r);
    r.command = command;
    fill(&r.params);
    return r;
}

TEST(SicctmDispatch, UnknownIdIsAnsweredByTheCpTable) {
    const auto r = OnBoard([] {
        SICCTM_PersResetForTest();
        SICCTM_Request request = drvtest::IntsRequest({5, -3});
        request.command = 999;
        SICCTM_DispatchPersCommand(&request);
        const std::vector<Answer> a = Answers();
        ASSERT_EQ(a.size(), 1u);
        EXPECT_EQ(a[0].command, 999u);
        EXPECT_EQ(a[0].status, SICCTM_STATUS_REPLY);
        EXPECT_EQ(a[0].text, kPrefix + "5 -3 ");
    });
    EXPECT_FALSE(r.fatal);
}

// The CP answer and the "PERS task" twin (id 79) render each flavour.
TEST(SicctmDispatch, NotImplementedRenderingOfBothTables) {
    struct Case {
        const char* what;
        void (*fill)(sidata_ParamList*);
        std::string cp;
        std::string pers;
    };
    const Case cases[] = {
        {"none", [](sidata_ParamList* p) { sidata_Init(p, sidata_FLAVOUR_NONE); }, "<none>", "<none>"},
        {"signed", [](sidata_ParamList* p) {
             sidata_Init(p, sidata_FLAVOUR_INT_32S);
             for (int32_t v : {0, -1, INT32_MIN}) sidata_AddInt32s(p, v);
         },
         "0 -1 -2147483648 ", "0 -1 -2147483648 "},
        {"unsigned", [](sidata_ParamList* p) {
             sidata_Init(p, sidata_FLAVOUR_INT_32U);
             sidata_AddInt32u(p, 4000000000u);
             sidata_AddInt32u(p, 7);
         },
         "-294967296 7 ", "4000000000 7 "},
        {"bytes", [](sidata_ParamList* p) {
             sidata_Init(p, sidata_FLAVOUR_BYTES);
             for (uint8_t v : {0x0A, 0xFF}) sidata_AddByte(p, v);
         },
         "0a ff ", "10 255 "},
        {"text", [](sidata_ParamList* p) { sidata_SetStringOrFail(p, "a b"); }, "a b", "a b"},
        {"prefixed", [](sidata_ParamList* p) { sidata_Init(p, sidata_FLAVOUR_INT_16S_WITH_PREFIX); },
         "sidata_FLAVOUR_INT_16S_WITH_PREFIX", "sidata_FLAVOUR_INT_16S_WITH_PREFIX"},
        {"two numbers and a word", [](sidata_ParamList* p) { sidata_Init(p, sidata_FLAVOUR_STRING_WITH_TWO_INT_16S); },
         "sidata_FLAVOUR_STRING_WITH_TWO_INT_16S", "sidata_FLAVOUR_STRING_WITH_TWO_INT_16S"},
    };
    const auto r = OnBoard([&] {
        SICCTM_PersResetForTest();
        for (const Case& c : cases) {
            const SICCTM_Request cp = Request(999, c.fill);
            SICCTM_DispatchCpCommand(&cp);
            const SICCTM_Request pers = Request(79, c.fill);
            SICCTM_DispatchPersCommand(&pers);
            const std::vector<Answer> a = Answers();
            ASSERT_EQ(a.size(), 2u) << c.what;
            EXPECT_EQ(a[0].text, kPrefix + c.cp) << c.what;
            EXPECT_EQ(a[1].text, kPrefix + c.pers) << c.what;
            EXPECT_EQ(a[0].status, SICCTM_STATUS_REPLY) << c.what;
            EXPECT_EQ(a[1].status, SICCTM_STATUS_REPLY) << c.what;
        }
        // 32 values of 12 characters: the text stops at 340 characters.
        const SICCTM_Request full = Request(999, [](sidata_ParamList* p) {
            sidata_Init(p, sidata_FLAVOUR_INT_32S);
            for (int i = 0; i < 32; ++i) sidata_AddInt32s(p, INT32_MIN);
        });
        SICCTM_DispatchCpCommand(&full);
        const std::vector<Answer> a = Answers();
        ASSERT_EQ(a.size(), 1u);
        EXPECT_EQ(a[0].text.size(), 340u);
        EXPECT_EQ(a[0].text.substr(0, kPrefix.size() + 12), kPrefix + "-2147483648 ");
    });
    EXPECT_FALSE(r.fatal);
}

TEST(SicctmDispatch, CommandLineReachingTheCpAnswerIsAFatalStop) {
    const auto r = OnBoard([] {
        const SICCTM_Request request = Request(999, [](sidata_ParamList* p) { sidata_SetCommandLine(p, "a b"); });
        SICCTM_DispatchCpCommand(&request);
        ADD_FAILURE() << "carried on";
    });
    EXPECT_TRUE(r.fatal);
    EXPECT_EQ(r.code, SICCTM_FATAL_CP_COMMAND_LINE);
}

uint32_t OnlyTheTestSignal(uint32_t command) { return command == 1 ? 1 : 0; }

// With the gate of the test-signal command installed, every command but id 1
// is refused (status 4), wherever it is served.
TEST(SicctmDispatch, GateRefusesEveryOtherCommand) {
    const auto r = OnBoard([] {
        SICCTM_PersResetForTest();
        SICCTM_SetCommandGate(&OnlyTheTestSignal);
        for (const CONSOLE_CatalogueEntry& e : CONSOLE_Catalogue) {
            SICCTM_Request request;
            std::memset(&request, 0, sizeof request);
            request.command = e.command;
            sidata_Init(&request.params, sidata_FLAVOUR_NONE);
            SICCTM_DispatchPersCommand(&request);
            const std::vector<Answer> a = Answers();
            ASSERT_EQ(a.size(), 1u) << e.command;
            EXPECT_EQ(a[0].command, e.command);
            if (e.command == 1) {
                EXPECT_NE(a[0].status, SICCTM_STATUS_REFUSED);
            } else {
                EXPECT_EQ(a[0].status, SICCTM_STATUS_REFUSED) << e.command;
            }
        }
        SICCTM_SetCommandGate(nullptr);
    });
    EXPECT_FALSE(r.fatal);
}

// Rows whose handler starts work on the radio's other parts (the DSP link):
// their own folders' tests run them on those parts (151 and 189: the DSP is asked
// at once; the bandwidth changes 34..36 and 75, the level search 47 (it
// keys the transmitter) and the DSP-modulated test transmissions 211 and
// 217 send DSP requests whose failure is a fatal
// stop, the tracker settings 37 and 38 restart the RF state tracker on the
// RF front end: tests/maintenance/cctm_txrx_test runs them on the board;
// 153 and 154 write the board's indirect register port, whose peripheral
// keeps what it is given beyond the test).
// 25 reads the DSP's current audio peaks, a failed exchange being a fatal
// stop (tests/maintenance/cctm_rfhw_test runs it with the DSP booted); the
// calibrations 69, 70 and 72 run transceiver sequences, 82 and 147 sample
// the RF and the DSP on timers, 101, 102, 139 and 148 exchange with the DSP
// (tests/maintenance/cctm_rfcal_test runs them on the RF models); 55, 87, 88,
// 141, 152, 169 and 170 exchange with the DSP (cctm_dsp_test, DSP booted),
// and so do the logging switches 205 and 207 (cctm_sibt_test), audio
// route B's codec mode (6), the test tone (86), the output routing (56),
// codec byte 97 (109, 110), the DSP debug command (202) and the audio
// request resets, volume byte and service modes (12, 14, 44, 8, 9)
// (cctm_dsp_test);
// the SIBT test burst (121) keys the transmitter (cctm_sibt_test); the
// tracker setting and its offsets (48, 49) restart the RF state tracker
// over the loaded configuration (cctm_txrx_test); the audio switches and
// test paths (80, 81, 107, 108, 127..130) write the codec and start paths
// through the DSP (cctm_sibt_test).
// 57 and 58 program and lock the one-time identifier words, which nothing
// erases: the identity tests need them fresh, whatever order the tests run in.
const std::set<uint32_t> kDrivesTheRadio = {6,   8,   9,   12,  14,  25,  34,  35,  36,  37,  38,  47,  48,  49,  80,  81,  107, 108, 127, 128, 129, 130,  55,  56,  57,  58,  44,  69,  70,
                                            72,  75,  82,  86,  87,  88,  101, 102, 109, 110, 121, 139, 141, 147,
                                            148, 151, 152, 153, 154, 169, 170, 189, 202, 205, 207, 211, 217, 246};

// Each row's handler (least forms included) replaces the status 1 the
// dispatcher places, for every form of its command (a request without
// parameters for the ids that no line reaches).
TEST(SicctmDispatch, EveryRowAnswersAStatusOfItsOwn) {
    struct Table {
        const SICCTM_CommandEntry* rows;
        uint32_t count;
    };
    static std::vector<std::string> stuck;
    stuck.clear();
    const auto r = OnBoard([] {
        SICCTM_PersResetForTest();
        // Handlers post to other tasks (the port manager's, the file
        // system's): every task with a pool gets its queue.
        for (uint32_t task = 0; task < OS_TASK_COUNT; ++task) {
            const OS_TaskRecord* row = OS_GetTaskRecord(task);
            if (row != nullptr && row->pool_units != 0) {
                OS_QueueInit(OS_GetTaskQueue(task), row->pool.get(), row->pool_units, 0, 0, 0);
            }
        }
        LCDCTL_Init();  // the display rows drive the controller
        LCDCTL_Start();
        const Table tables[] = {{SICCTM_PersTable(), SICCTM_PERS_TABLE_ROWS}, {SICCTM_CpTable(), SICCTM_CP_TABLE_ROWS}};
        for (const Table& t : tables) {
            for (uint32_t i = 0; i < t.count; ++i) {
                const SICCTM_CommandEntry& row = t.rows[i];
                if (kDrivesTheRadio.count(row.command) != 0) continue;
                std::vector<SICCTM_Request> requests;
                const uint32_t typed = CONSOLE_TypedNumberOf(row.command);
                for (const CONSOLE_ParamSpec* spec = CONSOLE_ParamSpecs; typed != 0 && spec->flavour != 0; ++spec) {
                    if (spec->command != row.command) continue;
                    SICCTM_Request request;
                    const std::string line = std::to_string(typed) + cctmtest::ParamsFor(*spec);
                    EXPECT_EQ(CONSOLE_ParseCommandLine(line.c_str(), &request), 0u) << line;
                    requests.push_back(request);
                }
                if (requests.empty()) {
                    SICCTM_Request request;
                    std::memset(&request, 0, sizeof request);
                    request.command = row.command;
                    sidata_Init(&request.params, sidata_FLAVOUR_NONE);
                    requests.push_back(request);
                }
                for (const SICCTM_Request& request : requests) {
                    SICCTM_ReplyBody reply;
                    SICCTM_InitReplyBody(&reply, row.command);
                    reply.status = SICCTM_STATUS_UNSET;
                    row.handler(&request, &reply);
                    if (reply.status == SICCTM_STATUS_UNSET) {
                        stuck.push_back(std::to_string(row.command) + "/" + std::to_string(request.params.flavour));
                    }
                    for (uint32_t task = 0; task < OS_TASK_COUNT; ++task) {
                        drvtest::TakeMessages(task, [](OS_Message*) {});
                    }
                }
            }
        }
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
    EXPECT_EQ(stuck, std::vector<std::string>{});
}

}  // namespace

}  // namespace sicctm_dispatch_test

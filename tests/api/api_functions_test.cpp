// Radio function requests handed to the function launcher: 0x1C78 answered
// with the launcher's result (or by a started operation's completion),
// 0x1D21 and 0x1D52 launched without an answer; and the request numbers
// mapped to list entries.
#include "api/api_functions.h"

#include <gtest/gtest.h>

#include "api/api_numbers.h"
#include "api/api_time.h"
#include "callproc/cp_launch_ops.h"
#include "data_services/standin_rds_launch.h"
#include "pers/pers_dispatch.h"
#include "pers/pers_launcher.h"
#include "pers/pers_slots.h"
#include "pers/pers_task.h"
#include "system/be_bytes.h"
#include "tests/pers/pers_feature_support.h"

namespace api_functions_test {

namespace {

using namespace perstest;

constexpr uint8_t kNode = 9;
constexpr uint8_t kSub = 3;

OS_Message* Mut(Bytes& m) { return reinterpret_cast<OS_Message*>(m.data()); }

// 0x1C78 / 0x1D52: u16 code at 12, u32 parameter at 16, byte at 20.
Bytes FunctionRequest(uint16_t number, uint16_t code, uint32_t param, uint8_t key) {
    Bytes req = Request(number, 8, 0, Words({static_cast<uint32_t>(code) << 16, param}, {key, 0, 0, 0}));
    req[10] = kNode;
    req[11] = kSub;
    return req;
}

void OnPers(std::function<void()> body) {
    static std::function<void()> b;
    b = std::move(body);
    WithStore([] {
        PERS_LauncherResetForTest();
        PERS_SlotsResetForTest();
        CP_LaunchStandInResetForTest();
        RDS_LaunchStandInResetForTest();
        PERS_SetAppStateForTest(1);
        b();
        Take(OS_TASK_PERS);
        Take(OS_TASK_CP);
    });
}

// The answer carries the function code and the launcher's result to the
// requester; both dispatchers route 0x1C78 here.
TEST(ApiFunctions, RequestIsAnsweredWithTheLaunchersResult) {
    const struct {
        uint16_t code;
        uint32_t result;
    } cases[] = {
        {14, PERS_LAUNCH_DONE},      // done at once
        {99, PERS_LAUNCH_REFUSED},   // no such function
        {0x0505, PERS_LAUNCH_REFUSED},
        {18, PERS_LAUNCH_REFUSED},   // not in conventional operation
    };
    OnPers([&] {
        for (const auto& c : cases) {
            for (const bool common : {false, true}) {
                Bytes req = FunctionRequest(API_MSG_FUNCTION_REQUEST, c.code, 0, 1);
                if (common) PERS_DispatchGroup1C(Mut(req));
                else PERS_DispatchMessage(Mut(req));
                const auto answers = Numbered(Take(OS_TASK_PERS), PERS_MSG_FUNCTION_DONE);
                ASSERT_EQ(answers.size(), 1u) << c.code;
                const Bytes& a = answers[0];
                EXPECT_EQ(a[8], kNode);
                EXPECT_EQ(a[9], kSub);
                EXPECT_EQ(be::Get16(&a[12]), c.code);
                EXPECT_EQ(be::Get32(&a[16]), c.result) << c.code;
            }
        }
    });
}

// Code 4 starts a call-processing operation (result 3): the handler does
// not answer, the operation's completion does. On a channel the
// configuration does not have, the operation is refused as it starts, so
// the one answer is the completion's "failed" with the function code.
TEST(ApiFunctions, StartedOperationIsAnsweredByItsCompletion) {
    OnPers([] {
        Bytes req = FunctionRequest(API_MSG_FUNCTION_REQUEST, 4, 0x7777, 7);
        API_HandleFunctionRequest(Mut(req));
        const auto answers = Numbered(Take(OS_TASK_PERS), PERS_MSG_FUNCTION_DONE);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0][8], kNode);
        EXPECT_EQ(answers[0][9], kSub);
        EXPECT_EQ(be::Get16(&answers[0][12]), 4);
        EXPECT_EQ(be::Get32(&answers[0][16]), PERS_LAUNCH_FAILED);
    });
}

// 0x1D21 (u32 code at 12) and 0x1D52 (laid out as 0x1C78) launch the
// function and answer nothing; code 48 is forwarded as 0x1D51 with the
// request's parameter and byte.
TEST(ApiFunctions, OtherRequestsLaunchWithoutAnswer) {
    OnPers([] {
        Bytes r1d52 = FunctionRequest(API_MSG_FUNCTION_1D52, 48, 0x11223344, 5);
        API_HandlePersMessage(Mut(r1d52));
        auto sent = Take(OS_TASK_PERS);
        EXPECT_TRUE(Numbered(sent, PERS_MSG_FUNCTION_DONE).empty());
        auto forwarded = Numbered(sent, PERS_MSG_FUNCTION_FORWARD);
        ASSERT_EQ(forwarded.size(), 1u);
        EXPECT_EQ(be::Get32(&forwarded[0][24]), 0x11223344u);
        EXPECT_EQ(forwarded[0][20], 5);

        Bytes r1d21 = Request(API_MSG_FUNCTION_1D21, 8, 0, Words({48}));
        API_HandlePersMessage(Mut(r1d21));
        sent = Take(OS_TASK_PERS);
        EXPECT_TRUE(Numbered(sent, PERS_MSG_FUNCTION_DONE).empty());
        forwarded = Numbered(sent, PERS_MSG_FUNCTION_FORWARD);
        ASSERT_EQ(forwarded.size(), 1u);
        EXPECT_EQ(be::Get32(&forwarded[0][24]), 0u);

        // Short messages are ignored.
        Bytes shortReq = Request(API_MSG_FUNCTION_1D21, 8, 0, {0, 0});
        API_HandlePersMessage(Mut(shortReq));
        Bytes shortFn = Request(API_MSG_FUNCTION_REQUEST, 8, 0, {0, 14});
        API_HandleFunctionRequest(Mut(shortFn));
        EXPECT_TRUE(Take(OS_TASK_PERS).empty());
    });
}

TEST(ApiNumbers, NumberToEntry) {
    EXPECT_EQ(API_NumberToEntry(3), 0xFFFF) << "no base until set";
    const struct {
        uint16_t base;
        uint32_t number;
        uint16_t entry;
    } cases[] = {
        {5, 3, 7}, {5, 1, 5}, {5, 0, 0xFFFF}, {0, 1, 0}, {0, 0, 0xFFFF}, {0xFFFE, 3, 0},
        {0xFFFF, 3, 0xFFFF}, {1, 0x10005, 5},
    };
    for (const auto& c : cases) {
        API_SetNumberBase(c.base);
        EXPECT_EQ(API_NumberToEntry(c.number), c.entry) << c.base << " " << c.number;
    }
    API_SetNumberBase(API_NUMBER_NONE);
}

}  // namespace

namespace {

// 0x1C5B to the "PERS task": 24 bytes, the local node's address block with
// sub-address 6 both ways, code, value and argument.
TEST(ApiFunctions, RadioFunctionRequest1C5B) {
    OnPers([] {
        API_PostRadioFunction(24, 0, 6);
        const auto sent = Numbered(Take(OS_TASK_PERS), API_MSG_RADIO_FUNCTION);
        ASSERT_EQ(sent.size(), 1u);
        const Bytes& m = sent[0];
        ASSERT_EQ(m.size(), API_RADIO_FUNCTION_BYTES);
        const uint8_t node = OS_GetLocalNodeId();
        EXPECT_EQ((Bytes{m[8], m[9], m[10], m[11]}), (Bytes{node, 6, node, 6}));
        EXPECT_EQ(be::Get32(&m[12]), 24u);
        EXPECT_EQ(be::Get32(&m[16]), 0u);
        EXPECT_EQ(m[20], 6);
    });
}

}  // namespace

}  // namespace api_functions_test

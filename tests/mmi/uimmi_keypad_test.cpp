// The MMI engine's attachment of the remote control head: a key line at the
// head model reaches the engine through the head's link in the "PERS task".
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "drivers/panel_head.h"
#include "drivers/uart.h"
#include "mmi/uimmi_keypad.h"
#include "mmi/uimmi_knobs.h"
#include "mmi/uimmi_task.h"
#include "net/portmgr.h"
#include "pers/pers_task.h"
#include "system/be_bytes.h"
#include "tests/drivers/driver_support.h"
#include "tests/drivers/pers_pump.h"
#include "tests/mmi/uimmi_display_support.h"

namespace {

using drvtest::Board;
using drvtest::OnBoard;
using drvtest::PumpPers;
using drvtest::RunFor;


// Inside a boot: the board's interrupts and UARTs, with the port manager,
// the control head and the keypad as at start.
void StartHeadAndKeypad() {
    HAL_InitBoardInterrupts();
    UART_InitAll();
    PORTMGR_ResetForTest();
    HEAD_ResetForTest();
    UIMMI_KeypadResetForTest();
}

std::string Bytes(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) s.push_back(static_cast<char>(v));
    return s;
}

// The radio-sim side: a key line at the head model reaches the MMI engine as
// a press and, 100 ms later, a release; the wire carries both bytes.
TEST(ControlHead, KeyLineReachesTheMmiEngine) {
    std::string wire;
    std::vector<std::string> events;
    uint64_t press_ms = 0, release_ms = 0;
    testing::internal::CaptureStdout();
    const auto r = OnBoard([&] {
        StartHeadAndKeypad();
        const OS_TaskRecord* row = OS_GetTaskRecord(OS_TASK_UIMMI_ENGINE);
        OS_QueueInit(OS_GetTaskQueue(OS_TASK_UIMMI_ENGINE), row->pool.get(), row->pool_units, 0, 0, 0);
        Board().head.Attach();
        UIMMI_EngineResetForTest();
        UIMMI_EngineInit();
        UIMMI_AttachControlHead();  // the head is attached by the option set-up, not at engine start
        RunFor(600);  // identified: the link event waits in the engine's queue
        Board().head.ClearReceived();
        EXPECT_TRUE(Board().head.KeyLine("3"));
        EXPECT_FALSE(Board().head.KeyLine("16"));
        EXPECT_FALSE(Board().head.KeyLine("x"));
        const uint64_t start = OS_GetTimeMs();
        OS_Queue* q = OS_GetTaskQueue(OS_TASK_UIMMI_ENGINE);
        for (unsigned t = 0; t < 300; t += 10) {
            RunFor(10);
            while (OS_MessageBlock* b = OS_QueueTake(q)) {
                auto* msg = reinterpret_cast<OS_Message*>(b + 1);
                UIMMI_EngineHandleMessage(msg);
                uint32_t released = 0;
                const int32_t key = UIMMI_LastHeadKey(&released);
                if (msg->number == OS_MSG_CALL || msg->number == UIMMI_MSG_KNOB_EVENT) {
                    // the indications' call-messages and the knobs' first reports: not the head's
                } else if (msg->number == UIMMI_MSG_HEAD_KEY) {
                    events.push_back((released != 0 ? "release " : "press ") + std::to_string(key));
                    (released != 0 ? release_ms : press_ms) = OS_GetTimeMs() - start;
                } else {
                    events.push_back("link " + std::to_string(UIMMI_LastHeadLink()));
                }
                OS_MsgDone(q, msg->number);
            }
        }
        wire = Board().head.received();
    });
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(r.fatal);
    EXPECT_EQ(wire, Bytes({0xF3, 0xB3}));  // the radio's echoes of the head's bytes
    EXPECT_EQ(events, (std::vector<std::string>{"link 1", "press 3", "release 3"}));
    EXPECT_NE(log.find("control head: key 3 pressed\n"), std::string::npos) << log;
    EXPECT_NE(log.find("control head: key 3 released\n"), std::string::npos) << log;
    EXPECT_GE(release_ms - press_ms, 90u);
    EXPECT_LE(release_ms - press_ms, 110u);
}

// The least key illumination handler attaches the head once, for (0, 0)
// only: a second request, or one that says the GPS receiver has port 2,
// binds nothing more.
TEST(ControlHead, KeyIllumRequestAttachesTheHeadOnceAndNotForTheGpsReceiver) {
    struct Case {
        std::vector<uint32_t> gps;  // the second word of each request
        unsigned attached;
    };
    const Case cases[] = {{{0, 0}, 1}, {{1}, 0}, {{1, 0}, 1}};
    for (const Case& c : cases) {
        unsigned registered = 0;
        const auto r = OnBoard([&] {
            StartHeadAndKeypad();
            displaytest::OpenQueue(OS_TASK_PERS);
            for (uint32_t gps : c.gps) {
                alignas(4) uint8_t m[20] = {};
                const OS_Message head{20, 0x1CA6, OS_MSG_KIND_QUEUED};
                std::memcpy(m, &head, sizeof head);
                be::Put32(m + 16, gps);
                UIMMI_HandleKeyIllumRequest(reinterpret_cast<const OS_Message*>(m));
            }
            drvtest::TakeMessages(OS_TASK_PERS, [&registered](OS_Message* m) {
                registered += m->number == HEAD_MSG_REGISTER ? 1 : 0;
            });
        });
        EXPECT_FALSE(r.fatal);
        EXPECT_EQ(registered, c.attached) << c.gps.size();
    }
}

}  // namespace

// Shared helpers of the MPT1327 procedure tests: reading a codeword's fields
// and a transmitted codeword's words, emptying a task's queue, loading the
// MPT1327 network of the trunked configuration, the ALOHA frame the
// random-access tests transmit in, the end of a boot's request attempt,
// the reset of the stack's state between tests, the board boot with the test thread as the "MPT task", and the storage
// boot the tests with settings run on.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "mpt1327/procedures/mpt_random_access.h"
#include "mpt1327/procedures/mpt_txqueue.h"
#include "mpt1327/stack/mpt_actions.h"
#include "mpt1327/stack/mpt_common.h"
#include "mpt1327/stack/mpt_kinds.h"
#include "mpt1327/stack/mpt_personality.h"
#include "mpt1327/stack/mpt_procstart.h"
#include "storage/nv_store.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "tests/drivers/board_start.h"
#include "tests/drivers/driver_support.h"
#include "tests/mpt1327/mpt_task_threads.h"
#include "tests/storage/nv_support.h"
#include "tests/trunking/trk_fixture.h"
#include "tests/trunking/trk_support.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_ops.h"
#include "trunking/core/trk_state.h"
#include "trunked_app/map27/map27_task.h"

namespace mptproc {

using Info = std::array<uint8_t, 6>;

// The field of `width` bits at `position` (1 = the first bit) of a
// codeword's 48 information bits.
inline uint32_t Bits(const Info& f, uint32_t position, uint32_t width) {
    uint64_t v = 0;
    for (uint8_t b : f) v = v << 8 | b;
    return static_cast<uint32_t>(v >> (49u - position - width) & ((1ull << width) - 1));
}

// The 48 information bits of a transmitted codeword: its first three
// words (the fourth holds the check bits).
inline Info CodewordOf(const uint16_t* words) {
    Info w{};
    for (size_t i = 0; i < 3; ++i) {
        w[2 * i] = static_cast<uint8_t>(words[i] >> 8);
        w[2 * i + 1] = static_cast<uint8_t>(words[i]);
    }
    return w;
}

// Queued messages of a task taken without running them: call-messages by
// function, others by number.
inline std::vector<uint32_t> Drain(uint32_t task) {
    std::vector<uint32_t> out;
    OS_Queue* q = OS_GetTaskQueue(task);
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* msg = reinterpret_cast<OS_Message*>(b + 1);
        if (msg->number == OS_MSG_CALL) {
            const uint32_t fn = reinterpret_cast<OS_CallMessage*>(msg)->function;
            out.push_back(fn);
            OS_MsgDone(q, fn);
        } else {
            out.push_back(msg->number);
            OS_MsgDone(q, msg->number);
        }
    }
    return out;
}

// The MPT1327 network of the trunked configuration (own address prefix 1,
// ident 2001) as the active protocol, its personality loaded, the transmit
// queue empty.
inline void LoadMptNetwork() {
    TRK_LoadNetworkRecord(trktest::kMptNetwork);
    TRK_SetServiceKind(TRK_PROTOCOL_MPT1327);
    MPT_LoadPersonality(trktest::kMptNetwork);
    MPT_ResetTxQueue();
}

// The control channel of an ALOHA frame of one slot that admits every
// category, with normal access and a response wait of 2 slots.
inline void OpenAlohaFrame() {
    MPT_Common& c = MPT_CommonState;
    c.normalAccess = 1;
    c.alohaFrameLength = 1;
    c.frameSlotCounter = 1;
    c.accessMask = 0xFF;
    c.randomAccessWait = 2;
}

// Drops the request attempt a boot left and its random-access timers.
inline void DropAttempts() {
    MPT_SetCurrentAttempt(nullptr);
    MPT_DropAttempt(MPT_GetRequestAttempt());
    MPT_DeleteRandomAccessTimers();
}

// Clears the common state, the decoder's and actions' state and the start
// state, and forgets the personality and the trunking modules.
inline void ForgetMptStack() {
    MPT_CommonState = MPT_Common{};
    MPT_ResetDecoder();
    MPT_ResetActions();
    MPT_ResetStartState();
    MPT_ForgetPersonalityForTest();
    trktest::ForgetTrunkingModules();
}

// Runs boot as the "MPT task" of a board boot, after forget (the
// fixture's resets) and with the queues of the "MPT task", the PAI task
// and the "MAP27 task" fresh, the "MAP27 task" reset and the network
// loaded (LoadMptNetwork). A fatal stop fails the test.
inline void OnMptTask(void (*forget)(), std::function<void()> boot) {
    static void (*reset)() = nullptr;
    static std::function<void()> run;
    reset = forget;
    run = std::move(boot);
    const drvtest::Result r = drvtest::OnBoard([] {
        reset();
        for (const uint32_t t : {OS_TASK_MPT, OS_TASK_MPT_PAI, OS_TASK_MAP27}) boardstart::InitTaskQueue(t);
        MAP27_ResetForTest();
        LoadMptNetwork();
        mpttest::RunAsTask(OS_TASK_MPT, run, 10);
    });
    EXPECT_FALSE(r.fatal) << "fatal stop " << r.code << " " << r.info;
}

// Runs boot on a storage boot of a fresh device, the test thread (standing
// in for the "MPT task") above the "CP task"; the writes are waited for at
// the end. A fatal stop or a crash fails the test.
inline void OnStorageBoot(std::function<void()> boot) {
    static std::function<void()> run;
    run = std::move(boot);
    NV_ResetForTest();
    nvtest::FreshDevice();
    const plat::RunEnd end = nvtest::Boot([] {
        nvtest::StartStore();
        cyg_thread_set_priority(cyg_thread_self(), 10);
        mpttest::RunAsTask(OS_TASK_MPT, run, 10);
        nvtest::WaitWrites();
    });
    EXPECT_EQ(end, plat::RunEnd::kStopped) << plat::RunEndName(end);
    EXPECT_EQ(spine::Crash().count, 0u) << std::hex << spine::Crash().code << " " << spine::Crash().info;
}

}  // namespace mptproc

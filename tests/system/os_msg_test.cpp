// Message rings and the task loop: unit counts, wrap and index drop, the
// full-ring stop, validation reports, trace ids, terminate and the history.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "os_spine_support.h"
#include "drivers/hal_tasks.h"
#include "system/os_crash.h"
#include "system/os_identity.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"

namespace os_msg_test {

namespace {

// Ring units taken by each kind of send.
TEST(OsMsg, UnitCounts) {
    struct Case {
        uint32_t length;
        uint32_t units;
    };
    for (const Case c : {Case{0, 5}, Case{8, 6}, Case{12, 7}, Case{20, 8}, Case{24, 8}, Case{40, 10},
                         Case{41, 11}, Case{2999, 380}}) {
        EXPECT_EQ(OS_MsgUnits(c.length), c.units) << c.length;
    }
}

// A small ring driven by hand, from the start-up thread.
alignas(8) uint8_t g_pool[20 * 8];
OS_Queue g_queue;

void Fill(uint32_t bytes) {
    OS_MessageBlock* b = OS_MsgAlloc(&g_queue, bytes);
    auto* m = reinterpret_cast<OS_Message*>(b + 1);
    m->length = static_cast<uint16_t>(bytes);
    m->number = 0x1801;
    m->kind = OS_MSG_KIND_QUEUED;
    OS_MsgEnqueue(&g_queue);
}

void Drain() {
    ASSERT_NE(OS_QueueTake(&g_queue), nullptr);
    OS_MsgDone(&g_queue, 0x1801);
}

TEST(OsMsg, RingWrapsWithMarkerAndIndicesDrop) {
    spine::Boot([] {
        spine::BareStart();
        OS_QueueInit(&g_queue, g_pool, 20, 0, 0, 0);
        Fill(12);  // units 0..6
        Fill(12);  // units 7..13
        Drain();   // R = 7
        EXPECT_EQ(g_queue.read_index, 7);
        Fill(20);  // 8 units do not fit before the end: wrap marker at unit 14, block at 0
        EXPECT_EQ(g_queue.write_index, 28);
        uint16_t marker;
        std::memcpy(&marker, g_pool + 14 * 8, 2);
        EXPECT_EQ(marker, OS_RING_WRAP_MARKER);
        Drain();  // R = 14 holds the marker
        EXPECT_EQ(g_queue.read_index, 14);
        Drain();  // R := C + 8 = 28, then both indices drop by C
        EXPECT_EQ(g_queue.read_index, 8);
        EXPECT_EQ(g_queue.write_index, 8);
        EXPECT_EQ(g_queue.queued, 0);
        EXPECT_EQ(g_queue.high_water, 21);
        plat::RequestStop();
    });
}

// Full ring: code C, or the receiver's current message once W has passed C.
struct FullCase {
    const char* name;
    void (*fill)();
    uint32_t code;
    uint32_t info;
};

const FullCase kFullCases[] = {
    {"BeforeEnd", [] { Fill(60); Fill(20); }, 20, 20},
    {"PastEnd", [] { Fill(60); Fill(12); ASSERT_NE(OS_QueueTake(&g_queue), nullptr); Fill(8); }, 0x1801, 8},
};

TEST(OsMsg, FullRingStops) {
    for (const FullCase& c : kFullCases) {
        SCOPED_TRACE(c.name);
        spine::ClearCrash();
        static void (*fill)() = nullptr;
        fill = c.fill;
        const plat::RunEnd end = spine::Boot([] {
            spine::BareStart();
            OS_QueueInit(&g_queue, g_pool, 20, 0, 0, 0);
            fill();
            ADD_FAILURE() << "no fatal stop";
        });
        EXPECT_EQ(end, plat::RunEnd::kResetEntry);
        EXPECT_EQ(spine::Crash().code, c.code);
        EXPECT_EQ(spine::Crash().info, c.info);
    }
}

// ---- the task loop, with a full start-up

std::vector<uint32_t> g_seen;
uint32_t g_seen_trace[8];
uint32_t g_seen_sender[8];

void RecordPers(OS_Message* msg) {
    const auto* block = reinterpret_cast<const OS_MessageBlock*>(msg) - 1;
    if (g_seen.size() < 8) {
        g_seen_trace[g_seen.size()] = block->trace_id;
        g_seen_sender[g_seen.size()] = block->sender;
    }
    g_seen.push_back(msg->number);
}

void SendTwoFromHandler(void* /*payload*/) {
    OS_PostEvent(OS_TASK_PERS, 0x1C01, 1);
    // The counter moves on meanwhile (another sender outside the tasks):
    // the handler's sends still carry the trace id of its message.
    OS_TraceIdAdvance();
    OS_PostEvent(OS_TASK_PERS, 0x1C02, 2);
}

uint32_t g_alarm_trace;
void AlarmSend(cyg_handle_t, cyg_addrword_t) {
    g_alarm_trace = OS_TraceIdCurrent();
    OS_SetContextMarker(OS_CONTEXT_TIMER);
    OS_PostEvent(OS_TASK_PERS, 0x1C03, 3);
    OS_SetContextMarker(OS_CONTEXT_NONE);
}

cyg_alarm g_alarm;
cyg_handle_t g_alarm_handle;

// Started as a thread after the tasks are released: acts as code outside
// the tasks (sender 18).
void Driver(cyg_addrword_t) {
    cyg_thread_delay(20);  // the release is over
    OS_TaskControl* pers = OS_GetTaskControl(OS_TASK_PERS);
    pers->handler = &RecordPers;
    // From a handler: both sends carry the trace id of the message handled.
    OS_PostCall(OS_TASK_CP, &SendTwoFromHandler);
    cyg_thread_delay(2);
    // From a timer expiry: the counter's current value.
    cyg_handle_t counter;
    cyg_clock_to_counter(cyg_real_time_clock(), &counter);
    cyg_alarm_create(counter, &AlarmSend, 0, &g_alarm_handle, &g_alarm);
    cyg_alarm_initialize(g_alarm_handle, cyg_current_time() + 1, 0);
    cyg_thread_delay(3);
    plat::RequestStop();
}

TEST(OsMsg, TraceIdsChainThroughHandlersAndTimers) {
    spine::ClearCrash();
    g_seen.clear();  // what an earlier test in this process saw
    const plat::RunEnd end = spine::Boot([] {
        cyg_user_start();
        spine::SpawnThread(&Driver);
    });
    EXPECT_EQ(end, plat::RunEnd::kStopped);
    ASSERT_GE(g_seen.size(), 3u);
    EXPECT_EQ(g_seen[0], 0x1C01u);
    EXPECT_EQ(g_seen[1], 0x1C02u);
    EXPECT_EQ(g_seen[2], 0x1C03u);
    EXPECT_EQ(g_seen_sender[0], OS_TASK_CP);
    EXPECT_EQ(g_seen_trace[0], g_seen_trace[1]);
    EXPECT_GE(g_seen_trace[0], 0x1000u);  // after the release the counter starts at 4096
    EXPECT_EQ(g_seen_sender[2], OS_CONTEXT_TIMER);
    EXPECT_EQ(g_seen_trace[2], g_alarm_trace);  // the counter as the expiry found it
}

void TerminateSelf(OS_Message* msg) {
    g_seen.push_back(msg->number);
    if (msg->number == 0x1C10) {
        OS_PostEvent(OS_TASK_PERS, OS_MSG_TERMINATE, 0);
        OS_PostEvent(OS_TASK_PERS, 0x1C11, 0);  // never handled
    }
}

void TerminateDriver(cyg_addrword_t) {
    cyg_thread_delay(20);
    OS_GetTaskControl(OS_TASK_PERS)->handler = &TerminateSelf;
    const uint32_t before = OS_GetQueuedMessageCount();
    OS_PostEvent(OS_TASK_PERS, 0x1C10, 0);
    cyg_thread_delay(2);
    EXPECT_EQ(OS_GetTaskQueue(OS_TASK_PERS)->magic, OS_QUEUE_MAGIC_CLOSED);
    EXPECT_EQ(OS_GetQueuedMessageCount(), before);
    plat::RequestStop();
}

TEST(OsMsg, TraceIdCounterWrapsToItsStart) {
    OS_TraceIdSet(0xFFFE);
    EXPECT_EQ(OS_TraceIdAdvance(), 0xFFFFu);
    EXPECT_EQ(OS_TraceIdAdvance(), 0x1000u);  // never back into 0..4095
    EXPECT_EQ(OS_TraceIdAdvance(), 0x1001u);
}

TEST(OsMsg, TerminateEndsTheLoopAfterTheCurrentMessage) {
    g_seen.clear();  // what an earlier test in this process saw
    spine::Boot([] {
        cyg_user_start();
        spine::SpawnThread(&TerminateDriver);
    });
    EXPECT_EQ(g_seen, (std::vector<uint32_t>{0x1C10}));
}

void ZeroDriver(cyg_addrword_t) {
    cyg_thread_delay(20);
    SYSERR_ResetForTest();
    OS_Message m{8, 0, 0};
    OS_PostMessage(OS_TASK_PERS, &m);
    cyg_thread_delay(2);
    plat::RequestStop();
}

TEST(OsMsg, NumberZeroIsReportedBySenderAndReceiverAndDelivered) {
    spine::Boot([] {
        cyg_user_start();
        spine::SpawnThread(&ZeroDriver);
    });
    std::vector<uint32_t> codes;
    for (unsigned k = 0; k < SYSERR_RecentCount(); ++k) codes.push_back(SYSERR_RecentAt(k)->code);
    EXPECT_EQ(codes, (std::vector<uint32_t>{299, 119, 125}));
}

// Messages checked in place: static storage, so inside the data memory.
alignas(8) uint8_t g_check[64];
alignas(8) uint8_t g_payload[3000];
void NoOp(void*) {}

std::vector<uint32_t> ValidationReports(void (*build)(OS_CallMessage*)) {
    std::fill(std::begin(g_check), std::end(g_check), 0);
    auto* m = reinterpret_cast<OS_CallMessage*>(g_check);
    m->header = OS_Message{20, OS_MSG_CALL, OS_MSG_KIND_QUEUED};
    m->function = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&NoOp));
    build(m);
    SYSERR_ResetForTest();
    OS_MsgValidate(&m->header);
    std::vector<uint32_t> codes;
    for (unsigned k = 0; k < SYSERR_RecentCount(); ++k) codes.push_back(SYSERR_RecentAt(k)->code);
    return codes;
}

TEST(OsMsg, ValidationReportsByField) {
    using Codes = std::vector<uint32_t>;
    struct Case {
        const char* name;
        void (*build)(OS_CallMessage*);
        Codes codes;
    };
    const Case cases[] = {
        {"sound call without payload", [](OS_CallMessage*) {}, {}},
        {"family 38", [](OS_CallMessage* m) { m->header.number = 38u << 10; }, {}},
        {"family 39", [](OS_CallMessage* m) { m->header.number = 39u << 10; }, {125}},
        {"function outside the code", [](OS_CallMessage* m) { m->function = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(g_check)); }, {129}},
        {"size without payload", [](OS_CallMessage* m) { m->payload_size = 4; }, {131}},
        {"largest payload", [](OS_CallMessage* m) { m->payload = g_payload; m->payload_size = 2999; }, {}},
        {"payload too large", [](OS_CallMessage* m) { m->payload = g_payload; m->payload_size = 3000; }, {140}},
        {"payload of size 0", [](OS_CallMessage* m) { m->payload = g_payload; }, {134}},
    };
    for (const Case& c : cases) EXPECT_EQ(ValidationReports(c.build), c.codes) << c.name;
}

void HistoryDriver(cyg_addrword_t) {
    cyg_thread_delay(20);
    // The periodic timers (the power limiter's 50 ms scan among them) would
    // take history records too: stopped, and what they posted done, first.
    OS_TimerStopAll();
    cyg_thread_delay(2);
    OS_MsgHistoryReset();
    // Numbers the "MPT task" drops (it hands a few of 0x1000..0x10FF on to
    // the "CP task", which would add records of their own).
    for (int k = 0; k < 721; ++k) {
        OS_PostEvent(OS_TASK_MPT, static_cast<uint16_t>(0x1100 + (k % 0x300)), 0);
        cyg_thread_delay(0);
    }
    cyg_thread_delay(2);
    plat::RequestStop();
}

TEST(OsMsg, HistoryOverwritesOldestOn721st) {
    spine::FormatStorage();
    HAL_SetTickEnabledForTest(false);  // its 100 ms tick would take history records too
    spine::Boot([] {
        cyg_user_start();
        spine::SpawnThread(&HistoryDriver);
    }, 20000);
    HAL_SetTickEnabledForTest(true);  // the later boots of this process tick again
    uint16_t w, oldest;
    uint32_t count;
    const OS_MsgHistoryRecord* h = OS_MsgHistory(&w, &oldest, &count);
    EXPECT_EQ(count, 720u);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(oldest, 1);
    EXPECT_EQ(h[0].work, 0x1100u + (720 % 0x300));  // the 721st overwrote slot 0
    EXPECT_EQ(h[1].work, 0x1101u);                  // the oldest left is the 2nd
    EXPECT_EQ(h[0].header.tag, OS_BLOCK_TAG_DONE);
}

}  // namespace

namespace {

// The node data refresh re-reads the local node's entry (board type and
// identity texts); the other entries keep what they hold.
TEST(OsNodes, RefreshRereadsTheLocalEntryOnly) {
    const SYSERR_CrashTexts saved = *SYSERR_GetIdentityTexts();
    SYSERR_SetIdentityTexts("board one", "1.0", "d");
    OS_NodeTableInit();
    const uint8_t local = static_cast<uint8_t>(HAL_GetPlatformId());
    ASSERT_NE(OS_FindNodeRecord(local), nullptr);
    EXPECT_STREQ(OS_FindNodeRecord(local), "board one");
    SYSERR_SetIdentityTexts("board two", "2.0", "d");
    EXPECT_STREQ(OS_FindNodeRecord(local), "board one");  // kept until refreshed
    OS_RefreshNodeData();
    EXPECT_STREQ(OS_FindNodeRecord(local), "board two");
    EXPECT_STREQ(OS_FindNodeRecordTail(local), "2.0");
    EXPECT_EQ(OS_FindNodeRecord(0x55), nullptr);  // no other entry was taken
    SYSERR_SetIdentityTexts(saved.platform, saved.version, saved.deliverable);
}

}  // namespace

}  // namespace os_msg_test

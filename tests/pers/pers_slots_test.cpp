// The request slots of the "PERS task": replies completing and releasing
// slots, the idle notice on the last release, the 3500 ms supervision, the
// flow-controlled send with its held requests, the data-transaction window,
// the owner selection and the selection hold.
#include "pers/pers_slots.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "drivers/battery.h"
#include "pers/pers_host.h"
#include "mmi/uimmi_progkeys.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "tests/drivers/driver_support.h"

namespace pers_slots_test {

namespace {

using Bytes = std::vector<uint8_t>;
using drvtest::OnBoard;

// The messages a task got: number and bytes after the header.
struct Seen {
    uint16_t number;
    Bytes body;
};
std::vector<Seen> Take(uint32_t task) {
    std::vector<Seen> out;
    drvtest::TakeMessages(task, [&](OS_Message* m) {
        const auto* b = reinterpret_cast<const uint8_t*>(m + 1);
        out.push_back(Seen{m->number, Bytes(b, b + (m->length - sizeof(OS_Message)))});
    });
    return out;
}
std::vector<uint16_t> Numbers(const std::vector<Seen>& seen) {
    std::vector<uint16_t> out;
    for (const Seen& s : seen) out.push_back(s.number);
    return out;
}

// A message built on the test's stack: header, then the body bytes.
struct Msg {
    alignas(8) uint8_t bytes[32] = {};
    const OS_Message* get() const { return reinterpret_cast<const OS_Message*>(bytes); }
};
Msg Build(uint16_t number, const Bytes& body) {
    Msg m;
    const OS_Message h{static_cast<uint16_t>(sizeof(OS_Message) + body.size()), number, 0};
    std::memcpy(m.bytes, &h, sizeof h);
    std::memcpy(m.bytes + sizeof h, body.data(), body.size());
    return m;
}
// {u8 slot, u8 continuation, 2 zero bytes, u32 word}
Msg Reply(uint16_t number, uint8_t slot, uint8_t continuation = 0, uint32_t word = 0) {
    Bytes b{slot, continuation, 0, 0, 0, 0, 0, 0};
    be::Put32(b.data() + 4, word);
    return Build(number, b);
}

// What the owners' callbacks were called with.
std::vector<std::string> g_calls;
void Note(const char* op, uint8_t slot, uint32_t context, const uint32_t* word = nullptr) {
    std::string s = std::string(op) + " " + std::to_string(slot) + " " + std::to_string(context);
    if (word != nullptr) s += " " + std::to_string(*word);
    g_calls.push_back(s);
}
const PERS_SlotCallbacks kOwner{
    [](uint8_t s, uint32_t c) { Note("accepted", s, c); },
    [](uint8_t s, uint32_t c, const uint32_t* w) { Note("result", s, c, w); },
    [](uint8_t s, uint32_t c) { Note("done", s, c); },
    [](uint8_t s, uint32_t c, const uint32_t* w) { Note("failed", s, c, w); },
    [](uint8_t s, uint32_t c) { Note("cancelled", s, c); },
};

// The service client: op 0 answers g_answer; ops 1 and 3 are recorded, op 3
// answers g_op3.
uint32_t g_answer = PERS_CLIENT_SEND;
uint32_t g_op3 = 0;
const PERS_SlotClient kClient{
    [](const OS_Message*) { return g_answer; },
    [] { g_calls.push_back("op1"); },
    [] { g_calls.push_back("op2"); },
    [] {
        g_calls.push_back("op3");
        return g_op3;
    },
};

void Fresh() {
    PERS_SlotsResetForTest();
    PERS_SlotsInit(&kClient);
    g_calls.clear();
    g_answer = PERS_CLIENT_SEND;
    g_op3 = 0;
    STANDIN_Reset();
    Take(OS_TASK_CP);
    Take(OS_TASK_PERS);
}

PERS_SlotsView View() {
    PERS_SlotsView v;
    PERS_GetSlotsViewForTest(&v);
    return v;
}

// Live heap blocks, the deleted timers' included once freed.
uint32_t LiveBlocks() {
    OS_TimerFreeDeleted();
    OS_HeapStats s{};
    OS_HeapGetStats(&s);
    return s.live_count;
}

OS_Message* HeapMessage(uint16_t number) {
    auto* m = static_cast<OS_Message*>(OS_Malloc(16));
    std::memset(m, 0, 16);
    *m = OS_Message{16, number, OS_MSG_KIND_HEAP_BUILT};
    return m;
}

TEST(PersSlots, RepliesCallTheOwnerAndRelease) {
    const auto r = OnBoard([] {
        Fresh();
        EXPECT_FALSE(PERS_HasFreeSlot()) << "nothing in use at start";
        const uint8_t a = PERS_SlotAlloc(11, &kOwner);
        const uint8_t b = PERS_SlotAlloc(22, &kOwner);
        EXPECT_EQ(a, 0);
        EXPECT_EQ(b, 1);
        EXPECT_TRUE(PERS_HasUsedSlot());
        EXPECT_TRUE(PERS_HasFreeSlot());

        // More results announced (bit 0x80 with the continuation flag): the
        // slot stays; the bit alone or the flag alone releases.
        PERS_SlotReplyResult(Reply(0x0C0A, a, 1, 0x80).get());
        EXPECT_EQ(View().used_count, 2);
        PERS_SlotReplyResult(Reply(0x0C0A, a, 1, 0x01).get());
        EXPECT_EQ(View().used_count, 1);

        PERS_SlotReplyAccepted(Reply(0x0C0B, b).get());
        PERS_SlotReplyResult(Reply(0x141E, b, 0, 0x80).get());
        EXPECT_FALSE(PERS_HasUsedSlot());

        const uint8_t c = PERS_SlotAlloc(33, &kOwner);
        PERS_SlotReplyFailed(Reply(0x0C08, c, 0, 0x40).get());
        const uint8_t d = PERS_SlotAlloc(44, &kOwner);
        PERS_SlotReplyDone(Reply(0x0C09, d).get());
        const uint8_t e = PERS_SlotAlloc(55, &kOwner);
        PERS_SlotReplyCancelled(Reply(0x0C0E, e).get());
        // Indexes above 4 and replies to a free slot change nothing.
        PERS_SlotReplyDone(Reply(0x0C09, 5).get());
        PERS_SlotReplyDone(Reply(0x0C09, e).get());

        const std::vector<std::string> want{
            "result 0 11 128", "result 0 11 1",  "accepted 1 22", "result 1 22 128", "op3", "op1",
            "failed 1 33 64",  "op3",           "op1",           "done 1 44",       "op3", "op1",
            "cancelled 1 55",  "op3",           "op1",
        };
        EXPECT_EQ(g_calls, want);
        EXPECT_FALSE(PERS_HasUsedSlot());
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// Only the last release tells call processing the data path is idle and asks
// the client (op 1 only when op 3 answers 0); releasing a slot that is not
// in use leaves both lists as they are.
TEST(PersSlots, LastReleaseTellsCallProcessingAndTheClient) {
    const auto r = OnBoard([] {
        for (const uint32_t op3 : {0u, 1u}) {
            Fresh();
            g_op3 = op3;
            const uint8_t a = PERS_SlotAlloc(1, &kOwner);
            const uint8_t b = PERS_SlotAlloc(2, &kOwner);
            const uint8_t c = PERS_SlotAlloc(3, &kOwner);
            PERS_SlotRelease(b);  // from the middle of the used list
            PERS_SlotRelease(b);  // no longer used: nothing
            PERS_SlotRelease(c);
            EXPECT_EQ(STANDIN_Count("CP_NotifyDataPathIdle"), 0u);
            EXPECT_TRUE(g_calls.empty());
            PERS_SlotRelease(a);
            EXPECT_EQ(STANDIN_Count("CP_NotifyDataPathIdle"), 1u);
            const std::vector<std::string> want = op3 == 0 ? std::vector<std::string>{"op3", "op1"}
                                                            : std::vector<std::string>{"op3"};
            EXPECT_EQ(g_calls, want);
            // All five are free again, each once.
            uint32_t taken = 0;
            for (int i = 0; i < PERS_SLOTS; ++i) taken |= 1u << PERS_SlotAlloc(0, &kOwner);
            EXPECT_EQ(taken, 0x1Fu);
        }
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// A posted request carries its 8 stored bytes unchanged; without an answer
// in 3500 ms the radio stops with (state << 24 | slot << 16 | kind << 8 |
// held) and (used << 16 | channel flag); the request kind is bits 18..21 of
// the first request word.
TEST(PersSlots, UnansweredRequestStopsTheRadio) {
    const auto r = OnBoard([] {
        Fresh();
        PERS_SlotAlloc(1, &kOwner);
        const uint8_t s = PERS_SlotAlloc(2, &kOwner);
        const uint8_t request[8] = {0x00, 0x24, 0x00, 0x00, 0x5A, 0x08, 0x12, 0x34};  // kind 9
        PERS_SlotSetRequest(s, request);
        g_answer = PERS_CLIENT_HOLD;
        PERS_SlotSendMessage(s, HeapMessage(0x1C40));
        PERS_SlotPostRequest(s);
        const auto cp = Take(OS_TASK_CP);
        ASSERT_EQ(cp.size(), 1u);
        EXPECT_EQ(cp[0].number, PERS_MSG_SLOT_REQUEST);
        EXPECT_EQ(cp[0].body, Bytes(request, request + 8));
        cyg_thread_delay(3490 / OS_TICK_MS);
        Take(OS_TASK_PERS);  // nothing yet
        cyg_thread_delay(20 / OS_TICK_MS);
        Take(OS_TASK_PERS);
        ADD_FAILURE() << "no fatal stop";
    });
    EXPECT_TRUE(r.fatal);
    EXPECT_EQ(r.code, (1u << 24) | (1u << 16) | (9u << 8) | 1u);
    EXPECT_EQ(r.info, 2u << 16);
}

// An accepted reply ends the supervision; a released slot's timer is gone.
TEST(PersSlots, AnsweredRequestsAreNotSupervised) {
    const auto r = OnBoard([] {
        Fresh();
        const uint8_t a = PERS_SlotAlloc(1, &kOwner);
        const uint8_t b = PERS_SlotAlloc(2, &kOwner);
        PERS_SlotPostRequest(a);
        PERS_SlotPostRequest(b);
        PERS_SlotReplyAccepted(Reply(0x0C0B, a).get());
        PERS_SlotReplyDone(Reply(0x0C09, b).get());
        cyg_thread_delay(4000 / OS_TICK_MS);
        Take(OS_TASK_PERS);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code;
}

// A cancel is call processing's stop by the request's key: 0x1806 with the
// slot's 8 request bytes; a slot index out of range posts nothing.
TEST(PersSlots, CancelPostsTheStopByTheRequestKey) {
    const auto r = OnBoard([] {
        Fresh();
        const uint8_t s = PERS_SlotAlloc(1, &kOwner);
        const uint8_t key[8] = {0x00, 0x24, 0x00, 0x00, 0x5A, 0x08, 0x12, 0x34};
        PERS_SlotSetRequest(s, key);
        PERS_ReqSlotCancel(PERS_SLOTS);
        EXPECT_TRUE(Take(OS_TASK_CP).empty());
        PERS_ReqSlotCancel(s);
        const auto cp = Take(OS_TASK_CP);
        ASSERT_EQ(cp.size(), 1u);
        EXPECT_EQ(cp[0].number, PERS_MSG_SLOT_REQUEST);
        EXPECT_EQ(cp[0].body, Bytes(key, key + 8));
        PERS_SlotReplyCancelled(Reply(0x0C0E, s).get());  // the final callback ends the supervision
        cyg_thread_delay(4000 / OS_TICK_MS);
        Take(OS_TASK_PERS);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code;
}

// The client's answer decides: 0 forwards the message under its number, 1
// holds it, 2 holds it and marks the service busy (state 3), after which a
// send is refused and freed; the reset drops what is held, returns to 0 and
// tells call processing. A message not built on the heap is refused.
TEST(PersSlots, FlowControlFollowsTheClient) {
    const auto r = OnBoard([] {
        Fresh();
        const uint8_t s = PERS_SlotAlloc(1, &kOwner);
        PERS_SlotSendMessage(s, HeapMessage(0x180A));
        EXPECT_EQ(PERS_GetSlotServiceState(), 1);
        EXPECT_EQ(Numbers(Take(OS_TASK_CP)), std::vector<uint16_t>{0x180A});
        g_answer = PERS_CLIENT_HOLD;
        PERS_SlotSendMessage(s, HeapMessage(0x180A));
        EXPECT_EQ(PERS_GetSlotServiceState(), 1);
        g_answer = PERS_CLIENT_HOLD_BUSY;
        PERS_SlotSendMessage(s, HeapMessage(0x180A));
        EXPECT_EQ(PERS_GetSlotServiceState(), 3);
        EXPECT_EQ(View().held, 2);
        PERS_SlotSendMessage(s, HeapMessage(0x180A));
        EXPECT_TRUE(drvtest::Reported(PERS_ERR_SLOT_HOLDING));
        EXPECT_EQ(View().held, 2);
        EXPECT_TRUE(Take(OS_TASK_CP).empty());

        Msg stack = Build(0x180A, Bytes(8, 0));
        PERS_SlotSendMessage(s, const_cast<OS_Message*>(stack.get()));
        EXPECT_TRUE(drvtest::Reported(PERS_ERR_SLOT_NOT_HEAP));

        PERS_SlotsReset();
        EXPECT_EQ(PERS_GetSlotServiceState(), 0);
        EXPECT_EQ(View().held, 0);
        EXPECT_EQ(Numbers(Take(OS_TASK_CP)), std::vector<uint16_t>{PERS_EVT_SLOTS_RESET});
        PERS_SlotReplyDone(Reply(0x0C09, s).get());  // ends the supervision
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// Held requests once call processing has answered the channel access:
// obtained, each goes to the "CP task" under its own number in the order
// held; refused, each is dropped and its slot answered with 0x141E {slot},
// which reaches the owner as a result with word 0 and releases the slot.
TEST(PersSlots, HeldRequestsAreFlushedOrCancelled) {
    const auto r = OnBoard([] {
        for (const bool flush : {true, false}) {
            Fresh();
            const uint32_t blocks = LiveBlocks();
            g_answer = PERS_CLIENT_HOLD;
            const uint8_t a = PERS_SlotAlloc(1, &kOwner);
            PERS_SlotSendMessage(a, HeapMessage(0x1809));
            const uint8_t b = PERS_SlotAlloc(2, &kOwner);
            PERS_SlotSendMessage(b, HeapMessage(0x180A));
            EXPECT_EQ(View().held, 2);
            EXPECT_TRUE(Take(OS_TASK_CP).empty());
            if (flush) {
                PERS_ReqSlotFlushQueue();
                EXPECT_EQ(Numbers(Take(OS_TASK_CP)), (std::vector<uint16_t>{0x1809, 0x180A}));
                EXPECT_TRUE(Take(OS_TASK_PERS).empty());
                EXPECT_EQ(View().used_count, 2);
                PERS_SlotReplyDone(Reply(0x0C09, a).get());
                PERS_SlotReplyDone(Reply(0x0C09, b).get());
            } else {
                PERS_ReqSlotCancelQueue();
                EXPECT_TRUE(Take(OS_TASK_CP).empty());
                const auto replies = Take(OS_TASK_PERS);
                ASSERT_EQ(Numbers(replies), (std::vector<uint16_t>{0x141E, 0x141E}));
                for (const Seen& m : replies) {
                    const Msg reply = Build(m.number, m.body);
                    PERS_SlotReplyResult(reply.get());
                }
                EXPECT_EQ(g_calls, (std::vector<std::string>{"result 0 1 0", "result 1 2 0", "op3", "op1"}));
            }
            EXPECT_EQ(View().held, 0);
            EXPECT_FALSE(PERS_HasUsedSlot());
            EXPECT_EQ(LiveBlocks(), blocks) << "every held message handed on or freed";
            // Nothing is held twice.
            PERS_ReqSlotFlushQueue();
            PERS_ReqSlotCancelQueue();
            EXPECT_TRUE(Take(OS_TASK_CP).empty());
            EXPECT_TRUE(Take(OS_TASK_PERS).empty());
        }
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(PersSlots, SixthHeldRequestStopsTheRadio) {
    const auto r = OnBoard([] {
        Fresh();
        const uint8_t s = PERS_SlotAlloc(1, &kOwner);
        g_answer = PERS_CLIENT_HOLD;
        for (int i = 0; i < 5; ++i) PERS_SlotSendMessage(s, HeapMessage(0x180A));
        EXPECT_EQ(View().held, 5);
        PERS_SlotSendMessage(s, HeapMessage(0x180A));
        ADD_FAILURE() << "no fatal stop";
    });
    EXPECT_TRUE(r.fatal);
    EXPECT_EQ(r.code, PERS_FATAL_TOO_MANY_HELD);
}

TEST(PersSlots, SixthSlotStopsTheRadio) {
    const auto r = OnBoard([] {
        Fresh();
        for (int i = 0; i < 5; ++i) PERS_SlotAlloc(0, &kOwner);
        PERS_SlotAlloc(0, &kOwner);
        ADD_FAILURE() << "no fatal stop";
    });
    EXPECT_TRUE(r.fatal);
    EXPECT_EQ(r.code, PERS_FATAL_NO_FREE_SLOT);
}

TEST(PersSlots, ChannelLinkNeedsTheConfiguration) {
    const auto r = OnBoard([] {
        ASSERT_FALSE(DB_IsLoaded(1));
        PERS_ReadChannelLink(3);
        ADD_FAILURE() << "no fatal stop";
    });
    EXPECT_TRUE(r.fatal);
    EXPECT_EQ(r.code, PERS_PARAM_CHANNEL_LINK);
}

// 0x2837 {u32 open} after the address block.
Msg Window(uint32_t open) {
    Bytes b{8, 0, 8, 0, 0, 0, 0, 0};
    be::Put32(b.data() + 4, open);
    return Build(PERS_MSG_TRANSACTION_WINDOW, b);
}

// Opening twice starts one transaction; closing posts 0x1806 for its slot;
// the transaction's end (done, failed or cancelled) closes the window.
TEST(PersSlots, TransactionWindowOpensOnce) {
    const auto r = OnBoard([] {
        Fresh();
        PERS_HandleTransactionWindow(Window(1).get());
        PERS_HandleTransactionWindow(Window(1).get());
        EXPECT_EQ(View().used_count, 1u);  // the one transaction holds one request slot
        EXPECT_EQ(Numbers(Take(OS_TASK_PERS)), std::vector<uint16_t>{PERS_EVT_WINDOW_OPENED});
        const uint8_t slot = View().window_slot;
        ASSERT_LT(slot, PERS_SLOTS);
        EXPECT_EQ(View().window_open, 1);

        PERS_HandleTransactionWindow(Window(0).get());
        EXPECT_EQ(Numbers(Take(OS_TASK_CP)), std::vector<uint16_t>{PERS_MSG_SLOT_REQUEST});
        EXPECT_EQ(Numbers(Take(OS_TASK_PERS)), std::vector<uint16_t>{PERS_EVT_WINDOW_CLOSED});
        EXPECT_EQ(View().window_open, 0);
        EXPECT_EQ(View().window_slot, PERS_WINDOW_NO_SLOT);
        PERS_SlotReplyDone(Reply(0x0C09, slot).get());

        for (const uint16_t end : {PERS_MSG_SLOT_DONE, PERS_MSG_SLOT_FAILED, PERS_MSG_SLOT_CANCELLED}) {
            PERS_HandleTransactionWindow(Window(1).get());
            const uint8_t s = View().window_slot;
            PERS_SlotReplyResult(Reply(0x0C0A, s, 1, 0x80).get());
            EXPECT_EQ(View().window_open, 1) << end;
            const Msg m = Reply(end, s);
            if (end == PERS_MSG_SLOT_DONE) PERS_SlotReplyDone(m.get());
            if (end == PERS_MSG_SLOT_FAILED) PERS_SlotReplyFailed(m.get());
            if (end == PERS_MSG_SLOT_CANCELLED) PERS_SlotReplyCancelled(m.get());
            EXPECT_EQ(View().window_open, 0) << end;
            EXPECT_EQ(View().window_slot, PERS_WINDOW_NO_SLOT) << end;
        }
        EXPECT_FALSE(PERS_HasUsedSlot());
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// A request addressed {node, sub-address, own node, 0}, then the body.
Msg Addressed(uint16_t number, uint8_t node, uint8_t sub, const Bytes& body) {
    Bytes b{node, sub, OS_GetLocalNodeId(), 0};
    b.insert(b.end(), body.begin(), body.end());
    return Build(number, b);
}
// 0x1CC0 {u8 item, u32 code} after the address block.
std::string Answer1CC0(const Seen& s) {
    if (s.number != 0x1CC0 || s.body.size() < 12) return "not 0x1CC0";
    return std::to_string(s.body[0]) + "." + std::to_string(s.body[1]) + " " + std::to_string(s.body[4]) + " " +
           std::to_string(be::Get32(&s.body[8]));
}

// Only the owner's 0x1CBF selects (0x1932 to call processing, then 0x1CC0
// with code 0); anyone else is answered with code 3.
TEST(PersSlots, OwnerSelectionForwardsTheOwnersChoice) {
    const auto r = OnBoard([] {
        Fresh();
        const uint8_t own = OS_GetLocalNodeId();
        PERS_SetSelectionOwner(Addressed(0x2831, 6, 4, {}).get());
        auto pers = Take(OS_TASK_PERS);
        ASSERT_EQ(pers.size(), 1u);
        EXPECT_EQ(Answer1CC0(pers[0]), "6.4 0 1");

        PERS_HandleSelect1CBF(Addressed(0x1CBF, 6, 3, {0, 0, 0, 0, own, 17, 0, 0}).get());
        pers = Take(OS_TASK_PERS);
        ASSERT_EQ(pers.size(), 1u);
        EXPECT_EQ(Answer1CC0(pers[0]), "6.3 17 3");
        EXPECT_TRUE(Take(OS_TASK_CP).empty());

        struct Case {
            uint8_t node, item, code;
        };
        for (const Case c : {Case{own, 17, 255}, Case{9, 18, 223}}) {
            PERS_HandleSelect1CBF(Addressed(0x1CBF, 6, 4, {0, 0, 0, 0, c.node, c.item, 0, 0}).get());
            const auto cp = Take(OS_TASK_CP);
            ASSERT_EQ(cp.size(), 1u);
            EXPECT_EQ(cp[0].number, PERS_MSG_SELECTION);
            EXPECT_EQ(cp[0].body, (Bytes{c.item, c.code, 0, 0, 0, 0, 0, 0}));
            pers = Take(OS_TASK_PERS);
            ASSERT_EQ(pers.size(), 1u);
            EXPECT_EQ(Answer1CC0(pers[0]), "6.4 " + std::to_string(c.item) + " 0");
            EXPECT_EQ(View().last_item, c.item);
        }
        PERS_ClearSelectionOwner(Addressed(0x2832, 6, 4, {}).get());
        PERS_HandleSelect1CBF(Addressed(0x1CBF, 6, 4, {0, 0, 0, 0, own, 19, 0, 0}).get());
        EXPECT_TRUE(Take(OS_TASK_CP).empty()) << "no owner any more";
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

uint32_t g_hold_answer;

// The hold selects item 255 (kind 1, not remembered) and the release
// re-selects the last item; the hold session ends when the MMI's key
// function is done and hands the battery monitor's answer on.
TEST(PersSlots, SelectionHoldAndItsSession) {
    const auto r = OnBoard([] {
        Fresh();
        PERS_SelectItem(7, 0);
        Take(OS_TASK_CP);
        PERS_SetHold(1);
        EXPECT_TRUE(PERS_IsHoldActive());
        EXPECT_EQ(BATT_GetHoldSwitch(), 1u);
        auto cp = Take(OS_TASK_CP);
        ASSERT_EQ(cp.size(), 1u);
        EXPECT_EQ(cp[0].body, (Bytes{255, 255, 0, 0, 0, 0, 0, 1}));
        EXPECT_EQ(STANDIN_Count("CP_PostAudioRefresh"), 1u);
        PERS_SetHold(0);
        EXPECT_FALSE(PERS_IsHoldActive());
        cp = Take(OS_TASK_CP);
        ASSERT_EQ(cp.size(), 1u);
        EXPECT_EQ(cp[0].body, (Bytes{7, 255, 0, 0, 0, 0, 0, 2})) << "the last item again";
        EXPECT_EQ(STANDIN_Count("BATT_SetHoldSwitch"), 2u);
        EXPECT_EQ(BATT_GetHoldSwitch(), 0u);

        // The session's function gets the switch's answer when the hold ends.
        g_hold_answer = 0xFFFF;
        PERS_PostHoldSession([](uint32_t answer) { g_hold_answer = answer; });
        Take(OS_TASK_PERS);
        EXPECT_TRUE(PERS_IsHoldActive());
        EXPECT_EQ(BATT_GetHoldSwitch(), 1u);
        EXPECT_TRUE(PERS_IsHoldActive()) << "until the engine has run the hold's key function";
        ASSERT_EQ(Take(OS_TASK_UIMMI_ENGINE).size(), 0u) << "the key function is a call-message";
        Take(OS_TASK_PERS);
        EXPECT_FALSE(PERS_IsHoldActive());
        EXPECT_EQ(g_hold_answer, 0u);
        EXPECT_EQ(BATT_GetHoldSwitch(), 0u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// The mode flag other subsystems set is the hold: notice 22 carries the
// flag inverted.
TEST(PersSlots, ModeFlagIsTheHoldWithItsNotice) {
    const auto r = OnBoard([] {
        Fresh();
        for (const uint8_t on : {uint8_t{1}, uint8_t{0}}) {
            PERS_SetModeFlag(on);
            EXPECT_EQ(PERS_IsHoldActive(), on != 0);
            EXPECT_EQ(BATT_GetHoldSwitch(), on);
            std::vector<Bytes> notices;
            for (const Seen& s : Take(OS_TASK_PERS)) {
                if (s.number == PERS_MSG_SYSTEM_NOTICE) notices.push_back(s.body);
            }
            ASSERT_EQ(notices.size(), 1u) << int(on);
            EXPECT_EQ(be::Get32(&notices[0][4]), 22u);
            EXPECT_EQ(be::Get32(&notices[0][8]), on != 0 ? 0u : 1u);
            Take(OS_TASK_CP);
        }
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

}  // namespace

}  // namespace pers_slots_test

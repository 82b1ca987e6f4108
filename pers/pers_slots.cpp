// Request slots, the data-transaction window, the owner selection and the
// selection hold of the "PERS task".
#include "pers/pers_slots.h"

#include <cstring>

#include "callproc/audio/cp_audio_requests.h"
#include "callproc/context/cp_list_reports.h"
#include "callproc/context/cp_data_session.h"
#include "data_services/rds_dispatch.h"
#include "drivers/battery.h"
#include "mmi/uimmi_progkeys.h"
#include "pers/pers_host.h"
#include "pers/pers_requests.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// A new message is accepted in states 0 and 1 and refused above that. Values above 3 are reported
// as errors.
constexpr uint32_t kStateIdle = 0, kStateSending = 1, kStateHoldingBusy = 3;
constexpr uint32_t kKeyFunctionHold = 100;
constexpr uint8_t kItemHold = 255;
constexpr uint8_t kCodeOwnNode = 255, kCodeOtherNode = 223;
constexpr uint32_t kKindReselect = 2, kKindHold = 1;
// 0x1CBF: {u32 kind, u8 node, u8 item} after the address block.
constexpr uint32_t kSelectBytes = 8 + 4 + 4 + 2;

// The next index links a slot into either the free list or the used list, so a slot can be on only
// one of them at a time.
struct Slot {
    uint32_t context;
    const PERS_SlotCallbacks* callbacks;
    uint8_t request[PERS_SLOT_REQUEST_BYTES];
    OS_Timer* timer;
    uint8_t next;
};

struct Held {
    uint8_t flag;
    uint8_t slot;
    OS_Message* msg;
};

// A slot is taken with PERS_SlotAlloc, given its request bytes, posted to the "CP task" under
// supervision and put back by the reply that ends it. Messages that the client wants delayed wait
// in held, which owns them until they are forwarded or freed. The window, owner and hold fields
// belong to separate services and are not touched by ClearAll.
struct State {
    Slot slots[PERS_SLOTS];
    uint8_t free_head;
    uint8_t used_head;
    const PERS_SlotClient* client;
    Held held[PERS_SLOT_MAX_HELD];
    uint8_t held_count;
    uint32_t service_state;
    uint8_t window_open;
    uint8_t window_slot;
    uint8_t owner;
    uint8_t last_item;
    uint8_t hold;
    PERS_HoldFunction* hold_function;
};

constexpr State Initial() {
    State s{};
    // Chains the slots 0, 1, 2 and so on; the last one links to PERS_SLOTS. The list walks test
    // for an index below PERS_SLOTS, so that value ends a list just as PERS_SLOT_NONE does.
    for (uint8_t i = 0; i < PERS_SLOTS; ++i) s.slots[i].next = static_cast<uint8_t>(i + 1);
    s.free_head = 0;
    s.used_head = PERS_SLOT_NONE;
    s.window_slot = PERS_WINDOW_NO_SLOT;
    return s;
}

State g = Initial();

// Drops every slot and held message without calling a callback. Timers must be deleted before the
// slot is overwritten, since the slot holds the only pointer to them.
void ClearAll() {
    for (uint8_t i = 0; i < PERS_SLOTS; ++i) {
        Slot& s = g.slots[i];
        if (s.timer != nullptr) OS_TimerDelete(&s.timer);
        s = Slot{};
        s.next = static_cast<uint8_t>(i + 1);  // the last one links to "none"
    }
    g.free_head = 0;
    g.used_head = PERS_SLOT_NONE;
    for (uint8_t i = 0; i < g.held_count; ++i) OS_Free(g.held[i].msg);
    g.held_count = 0;
}

uint8_t UsedCount() {
    uint8_t n = 0;
    // The bound on n ends the walk even if the links form a loop; the count then comes out as
    // PERS_SLOTS + 1.
    for (uint8_t s = g.used_head; s < PERS_SLOTS && n <= PERS_SLOTS; s = g.slots[s].next) ++n;
    return n;
}

// ---- supervision

// Runs in the "PERS task": a slot that still has its timer, and whose timer
// was not started again meanwhile, got no reply in time.
void SupervisionExpired(void* payload) {
    uint8_t slot;
    std::memcpy(&slot, payload, sizeof slot);
    if (slot >= PERS_SLOTS) return;
    const Slot& s = g.slots[slot];
    if (s.timer == nullptr || OS_TimerIsRunning(s.timer)) return;
    // Bits 18 to 21 of the first request word: 0x00140000 gives 5. With state 1, slot 2 and three
    // held messages the diagnostic reads 0x01020503.
    const uint32_t kind = (be::Get32(s.request) >> 18) & 0xF;
    const uint32_t diagnostic = (g.service_state << 24) | (uint32_t{slot} << 16) | (kind << 8) | g.held_count;
    SYSERR_Fatal(diagnostic, (uint32_t{UsedCount()} << 16) | (CP_GetChannelFlag() & 0xFFFF), SYSERR_HERE());
}

// Timer context: the check runs in the "PERS task".
void OnSupervisionTimer(uint32_t* arg) {
    auto* p = static_cast<uint8_t*>(OS_AllocCallMsg(OS_TASK_PERS, SupervisionExpired, sizeof(uint8_t)));
    *p = static_cast<uint8_t>(*arg);
    OS_SendCallMsg(OS_TASK_PERS);
}

// A running timer is left alone, so posting again for the same slot does not extend the time
// allowed for the first reply.
void StartSupervision(uint8_t slot) {
    Slot& s = g.slots[slot];
    if (s.timer == nullptr) s.timer = OS_TimerCreateWithArg(OnSupervisionTimer, slot);
    if (!OS_TimerIsRunning(s.timer)) OS_TimerStart(s.timer, PERS_SLOT_SUPERVISION_MS);
}

// 0x1806 to the "CP task": the slot's 8 request bytes unchanged.
void PostRequestBytes(uint8_t slot) {
    uint8_t m[sizeof(OS_Message) + PERS_SLOT_REQUEST_BYTES] = {};
    const OS_Message header{sizeof m, PERS_MSG_SLOT_REQUEST, 0};
    std::memcpy(m, &header, sizeof header);
    std::memcpy(m + sizeof header, g.slots[slot].request, PERS_SLOT_REQUEST_BYTES);
    OS_PostMessage(OS_TASK_CP, reinterpret_cast<const OS_Message*>(m));
}

// ---- replies: {u8 slot, u8 continuation, 2 zero bytes, u32 word}

struct Reply {
    uint8_t slot;
    uint8_t continuation;
    uint32_t word;
    const PERS_SlotCallbacks* callbacks;
    uint32_t context;
};

// False for a slot index above 4 (ignored).
bool ReadReply(const OS_Message* msg, Reply* out) {
    if (msg->length < sizeof(OS_Message) + 1) return false;
    const auto* body = reinterpret_cast<const uint8_t*>(msg + 1);
    if (body[0] >= PERS_SLOTS) return false;
    const Slot& s = g.slots[body[0]];
    *out = Reply{body[0], msg->length >= sizeof(OS_Message) + 2 ? body[1] : uint8_t{0},
                 msg->length >= sizeof(OS_Message) + 8 ? be::Get32(body + 4) : 0, s.callbacks, s.context};
    return true;
}

// ---- flow control

void Hold(uint8_t flag, uint8_t slot, OS_Message* msg) {
    // Checked before the write, as the array has no room beyond PERS_SLOT_MAX_HELD. Messages are
    // kept in order of arrival.
    if (g.held_count >= PERS_SLOT_MAX_HELD) SYSERR_Fatal(PERS_FATAL_TOO_MANY_HELD, g.held_count, SYSERR_HERE());
    g.held[g.held_count++] = Held{flag, slot, msg};
}

// ---- data-transaction window: only its end matters

void WindowNothing(uint8_t, uint32_t) {}
void WindowResult(uint8_t, uint32_t, const uint32_t*) {}
// The reply handlers run the callback before they release the slot, so the window has let go of
// the slot number by the time another user can be given it.
void WindowClose(uint8_t, uint32_t) {
    g.window_open = 0;
    g.window_slot = PERS_WINDOW_NO_SLOT;
}
void WindowFailed(uint8_t slot, uint32_t context, const uint32_t*) { WindowClose(slot, context); }

constexpr PERS_SlotCallbacks kWindowCallbacks{WindowNothing, WindowResult, WindowClose, WindowFailed, WindowClose};
constexpr uint32_t kWindowMode = 3;

// ---- selection hold

void HoldEnded(void*) {
    g.hold = 0;
    PERS_ReselectLast();
    const uint32_t answer = BATT_SetHoldSwitch(0);
    PERS_HoldFunction* function = g.hold_function;
    if (function != nullptr) function(answer);
}

// The MMI engine's task: the end is handled in the "PERS task".
void HoldKeyDone(uint32_t) { OS_PostCall(OS_TASK_PERS, HoldEnded); }

void HoldCall(void* payload) {
    PERS_HoldFunction* function;
    std::memcpy(&function, payload, sizeof function);
    PERS_HoldSelection(function);
}

}  // namespace

extern "C" {

void PERS_SlotsInit(const PERS_SlotClient* client) {
    g.client = client;
    ClearAll();
}

void PERS_ReqSlotInstallOps(const PERS_SlotClient* ops) { PERS_SlotsInit(ops); }

// Forwards in order of arrival and gives up ownership of each message. The service state stays as
// it is; PERS_SlotsReset is what returns it to idle.
void PERS_ReqSlotFlushQueue(void) {
    for (uint8_t i = 0; i < g.held_count; ++i) OS_ForwardMessage(OS_TASK_CP, g.held[i].msg->number, g.held[i].msg);
    g.held_count = 0;
}

// Answers each held message on behalf of the "CP task": the slot number is followed by seven zero
// bytes, the layout ReadReply takes. The answers are posted, so no slot callback runs inside this
// loop. The messages themselves go no further and are freed here.
void PERS_ReqSlotCancelQueue(void) {
    for (uint8_t i = 0; i < g.held_count; ++i) {
        uint8_t m[sizeof(OS_Message) + 8] = {};
        const OS_Message header{sizeof m, PERS_MSG_SLOT_RESULT_2, 0};
        std::memcpy(m, &header, sizeof header);
        m[sizeof header] = g.held[i].slot;
        OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(m));
        OS_Free(g.held[i].msg);
    }
    g.held_count = 0;
}

// Moves the head of the free list to the head of the used list. From a fresh start the first call
// returns 0 and the second 1, leaving the used list 1, 0 and the free list starting at 2. Running
// out of slots is fatal.
uint8_t PERS_SlotAlloc(uint32_t context, const PERS_SlotCallbacks* callbacks) {
    const uint8_t a = g.free_head;
    if (a >= PERS_SLOTS) SYSERR_Fatal(PERS_FATAL_NO_FREE_SLOT, UsedCount(), SYSERR_HERE());
    Slot& s = g.slots[a];
    // Must be read before next is reused below as the link of the used list.
    g.free_head = s.next;
    if (s.timer != nullptr) OS_TimerDelete(&s.timer);
    s.context = context;
    s.callbacks = callbacks;
    std::memset(s.request, 0, sizeof s.request);
    s.next = g.used_head;
    g.used_head = a;
    return a;
}

// Belongs between PERS_SlotAlloc and the post: allocation zeroes the bytes, and zeros are what
// would be sent otherwise.
void PERS_SlotSetRequest(uint8_t slot, const uint8_t* request) {
    if (slot >= PERS_SLOTS) return;
    std::memcpy(g.slots[slot].request, request, PERS_SLOT_REQUEST_BYTES);
}

bool PERS_HasUsedSlot(void) { return g.used_head < PERS_SLOTS; }
bool PERS_HasFreeSlot(void) { return PERS_HasUsedSlot(); }

void PERS_SlotRelease(uint8_t a) {
    if (a >= PERS_SLOTS) return;
    Slot& s = g.slots[a];
    if (g.used_head == a) {
        g.used_head = s.next;
        // The last used slot is necessarily the head of its list, so the list can become empty
        // only in this branch.
        if (g.used_head >= PERS_SLOTS) CP_NotifyDataPathIdle();
    } else {
        uint8_t prev = g.used_head;
        while (prev < PERS_SLOTS && g.slots[prev].next != a) prev = g.slots[prev].next;
        // Not on the used list: pushing it on the free list again would
        // hand it out twice.
        if (prev >= PERS_SLOTS) return;
        g.slots[prev].next = s.next;
    }
    s.next = g.free_head;
    g.free_head = a;
    // A late reply for this slot then finds no callback to run.
    s.callbacks = nullptr;
    if (s.timer != nullptr) OS_TimerDelete(&s.timer);
    // The client hears only of the release that empties the used list, and a nonzero answer from
    // last_released suppresses released. Both calls come last, when the lists are consistent
    // again, so the client may allocate a slot from within them.
    if (g.used_head < PERS_SLOTS || g.client == nullptr) return;
    const uint32_t kept = g.client->last_released != nullptr ? g.client->last_released() : 0;
    if (kept == 0 && g.client->released != nullptr) g.client->released();
}

void PERS_SlotPostRequest(uint8_t slot) {
    if (slot >= PERS_SLOTS) return;
    StartSupervision(slot);
    PostRequestBytes(slot);
}

void PERS_ReqSlotCancel(uint8_t slot) { PERS_SlotPostRequest(slot); }

// Takes ownership of a heap-built message: it is forwarded, held, or freed when refused. A message
// of another kind is only reported and stays with the caller.
void PERS_SlotSendMessage(uint8_t slot, OS_Message* msg) {
    if (msg->kind != OS_MSG_KIND_HEAP_BUILT) {
        SYSERR_Report(PERS_ERR_SLOT_NOT_HEAP, SYSERR_HERE(), msg->kind, msg->number);
        return;
    }
    if (g.service_state > kStateSending) {
        SYSERR_Report(PERS_ERR_SLOT_HOLDING, SYSERR_HERE(), g.service_state, msg->number);
        OS_Free(msg);
        return;
    }
    g.service_state = kStateSending;
    // Supervision starts before the client is asked, so time spent in the held queue counts
    // against the reply time.
    if (slot < PERS_SLOTS) StartSupervision(slot);
    const uint32_t answer =
        g.client != nullptr && g.client->message != nullptr ? g.client->message(msg) : PERS_CLIENT_SEND;
    switch (answer) {
        // A plain hold leaves the state at sending, so later messages still reach the client. The
        // busy hold moves it to 3, after which further messages are refused until PERS_SlotsReset.
        case PERS_CLIENT_HOLD: Hold(1, slot, msg); break;
        case PERS_CLIENT_HOLD_BUSY:
            Hold(2, slot, msg);
            // The client may have changed the state during its call, for example through
            // PERS_SlotsReset; the new state is then kept and reported, while the message stays
            // held.
            if (g.service_state == kStateSending) {
                g.service_state = kStateHoldingBusy;
            } else {
                SYSERR_Report(PERS_ERR_SLOT_BUSY_STATE, SYSERR_HERE(), g.service_state, 0);
            }
            break;
        default: OS_ForwardMessage(OS_TASK_CP, msg->number, msg); break;
    }
}

// Held messages are dropped without an answer to their slots; the slots and their timers are left
// as they are. An unexpected state is reported but still reset.
void PERS_SlotsReset(void) {
    for (uint8_t i = 0; i < g.held_count; ++i) OS_Free(g.held[i].msg);
    g.held_count = 0;
    if (g.service_state > kStateHoldingBusy) {
        SYSERR_Report(PERS_ERR_SLOT_RESET_STATE, SYSERR_HERE(), g.service_state, 0);
    }
    g.service_state = kStateIdle;
    OS_PostEvent(OS_TASK_CP, PERS_EVT_SLOTS_RESET, 0);
}

void PERS_SlotsIdleCheck(void) {
    if (PERS_HasUsedSlot()) return;
    if (g.service_state > kStateHoldingBusy) {
        SYSERR_Report(PERS_ERR_SLOT_IDLE_STATE, SYSERR_HERE(), g.service_state, 0);
    }
    if (g.client != nullptr && g.client->idle != nullptr) g.client->idle();
}

uint8_t PERS_GetSlotServiceState(void) { return static_cast<uint8_t>(g.service_state); }

// ---- replies

void PERS_SlotReplyAccepted(const OS_Message* msg) {
    Reply r;
    if (!ReadReply(msg, &r)) return;
    Slot& s = g.slots[r.slot];
    // Acceptance ends the supervision while the slot stays in use, so the wait for the results
    // that follow is not timed here.
    if (s.timer != nullptr) OS_TimerDelete(&s.timer);
    if (r.callbacks != nullptr && r.callbacks->accepted != nullptr) r.callbacks->accepted(r.slot, r.context);
}

void PERS_SlotReplyResult(const OS_Message* msg) {
    Reply r;
    if (!ReadReply(msg, &r)) return;
    if (r.callbacks != nullptr && r.callbacks->result != nullptr) r.callbacks->result(r.slot, r.context, &r.word);
    // The slot is kept only if both the continuation byte and the "more" bit are set. A reply too
    // short to carry the word reads as 0 and therefore ends the slot.
    if (r.continuation != 0 && (r.word & PERS_SLOT_MORE_RESULTS) != 0) return;
    PERS_SlotRelease(r.slot);
}

void PERS_SlotReplyDone(const OS_Message* msg) {
    Reply r;
    if (!ReadReply(msg, &r)) return;
    // The callback runs before the release, so the slot still belongs to its user while it does.
    if (r.callbacks != nullptr && r.callbacks->done != nullptr) r.callbacks->done(r.slot, r.context);
    PERS_SlotRelease(r.slot);
}

void PERS_SlotReplyFailed(const OS_Message* msg) {
    Reply r;
    if (!ReadReply(msg, &r)) return;
    if (r.callbacks != nullptr && r.callbacks->failed != nullptr) r.callbacks->failed(r.slot, r.context, &r.word);
    PERS_SlotRelease(r.slot);
}

void PERS_SlotReplyCancelled(const OS_Message* msg) {
    Reply r;
    if (!ReadReply(msg, &r)) return;
    if (r.callbacks != nullptr && r.callbacks->cancelled != nullptr) r.callbacks->cancelled(r.slot, r.context);
    PERS_SlotRelease(r.slot);
}

// ---- data-transaction window: {u32 open} after the address block

void PERS_HandleTransactionWindow(const OS_Message* msg) {
    if (msg->length < sizeof(OS_Message) + 8) return;
    const uint32_t open = be::Get32(reinterpret_cast<const uint8_t*>(msg + 1) + 4);
    if (open == 1) {
        if (g.window_open != 0) return;
        // Set before the transaction starts; a repeated open returns early above and cannot start
        // a second one. Values other than 0 and 1 are ignored.
        g.window_open = 1;
        g.window_slot = RDS_StartDataTransaction(0, &kWindowCallbacks, 0, 0, kWindowMode);
        OS_PostEvent(OS_TASK_PERS, PERS_EVT_WINDOW_OPENED, 0);
    } else if (open == 0) {
        // The transaction's own supervision is its starter's: closing only
        // sends the stop.
        if (g.window_open != 0 && g.window_slot < PERS_SLOTS) PostRequestBytes(g.window_slot);
        g.window_open = 0;
        g.window_slot = PERS_WINDOW_NO_SLOT;
        OS_PostEvent(OS_TASK_PERS, PERS_EVT_WINDOW_CLOSED, 0);
    }
}

// ---- owner selection

void PERS_SetSelectionOwner(const OS_Message* msg) {
    if (msg->length < sizeof(OS_Message) + sizeof(PERS_NodeAddress)) return;
    const auto* a = reinterpret_cast<const PERS_NodeAddress*>(msg + 1);
    // The latest caller replaces any earlier owner. Only the sub-address is kept, so the node
    // plays no part in the ownership check of PERS_HandleSelect1CBF.
    g.owner = a->sub_address;
    PERS_SendMsg1CC0(a->node, a->sub_address, 0, 1);
}

void PERS_ClearSelectionOwner(const OS_Message*) { g.owner = 0; }

void PERS_HandleSelect1CBF(const OS_Message* msg) {
    if (msg->length < kSelectBytes) return;
    const auto* a = reinterpret_cast<const PERS_NodeAddress*>(msg + 1);
    const auto* body = reinterpret_cast<const uint8_t*>(msg + 1) + sizeof(PERS_NodeAddress);
    const uint8_t node = body[4];
    const uint8_t item = body[5];
    // A requester that is not the owner gets answer 3 and changes nothing. After
    // PERS_ClearSelectionOwner the owner is 0, which only sub-address 0 matches.
    if (a->sub_address != g.owner) {
        PERS_SendMsg1CC0(a->node, a->sub_address, item, 3);
        return;
    }
    PERS_PostSelection(item, node == OS_GetLocalNodeId() ? kCodeOwnNode : kCodeOtherNode, 0);
    PERS_SendMsg1CC0(a->node, a->sub_address, item, 0);
    g.last_item = item;
}

void PERS_PostSelection(uint8_t item, uint8_t code, uint32_t kind) {
    uint8_t m[16] = {};
    const OS_Message header{sizeof m, PERS_MSG_SELECTION, 0};
    std::memcpy(m, &header, sizeof header);
    // Item and code follow the 8-byte head; two zero bytes then align the kind word at offset 12.
    m[8] = item;
    m[9] = code;
    be::Put32(m + 12, kind);
    OS_PostMessage(OS_TASK_CP, reinterpret_cast<const OS_Message*>(m));
}

void PERS_ReselectLast(void) { PERS_PostSelection(g.last_item, kCodeOwnNode, kKindReselect); }

void PERS_SelectItem(uint8_t item, uint32_t kind) {
    PERS_PostSelection(item, kCodeOwnNode, kind);
    // The hold item must not replace the remembered one: with item 7 selected, a hold posts 255,
    // and PERS_ReselectLast later brings back 7.
    if (kind != kKindHold) g.last_item = item;
}

// Two lookups: the row gives a linked record, and that record gives the channel number, cut to 16
// bits. The database image must be loaded; otherwise this is fatal.
uint16_t PERS_ReadChannelLink(uint16_t row) {
    if (!DB_IsLoaded(1)) SYSERR_Fatal(PERS_PARAM_CHANNEL_LINK, row, SYSERR_HERE());
    const uint32_t linked = DB_ReadParam(nullptr, PERS_PARAM_CHANNEL_LINK, row, 0, 0, 0, 0);
    return static_cast<uint16_t>(DB_ReadParam(nullptr, PERS_PARAM_LINKED_CHANNEL, linked, 0, 0, 0, 0));
}

// ---- selection hold

void PERS_SetHold(uint8_t flag) {
    g.hold = flag;
    if (flag == 0) PERS_ReselectLast();
    BATT_SetHoldSwitch(flag);
    if (flag != 0) {
        PERS_SelectItem(kItemHold, kKindHold);
        CP_PostAudioRefresh();
    }
    PERS_PostSystemNotice(22, flag == 0 ? 1 : 0, 0, 0);
}

bool PERS_IsHoldActive(void) { return g.hold != 0; }

void PERS_SetModeFlag(uint8_t on) { PERS_SetHold(on); }

// Ends through HoldKeyDone, which posts HoldEnded back to the "PERS task". The function is stored
// before the key function is requested so that HoldEnded finds it; a second call during a hold
// replaces it.
void PERS_HoldSelection(PERS_HoldFunction* function) {
    g.hold_function = function;
    g.hold = 1;
    BATT_SetHoldSwitch(1);
    PERS_SelectItem(kItemHold, kKindHold);
    CP_PostAudioRefresh();
    UIMMI_RequestKeyFunction(kKeyFunctionHold, HoldKeyDone, 0);
}

// For callers in other tasks: the payload is the function pointer itself, and HoldCall starts the
// hold in the "PERS task".
void PERS_PostHoldSession(PERS_HoldFunction* function) {
    auto* p = OS_AllocCallMsg(OS_TASK_PERS, HoldCall, sizeof function);
    std::memcpy(p, &function, sizeof function);
    OS_SendCallMsg(OS_TASK_PERS);
}

// ---- tests

void PERS_GetSlotsViewForTest(PERS_SlotsView* out) {
    *out = PERS_SlotsView{g.free_head, g.used_head, UsedCount(),  g.held_count, g.service_state,
                          g.window_open, g.window_slot, g.owner, g.last_item};
}

// Each test boots afresh: timers and held messages of an earlier boot are
// forgotten, not deleted.
void PERS_SlotsResetForTest(void) { g = Initial(); }

}  // extern "C"

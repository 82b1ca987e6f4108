// Modem data-link requests of the "PERS task". See mdlink_requests.h.
#include "pers/datalink/mdlink_requests.h"

#include <cstring>

#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

// Client calls become messages to the "CP task", and the status messages that come back become
// slot changes and callbacks. A slot is claimed when its open request is posted, but its device
// stays 0 until MDLINK_ST_OPENED brings one; a send before that is answered with
// MDLINK_ST_NO_DEVICE. Clients name a link by link id, while reports name it by device or, when
// they answer an open, by slot index. A refusal, a close report or PERS_FreeLinkSlot gives the
// slot back. One transmit turn is tracked for the whole table, not one per slot.
struct State {
    PERS_LinkSlot slots[PERS_LINK_SLOTS] = {};
    // Slot of the link opened last, used by PERS_LinkControl and PERS_LinkKey. PERS_LINK_NONE
    // equals the array size, so test for it before indexing slots.
    uint32_t current = PERS_LINK_NONE;
    // Device whose turn is running; 0 means no turn.
    uint32_t turn_device = 0;
    const PERS_LinkTurnListener* listener = nullptr;
};

State g;

// The bound is tested first, so PERS_LINK_NONE and any index from a message can be passed in
// without reading past the array.
bool Valid(uint32_t slot) { return slot < PERS_LINK_SLOTS && g.slots[slot].in_use != 0; }

// Does nothing for a slot out of range or without a status function. The function is looked up in
// the slot, so a report must go out before the slot is freed.
void CallStatus(uint32_t slot, uint32_t status) {
    if (slot >= PERS_LINK_SLOTS) return;
    PERS_LinkStatusFn* fn = g.slots[slot].status.get();
    if (fn != nullptr) fn(slot, status);
}

// {u16 length, u16 number, u32 kind, body} to the "CP task" (native words,
// as the "CP task" reads them).
void Post(uint16_t number, uint16_t length, const void* body, uint32_t body_size) {
    uint8_t m[96] = {};
    const OS_Message header{length, number, 0};
    std::memcpy(m, &header, sizeof header);
    std::memcpy(m + sizeof header, body, body_size);
    OS_PostMessage(OS_TASK_CP, reinterpret_cast<const OS_Message*>(m));
}

void PostWord(uint16_t number, uint32_t word) { Post(number, 12, &word, sizeof word); }

// Body word i of 0x0C48 (big-endian); 0 beyond the message.
uint32_t Word(const OS_Message* msg, uint32_t i) {
    uint32_t w = 0;
    // The message length includes the header: word 2 needs at least 8 + 4 * 3 = 20 bytes.
    if (msg->length >= sizeof(OS_Message) + 4 * (i + 1)) {
        w = be::Get32(reinterpret_cast<const uint8_t*>(msg + 1) + 4 * i);
    }
    return w;
}

}  // namespace

extern "C" {

// Takes the lowest free slot and returns its index, or PERS_LINK_NONE with nothing posted when all
// are in use. The result only means that the request was posted; the outcome comes later through
// the status function.
uint32_t PERS_PostSlotRequest184E(uint16_t link_id, MDLINK_ReceiveFn* receive, PERS_LinkStatusFn* status) {
    uint32_t slot = 0;
    while (slot < PERS_LINK_SLOTS && g.slots[slot].in_use != 0) ++slot;
    if (slot == PERS_LINK_SLOTS) return PERS_LINK_NONE;
    PERS_LinkSlot& s = g.slots[slot];
    s = PERS_LinkSlot{};
    s.in_use = 1;
    s.link_id = link_id;
    s.index = slot;
    s.status = status;
    // Body layout: link id at 0, two zero bytes, receive function at 4 (0 for none), slot index at
    // 8. With the header that makes 20 bytes.
    uint8_t body[12] = {};
    std::memcpy(body, &link_id, sizeof link_id);
    const uint32_t fn = receive != nullptr ? OS_FnToU32(receive) : 0;
    std::memcpy(body + 4, &fn, sizeof fn);
    std::memcpy(body + 8, &slot, sizeof slot);
    Post(MDLINK_MSG_OPEN, 20, body, sizeof body);
    return slot;
}

void PERS_LinkSend(uint16_t link_id, const uint8_t* data, uint32_t length) {
    const uint32_t slot = PERS_FindLinkSlotById(link_id);
    if (slot == PERS_LINK_NONE) return;
    const uint32_t device = g.slots[slot].device;
    if (device == 0) {
        CallStatus(slot, MDLINK_ST_NO_DEVICE);
        return;
    }
    if (length > PERS_LINK_SEND_MAX) {
        // The message holds 80 bytes: nothing is cut silently.
        SYSERR_Report(PERS_ERR_LINK_SEND_LONG, SYSERR_HERE(), length, link_id);
        CallStatus(slot, MDLINK_ST_LENGTH);
        return;
    }
    // Device at 0, length at 4, data from 6. The message has the same size for every block: 8 + 86
    // = 94 bytes, sent as 96, so the length field alone tells how much of the data area counts.
    uint8_t body[4 + 2 + PERS_LINK_SEND_MAX] = {};
    std::memcpy(body, &device, sizeof device);
    const auto l = static_cast<uint16_t>(length);
    std::memcpy(body + 4, &l, sizeof l);
    if (length != 0) std::memcpy(body + 6, data, length);
    Post(MDLINK_MSG_SEND, 96, body, sizeof body);
    // Reported as soon as the message is posted, before this call returns; it does not show that
    // the block was transmitted.
    CallStatus(slot, MDLINK_ST_SENT);
}

void PERS_LinkControl(uint32_t kind) {
    if (kind == 1) {
        uint32_t device = 0;
        if (g.current == PERS_LINK_NONE) {
            SYSERR_Report(PERS_ERR_LINK_NO_CURRENT, SYSERR_HERE(), kind, 0);
        } else {
            device = g.slots[g.current].device;
        }
        // Without a current link the error is reported and the message still goes out, with device
        // 0.
        PostWord(MDLINK_MSG_START, device);
    } else if (kind == 5) {
        // Forgets the turn locally, with no message and no call to the listener. The next slot-due
        // report can then start a new turn.
        g.turn_device = 0;
    }
}

// Only asks for the close: the slot stays in use until MDLINK_ST_CLOSED arrives. An unknown link
// id is reported and posted as device 0.
void PERS_LinkClose(uint16_t link_id) {
    const uint32_t slot = PERS_FindLinkSlotById(link_id);
    uint32_t device = 0;
    if (slot == PERS_LINK_NONE) {
        SYSERR_Report(PERS_ERR_LINK_NO_SLOT, SYSERR_HERE(), link_id, 0);
    } else {
        device = g.slots[slot].device;
    }
    PostWord(MDLINK_MSG_CLOSE, device);
}

void PERS_LinkKey(uint32_t key, uint8_t value) {
    if (g.current == PERS_LINK_NONE || (key != ')' && key != '+')) return;
    uint8_t body[12] = {};
    std::memcpy(body, &key, sizeof key);
    body[4] = value;
    const uint32_t device = g.slots[g.current].device;
    std::memcpy(body + 8, &device, sizeof device);
    Post(MDLINK_MSG_KEY, 20, body, sizeof body);
}

// The first in-use slot whose key (its index word) matches gives its link
// id; 0 when none does.
uint16_t PERS_GetSlotValueByKey(uint32_t key) {
    for (const PERS_LinkSlot& s : g.slots) {
        if (s.in_use != 0 && s.index == key) return s.link_id;
    }
    return 0;
}

uint32_t PERS_FindLinkSlotById(uint16_t link_id) {
    for (uint32_t i = 0; i < PERS_LINK_SLOTS; ++i) {
        if (g.slots[i].in_use != 0 && g.slots[i].link_id == link_id) return i;
    }
    return PERS_LINK_NONE;
}

uint32_t PERS_FindLinkSlotByDevice(uint32_t device) {
    // Slots still waiting for their open answer hold device 0, so a search for 0 would wrongly
    // match one of them.
    if (device == 0) return PERS_LINK_NONE;
    for (uint32_t i = 0; i < PERS_LINK_SLOTS; ++i) {
        if (g.slots[i].in_use != 0 && g.slots[i].device == device) return i;
    }
    return PERS_LINK_NONE;
}

uint32_t PERS_GetLinkSlotDevice(uint32_t slot) { return Valid(slot) ? g.slots[slot].device : 0; }

PERS_LinkStatusFn* PERS_GetLinkSlotFunction(uint32_t slot) {
    return Valid(slot) ? g.slots[slot].status.get() : nullptr;
}

// Returns 1 when the slot was in use, else 0. It posts nothing, and later reports for the device
// no longer find this slot.
uint32_t PERS_FreeLinkSlot(uint32_t slot) {
    if (!Valid(slot)) return 0;
    g.slots[slot] = PERS_LinkSlot{};
    if (g.current == slot) g.current = PERS_LINK_NONE;
    return 1;
}

void PERS_SetLinkTurnListener(const PERS_LinkTurnListener* listener) { g.listener = listener; }

void PERS_HandleLinkStatus(OS_Message* msg) {
    if (msg == nullptr) return;
    const uint32_t status = Word(msg, 0);
    const uint32_t device = Word(msg, 1);
    const uint32_t index = Word(msg, 2);
    switch (status) {
        case MDLINK_ST_OPENED:
            // A slot freed meanwhile (a close before the answer) stays free.
            if (!Valid(index)) return;
            CallStatus(index, MDLINK_ST_OPENED);
            g.slots[index].device = device;
            g.current = index;
            return;
        case MDLINK_ST_SLOT_DUE: {
            // While a turn is running, further slot-due reports are dropped, whichever device they
            // name.
            if (g.turn_device != 0) return;
            const uint32_t slot = PERS_FindLinkSlotByDevice(device);
            g.turn_device = device;
            if (g.listener != nullptr && g.listener->started != nullptr) g.listener->started(slot);
            if (slot != PERS_LINK_NONE) CallStatus(slot, MDLINK_ST_SLOT_DUE);
            return;
        }
        case MDLINK_ST_REFUSED:
            if (!Valid(index)) return;
            // Must come before the free, which erases the status function.
            CallStatus(index, MDLINK_ST_REFUSED);
            PERS_FreeLinkSlot(index);
            return;
        case MDLINK_ST_TURN_ENDED: {
            const uint32_t slot = PERS_FindLinkSlotByDevice(device);
            // Only the device that holds the turn can end it; after PERS_LinkControl(5) a late
            // report for the old turn stops here.
            if (device != g.turn_device) return;
            g.turn_device = 0;
            if (g.listener != nullptr && g.listener->ended != nullptr) g.listener->ended(slot);
            if (slot != PERS_LINK_NONE) CallStatus(slot, MDLINK_ST_TURN_ENDED);
            return;
        }
        case MDLINK_ST_CLOSED: {
            const uint32_t slot = PERS_FindLinkSlotByDevice(device);
            if (slot != PERS_LINK_NONE) {
                CallStatus(slot, MDLINK_ST_CLOSED);
                // The free fails here only if the status function called just above has already
                // freed the slot.
                if (PERS_FreeLinkSlot(slot) == 0) SYSERR_Report(PERS_ERR_LINK_SLOT_UNUSED, SYSERR_HERE(), slot, 0);
            }
            g.current = PERS_LINK_NONE;
            return;
        }
        case MDLINK_ST_LENGTH:
        case MDLINK_ST_INDICATION: {
            const uint32_t slot = PERS_FindLinkSlotByDevice(device);
            if (slot != PERS_LINK_NONE) CallStatus(slot, status);
            return;
        }
        default:
            SYSERR_Report(PERS_ERR_LINK_STATUS, SYSERR_HERE(), status, device);
            return;
    }
}

void PERS_GetLinkInfoForTest(PERS_LinkInfo* out) {
    out->current = g.current;
    out->turn_device = g.turn_device;
    out->used = 0;
    for (const PERS_LinkSlot& s : g.slots) out->used += s.in_use;
}

void PERS_LinkResetForTest(void) { g = State{}; }

}  // extern "C"

// The application model handlers (see the header): the reply split, the
// copy of family 0x1C to the MMI engine, the general application handler
// with its start-up and mode-entered sequences, the handlers of model
// states 0 and 1, and the two-slot id table.
#include "pers/pers_models.h"

#include "callproc/context/cp_list_requests.h"
#include "callproc/core/cp_channel_requests.h"
#include "data_services/rds_store.h"
#include "maintenance/console.h"
#include "mmi/display/uimmi_tones.h"
#include "mmi_screens/lists/standin_list_kinds.h"
#include "mmi_screens/lists/uilist_selector.h"
#include "mmi_screens/lists/uilist_directory.h"
#include "mmi_screens/lists/uilist_pairing.h"
#include "mmi_screens/lists/uilist_pers_services.h"
#include "mmi_screens/lists/uilist_pers_services.h"
#include "mmi_screens/lists/uilist_nav.h"
#include "pers/accessory/acc_alerts.h"
#include "pers/accessory/acc_inputs.h"
#include "pers/accessory/acc_outputs.h"
#include "pers/accessory/acc_selector.h"
#include "pers/pers_clock.h"
#include "pers/pers_info.h"
#include "pers/pers_key_actions.h"
#include "pers/pers_requests.h"
#include "pers/pers_signal_report.h"
#include "pers/pers_startup.h"
#include "signalling/ffsk/ffsk_msg.h"
#include "signalling/stun/sig_stun.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "trunked_app/trkapp_supervision.h"

namespace {

// A message number carries its family in the top six bits, so this limit accepts 0x0001 up to
// 0x9BFF (0x9BFF >> 10 = 38) and refuses 0x9C00 and above.
constexpr uint32_t kMaxFamily = 38;
// Body offsets in this code count from one of two bases: kHead when a four-byte address block
// follows the header, kPlain when the body starts right after it. Taking the wrong base shifts
// each field by four bytes.
constexpr uint32_t kHead = PERS_REQUEST_HEAD_BYTES;  // body of a message with address block
constexpr uint32_t kPlain = sizeof(OS_Message);      // body of a message without one
constexpr uint8_t kMmiSubAddress = 4;
constexpr uint8_t kEngineNodeFirst = 7;
constexpr uint8_t kEngineNodeLast = 11;
constexpr uint32_t kAppStateTrunked = 2;
constexpr uint16_t kIdleEvent = 0x2005;
constexpr uint16_t kNodeQuery = 0x1C67;  // answered with 0x1C69 when it came from this node

// State behind all the handlers. The id slots and the notice flag last from message to message,
// while `copied` and `arrived_source` serve one message on its way from the copy step to the
// application handler.
struct State {
    PERS_IdSlot slots[PERS_ID_SLOTS];
    uint16_t new_ids;
    // Set by 0x2C32 and read when the application starts. Posting the notice does not clear it;
    // PERS_ClearPendingNotice does.
    uint8_t notice_pending;
    // Forwarding and blocked gates of the id table: no feature sets them.
    uint8_t forwarding;
    uint8_t blocked;
    // The message the copy step rewrote last and the source node it came with.
    const OS_Message* copied;
    // Meaningful only while `copied` points to the message being handled.
    uint8_t arrived_source;
};

// A slot is free because `used` is 0, whatever its id holds, so the start value PERS_ID_START is
// never taken for a stored id.
constexpr State kInitial = {
    {{PERS_ID_START, 0, 0, {}}, {PERS_ID_START, 0, 0, {}}}, 0, 0, 0, 0, nullptr, 0,
};
State g = kInitial;

// Keeps the top six bits and clears the low ten: 0x1C5D gives 0x1C00, 0x2C2D gives 0x2C00.
uint16_t Family(uint16_t number) { return number & 0xFC00; }
// Number 0 is refused separately, because its family, 0, would pass the range test.
bool Valid(uint16_t number) { return number != 0 && (number >> 10) <= kMaxFamily; }

const uint8_t* Bytes(const OS_Message* msg) { return reinterpret_cast<const uint8_t*>(msg); }
// The message holds `n` bytes from `offset`.
bool Has(const OS_Message* msg, uint32_t offset, uint32_t n) { return msg->length >= offset + n; }
// The three readers check no length. A caller first asks Has() for the furthest byte it needs;
// Has(msg, kHead, 0) asks only that the address block is complete.
uint8_t U8(const OS_Message* msg, uint32_t offset) { return Bytes(msg)[offset]; }
uint16_t U16(const OS_Message* msg, uint32_t offset) { return be::Get16(Bytes(msg) + offset); }
uint32_t U32(const OS_Message* msg, uint32_t offset) { return be::Get32(Bytes(msg) + offset); }

uint8_t Local() { return OS_GetLocalNodeId(); }
uint8_t LocalSub() { return OS_GetLocalSubAddress(); }

// A message with address block and up to eight body bytes, posted as a copy.
struct Small {
    OS_Message header;
    PERS_NodeAddress address;
    uint8_t body[8];
};
// The struct is posted as raw bytes, so padding would move the body away from the offsets that
// receivers read: 8 header, 4 address and 8 body bytes.
static_assert(sizeof(Small) == 20);

// `length` is what the receiver sees and is independent of `body_bytes`; body bytes not supplied
// go out as zero. Keep `length` at 20 or less, the size of the local struct. `body` may be null
// when `body_bytes` is 0.
void Post(uint32_t task, uint16_t number, uint16_t length, PERS_NodeAddress address, const uint8_t* body,
          uint32_t body_bytes) {
    Small m{};
    m.header = OS_Message{length, number, 0};
    m.address = address;
    for (uint32_t i = 0; i < body_bytes && i < sizeof m.body; ++i) m.body[i] = body[i];
    OS_PostMessage(task, &m.header);
}

void PostWord(uint16_t number, PERS_NodeAddress address, uint32_t word) {
    // Length 16 is the 12 bytes of header and address plus this one big-endian word.
    uint8_t b[4];
    be::Put32(b, word);
    Post(OS_TASK_PERS, number, 16, address, b, sizeof b);
}

// ---- general application handler

void Family04(const OS_Message* msg) {
    switch (msg->number) {
        case 0x0401:
        case 0x0403: PERS_PostLocalNotice1C66(2); break;
        case 0x0402: {
            OS_PostEvent(OS_TASK_CP, PERS_EVT_KEY_CONTEXT, 0);
            // While the guard timer runs, a repeated 0x0402 still posts the key-context event
            // above but no second radio-state message. The timer is started only after that
            // message is posted, so one goes out per guard period of PERS_GUARD_MS.
            if (UILIST_GuardTimerRunning()) break;
            uint8_t b[6] = {};
            be::Put32(b, 6);
            Post(OS_TASK_PERS, PERS_MSG_RADIO_STATE, 20, PERS_NodeAddress{Local(), 0, Local(), 0}, b, sizeof b);
            UILIST_StartGuardTimer(PERS_GUARD_MS);
            break;
        }
        default: break;
    }
}

// Body values are length-checked before they are read, so a message that is too short skips the
// action that depends on them. Calls outside such a check run regardless of length.
void Family1C(OS_Message* msg) {
    switch (msg->number) {
        case 0x1C04: UILIST_RestartIdleTimer(); break;
        case 0x1C3D:
            if (Has(msg, kHead + 4, 4) && U32(msg, kHead + 4) == 10) TRKAPP_SupervisionChannelLost(msg);
            break;
        case 0x1C5D: TRKAPP_SupervisionModeEvent(msg); break;
        case 0x1C5E: TRKAPP_SupervisionSwitch(msg); break;
        case 0x1C72:
            if (!Has(msg, kHead + 4, 4)) break;
            if (U32(msg, kHead + 4) == 0) TRKAPP_SupervisionReleaseAlert();
            if (U32(msg, kHead + 4) == 1) TRKAPP_SupervisionHoldAlert();
            break;
        case 0x1C80:
            // Checking the word at kHead + 12 also covers the one at kHead + 8, which lies before
            // it.
            if (Has(msg, kHead + 12, 4) && U32(msg, kHead + 8) == 4 && U32(msg, kHead + 12) == 1) {
                PERS_StoreMonitorValue(msg);
            }
            // Runs for each 0x1C80, whether or not the monitor value was stored.
            UILIST_ClearSelectorOnDisplay(msg);
            break;
        case 0x1C87: {
            if (!Has(msg, kHead, 4)) break;
            const uint32_t v = U32(msg, kHead);
            // Values 2 and 4 pass control 4, values 0, 1 and 3 pass control 3, and anything higher
            // passes nothing.
            if (v == 2 || v == 4) TRKAPP_SupervisionControl(4);
            if (v == 0 || v == 1 || v == 3) TRKAPP_SupervisionControl(3);
            break;
        }
        case 0x1C89:
            if (Has(msg, kHead, 4) && U32(msg, kHead) == 2) TRKAPP_SupervisionControl(4);
            UILIST_SelectorSetMode(msg);
            TRKAPP_SupervisionHoldEvent(msg);
            break;
        case 0x1CA2:
            if (Has(msg, kHead + 4, 4) && U32(msg, kHead + 4) != 8) UIMMI_OnToneMessage(msg);
            break;
        case 0x1CAA:
            if (Has(msg, kHead + 8, 4) && U32(msg, kHead + 8) == 1) {
                UILIST_SelectorSetWordB(0xFFFF);
                UILIST_SelectorSetFlagC(0);
                UILIST_SelectorSetWordA(0xFFFF);
            }
            break;
        case 0x1CAD:
            UILIST_ReloadOnDisplayText(msg);
            CP_ClearPendingEntry(msg);
            break;
        case 0x1CAE:
            if (Has(msg, kHead, 4) && U32(msg, kHead) == 0) UILIST_SelectorRelease();
            break;
        default: break;
    }
}

void Family20(const OS_Message* msg) {
    switch (msg->number) {
        case 0x2000: UIMMI_PlayNextTone(); break;
        case 0x2001: TRKAPP_SupervisionBExpiry(); break;
        case 0x2002: TRKAPP_SupervisionRepeatTick(); break;
        case 0x2004: UILIST_OnIdleTimeout(); break;
        // This is kIdleEvent, the number AppStarted hands to PERS_TimedPostInit; the two must stay
        // equal.
        case 0x2005: PERS_TimedPostRepeat(); break;
        case 0x200A: RDS_StoreFlagOn(); break;
        case 0x200B: RDS_StoreFlagOff(); break;
        default: break;
    }
}

// 0x2C2D: the application state entered.
void AppStarted(const OS_Message* msg) {
    // This message has no address block, so the state sits at kPlain. A message too short to hold
    // it counts as state 0, which loads the timers as not trunked.
    const uint32_t state = Has(msg, kPlain, 4) ? U32(msg, kPlain) : 0;
    OS_PostEvent(OS_TASK_PERS, PERS_MSG_APP_STARTED, 0);
    uint32_t stun = 0;
    // A stun state that can be read takes precedence: the accessory link is then not announced,
    // even when it is present.
    if (SIG_ReadStunState(&stun)) {
        PostWord(PERS_MSG_STUN_STATE, PERS_NodeAddress{4, 2, 0, 0}, stun);
    } else if (PERS_AccLinkPresent()) {
        PostWord(PERS_MSG_ACC_LINK, PERS_NodeAddress{3, 0, Local(), LocalSub()}, PERS_AccLinkState());
    }
    PERS_AccStartupIndications();
    // The supervision timers read the radio configuration; a task started
    // without it has no supervision.
    if (DB_IsLoaded(1)) {
        const uint8_t trunked = state == kAppStateTrunked ? 1 : 0;
        TRKAPP_LoadSupervisionTimerConfig(trunked, trunked);
    }
    PERS_SendMsg1C6C(Local());
    // The flag stays set afterwards, so a further 0x2C2D posts the notice again until
    // PERS_ClearPendingNotice is called.
    if (g.notice_pending != 0) UILIST_PostNoticeKind11(Local());
    UILIST_LoadIdleTimer();
    PERS_TimedPostInit(kIdleEvent, 0, 0);
    PERS_EnableBatteryReports();
    UILIST_ReloadListModel();
}

// 0x2C30: the radio mode entered {u32 mode, u32 word, u8 node}.
void ModeEntered(const OS_Message* msg) {
    // The node byte is the last field used, so this one check (21 bytes in all) covers both words
    // before it.
    if (!Has(msg, kHead + 8, 1)) return;
    const uint32_t mode = U32(msg, kHead);
    // Only the low byte of the second word is passed on.
    PERS_SendMsg1C6B(mode, static_cast<uint8_t>(U32(msg, kHead + 4)), U8(msg, kHead + 8), PERS_DecideSystemType());
    if (mode >= 1 && mode <= 3) PERS_PostShortIndication(PERS_MSG_MODE_KNOWN);
    // The start-channel indication is the fallback for when the accessory channel selection was
    // not applied.
    if (!PERS_AccChannelSelectApply()) PERS_PostShortIndication(PERS_MSG_START_CHANNEL);
    PERS_AccPollFunction23();
    SIG_LoadLinkConfig();
    PERS_RestoreMode35();
}

void Family2C(OS_Message* msg) {
    switch (msg->number) {
        case 0x2C03: PERS_StoreMonitorValue(msg); break;
        case 0x2C26:
        case 0x2C27:
        case 0x2C28: TRKAPP_SupervisionConfigUpdate(msg); break;
        case 0x2C2D: AppStarted(msg); break;
        case 0x2C2F:
            // Seven body bytes are needed; the eighth value, at offset 8, is the destination node
            // in the address block.
            if (Has(msg, kHead, 7)) {
                PERS_SendMsg1C6A(U8(msg, 8), U8(msg, kHead), U8(msg, kHead + 1), U8(msg, kHead + 2),
                                 U8(msg, kHead + 3), U8(msg, kHead + 4), U8(msg, kHead + 5), U8(msg, kHead + 6));
            }
            break;
        case 0x2C30: ModeEntered(msg); break;
        case 0x2C31:
            if (Has(msg, kPlain, 4)) PERS_NoteSlotId(U32(msg, kPlain));
            break;
        case 0x2C32: g.notice_pending = 1; break;
        case 0x2C3E:
        case 0x2C3F:
            // The number picks the first argument (0x2C3E gives 1, 0x2C3F gives 0) and the body
            // byte, reduced to 0 or 1, gives the second.
            if (Has(msg, kPlain, 1)) PERS_SetKeyOutput(msg->number == 0x2C3E ? 1 : 0, U8(msg, kPlain) != 0 ? 1 : 0);
            break;
        case 0x2C40: PERS_MarkKeyOutputSeen(); break;
        case 0x2C5B: TRKAPP_SupervisionAExpiry(); break;
        default: break;
    }
}

// The source node that `msg` came with (the copy step rewrites it).
uint8_t ArrivedSource(const OS_Message* msg) { return g.copied == msg ? g.arrived_source : U8(msg, 10); }

// ---- model handlers

constexpr uint32_t kModeToState[6] = {1, 2, 2, 4, 5, 3};

}  // namespace

extern "C" {

void PERS_RouteReplyFamily(OS_Message* msg) {
    if (msg->number == PERS_MSG_TEST_REPLY) {
        CONSOLE_HandleReplyMessage(msg);
        return;
    }
    UILIST_HandleReplyFamily(msg);
}

// Readdresses the message in place, posts it, then puts the destination back. It has to run before
// PERS_AppHandleMessage, which uses the source node saved here and then forgets it.
void PERS_CopyToMmiEngine(OS_Message* msg) {
    const uint16_t n = msg->number;
    if (Valid(n) && Family(n) == 0x1C00 && Has(msg, kHead, 0)) {
        auto* address = reinterpret_cast<PERS_NodeAddress*>(reinterpret_cast<uint8_t*>(msg) + kPlain);
        g.copied = msg;
        // Saved before the rewrite below, which would otherwise make each copied message look as
        // if it came from this node.
        g.arrived_source = address->source_node;
        const uint8_t node = address->node;
        const uint8_t sub = address->sub_address;
        // Destinations 7 to 11 are kept and others become the local node: node 9 stays 9, node 3
        // is replaced.
        if (node < kEngineNodeFirst || node > kEngineNodeLast) {
            address->node = Local();
            address->sub_address = LocalSub();
        }
        address->source_node = Local();
        address->source_sub_address = kMmiSubAddress;
        OS_PostMessage(OS_TASK_UIMMI_ENGINE, msg);
        // Only the destination is restored. Later steps find the local node and sub-address 4 as
        // the source, and must use ArrivedSource() for the real node.
        address->node = node;
        address->sub_address = sub;
    }
    if (n >= 0x2C00 && n <= 0x2FFF) PERS_HandleInfoRequest(msg);
}

void PERS_AppHandleMessage(OS_Message* msg) {
    const uint16_t n = msg->number;
    if (!Valid(n)) return;
    switch (Family(n)) {
        case 0x0400: Family04(msg); break;
        case 0x1C00: Family1C(msg); break;
        case 0x2000: Family20(msg); break;
        case 0x2C00: Family2C(msg); break;
        default: break;
    }
    // Runs after the family handlers. Comparing byte 10 directly would match each copied query,
    // since the copy step has put the local node there.
    if (n == kNodeQuery && Has(msg, kHead, 0) && ArrivedSource(msg) == Local()) {
        const uint8_t one = 1;
        Post(OS_TASK_PERS, PERS_MSG_NODE_ACK, 20, PERS_NodeAddress{Local(), LocalSub(), Local(), LocalSub()}, &one,
             1);
    }
    g.copied = nullptr;  // a later message may come in the same buffer
}

void PERS_ModelHandleUnset(OS_Message* msg) {
    const uint16_t n = msg->number;
    if (Valid(n)) {
        switch (Family(n)) {
            case 0x2000:
                PERS_AccHandleMessage(msg);
                PERS_AlertHandleMessage(msg);
                break;
            case 0x2C00: PERS_AlertHandleMessage(msg); break;
            case 0x1C00:
                if (n == PERS_MSG_1C6A && Has(msg, kHead, 4)) {
                    const uint32_t mode = U32(msg, kHead);
                    // Modes 0 to 5 map to states 1, 2, 2, 4, 5 and 3, so mode 3 gives state 4. A
                    // higher mode leaves the state as it is, and the test also keeps the index
                    // inside the table.
                    if (mode < 6) UILIST_SetModelState(kModeToState[mode]);
                }
                PERS_AlertHandleMessage(msg);
                PERS_AccHandleMessage(msg);
                break;
            default: break;
        }
    }
    // Reached by each message, including those with an invalid number or a family not listed
    // above.
    UILIST_HandleListMessage(msg);
}

void PERS_ModelHandleConventional(OS_Message* msg) {
    const uint16_t n = msg->number;
    // An invalid number becomes family 0 and so takes the path that goes to the list handler
    // alone.
    const uint16_t family = Valid(n) ? Family(n) : 0;
    if (family == 0x2000) {
        PERS_AccHandleMessage(msg);
        PERS_AlertHandleMessage(msg);
        UILIST_HandleListMessage(msg);
        return;
    }
    if (family == 0x2C00) {
        // Order for this family: accessory, then the selector or list action for the number, then
        // alerts, and the list handler last.
        PERS_AccHandleMessage(msg);
        switch (n) {
            case 0x2C00:
                UILIST_ClearSelectorAndReload(msg);
                if (Has(msg, kHead, 4)) CP_ListResetIndex(static_cast<uint16_t>(U32(msg, kHead)));
                break;
            case 0x2C0F: UILIST_SelectorSetPair(msg); break;
            case 0x2C16: {
                // The selector starts even when the message is too short to name an entry; its
                // result is needed for the selection that follows.
                const uint32_t result = UILIST_SelectorStart(msg);
                if (Has(msg, kHead, 2)) CP_ListSelectEntry(U16(msg, kHead), result);
                break;
            }
            case 0x2C17: UILIST_SelectorStop(); break;
            case 0x2C19: UILIST_SelectorHold(msg); break;
            case 0x2C1D: UILIST_SelectorSetEntry(msg); break;
            case 0x2C2B: RDS_ApplyModeConfig(msg); break;
            case 0x2C35: UILIST_OnPairingAnnounced(msg); break;
            default: break;
        }
        PERS_AlertHandleMessage(msg);
        UILIST_HandleListMessage(msg);
        return;
    }
    if (family != 0x1C00) {
        UILIST_HandleListMessage(msg);
        return;
    }
    // Numbers with their own case do not reach the list handler, while the rest do through the
    // default. Both then go on to the alert and accessory handlers.
    switch (n) {
        case 0x1C27:
            // A message too short to hold the kind is reported just like one with a kind other
            // than 2.
            if (Has(msg, kHead + 12, 4) && U32(msg, kHead + 12) == 2) {
                UILIST_UpdateType1Entry(msg);
            } else {
                SYSERR_Report(PERS_ERR_ENTRY_KIND, SYSERR_HERE(), n, 0);
            }
            break;
        case 0x1C7E: {
            // Eight body bytes: a word that selects the request, then two 16-bit values used as
            // flags.
            if (!Has(msg, kHead + 8, 0)) break;
            const uint16_t a = U16(msg, kHead + 4);
            const uint16_t b = U16(msg, kHead + 6);
            switch (U32(msg, kHead)) {
                case 0: CP_ListRequestSelect(msg, UILIST_GetActiveListId()); break;
                // Bytes 8 and 9 are the destination node and sub-address, which are right here
                // because the copy step restored them.
                case 1: CP_ListRequestToggle(a != 0 ? 1 : 0, U8(msg, 8), U8(msg, 9)); break;
                case 2: CP_ListRequestSet(msg); break;
                case 3: CP_ListRequestFlags(a != 0 ? 1 : 0, b != 0 ? 1 : 0); break;
                default: break;
            }
            break;
        }
        case 0x1CED:
            if (Has(msg, kHead, 4) && U32(msg, kHead) == 1) UILIST_OnPairingStart(msg);
            break;
        default: UILIST_HandleListMessage(msg); break;
    }
    PERS_AlertHandleMessage(msg);
    PERS_AccHandleMessage(msg);
}

void PERS_PostShortIndication(uint16_t number) {
    Post(OS_TASK_PERS, number, static_cast<uint16_t>(kHead), PERS_NodeAddress{3, 0, Local(), LocalSub()}, nullptr,
         0);
}

void PERS_PostLocalNotice1C66(uint32_t reason) {
    // The 16 bytes are the 12-byte head and one word. The heap buffer is handed on by
    // OS_ForwardMessage and must not be touched or freed here afterwards.
    uint8_t* p = PERS_NewHeapRequest(16, PERS_MSG_LOCAL_NOTICE, PERS_NodeAddress{Local(), 0, Local(), 0});
    be::Put32(p + kHead, reason & 0xFF);
    OS_ForwardMessage(OS_TASK_PERS, PERS_MSG_LOCAL_NOTICE, reinterpret_cast<OS_Message*>(p));
}

void PERS_NoteSlotId(uint32_t id) {
    if (g.blocked != 0) {
        PERS_PostShortIndication(PERS_MSG_ID_BLOCKED);
        return;
    }
    PERS_IdSlot* chosen = nullptr;
    // The whole table is searched for the id before a free slot is considered, so an id never
    // occupies two slots.
    for (PERS_IdSlot& s : g.slots) {
        if (s.used != 0 && s.id == id) chosen = &s;
    }
    if (chosen == nullptr) {
        for (PERS_IdSlot& s : g.slots) {
            if (s.used == 0) {
                chosen = &s;
                break;
            }
        }
        // Slots are released only by the test reset. With ids 5, 9, 5, 7 the first two fill the
        // table, the second 5 reuses its slot, and 7 is reported with the table and the count of 2
        // unchanged.
        if (chosen == nullptr) {
            SYSERR_Report(PERS_ERR_NO_ID_SLOT, SYSERR_HERE(), id, 0);
            return;
        }
        ++g.new_ids;
        chosen->used = 1;
        chosen->id = id;
    }
    // Applies to a known id as well as a new one: noting an id again sets its state back to 0.
    chosen->state = 0;
}

// Points into the live table, so later calls change what the caller sees.
const PERS_IdSlot* PERS_IdSlotForTest(uint32_t i) { return i < PERS_ID_SLOTS ? &g.slots[i] : nullptr; }
uint16_t PERS_NewIdCountForTest(void) { return g.new_ids; }
void PERS_ClearPendingNotice(void) { g.notice_pending = 0; }

uint8_t PERS_NoticePendingForTest(void) { return g.notice_pending; }
void PERS_ModelsResetForTest(void) { g = kInitial; }

}  // extern "C"

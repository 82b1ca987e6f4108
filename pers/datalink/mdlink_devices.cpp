// Modem data-link devices: the device machine, the delayed-event queue, the
// operation tables call processing drives and the "CP task" request
// handlers. See mdlink_devices.h.
#include "pers/datalink/mdlink_devices.h"

#include <cstring>

#include "callproc/audio/cp_audio_arbitration.h"
#include "callproc/core/cp_sig_adapter.h"
#include "callproc/core/cp_sig_adapter.h"
#include "callproc/transmit/tx_access.h"
#include "callproc/transmit/tx_listener.h"
#include "callproc/transmit/tx_session.h"
#include "callproc/transmit/tx_user.h"
#include "drivers/audio_route.h"
#include "pers/datalink/mdlink_frames.h"
#include "radio_hw/dsp_messages.h"
#include "radio_hw/txrx_ctrl.h"
#include "signalling/codeword/sig_owner.h"
#include "signalling/sig_services.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_callafter.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Runs modem data-link devices as a seven-state machine driven by events. Call processing's
// context operations, the signalling channel's callbacks and the transmit slot's answers become
// events through MDLINK_Raise, which runs one with a short delay at once and queues one with a
// longer delay by due time for MDLINK_ProcessDelayed. Message handlers open, feed, start and close
// devices and answer the "PERS task" with status messages. One State object is shared by all of
// it: the device list, the event queue and the devices that have the turn, the channel and the
// slot. A device is opened, then started; closing raises the stop event before its memory is
// freed.
struct DeviceNode {
    OS_Ptr32<MDLINK_Device> device;
    OS_Ptr32<DeviceNode> next;
};
static_assert(sizeof(DeviceNode) == 8);

// A node is either in the free list or in the queue, and both use the same next field, so it must
// leave one list before it enters the other.
struct EventNode {
    uint32_t delay_us;  // relative to the node before
    OS_Ptr32<MDLINK_Device> device;
    uint32_t event;
    OS_Ptr32<EventNode> next;
};
static_assert(sizeof(EventNode) == 16);

// The context call processing creates: its operating record first, so the
// record's address is the context's.
struct TxContext {
    CP_TxOperatingRecord record;
    OS_Ptr32<MDLINK_Device> device;
    OS_Ptr32<TxContext> self;
};

struct State {
    // Set by MDLINK_HandleStart and read by CreateContext and the context's step operations. It
    // outlasts the turn: another start replaces it and removal of the device clears it.
    MDLINK_Device* registered = nullptr;
    // The device whose turn is running. A successful start sets it; MDLINK_TurnEnded or removal of
    // the device clears it. Null means that no turn is running.
    MDLINK_Device* active = nullptr;
    // Set by TakeChannel. The signalling callbacks receive no device, so they find theirs here.
    MDLINK_Device* channel = nullptr;
    MDLINK_Device* slot_device = nullptr;  // the device that holds the transmit slot
    uint8_t tx_slot = MDLINK_NO_TX_SLOT;
    OS_Timer* turn_timer = nullptr;
    DeviceNode* list = nullptr;
    EventNode* pool = nullptr;  // the 10 nodes, allocated once
    EventNode* free_list = nullptr;
    EventNode* queue = nullptr;
    uint64_t stamp = 0;        // last update of the head's delay
    // Lets MDLINK_ProcessDelayed see that a call is already arranged early enough, so repeated
    // runs don't arrange one more for the same head.
    uint64_t deferred_due = 0;  // due time of the arranged deferred call, 0 = none
    SIG_RxBuffer rx_buffer{};
};

State g;

// ---- flags

// Flag n's indication function.
constexpr uint8_t kFlagFunction[MDLINK_INDICATIONS] = {0, 2, 1, 3, 4, 5};

// Flags are kept as 0 or 1, and an indication is called on a change only: writing 5 to a flag that
// holds 1 changes nothing. Callers must pass a valid device and index; MDLINK_SetFlag is the
// checked entry.
void SetFlag(MDLINK_Device* dev, uint32_t flag, uint32_t value) {
    const uint8_t old = dev->flag[flag] != 0;
    const uint8_t now = value != 0;
    dev->flag[flag] = now;
    if (old == now) return;
    // Flags 1 and 2 are crossed in the table: a change of flag 2 calls indication 1, and a change
    // of flag 1 calls indication 2. The new value is already stored when the function runs.
    MDLINK_IndicationFn* fn = dev->d.indication[kFlagFunction[flag]].get();
    if (fn != nullptr) fn(dev, now, OS_GetTimeUs());
}

// Flag 0 is left alone because its indication marks the start and end of a turn; DoReset handles
// it. Flag 5 is optional so that a caller can clear it later, after its own clean-up.
void ClearFlags(MDLINK_Device* dev, bool with_5) {
    SetFlag(dev, 2, 0);
    SetFlag(dev, 1, 0);
    SetFlag(dev, 3, 0);
    SetFlag(dev, 4, 0);
    if (with_5) SetFlag(dev, 5, 0);
}

// ---- transmit slot

void StopSlotCall(void* payload) {
    uint8_t slot;
    std::memcpy(&slot, payload, sizeof slot);
    CP_TxStopBySlot(slot);
}

// Gives up the transmit slot, if one is held; a second call finds MDLINK_NO_TX_SLOT and does
// nothing.
void GiveSlotBack(MDLINK_Device* dev) {
    if (g.tx_slot == MDLINK_NO_TX_SLOT) return;
    if (dev->d.audio_kind == 1) {
        auto* p = OS_AllocCallMsg(OS_TASK_CP, StopSlotCall, sizeof g.tx_slot);
        // The slot number travels in the message itself, because g.tx_slot is overwritten below
        // and the stop runs later from the task's queue.
        std::memcpy(p, &g.tx_slot, sizeof g.tx_slot);
        OS_SendCallMsg(OS_TASK_CP);
    }
    CP_SetTxHook(nullptr, nullptr);
    g.tx_slot = MDLINK_NO_TX_SLOT;
    g.slot_device = nullptr;
}

void SlotResult(const CP_TxRequestRecord*, uint8_t, uint8_t, uint32_t) {
    if (g.tx_slot == MDLINK_NO_TX_SLOT || g.slot_device == nullptr) return;
    MDLINK_Device* dev = g.slot_device;
    // The registry frees the slot with this answer: it is no longer ours.
    g.tx_slot = MDLINK_NO_TX_SLOT;
    // Both fields are cleared before the event is raised, since the event runs at once and a
    // GiveSlotBack inside it must not post a stop for a slot that is already freed.
    g.slot_device = nullptr;
    MDLINK_Raise(dev, MDLINK_EV_TX_SLOT, 0);
}

void SlotCancel(const CP_TxRequestRecord*, uint8_t, uint8_t, uint32_t) {
    // With no slot device recorded, the cancel goes to the device that has the signalling channel.
    MDLINK_Device* dev = g.slot_device != nullptr ? g.slot_device : g.channel;
    g.tx_slot = MDLINK_NO_TX_SLOT;
    g.slot_device = nullptr;
    if (dev != nullptr) MDLINK_Raise(dev, MDLINK_EV_TX_SLOT, 0);
}

const CP_TxCompletionOps kSlotOps = {SlotResult, nullptr, nullptr, SlotCancel, nullptr};

// The transmit control answers every request through this function as
// well; the slot's completion operations carry what the device needs.
void TxRequestDone(uint8_t) {}

void Keyed(void) {
    MDLINK_Device* dev = g.slot_device != nullptr ? g.slot_device : g.channel;
    if (dev == nullptr) return;
    if (dev->d.audio_kind == 1) IO_AudioStartClient5Output();
    // The configured delay counts from the moment of keying, so the state machine learns of it
    // key_delay microseconds later.
    MDLINK_Raise(dev, MDLINK_EV_TX_KEYED, dev->d.key_delay);
}

// ---- signalling channel operations

void SigSend(void) {
    // Empties the ring into the signalling transmit buffer. It serves both as the channel's
    // request for more data and as the first load in DoSending; an empty ring loads nothing.
    MDLINK_Device* dev = g.channel;
    if (dev == nullptr) return;
    uint8_t buffer[MDLINK_RING_SIZE];
    const uint32_t n = MDLINK_RingRead(dev, buffer, sizeof buffer);
    if (n != 0 && dev->d.audio_kind == 1) CP_SigLoadTxBuffer(buffer, n);
}

void SigTail(void) {
    MDLINK_Device* dev = g.channel;
    if (dev == nullptr) return;
    // Tail mode 1 gives event A, which leads back towards sending, and the other modes give event
    // B, which ends the transmission. In mode 3 or 5 this is the normal end once data has been
    // sent.
    MDLINK_Raise(dev, dev->d.tail_mode == 1 ? MDLINK_EV_TAIL_A : MDLINK_EV_TAIL_B, dev->d.tail_delay);
}

// One delivery carries up to six words (12 bytes) and the staging area
// holds 8: stage, raise event 4, then stage the rest.
void SigReceived(uint16_t* words) {
    MDLINK_Device* dev = g.channel;
    if (dev == nullptr) {
        SYSERR_Report(MDLINK_ERR_NO_CHANNEL_DEVICE, SYSERR_HERE(), 0, 0);
        return;
    }
    const uint32_t count = g.rx_buffer.count < MDLINK_RX_WORDS ? g.rx_buffer.count : MDLINK_RX_WORDS;
    uint8_t bytes[2 * MDLINK_RX_WORDS];
    for (uint32_t i = 0; i < count; ++i) {
        // Words are split high byte first: 0x1234 becomes 0x12, 0x34.
        bytes[2 * i] = static_cast<uint8_t>(words[i] >> 8);
        bytes[2 * i + 1] = static_cast<uint8_t>(words[i]);
    }
    uint32_t done = 0;
    while (done < 2 * count) {
        const uint32_t n = MDLINK_StageReceived(dev, bytes + done, 2 * count - done);
        // Event 4 empties the staging area in state 1 only. In a state that ignores the event the
        // area stays full, nothing more is taken, and this break keeps the loop from running for
        // ever. In state 1, 12 bytes go through as 8 and then 4.
        if (n == 0) break;
        done += n;
        MDLINK_Raise(dev, MDLINK_EV_BYTES_RECEIVED, 0);
        // The receive function called by the event may have ended or removed the device, so dev
        // must not be touched again once it no longer has the channel.
        if (g.channel != dev) break;
    }
}

void SigOutput(void) {
    if (g.channel != nullptr && g.channel->d.audio_kind == 1) IO_AudioStartClient5Output();
}

SIG_OwnerOps SigOps() {
    SIG_OwnerOps ops{};
    ops.onTxDataWanted = SigSend;
    ops.onTxEnded = SigTail;
    ops.onRxWords = SigReceived;
    ops.rxBuffer = &g.rx_buffer;
    ops.onTxReady = SigOutput;
    return ops;
}

// Action A's first part.
void TakeChannel(MDLINK_Device* dev) {
    // An old slot is given back and the present signalling owner released before the claim below,
    // so the channel is free when this module asks for it.
    GiveSlotBack(dev);
    g.channel = dev;
    CP_ReleaseSignallingOwner();
    if (dev->d.audio_kind != 1) {
        SYSERR_Report(MDLINK_ERR_AUDIO_KIND, SYSERR_HERE(), dev->d.audio_kind, 0);
        return;
    }
    g.rx_buffer.count = 0;
    g.rx_buffer.capacity = MDLINK_RX_WORDS;
    // The receive buffer points into the device's own memory. MDLINK_RemoveDevice must therefore
    // clear it and release the channel before it frees the device.
    g.rx_buffer.words = dev->rx_words;
    const SIG_OwnerOps ops = SigOps();
    CP_ClaimSignallingChannel(MDLINK_SIG_OWNER_ID, &ops);
    IO_AudioSetModemOption(dev->d.sync_word);
    IO_AudioSetDefaultModemLevel(dev->default_level);
    // Level and tones are set per modem type, and just types 0 and 1 exist here; another type is
    // reported and the channel stays claimed with the default level.
    if (dev->d.modem_type <= 1) {
        IO_AudioSetModemLevel(dev->d.modem_type, dev->d.modem_level);
        IO_AudioSetModemTones(dev->d.modem_type, dev->d.sync_word, 0);
    } else {
        SYSERR_Report(MDLINK_ERR_MODEM_TYPE, SYSERR_HERE(), dev->d.modem_type, 0);
    }
}

// ---- channel operations (the context's own step operations 1..7)

void ChannelNothing(void) {}

void ChannelReset(void) {
    MDLINK_Device* dev = g.registered;
    if (dev == nullptr) return;
    // A stop request marks the device as ending, and then the channel reset is passed on whatever
    // the tail mode is. Otherwise modes 2 and 3 go through an end request, which can re-arm the
    // device, while modes 4 and 5 pass on the reset.
    if (dev->ending != 0) {
        MDLINK_Raise(dev, MDLINK_EV_CHANNEL_RESET, 0);
        return;
    }
    switch (dev->d.tail_mode) {
        case 2: case 3: MDLINK_Raise(dev, MDLINK_EV_END_REQUEST, 0); break;
        case 4: case 5: MDLINK_Raise(dev, MDLINK_EV_CHANNEL_RESET, 0); break;
        default: break;
    }
}

void ChannelEvent(void) {
    if (g.registered != nullptr) MDLINK_Raise(g.registered, MDLINK_EV_CHANNEL, 0);
}

const CP_TxUserOps kChannelOps = {{ChannelNothing, ChannelNothing, ChannelNothing, ChannelNothing, ChannelNothing,
                                   ChannelReset, ChannelEvent}};

// ---- test-transmit (radio-user) operations

CP_TxOperatingRecord* CreateContext(void) {
    MDLINK_Device* dev = g.registered;
    // A missing device or channel part is a fatal stop, which is why MDLINK_HandleStart checks the
    // device before it registers these operations.
    if (dev == nullptr || !dev->d.channel) SYSERR_Fatal(MDLINK_ERR_START_NULL, 1, SYSERR_HERE());
    auto* c = static_cast<TxContext*>(OS_Malloc(sizeof(TxContext)));
    if (c == nullptr) SYSERR_Fatal(MDLINK_ERR_START_NULL, 2, SYSERR_HERE());
    std::memset(c, 0, sizeof *c);
    // The channel values are copied into the record, so the context does not depend on the channel
    // part after this.
    const MDLINK_ChannelPart& ch = *dev->d.channel.get();
    IOTXRX_ModeDescriptor& m = c->record.descriptor;
    m.rx_frequency = ch.value_0;
    m.tx_frequency = ch.value_1;
    m.value = ch.value_2;
    m.timeout_s = ch.value_3;
    m.spur_flag = ch.flag_5;
    m.second_flag = ch.flag_6;
    m.tx_present = ch.flag_7;
    m.timeout_enabled = ch.flag_7b;
    c->record.own_ops = &kChannelOps;
    c->device = dev;
    c->self = c;
    // The caller gets the address of the first member, which is also the address of the block;
    // ContextOf and FreeContext rely on that.
    return &c->record;
}

// Valid only for records made by CreateContext, and only while record stays the first member of
// TxContext.
TxContext* ContextOf(CP_TxOperatingRecord* r) { return reinterpret_cast<TxContext*>(r); }

void StartContext(CP_TxOperatingRecord* r) {
    TxContext* c = r != nullptr ? ContextOf(r) : nullptr;
    MDLINK_Device* dev = c != nullptr ? c->device.get() : nullptr;
    // Operation 2: the audio paths.
    if (dev != nullptr && dev->d.audio_kind == 1) {
        CP_RequestAudioPath4();
        CP_RequestAudioPath5();
    } else {
        SYSERR_Report(MDLINK_ERR_AUDIO_PATH, SYSERR_HERE(), dev != nullptr ? dev->d.audio_kind : 0, 0);
    }
    // Operation 3: the class start.
    if (dev == nullptr) {
        SYSERR_Report(MDLINK_ERR_START_NULL, SYSERR_HERE(), 0, 0);
        return;
    }
    // The start event has no delay, so the device has run its start action before the audio
    // condition is set.
    MDLINK_RaiseStart(dev);
    CP_SetAudioCondition(MDLINK_AUDIO_CONDITION, 1);
}

uint8_t CheckContext(CP_TxOperatingRecord* r, IOTXRX_ClientDone*) {
    // A missing context is reported, yet the answer is 1 in both cases and the completion argument
    // is not used.
    if (r == nullptr || !ContextOf(r)->device) SYSERR_Report(MDLINK_ERR_CHECK_NULL, SYSERR_HERE(), 0, 0);
    return 1;
}

void FreeContext(CP_TxOperatingRecord* r) {
    if (r == nullptr) {
        SYSERR_Report(MDLINK_ERR_FREE_NULL_CONTEXT, SYSERR_HERE(), 0, 0);
        return;
    }
    OS_Free(ContextOf(r));
}

const CP_RadioUserOps kRadioUserOps = {nullptr, CreateContext, StartContext, nullptr, CheckContext, FreeContext};

// ---- state machine

enum Action : char { N = 'N', X = 'X', R = 'R', A = 'A', Q = 'Q', K = 'K', W = 'W', S = 'S', E = 'E' };

// Row is the state, column the event. R, A, Q, K, W, S and E lead to states 0 to 6 in that order;
// N ignores the event; X reports it and resets. In state 0, event 1 gives A and so state 1. Event
// 4 is A in row 1 alone, so received bytes are processed in state 1 only. A new event needs a
// letter in every row: a missing one reads as 0 and is silently ignored.
constexpr char kActions[7][MDLINK_EVENTS + 1] = {
    "NAANNNXXXXXNNNX",
    "RNNAAQXXXXXXNNX",
    "ENENNQKAXXXXNNX",
    "ENENNQKXWXXXNEX",
    "ENENNQKXXSXKNNX",
    "ENENNQKXXXEKSEX",
    "NNANNNXXXXEXNNR",
};

// Returns the device to state 0 and empties ring and staging by their counters. Events already
// queued for the device stay queued and will be judged against state 0 when due.
void DoReset(MDLINK_Device* dev) {
    dev->state = 0;
    dev->ring_read = 0;
    dev->ring_write = 0;
    dev->staged = 0;
    ClearFlags(dev, true);
    // Flag 0 is written directly and its indication called without the change test of SetFlag. A
    // reset thus reports the end of the turn through MDLINK_TurnEnded even when flag 0 was already
    // 0.
    dev->flag[0] = 0;
    MDLINK_IndicationFn* fn = dev->d.indication[0].get();
    if (fn != nullptr) fn(dev, 0, OS_GetTimeUs());
}

void DoArmed(MDLINK_Device* dev, uint32_t event) {
    // The state is stored before anything else, here and in the other actions, because an event
    // raised below may run at once and must be judged against the new state.
    dev->state = 1;
    switch (event) {
        case MDLINK_EV_START:
            // Calls indication 0 with 1, which MDLINK_TurnEnded ignores; the change back to 0 is
            // what counts there.
            SetFlag(dev, 0, 1);
            ClearFlags(dev, true);
            TakeChannel(dev);
            SIG_ResetReceiveHook();
            dev->staged = 0;
            // Data written before the start is sent without waiting for a request, but just in
            // mode 2.
            if (dev->d.mode_word == 2 && MDLINK_RingCount(dev) != 0) MDLINK_Raise(dev, MDLINK_EV_SEND_REQUEST, 101);
            break;
        case MDLINK_EV_END_REQUEST:
        case MDLINK_EV_FRAME_DONE:
            // An end request also clears flags 1 to 4, while a finished frame touches flag 5 only.
            // Flag 5 goes last, so its indication runs when the staging area is empty and the
            // receive hook reset.
            if (event == MDLINK_EV_END_REQUEST) ClearFlags(dev, false);
            dev->staged = 0;
            SIG_ResetReceiveHook();
            SetFlag(dev, 5, 0);
            break;
        case MDLINK_EV_BYTES_RECEIVED: {
            SetFlag(dev, 5, 1);
            MDLINK_ReceiveMachineFn* rx = dev->d.receive_machine.get();
            const uint16_t n = dev->staged;
            // The count is taken and zeroed before the call, because the receive machine may raise
            // events that come back into this function. The bytes themselves stay in place for the
            // call.
            dev->staged = 0;
            if (rx != nullptr) rx(dev, OS_GetTimeUs(), n, dev->staging);
            break;
        }
        default:
            break;
    }
}

void DoRequested(MDLINK_Device* dev) {
    dev->state = 2;
    ClearFlags(dev, true);
    DSP_SelectAudioTap(30, 2);
    // Key rule 1 counts the key delay from the request; rule 0 counts it from the keying event, in
    // action K.
    if (dev->d.key_rule == 1) MDLINK_Raise(dev, MDLINK_EV_KEY_TIMER, dev->d.key_delay);
    // A device can enter this state again while its slot is still held; a second slot must not be
    // allocated over the first.
    if (g.tx_slot != MDLINK_NO_TX_SLOT) return;
    g.tx_slot = CP_TxAllocSlot(MDLINK_TX_KIND, &kSlotOps);
    g.slot_device = dev;
    // The hook and the slot device are in place before the request goes out, so that Keyed and the
    // slot's answers find their device.
    CP_SetTxHook(Keyed, nullptr);
    if (dev->d.audio_kind == 1) {
        CP_TxRequestKind2(0, 0, MDLINK_TX_KIND, g.tx_slot, TxRequestDone, 1);
    } else {
        GiveSlotBack(dev);
    }
}

void DoSending(MDLINK_Device* dev, uint32_t event) {
    dev->state = 5;
    if (event != MDLINK_EV_HOLD_TIMER) return;
    SetFlag(dev, 2, 1);
    const uint32_t tail = dev->d.tail_mode;
    // Modes 0, 2 and 4 end the transmission by time, counted from here and regardless of data.
    // Modes 3 and 5 end with the data: SigTail reports the end, or the branches below do when the
    // ring is empty.
    if (tail == 0) MDLINK_Raise(dev, MDLINK_EV_TAIL_A, dev->d.tail_delay);
    if (tail == 2 || tail == 4) MDLINK_Raise(dev, MDLINK_EV_TAIL_B, dev->d.tail_delay);
    if (MDLINK_RingCount(dev) != 0) {
        // The first data is loaded before the transmitter is started, so it has something to send
        // from the beginning.
        SigSend();
        CP_SigStartTx();
    } else if (tail == 3) {
        MDLINK_Raise(dev, MDLINK_EV_TAIL_A, dev->d.tail_delay);
    } else if (tail == 5) {
        MDLINK_Raise(dev, MDLINK_EV_TAIL_B, dev->d.tail_delay);
    }
}

void DoEnding(MDLINK_Device* dev, uint32_t event) {
    dev->state = 6;
    SetFlag(dev, 3, 1);
    switch (event) {
        case MDLINK_EV_STOP:
            // Remembered for ChannelReset, which arrives later and must then end the device for
            // good; the end request and tail B clear it, so the device can be armed again.
            dev->ending = 1;
            GiveSlotBack(dev);
            break;
        case MDLINK_EV_END_REQUEST:
        case MDLINK_EV_TAIL_B:
            dev->ending = 0;
            GiveSlotBack(dev);
            break;
        case MDLINK_EV_CHANNEL:
            // The channel event clears flag 2 but does not give the slot back.
            SetFlag(dev, 2, 0);
            break;
        default:
            break;
    }
}

void RunAction(MDLINK_Device* dev, uint32_t event) {
    // Out-of-range events and states are dropped here, which keeps the table lookup inside its
    // bounds.
    if (event >= MDLINK_EVENTS || dev->state > 6) return;
    switch (kActions[dev->state][event]) {
        case N: break;
        case X:
            // The report comes first, since the reset overwrites the state it names.
            SYSERR_Report(MDLINK_ERR_INVALID_EVENT, SYSERR_HERE(), dev->state, event);
            DoReset(dev);
            break;
        case R: DoReset(dev); break;
        case A: DoArmed(dev, event); break;
        case Q: DoRequested(dev); break;
        case K:
            dev->state = 3;
            if (event == MDLINK_EV_TX_KEYED) {
                SetFlag(dev, 1, 1);
                if (dev->d.key_rule == 0) MDLINK_Raise(dev, MDLINK_EV_KEY_TIMER, dev->d.key_delay);
            } else if (event == MDLINK_EV_TAIL_A) {
                SetFlag(dev, 3, 1);
                SetFlag(dev, 2, 0);
            }
            break;
        case W: {
            dev->state = 4;
            // The hold time has a floor of 1000 microseconds: a configured 0 becomes 1000, while
            // 2500 stays 2500.
            const uint32_t hold = dev->d.hold_delay > 1000 ? dev->d.hold_delay : 1000;
            MDLINK_Raise(dev, MDLINK_EV_HOLD_TIMER, hold);
            break;
        }
        case S: DoSending(dev, event); break;
        case E: DoEnding(dev, event); break;
        default: break;
    }
}

// ---- delayed events

void PostDelayed(void) { OS_PostEvent(OS_TASK_CP, MDLINK_MSG_DELAYED, 0); }

void DeferredFired(void) {
    // Cleared before the message is posted; otherwise the handler could see a call that has
    // already fired as still arranged and never arrange the next one. Actions don't run here, just
    // in the message handler.
    g.deferred_due = 0;
    PostDelayed();
}

// Brings the delta list up to `now`. Time beyond the head's delay carries on
// to the nodes after it, so a late run of the queue keeps every due time.
void AgeQueue(uint64_t now) {
    // Delays count from g.stamp. With delays of 300 and 200 and 400 elapsed, the first becomes 0,
    // the remaining 100 come off the second, and that one is left with 100. Time beyond the last
    // node is dropped.
    uint64_t elapsed = now - g.stamp;
    for (EventNode* n = g.queue; n != nullptr && elapsed != 0; n = n->next.get()) {
        const uint32_t take = elapsed >= n->delay_us ? n->delay_us : static_cast<uint32_t>(elapsed);
        n->delay_us -= take;
        elapsed -= take;
    }
    g.stamp = now;
}

void Enqueue(MDLINK_Device* dev, uint32_t event, uint32_t delay) {
    // No free event node.
    if (g.free_list == nullptr) SYSERR_Fatal(MDLINK_MSG_DELAYED, MDLINK_EVENT_NODES, SYSERR_HERE());
    EventNode* node = g.free_list;
    g.free_list = node->next.get();
    // The queue must be brought up to now first, because the new delay counts from now and the
    // stored ones from the last stamp.
    AgeQueue(OS_GetTimeUs());
    EventNode* prev = nullptr;
    EventNode* cur = g.queue;
    uint32_t before = 0;
    // Events with the same due time keep the order in which they were raised, as an equal one is
    // passed over.
    while (cur != nullptr && before + cur->delay_us <= delay) {
        before += cur->delay_us;
        prev = cur;
        cur = cur->next.get();
    }
    node->device = dev;
    node->event = event;
    node->delay_us = delay - before;
    node->next = cur;
    // The follower gives up what the new node now covers, so its due time is unchanged. With
    // delays 100 and 200 (due at 100 and 300), a new event at 250 gets 150 and the follower drops
    // to 50.
    if (cur != nullptr) cur->delay_us = cur->delay_us > node->delay_us ? cur->delay_us - node->delay_us : 0;
    if (prev == nullptr) {
        g.queue = node;
    } else {
        prev->next = node;
    }
    // The new event may be the next one due, so the handler has to look at the head again and
    // arrange an earlier call if needed.
    PostDelayed();
}

void ReturnNode(EventNode* node) {
    node->next = g.free_list;
    g.free_list = node;
}

// ---- devices

void Link(MDLINK_Device* dev) {
    auto* node = static_cast<DeviceNode*>(OS_Malloc(sizeof(DeviceNode)));
    if (node == nullptr) SYSERR_Fatal(MDLINK_ERR_CLASS, 1, SYSERR_HERE());
    node->device = dev;
    node->next = g.list;
    g.list = node;
}

// Turns a device word from a message into a pointer only if that address is in the list. The word
// is compared, not followed, so a stale handle gives null.
MDLINK_Device* Checked(uint32_t word) {
    auto* dev = OS_U32ToPtr<MDLINK_Device>(word);
    return MDLINK_IsDevice(dev) ? dev : nullptr;
}

// Status messages without a device carry slot 10.
uint32_t SlotOf(const MDLINK_Device* dev) { return dev != nullptr ? dev->d.request_slot : 10; }

// Common part of the two class create operations.
MDLINK_Device* CreateDevice(const MDLINK_LinkConfig* cfg, uint8_t device_class, MDLINK_ReceiveMachineFn* rx) {
    MDLINK_Descriptor d{};
    // Decides how a transmission ends and what ChannelReset does: mode 3 re-arms through an end
    // request, mode 5 passes on the channel reset.
    d.tail_mode = device_class == 0 ? 3 : 5;
    d.indication[0] = MDLINK_TurnEnded;
    d.receive_machine = rx;
    d.ring_size = MDLINK_RING_SIZE;
    d.ring_rule = 1;
    d.device_class = device_class;
    d.audio_kind = cfg->audio_kind;
    d.modem_type = cfg->modem_type;
    d.sync_word = MDLINK_DEFAULT_SYNC;
    d.modem_level = 0x10;
    d.turn_limit = cfg->turn_limit;
    d.whitening = 1;
    d.config_c = cfg->config_c;
    d.config_d = cfg->config_d;
    d.config_e = cfg->config_e;
    auto* ring = static_cast<uint8_t*>(OS_Malloc(MDLINK_RING_SIZE));
    auto* channel = static_cast<MDLINK_ChannelPart*>(OS_Malloc(sizeof(MDLINK_ChannelPart)));
    if (ring == nullptr || channel == nullptr) SYSERR_Fatal(MDLINK_ERR_CLASS, 2, SYSERR_HERE());
    std::memset(ring, 0, MDLINK_RING_SIZE);
    std::memcpy(channel, &cfg->channel, sizeof *channel);
    // Ring and channel part belong to the device from here on. FreeDeviceParts releases them;
    // MDLINK_RemoveDevice does not.
    d.ring = ring;
    d.channel = channel;
    return MDLINK_AddDevice(&d);  // indications and class values are set by the caller
}

// Must run before MDLINK_RemoveDevice, which frees the block that holds these two pointers.
void FreeDeviceParts(MDLINK_Device* dev) {
    if (dev->d.ring) OS_Free(dev->d.ring.get());
    if (dev->d.channel) OS_Free(dev->d.channel.get());
    dev->d.ring = nullptr;
    dev->d.channel = nullptr;
}

// Indication 1 and 5 of class 0 (the stream indications 45 and 44).
void StreamIndicationKeyed(MDLINK_Device*, uint32_t value, uint64_t) { MDLINK_StreamIndication45(value); }
void StreamIndicationReceiving(MDLINK_Device*, uint32_t value, uint64_t) { MDLINK_StreamIndication44(value); }
void SlotIndicationReceiving(MDLINK_Device* dev, uint32_t value, uint64_t) { MDLINK_SlotIndicationEnd(dev, value); }

void StopClass(MDLINK_Device* dev) { MDLINK_RaiseStop(dev); }

void DestroyClass(MDLINK_Device* dev) {
    if (dev->d.device_class == 1) {
        MDLINK_SlotDestroy(dev);
    } else {
        MDLINK_StreamDestroy(dev);
    }
}

// Can be called with no timer present, as several paths end a turn.
void DeleteTurnTimer() {
    if (g.turn_timer != nullptr) OS_TimerDelete(&g.turn_timer);
    g.turn_timer = nullptr;
}

template <typename T>
T Body(const OS_Message* msg, uint32_t offset) {
    T v;
    // Copied bytewise, so fields need no alignment; values are taken in the processor's own byte
    // order. The caller must have checked the message length.
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(msg + 1) + offset, sizeof v);
    return v;
}

}  // namespace

extern "C" {

void MDLINK_SetFlag(MDLINK_Device* device, uint32_t flag, uint32_t value) {
    if (device != nullptr && flag < MDLINK_INDICATIONS) SetFlag(device, flag, value);
}

void MDLINK_Raise(MDLINK_Device* device, uint32_t event, uint32_t delay_us) {
    if (event >= MDLINK_EVENTS) {
        SYSERR_Report(MDLINK_FATAL_EVENT, SYSERR_HERE(), event, 0);
        SYSERR_Fatal(MDLINK_FATAL_EVENT, event, SYSERR_HERE());
    }
    if (device == nullptr) return;
    // Short delays run inside this call, so a caller may find the state, the flags or even
    // g.active changed when it returns. Longer ones wait for the message handler.
    if (delay_us <= MDLINK_IMMEDIATE_US) {
        RunAction(device, event);
    } else {
        Enqueue(device, event, delay_us);
    }
}

void MDLINK_RaiseStart(MDLINK_Device* device) { MDLINK_Raise(device, MDLINK_EV_START, 0); }
void MDLINK_RaiseStop(MDLINK_Device* device) { MDLINK_Raise(device, MDLINK_EV_STOP, 0); }
void MDLINK_RaiseFrameDone(MDLINK_Device* device) { MDLINK_Raise(device, MDLINK_EV_FRAME_DONE, 0); }

void MDLINK_RaiseAt(MDLINK_Device* device, uint32_t send_flag, uint64_t due_us) {
    const uint32_t event = send_flag != 0 ? MDLINK_EV_SEND_REQUEST : MDLINK_EV_END_REQUEST;
    if (due_us == 0) {
        MDLINK_Raise(device, event, 0);
        return;
    }
    const uint64_t now = OS_GetTimeUs();
    // Covers times already past too, for which the subtraction below would wrap to a huge delay.
    // The event is reported and dropped, not raised late.
    if (due_us < now + MDLINK_IMMEDIATE_US) {
        SYSERR_Report(MDLINK_ERR_DUE_TOO_SOON, SYSERR_HERE(), static_cast<uint32_t>(due_us),
                      static_cast<uint32_t>(now));
        return;
    }
    const uint64_t delay = due_us - now;
    // Queue delays are 32 bits, so anything beyond about 71 minutes is shortened to the largest
    // value.
    MDLINK_Raise(device, event, delay > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(delay));
}

MDLINK_Device* MDLINK_AddDevice(const MDLINK_Descriptor* descriptor) {
    // The event nodes are allocated with the first device and reused for later ones; the clock
    // stamp starts at the same time.
    if (g.pool == nullptr) {
        g.pool = static_cast<EventNode*>(OS_Malloc(sizeof(EventNode) * MDLINK_EVENT_NODES));
        if (g.pool == nullptr) SYSERR_Fatal(MDLINK_EVENT_NODES, 1, SYSERR_HERE());
        g.free_list = nullptr;
        for (uint32_t i = 0; i < MDLINK_EVENT_NODES; ++i) {
            g.pool[i] = EventNode{};
            ReturnNode(&g.pool[i]);
        }
        g.stamp = OS_GetTimeUs();
    }
    auto* dev = static_cast<MDLINK_Device*>(OS_Malloc(sizeof(MDLINK_Device)));
    if (dev == nullptr) SYSERR_Fatal(MDLINK_ERR_CLASS, 3, SYSERR_HERE());
    std::memset(dev, 0, sizeof *dev);
    dev->d = *descriptor;
    // Read once at creation and applied by TakeChannel at each start.
    CP_ReadSigParam3602(&dev->default_level);
    Link(dev);
    return dev;
}

bool MDLINK_RemoveDevice(MDLINK_Device* device) {
    DeviceNode* prev = nullptr;
    DeviceNode* node = g.list;
    while (node != nullptr && node->device.get() != device) {
        prev = node;
        node = node->next.get();
    }
    if (node == nullptr) return false;
    // A device that is not in state 0 is reported but still removed.
    if (device->state != 0) SYSERR_Report(MDLINK_ERR_REMOVE_ACTIVE, SYSERR_HERE(), device->state, 0);
    for (EventNode* e = g.queue; e != nullptr; e = e->next.get()) {
        // Queued events are marked, not unlinked, because later nodes count their delay from them.
        // MDLINK_ProcessDelayed drops them when due without following the device pointer, so this
        // value must stay at or above MDLINK_EVENTS.
        if (e->device.get() == device) e->event = MDLINK_EVENT_IGNORED;
    }
    if (prev == nullptr) {
        g.list = node->next.get();
    } else {
        prev->next = node->next;
    }
    OS_Free(node);
    if (g.registered == device) g.registered = nullptr;
    if (g.active == device) g.active = nullptr;
    if (g.slot_device == device) GiveSlotBack(device);
    if (g.channel == device) {
        g.channel = nullptr;
        // The buffer points into the device freed below.
        g.rx_buffer.words = nullptr;
        g.rx_buffer.capacity = 0;
        SIG_ReleaseChannel(MDLINK_SIG_OWNER_ID);
    }
    OS_Free(device);
    return true;
}

bool MDLINK_IsDevice(const MDLINK_Device* device) {
    if (device == nullptr) return false;
    for (DeviceNode* n = g.list; n != nullptr; n = n->next.get()) {
        if (n->device.get() == device) return true;
    }
    return false;
}

MDLINK_Device* MDLINK_GetActiveDevice(void) { return g.active; }

MDLINK_Device* MDLINK_StreamCreate(const MDLINK_LinkConfig* config) {
    uint16_t length = config->block_length;
    // Checked before anything is allocated; a bad length is replaced by the default and the device
    // is still created.
    if (length == 0 || length > MDLINK_MAX_LENGTH) {
        // A longer block would overrun the receive buffer, 0 never completes one.
        SYSERR_Report(MDLINK_ERR_STREAM_LENGTH, SYSERR_HERE(), length, 0);
        length = MDLINK_DEFAULT_LENGTH;
    }
    MDLINK_Device* dev = CreateDevice(config, 0, MDLINK_StreamReceive);
    dev->d.sync_word = config->sync_word;
    dev->d.whitening = config->whitening;
    dev->d.indication[1] = StreamIndicationKeyed;
    // This one follows flag 3, indication 1 follows flag 2 and indication 5 follows flag 5.
    dev->d.indication[3] = MDLINK_StreamIndication3;
    dev->d.indication[5] = StreamIndicationReceiving;
    MDLINK_StreamSetup(length, config->receive.get());
    return dev;
}

MDLINK_Device* MDLINK_SlotCreate(const MDLINK_LinkConfig* config) {
    MDLINK_Device* dev = CreateDevice(config, 1, MDLINK_SlotReceive);
    dev->d.indication[5] = SlotIndicationReceiving;
    // The own slot and station value come from the descriptor values
    // 0x1510C and 0x1510D (slot: low 10 bits; value: 0x1510D, widened by
    // the flag 0x1510E as bit 16).
    const uint32_t station = config->config_d | (static_cast<uint32_t>(config->config_e != 0) << 16);
    MDLINK_SlotSetup(config->config_c, station, config->receive.get());
    MDLINK_SlotSetDevice(dev);
    // Started last, when the slot values and the device are set; MDLINK_SlotDestroy stops it
    // before the device is freed.
    MDLINK_SlotTimerStart();
    return dev;
}

void MDLINK_StreamDestroy(MDLINK_Device* device) {
    if (!MDLINK_IsDevice(device)) return;
    FreeDeviceParts(device);
    MDLINK_RemoveDevice(device);
}

void MDLINK_SlotDestroy(MDLINK_Device* device) {
    if (!MDLINK_IsDevice(device)) return;
    MDLINK_SlotTimerStop();
    FreeDeviceParts(device);
    MDLINK_RemoveDevice(device);
}

bool MDLINK_StreamSendNow(MDLINK_Device* device, uint32_t send_flag, uint64_t due_us) {
    if (g.active == nullptr || MDLINK_RingCount(device) == 0) return false;
    // Set again on every call, because MDLINK_StreamSendLater leaves mode 2 and a 50 ms tail
    // behind.
    device->d.tail_mode = 3;
    device->d.tail_delay = 0;
    MDLINK_RaiseAt(device, send_flag, due_us);
    return true;
}

bool MDLINK_StreamSendLater(MDLINK_Device* device, uint32_t send_flag, uint64_t due_us) {
    // Unlike MDLINK_StreamSendNow, this accepts an empty ring, so the transmission can start
    // before its data is written. It then ends 50 ms after sending begins, whether or not data
    // came.
    if (g.active == nullptr) return false;
    if (send_flag != 0) {
        device->d.tail_mode = 2;
        device->d.tail_delay = 50000;
    }
    MDLINK_RaiseAt(device, send_flag, due_us);
    return true;
}

bool MDLINK_ReadLinkConfig(uint16_t entry, MDLINK_LinkConfig* out) {
    constexpr auto Id = [](uint32_t field) { return DB_MakeId(1, 0x51, field); };
    // An unloaded database or an entry beyond the table gives false and leaves out untouched.
    if (!DB_IsLoaded(1) || entry >= DB_GetEntryCount(nullptr, Id(0xFF))) return false;
    const auto Read = [entry](uint32_t field) {
        return DB_ReadParam(nullptr, DB_MakeId(1, 0x51, field), entry, 0, 0, 0, 0);
    };
    std::memset(out, 0, sizeof *out);
    const uint32_t type = Read(0x0A);
    if (type > 1) SYSERR_Report(MDLINK_ERR_MODEM_TYPE_CFG, SYSERR_HERE(), type, entry);
    out->modem_type = type == 1 ? 1 : 0;
    // Capped, not cut: 0x100 cut to a byte would look like class 0, while 0xFF is still refused by
    // MDLINK_HandleOpen.
    out->device_class = static_cast<uint8_t>(Read(0x08) > 0xFF ? 0xFF : Read(0x08));
    out->config_c = static_cast<uint16_t>(Read(0x0C));
    out->config_d = static_cast<uint16_t>(Read(0x0D));
    out->config_e = static_cast<uint8_t>(Read(0x0E) != 0);
    out->audio_kind = 1;
    out->turn_limit = 0;
    MDLINK_ChannelPart& ch = out->channel;
    ch.value_0 = Read(0x00);
    ch.value_1 = Read(0x01);
    ch.value_2 = static_cast<uint16_t>(Read(0x02));
    ch.value_3 = static_cast<uint16_t>(Read(0x03));
    ch.flag_5 = static_cast<uint8_t>(Read(0x05) != 0);
    ch.flag_6 = static_cast<uint8_t>(Read(0x06) != 0);
    ch.flag_7 = static_cast<uint8_t>(Read(0x07) != 0);
    // Copied from flag 7, so in the context the timeout is enabled exactly when transmission is
    // present.
    ch.flag_7b = ch.flag_7;
    if (ch.value_2 != 0 && CP_CheckSigChannelValue(ch.value_0)) {
        ch.value_0 = 0;
        ch.value_1 = 0;
        ch.value_2 = 0;
    }
    out->sync_word = MDLINK_DEFAULT_SYNC;
    out->block_length = MDLINK_DEFAULT_LENGTH;
    out->whitening = 0;
    // Only class 0 takes these three from the table; a slot device keeps the defaults set by
    // CreateDevice, where whitening is 1.
    if (out->device_class == 0) {
        out->sync_word = static_cast<uint16_t>(Read(0x0F));
        out->block_length = static_cast<uint16_t>(Read(0x09));
        out->whitening = static_cast<uint8_t>(Read(0x0B) != 0);
    }
    return true;
}

void MDLINK_PostStatus(uint32_t status, MDLINK_Device* device, uint32_t slot) {
    uint8_t m[sizeof(OS_Message) + 12] = {};
    const OS_Message header{sizeof m, MDLINK_MSG_STATUS, 0};
    std::memcpy(m, &header, sizeof header);
    // The "PERS task" reads the 0x0C00 family's bodies big-endian.
    be::Put32(m + sizeof header, status);
    be::Put32(m + sizeof header + 4, OS_PtrToU32(device));
    be::Put32(m + sizeof header + 8, slot);
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(m));
}

void MDLINK_HandleOpen(const OS_Message* msg) {
    if (msg == nullptr || msg->length < sizeof(OS_Message) + 12) return;
    // Body layout: entry at 0, receive function at 4, the requester's slot at 8.
    const auto entry = Body<uint16_t>(msg, 0);
    const auto receive = Body<uint32_t>(msg, 4);
    const auto slot = Body<uint32_t>(msg, 8);
    MDLINK_LinkConfig cfg;
    if (!MDLINK_ReadLinkConfig(entry, &cfg)) {
        MDLINK_PostStatus(MDLINK_ST_REFUSED, nullptr, slot);
        return;
    }
    if (cfg.device_class > 1) {
        SYSERR_Report(MDLINK_ERR_CLASS, SYSERR_HERE(), cfg.device_class, entry);
        // An unknown class is answered as opened with a null device, so the requester must check
        // the device word and not just the status.
        MDLINK_PostStatus(MDLINK_ST_OPENED, nullptr, slot);
        return;
    }
    cfg.receive = OS_Fn32<MDLINK_ReceiveFn>(OS_U32ToPtr<MDLINK_ReceiveFn>(receive));
    MDLINK_Device* dev = cfg.device_class == 0 ? MDLINK_StreamCreate(&cfg) : MDLINK_SlotCreate(&cfg);
    // Kept in the device so that later status messages can name the requester's slot.
    dev->d.request_slot = slot;
    MDLINK_PostStatus(MDLINK_ST_OPENED, dev, slot);
}

void MDLINK_HandleSend(const OS_Message* msg) {
    if (msg == nullptr || msg->length < sizeof(OS_Message) + 6) return;
    MDLINK_Device* dev = Checked(Body<uint32_t>(msg, 0));
    uint32_t length = Body<uint16_t>(msg, 4);
    // Never read past the message, whatever its length word says.
    const uint32_t room = msg->length - sizeof(OS_Message) - 6;
    const uint32_t l = MDLINK_GetStreamLength();
    // A mismatch is reported, but the data is still written after trimming. With a stream length
    // of 40, a length word of 60 and 30 bytes in the message, 60 becomes 40 and then 30; a word of
    // 20 stays 20.
    if (length != l) {
        MDLINK_PostStatus(MDLINK_ST_LENGTH, dev, SlotOf(dev));
        if (l < length) length = l;
    }
    if (length > room) length = room;
    if (length == 0 || dev == nullptr) return;
    const uint8_t* data = reinterpret_cast<const uint8_t*>(msg + 1) + 6;
    if (dev->d.device_class == 0) {
        MDLINK_StreamWrite(dev, data, length);
    } else {
        MDLINK_SlotWrite(dev, data, length);
    }
}

void MDLINK_HandleStart(uint32_t device) {
    MDLINK_Device* dev = Checked(device);
    if (dev == nullptr) {
        // Registered without a device, call processing's context creation
        // would stop the radio: a start for no device is only reported.
        SYSERR_Report(MDLINK_ERR_START_NULL, SYSERR_HERE(), device, 0);
        return;
    }
    if (CP_RegisterTxOps(&kRadioUserOps) != 0) {
        // When call processing refuses the registration, the turn is reported as ended, so the
        // requester isn't left waiting.
        MDLINK_TurnEnded(dev, 0, OS_GetTimeUs());
        return;
    }
    g.registered = dev;
    // A limit of 0 means no timer; a timer left from an earlier turn is used again.
    if (dev->d.turn_limit != 0) {
        if (g.turn_timer == nullptr) g.turn_timer = OS_TimerCreateEvent(MDLINK_MSG_TURN_TIMER);
        OS_TimerStart(g.turn_timer, dev->d.turn_limit);
    }
    g.active = dev;
}

void MDLINK_HandleClose(const OS_Message* msg) {
    if (msg == nullptr || msg->length < sizeof(OS_Message) + 4) return;
    MDLINK_Device* dev = Checked(Body<uint32_t>(msg, 0));
    if (dev == nullptr) return;
    if (dev != g.active) SYSERR_Report(MDLINK_ERR_CLOSE_OTHER, SYSERR_HERE(), OS_PtrToU32(g.active), 0);
    // Stop, status, destroy, in that order: the status needs the device's slot, which is gone
    // after the destroy.
    StopClass(dev);
    MDLINK_PostStatus(MDLINK_ST_CLOSED, dev, SlotOf(dev));
    DestroyClass(dev);
}

void MDLINK_HandleKey(const OS_Message* msg) {
    if (msg == nullptr || msg->length < sizeof(OS_Message) + 12) return;
    const auto key = Body<uint32_t>(msg, 0);
    const auto value = Body<uint8_t>(msg, 4);
    MDLINK_Device* dev = Checked(Body<uint32_t>(msg, 8));
    if (key == ')') {
        // Key ')' with a value asks for a turn and is ignored while one is running; with 0 it ends
        // the running turn.
        if (value != 0) {
            if (g.active == nullptr) MDLINK_PostStatus(MDLINK_ST_SLOT_DUE, dev, SlotOf(dev));
        } else if (g.active != nullptr) {
            DeleteTurnTimer();
            if (dev != g.active) SYSERR_Report(MDLINK_ERR_KEY_OTHER, SYSERR_HERE(), 0, 0);
            if (dev != nullptr) StopClass(dev);
        }
    } else if (key == '+' && dev != nullptr && dev->d.device_class == 0) {
        // The value picks the event: non-zero requests sending, 0 requests the end.
        if (!MDLINK_StreamSendNow(dev, value, 0)) SYSERR_Report(MDLINK_ERR_REFUSED, SYSERR_HERE(), key, value);
    }
}

void MDLINK_HandleTurnTimer(const OS_Message*) {
    if (g.active != nullptr) {
        DeleteTurnTimer();
        StopClass(g.active);
    } else {
        // With no active device, null matches g.active, so no mismatch is reported and the status
        // goes out with slot 10.
        MDLINK_TurnEnded(nullptr, 0, OS_GetTimeUs());
    }
}

void MDLINK_TurnEnded(MDLINK_Device* device, uint32_t value, uint64_t) {
    // This is indication 0, which also fires with 1 at the start of a turn; just the change to 0
    // ends one.
    if (value != 0) return;
    if (device != g.active) SYSERR_Report(MDLINK_ERR_TURN_OTHER, SYSERR_HERE(), 0, 0);
    const uint8_t hook = IOTXRX_QueryRegisteredHook();
    if (hook != 0) {
        SYSERR_Report(MDLINK_ERR_HOOK_BUSY, SYSERR_HERE(), hook, 0);
        // Leaves before the status is posted, so g.active and the channel stay as they are while a
        // hook is registered.
        return;
    }
    MDLINK_PostStatus(MDLINK_ST_TURN_ENDED, device, SlotOf(device));
    CP_SetAudioCondition(MDLINK_AUDIO_CONDITION, 0);
    g.active = nullptr;
    // The timer and the signalling channel are released here only if the channel still has an
    // owner.
    if (SIG_GetChannelOwner() != 0) {
        DeleteTurnTimer();
        SIG_ReleaseChannel(MDLINK_SIG_OWNER_ID);
    }
}

void MDLINK_ProcessDelayed(const OS_Message*) {
    while (g.queue != nullptr) {
        AgeQueue(OS_GetTimeUs());
        EventNode* head = g.queue;
        if (head->delay_us > MDLINK_IMMEDIATE_US) {
            const uint64_t due = g.stamp + head->delay_us;
            // A new call is arranged only if none is pending or the head is due sooner: with one
            // set for 5000, a new head due at 2000 gets its own. The older call still fires and
            // simply makes the queue be checked once more.
            if (g.deferred_due == 0 || due < g.deferred_due) {
                if (OS_CallAfterUs(head->delay_us, DeferredFired) != 0) {
                    SYSERR_Fatal(MDLINK_MSG_DELAYED, head->delay_us, SYSERR_HERE());
                }
                g.deferred_due = due;
            }
            return;
        }
        g.queue = head->next.get();
        MDLINK_Device* dev = head->device.get();
        const uint32_t event = head->event;
        // The node is out of the queue and back in the free list before the action runs, because
        // the action may queue events itself and could need this very node.
        ReturnNode(head);
        if (event < MDLINK_EVENTS && dev != nullptr) RunAction(dev, event);
    }
}

void MDLINK_GetDevicesInfoForTest(MDLINK_DevicesInfo* out) {
    // Copies the shared pointers and counts both lists by walking them; events marked as ignored
    // are still counted until they come due.
    out->registered = g.registered;
    out->active = g.active;
    out->channel = g.channel;
    out->tx_slot = g.tx_slot;
    out->device_count = 0;
    for (DeviceNode* n = g.list; n != nullptr; n = n->next.get()) ++out->device_count;
    out->queued_events = 0;
    for (EventNode* e = g.queue; e != nullptr; e = e->next.get()) ++out->queued_events;
}

// Forgets every device and node without freeing: each test boot starts
// with a fresh heap.
void MDLINK_DevicesResetForTest(void) { g = State{}; }

}  // extern "C"

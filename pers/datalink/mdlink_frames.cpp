// Modem data-link frames: receive machines and transmit builders of the two
// frame classes. See mdlink_frames.h.
#include "pers/datalink/mdlink_frames.h"

#include <cstring>

#include "signalling/codeword/sig_linkutil.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Receiver and settings of the stream class. state 0 waits for the high sync byte, 1 for the low
// one and 2 collects length bytes; the state outlives a call, so a frame may arrive split over
// several deliveries.
struct StreamState {
    uint16_t length = MDLINK_DEFAULT_LENGTH;  // L
    uint8_t state = 0;
    uint16_t count = 0;
    uint8_t buffer[MDLINK_MAX_LENGTH] = {};
    MDLINK_ReceiveFn* receive = nullptr;
    MDLINK_StreamIndicationFn* indication = nullptr;
};

// Receiver, schedule and transmit frame of the slotted class. States 0 and 1 match the sync word,
// 2..5 take four header bytes, 6 takes eight more, and 7 and 8 take the check bytes, so rx fills
// with 4 + 8 = 12 bytes.
struct SlotState {
    uint16_t own_slot = MDLINK_INITIAL_OWN_SLOT;  // T
    uint8_t cycle = MDLINK_INITIAL_CYCLE;         // C
    uint16_t cycle_slots = 150;                   // M
    uint32_t station = 0;                         // V
    uint8_t tx_frame[16] = {};
    uint8_t rx[MDLINK_SLOT_BLOCK] = {};
    uint8_t check[2] = {};
    uint8_t state = 0;
    uint8_t count = 0;      // bytes stored in states 2..6
    uint8_t run_count = 0;  // bytes stored in state 6
    // Time of the delivery that held the first sync byte; the transmit due time is counted from
    // it.
    uint64_t sync_time = 0;
    MDLINK_ReceiveFn* receive = nullptr;
    OS_Timer* timer = nullptr;
    MDLINK_Device* device = nullptr;  // the class-1 device the timer reports for
    uint32_t last_start_ms = 0;
};

// One instance per class, not per device: devices of the same class share the sync hunt, the
// buffers and the receive function.
StreamState g_stream;
SlotState g_slot;

// Slots per cycle, indexed by the two-bit cycle code of a received frame, so four entries cover
// every possible code.
constexpr uint16_t kCycleSlots[4] = {150, 300, 450, 900};

// Stops the timer before starting it, so a new delay replaces the pending one. Does nothing until
// MDLINK_SlotTimerStart has created the timer.
void StartSlotTimer(uint32_t ms) {
    if (g_slot.timer == nullptr) return;
    OS_TimerStop(g_slot.timer);
    OS_TimerStart(g_slot.timer, ms);
    g_slot.last_start_ms = ms;
}

void SlotTimerCall(void*) { MDLINK_SlotTimerFired(); }

// Timer context: only posts to the "CP task".
void OnSlotTimer(uint32_t*) { OS_PostCall(OS_TASK_CP, SlotTimerCall); }

// Runs in the "CP task". The payload holds the function pointer itself as raw bytes, in the form
// MDLINK_PostSetStreamIndication stores it.
void PostSetIndication(void* payload) {
    MDLINK_StreamIndicationFn* fn;
    std::memcpy(&fn, payload, sizeof fn);
    MDLINK_SetStreamIndication(fn);
}

void StreamIndication(uint32_t code, uint32_t value) {
    if (g_stream.indication == nullptr) return;
    const MDLINK_IndicationRecord record{code, value};
    g_stream.indication(&record);
}

// De-whitens `count` bytes in place as words, first byte high; a last odd
// byte is treated as the high byte of a word.
void DewhitenWords(uint8_t* bytes, uint32_t count) {
    // Restarting the sequence for each block lets every frame decode on its own, even after a lost
    // one.
    SIG_WhitenResetRx(0);
    for (uint32_t i = 0; i < count; i += 2) {
        // Bytes 0x12 0x34 form the word 0x1234. With a count of 5 the third word is byte 4
        // followed by a zero, and only its high byte is written back.
        const uint16_t w = static_cast<uint16_t>((bytes[i] << 8) | (i + 1 < count ? bytes[i + 1] : 0));
        const uint16_t d = SIG_WhitenRx(w);
        bytes[i] = static_cast<uint8_t>(d >> 8);
        if (i + 1 < count) bytes[i + 1] = static_cast<uint8_t>(d);
    }
}

// Transmit counterpart of DewhitenWords: it needs the same word order and the same reset value, or
// the blocks would not decode.
void WhitenWords(uint8_t* bytes, uint32_t count) {
    SIG_WhitenResetTx(0);
    for (uint32_t i = 0; i < count; i += 2) {
        const uint16_t w = static_cast<uint16_t>((bytes[i] << 8) | (i + 1 < count ? bytes[i + 1] : 0));
        const uint16_t d = SIG_WhitenTx(w);
        bytes[i] = static_cast<uint8_t>(d >> 8);
        if (i + 1 < count) bytes[i + 1] = static_cast<uint8_t>(d);
    }
}

// Returns to the sync hunt. The cycle, the own slot and the sync time are kept, because the
// schedule must survive a dropped frame.
void SlotReset() {
    g_slot.state = 0;
    g_slot.count = 0;
    g_slot.run_count = 0;
}

// Finishes a slotted frame: de-whitens it, checks it, and plans the next transmission from the
// slot number it carries. A frame with a bad check changes neither schedule nor timer, but the
// reset and the frame-done event follow in both cases.
void SlotCheck(MDLINK_Device* device) {
    if (device->d.whitening != 0) {
        SIG_WhitenResetRx(0);
        for (uint32_t i = 0; i < MDLINK_SLOT_BLOCK; i += 2) {
            const uint16_t d = SIG_WhitenRx(static_cast<uint16_t>((g_slot.rx[i] << 8) | g_slot.rx[i + 1]));
            g_slot.rx[i] = static_cast<uint8_t>(d >> 8);
            g_slot.rx[i + 1] = static_cast<uint8_t>(d);
        }
        // The check word continues the same whitening sequence after the block, so there must be
        // no reset in between.
        const uint16_t c = SIG_WhitenRx(static_cast<uint16_t>((g_slot.check[0] << 8) | g_slot.check[1]));
        g_slot.check[0] = static_cast<uint8_t>(c >> 8);
        g_slot.check[1] = static_cast<uint8_t>(c);
    }
    // The check arrives low byte first, unlike the whitening words, which are high byte first.
    const uint16_t check = static_cast<uint16_t>(g_slot.check[0] | (g_slot.check[1] << 8));
    if (MDLINK_Crc16(g_slot.rx, MDLINK_SLOT_BLOCK) == check) {
        g_slot.cycle = static_cast<uint8_t>(g_slot.rx[0] >> 6);
        g_slot.cycle_slots = kCycleSlots[g_slot.cycle];
        // Ten-bit slot number spread over two bytes. With rx[0] = 0x45 and rx[1] = 0x60 the cycle
        // code is 1 (300 slots) and u = (5 << 4) | 6 = 86.
        const uint32_t u = (static_cast<uint32_t>(g_slot.rx[0] & 0x3F) << 4) | (g_slot.rx[1] >> 4);
        const uint32_t m = g_slot.cycle_slots;
        if (u == g_slot.own_slot) {
            StartSlotTimer(MDLINK_SlotPeriodMs(m));
            // Called before the ring is examined, so a reply the owner queues from inside this
            // function still goes out in this slot.
            if (g_slot.receive != nullptr) g_slot.receive(MDLINK_SLOT_BLOCK, g_slot.rx);
            if (MDLINK_RingCount(device) != 0) {
                // Own slot with data waiting: the send time is fixed relative to the sync. With an
                // empty ring the device is stopped instead.
                MDLINK_RaiseAt(device, 1, g_slot.sync_time + MDLINK_SLOT_DUE_OFFSET_US);
            } else {
                MDLINK_Raise(device, MDLINK_EV_STOP, 0);
            }
        } else {
            // A slot number beyond the cycle still gives a distance inside it.
            const int32_t diff = (static_cast<int32_t>(g_slot.own_slot) + static_cast<int32_t>(m) -
                                  static_cast<int32_t>(u)) % static_cast<int32_t>(m);
            const uint32_t slots = static_cast<uint32_t>(diff < 0 ? diff + static_cast<int32_t>(m) : diff);
            const auto d = static_cast<uint32_t>(static_cast<float>(slots) * 66.7f);
            // The timer is set 150 ms ahead of the own slot and the device stops meanwhile. 224
            // slots give 14940 ms and a timer of 14790 ms. At four slots or fewer (266 ms) the
            // running timer and the device are left alone.
            if (d > 300) {
                StartSlotTimer(d - 150);
                MDLINK_Raise(device, MDLINK_EV_STOP, 0);
            }
        }
    }
    SlotReset();
    MDLINK_RaiseFrameDone(device);
}

}  // namespace

extern "C" {

// Bitwise CRC, low bit first, starting at 0xFFFF and inverted at the end. The ASCII digits
// "123456789" give 0xB4C8, and an empty input gives 0.
uint16_t MDLINK_Crc16(const uint8_t* bytes, uint32_t count) {
    uint16_t crc = 0xFFFF;
    for (uint32_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int b = 0; b < 8; ++b) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return static_cast<uint16_t>(crc ^ 0xFFFF);
}

// One full cycle less a 150 ms lead: 150 slots give about 9855 ms. cycle_slots must be at least 3,
// since a negative result has no valid conversion to unsigned.
uint32_t MDLINK_SlotPeriodMs(uint32_t cycle_slots) {
    // Single precision on purpose: the slot schedule was tuned with it.
    return static_cast<uint32_t>(static_cast<float>(cycle_slots) * 66.7f - 150.0f);
}

// Hunts for the two sync bytes, then collects exactly length bytes; the sync word itself is not
// stored.
void MDLINK_StreamReceive(MDLINK_Device* device, uint64_t, uint32_t count, const uint8_t* bytes) {
    if (device == nullptr || bytes == nullptr) return;
    const uint16_t sync = device->d.sync_word;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t b = bytes[i];
        switch (g_stream.state) {
            case 0:
                if (b == (sync >> 8)) g_stream.state = 1;
                break;
            case 1:
                if (b == (sync & 0xFF)) {
                    g_stream.count = 0;
                    g_stream.state = 2;
                } else {
                    g_stream.state = 0;
                }
                break;
            default:
                if (g_stream.count < MDLINK_MAX_LENGTH) g_stream.buffer[g_stream.count++] = b;
                if (g_stream.count >= g_stream.length) {
                    if (device->d.whitening != 0) DewhitenWords(g_stream.buffer, g_stream.count);
                    // The receiver gets the shared buffer, which the next frame overwrites, so it
                    // must copy whatever it keeps.
                    if (g_stream.receive != nullptr) g_stream.receive(g_stream.count, g_stream.buffer);
                    g_stream.count = 0;
                    g_stream.state = 0;
                    MDLINK_RaiseFrameDone(device);
                }
                break;
        }
    }
}

void MDLINK_SlotReceive(MDLINK_Device* device, uint64_t time_us, uint32_t count, const uint8_t* bytes) {
    if (device == nullptr || bytes == nullptr) return;
    const uint16_t sync = device->d.sync_word;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t b = bytes[i];
        switch (g_slot.state) {
            case 0:
                if (b == (sync >> 8)) {
                    g_slot.state = 1;
                    // All bytes of one delivery carry the same time, so this is the time of the
                    // block, not of the single byte.
                    g_slot.sync_time = time_us;
                }
                break;
            case 1:
                if (b == (sync & 0xFF)) {
                    g_slot.count = 0;
                    g_slot.run_count = 0;
                    g_slot.state = 2;
                } else {
                    g_slot.state = 0;
                }
                break;
            case 2: case 3: case 4: case 5:
                // Each header byte advances the state by one, so four bytes lead from state 2 to
                // state 6.
                g_slot.rx[g_slot.count++] = b;
                ++g_slot.state;
                break;
            case 6:
                g_slot.rx[g_slot.count++] = b;
                if (++g_slot.run_count == 8) g_slot.state = 7;
                break;
            case 7:
                g_slot.check[0] = b;
                g_slot.state = 8;
                break;
            case 8:
                g_slot.check[1] = b;
                // SlotCheck sets the state back to 0, so bytes left in this delivery already
                // search for the next sync.
                SlotCheck(device);
                break;
            default:
                break;
        }
    }
}

// Queues bytes for transmission and raises the data-queued event if at least one was stored. When
// space runs out, the bytes that fitted stay queued and the result is false.
bool MDLINK_RingWrite(MDLINK_Device* device, const uint8_t* bytes, uint32_t count) {
    if (device == nullptr || !device->d.ring) return false;
    const uint32_t size = device->d.ring_size;
    if (device->d.ring_rule == 1) {
        device->ring_read = 0;
        device->ring_write = 0;
    }
    uint8_t* ring = device->d.ring.get();
    uint32_t added = 0;
    // One place always stays free, because equal indices mean empty: a 128-byte ring holds at most
    // 127 bytes.
    while (added < count && MDLINK_RingCount(device) + 1 < size) {
        ring[device->ring_write] = bytes[added++];
        device->ring_write = static_cast<uint16_t>((device->ring_write + 1) % size);
    }
    if (added != 0) MDLINK_Raise(device, MDLINK_EV_DATA_QUEUED, 0);
    return added == count;
}

uint32_t MDLINK_RingCount(const MDLINK_Device* device) {
    if (device == nullptr || device->d.ring_size == 0) return 0;
    const uint32_t size = device->d.ring_size;
    // Adding size first keeps the difference from going negative after a wrap: write 5, read 120,
    // size 128 gives 13.
    return (device->ring_write + size - device->ring_read) % size;
}

// Removes the bytes it copies and returns their number, which is below maximum when the ring runs
// empty.
uint32_t MDLINK_RingRead(MDLINK_Device* device, uint8_t* buffer, uint32_t maximum) {
    if (device == nullptr || !device->d.ring) return 0;
    const uint32_t size = device->d.ring_size;
    const uint8_t* ring = device->d.ring.get();
    uint32_t n = 0;
    while (n < maximum && device->ring_read != device->ring_write) {
        buffer[n++] = ring[device->ring_read];
        device->ring_read = static_cast<uint16_t>((device->ring_read + 1) % size);
    }
    return n;
}

bool MDLINK_StreamWrite(MDLINK_Device* device, const uint8_t* data, uint32_t length) {
    // A stream frame has no length field, so only blocks of exactly the configured length are
    // accepted.
    if (device == nullptr || length != g_stream.length || length > MDLINK_MAX_LENGTH) return false;
    uint8_t work[MDLINK_MAX_LENGTH];
    // Whitening works in place, so it is done on a copy and the caller's data stays unchanged.
    std::memcpy(work, data, length);
    if (device->d.whitening != 0) WhitenWords(work, length);
    return MDLINK_RingWrite(device, work, length);
}

// Builds the 16-byte frame: four header bytes, data padded with zeros or cut to the maximum, and
// the check. data may be null when length is 0.
bool MDLINK_SlotWrite(MDLINK_Device* device, const uint8_t* data, uint32_t length) {
    if (device == nullptr) return false;
    uint8_t* f = g_slot.tx_frame;
    std::memset(f, 0, sizeof g_slot.tx_frame);
    // Cycle code 1, own slot 86 and station 0x12345 give the header 0x45 0x61 0x23 0x45.
    f[0] = static_cast<uint8_t>((g_slot.cycle << 6) | ((g_slot.own_slot >> 4) & 0x3F));
    f[1] = static_cast<uint8_t>(((g_slot.own_slot & 0x0F) << 4) | ((g_slot.station >> 16) & 0x0F));
    f[2] = static_cast<uint8_t>(g_slot.station >> 8);
    f[3] = static_cast<uint8_t>(g_slot.station);
    const uint32_t n = length < MDLINK_SLOT_DATA_MAX ? length : MDLINK_SLOT_DATA_MAX;
    if (n != 0) std::memcpy(f + 4, data, n);
    // The check is taken over header and data before whitening, so it can only be verified on
    // de-whitened bytes.
    const uint16_t crc = MDLINK_Crc16(f, 14);
    f[14] = static_cast<uint8_t>(crc);
    f[15] = static_cast<uint8_t>(crc >> 8);
    if (device->d.whitening != 0) WhitenWords(f + 4, 12);
    // Only the data and check bytes are queued; the four header bytes take part in the check but
    // do not enter the ring.
    MDLINK_RingWrite(device, f + 4, 12);
    return true;
}

uint16_t MDLINK_GetStreamLength(void) { return g_stream.length; }

// Appends to what is already staged and returns how many bytes were taken, so the caller can tell
// what did not fit.
uint32_t MDLINK_StageReceived(MDLINK_Device* device, const uint8_t* bytes, uint32_t count) {
    if (device == nullptr) return 0;
    uint32_t n = 0;
    while (n < count && device->staged < MDLINK_STAGING_SIZE) device->staging[device->staged++] = bytes[n++];
    return n;
}

void MDLINK_StreamIndication45(uint32_t value) { StreamIndication(45, value); }

// A change to 0 also drops a partly received frame, so its bytes cannot mix with those of the next
// one.
void MDLINK_StreamIndication44(uint32_t value) {
    StreamIndication(44, value);
    if (value == 0) {
        g_stream.state = 0;
        g_stream.count = 0;
    }
}

void MDLINK_StreamIndication3(MDLINK_Device* device, uint32_t value, uint64_t) {
    if (value != 0) MDLINK_PostStatus(MDLINK_ST_INDICATION, device, device ? device->d.request_slot : 10);
}

// Hands the change over to the "CP task", so it takes effect only when that task runs the call. A
// null function turns the reports off.
void MDLINK_PostSetStreamIndication(MDLINK_StreamIndicationFn* fn) {
    auto* p = OS_AllocCallMsg(OS_TASK_CP, PostSetIndication, sizeof fn);
    std::memcpy(p, &fn, sizeof fn);
    OS_SendCallMsg(OS_TASK_CP);
}

void MDLINK_SetStreamIndication(MDLINK_StreamIndicationFn* fn) { g_stream.indication = fn; }

void MDLINK_SlotIndicationEnd(MDLINK_Device*, uint32_t value) {
    if (value == 0) SlotReset();
}

void MDLINK_StreamSetup(uint16_t length, MDLINK_ReceiveFn* receive) {
    g_stream.length = length;
    g_stream.receive = receive;
    g_stream.state = 0;
    g_stream.count = 0;
}

// Sets the identity used in later frames and drops a partly received one; the cycle learnt from
// earlier frames is kept. The own slot is cut to ten bits without a report (1030 becomes 6), while
// a station value above 20 bits is reported and then cut.
void MDLINK_SlotSetup(uint16_t own_slot, uint32_t station_value, MDLINK_ReceiveFn* receive) {
    if (station_value > 0xFFFFF) {
        SYSERR_Report(MDLINK_ERR_STATION_VALUE, SYSERR_HERE(), station_value, 0);
        station_value &= 0xFFFFF;
    }
    g_slot.own_slot = static_cast<uint16_t>(own_slot & 0x3FF);
    g_slot.station = station_value;
    g_slot.receive = receive;
    SlotReset();
}

// The timer is created once; a further call only restarts it with the first delay.
void MDLINK_SlotTimerStart(void) {
    if (g_slot.timer == nullptr) g_slot.timer = OS_TimerCreateWithArg(OnSlotTimer, 0);
    StartSlotTimer(MDLINK_SLOT_FIRST_MS);
}

void MDLINK_SlotSetDevice(MDLINK_Device* device) { g_slot.device = device; }

// Clearing the timer also disarms a call already posted by OnSlotTimer, and clearing the device
// keeps a later report from using a removed one.
void MDLINK_SlotTimerStop(void) {
    if (g_slot.timer != nullptr) OS_TimerDelete(&g_slot.timer);
    g_slot.timer = nullptr;
    g_slot.device = nullptr;
}

void MDLINK_SlotTimerFired(void) {
    // The timer may have been deleted between its expiry and this call in the "CP task".
    if (g_slot.timer == nullptr || !OS_TimerIsValid(g_slot.timer)) return;
    // Restarted at once, so the slot reports go on even when no frame is heard; a valid frame can
    // replace this delay with an exact one.
    StartSlotTimer(MDLINK_SLOT_REPEAT_MS);
    // An active turn is only reported here; the slot-due status is still posted.
    if (MDLINK_GetActiveDevice() != nullptr) SYSERR_Report(MDLINK_ERR_SLOT_TURN_ACTIVE, SYSERR_HERE(), 0, 0);
    MDLINK_Device* d = g_slot.device;
    MDLINK_PostStatus(MDLINK_ST_SLOT_DUE, d, d != nullptr ? d->d.request_slot : 10);
}

void MDLINK_GetFramesInfoForTest(MDLINK_FramesInfo* out) {
    out->length = g_stream.length;
    out->stream_state = g_stream.state;
    out->stream_count = g_stream.count;
    out->own_slot = g_slot.own_slot;
    out->cycle = g_slot.cycle;
    out->cycle_slots = g_slot.cycle_slots;
    out->station_value = g_slot.station;
    out->slot_state = g_slot.state;
    out->slot_timer_ms = g_slot.last_start_ms;
    out->slot_timer_running = g_slot.timer != nullptr && OS_TimerIsRunning(g_slot.timer);
}

// Forgets the class state and the slot timer (each test boot starts with
// fresh timers).
void MDLINK_FramesResetForTest(void) {
    g_stream = StreamState{};
    g_slot = SlotState{};
}

}  // extern "C"

// Host-DSP link.
#include "radio_hw/dsp_link.h"

#include <cstdarg>
#include <cstring>

#include <cyg/kernel/kapi.h>
#include <hal/hal_cpu.h>
#include <hal/hal_io.h>

#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

// Moves frames of up to 128 bytes over a FIFO in 32-byte chunks, each a 2-byte header and up to 30
// data bytes. Inbound, the interrupt routine copies a chunk into a ring, and the deferred routine
// joins chunks into a frame and dispatches it, either as the reply to a waiting request or through
// the per-id validator and handler. Outbound, a request is built, cut into chunks and, if an
// answer is expected, followed by a wait on a semaphore. A mutex keeps one request in progress,
// because the frame buffers and the semaphore exist once. DSP_LinkStart must run before requests
// are accepted.
constexpr uint32_t kRingSlots = 8;
constexpr uint32_t kChunkBytes = 32;
constexpr uint32_t kTxPolls = 1001;
constexpr uint32_t kRxReadyPolls = 100000;  // bound of the interrupt routine's wait
constexpr uint32_t kStormPasses = 250;
constexpr uint32_t kReplyTicks = 5;          // 50 ms
constexpr uint16_t kTypeRequest = 0;
constexpr uint16_t kTypeReply = 1;
constexpr uint16_t kTypeMessage = 3;
constexpr uint32_t kIrqClear = 0x8000009C;

enum : uint8_t { kIdle = 0, kCollecting = 1, kDispatching = 2 };

struct Link {
    uint8_t ring[kRingSlots][kChunkBytes];
    // The interrupt routine advances ring_write and the deferred routine advances ring_read. Equal
    // indexes mean empty, so the eight slots hold at most seven unread chunks.
    volatile uint32_t ring_write;
    volatile uint32_t ring_read;
    uint8_t assembly_state;
    uint8_t assembly[DSP_FRAME_MAX];
    uint8_t* assembly_pos;  // null until the first first-chunk after start
    uint32_t assembled;
    // Nonzero while a frame is going out; DSP_SendFrame refuses to start another until it is zero.
    uint8_t send_mark;
    // Holds the outgoing request and later the copy of its reply, both under the mutex.
    uint8_t tx[DSP_FRAME_MAX];
    uint8_t reply[DSP_FRAME_MAX];
    // Nonzero marks a reply not yet collected; the dispatcher rejects a further one until the
    // requester has zeroed this.
    volatile uint32_t reply_length;
    volatile bool awaiting_reply;  // a request waits for its reply
    cyg_sem_t reply_sem;
    cyg_mutex_t mutex;
    volatile bool ready;
    uint32_t request_id;
    uint32_t previous_id;
    uint32_t passes;
    cyg_interrupt intr;
    cyg_handle_t intr_handle;
    DSP_LinkCounters counters;
};

Link g_link;

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

void Report(uint32_t code) { SYSERR_Report(code, SYSERR_HERE(), 0, 0); }

// ---- receive side

cyg_uint32 LinkIsr(cyg_vector_t vector, cyg_addrword_t) {
    // Takes at most one 32-byte block per interrupt and leaves the assembly to the deferred
    // routine, which it requests on every pass.
    Link& l = g_link;
    const uint32_t status = HAL_Read32(DSP_LINK_CONTROL);
    if (status & DSP_STATUS_NO_DATA) {
        ++l.counters.irq_without_data;
    } else {
        uint32_t polls = 0;
        while (!(HAL_Read32(DSP_LINK_CONTROL) & DSP_STATUS_RX_READY) && ++polls < kRxReadyPolls) {
        }
        if (polls >= kRxReadyPolls) {
            ++l.counters.irq_without_data;  // the block never came: nothing to read
        } else {
            // Each word is stored high byte first: 0x1E80ABCD becomes 1E 80 AB CD, so the chunk
            // header is 0x1E80.
            uint8_t* slot = l.ring[l.ring_write];
            for (uint32_t i = 0; i < 8; ++i) {
                const uint32_t w = HAL_Read32(DSP_LINK_DATA);
                slot[4 * i] = static_cast<uint8_t>(w >> 24);
                slot[4 * i + 1] = static_cast<uint8_t>(w >> 16);
                slot[4 * i + 2] = static_cast<uint8_t>(w >> 8);
                slot[4 * i + 3] = static_cast<uint8_t>(w);
            }
            ++l.counters.blocks_received;
            const uint32_t next = (l.ring_write + 1) % kRingSlots;
            // With write at 7 and read at 0 the ring is full: advancing would make the indexes
            // equal and seven unread chunks would look like none.
            if (next == l.ring_read) {
                ++l.counters.blocks_lost;  // the next block overwrites this slot
            } else {
                l.ring_write = next;
            }
        }
    }
    cyg_interrupt_acknowledge(vector);
    // The deferred routine zeroes this count, so the 251st interrupt without such a run masks the
    // vector and a storm cannot keep that routine from running.
    if (++l.passes > kStormPasses) cyg_interrupt_mask(vector);
    return CYG_ISR_CALL_DSR;
}

void FrameComplete() {
    Link& l = g_link;
    l.assembly_state = kDispatching;
    ++l.counters.frames_assembled;
    // Dispatching happens synchronously in the deferred routine. The next first chunk overwrites
    // the assembly buffer, so whatever is needed later must be copied before this call returns.
    DSP_DispatchMessage(l.assembly, l.assembled);
    l.assembly_state = kIdle;
}

void TakeChunk(const uint8_t* chunk) {
    Link& l = g_link;
    // Header bits 0 to 3 hold the chunk type (0 first, 3 continuation), bit 7 marks the last
    // chunk, and bits 8 to 12 the data count. So 0x1E80 is a first and last chunk with 30 bytes.
    const uint16_t header = Get16(chunk);
    const uint32_t type = header & 0xF;
    const bool last = (header & 0x80) != 0;
    uint32_t count = (header >> 8) & 0x1F;
    // The five-bit field can say 31, one more than the chunk carries.
    if (count > DSP_CHUNK_DATA) count = DSP_CHUNK_DATA;  // never past the chunk
    if (type == 0) {
        if (l.assembly_state == kCollecting) {
            // A first chunk in the middle of a frame is dropped, and the frame being collected
            // goes on.
            ++l.counters.first_chunks_dropped;
            return;
        }
        l.assembly_pos = l.assembly;
        std::memcpy(l.assembly, chunk + 2, count);
        l.assembled = count;
    } else if (type == 3) {
        if (l.assembly_pos == nullptr) SYSERR_Fatal(0, 0, SYSERR_HERE());
        // A continuation with no frame open, for example after its frame was completed, is
        // ignored.
        if (l.assembly_state != kCollecting) return;
        // Bytes past the 128-byte buffer are dropped.
        const uint32_t room = DSP_FRAME_MAX - l.assembled;
        // With 120 bytes assembled and 30 arriving, room is 8: eight bytes are copied and the
        // frame is dispatched at 128.
        std::memcpy(l.assembly + l.assembled, chunk + 2, count < room ? count : room);
        l.assembled += count < room ? count : room;
        if (count > room) {
            FrameComplete();
            return;
        }
    } else {
        return;
    }
    // A full buffer ends the frame even without the last flag, as nothing more could be stored.
    if (last || l.assembled > 127) {
        FrameComplete();
    } else {
        l.assembly_state = kCollecting;
    }
}

void LinkDsr(cyg_vector_t, cyg_ucount32, cyg_addrword_t) {
    Link& l = g_link;
    l.passes = 0;
    for (;;) {
        uint8_t chunk[kChunkBytes];
        // Interrupts are off just while one chunk is copied and its slot freed. Assembly then
        // works on the local copy, since the interrupt routine may refill the slot at once.
        const uint32_t old = HAL_DisableInterrupts();
        if (l.ring_read == l.ring_write) {
            HAL_RestoreInterrupts(old);
            break;
        }
        std::memcpy(chunk, l.ring[l.ring_read], kChunkBytes);
        l.ring_read = (l.ring_read + 1) % kRingSlots;
        HAL_RestoreInterrupts(old);
        TakeChunk(chunk);
    }
}

// ---- transmit side

bool WriteChunk(const uint8_t* chunk) {
    // Polls for transmit room up to 1001 times, then writes the chunk as eight words, high byte
    // first. Interrupts stay off so that nothing can come between the words. False means the FIFO
    // did not become ready; the chunk counter goes up either way.
    Link& l = g_link;
    const uint32_t old = HAL_DisableInterrupts();
    bool ok = false;
    for (uint32_t i = 0; i < kTxPolls; ++i) {
        if (HAL_Read32(DSP_LINK_CONTROL) & DSP_STATUS_TX_READY) {
            for (uint32_t w = 0; w < 8; ++w) {
                const uint8_t* p = chunk + 4 * w;
                HAL_Write32(DSP_LINK_DATA, uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]);
            }
            HAL_Write32(DSP_LINK_CONTROL, 2);
            ok = true;
            break;
        }
    }
    ++l.counters.chunks_written;
    HAL_RestoreInterrupts(old);
    return ok;
}

// Writes one field into the request frame at *pos: bytes beyond byte 128
// are dropped (reports 700 and 705), then the position moves to the next
// even offset unless it is at or past 128.
void PutField(uint32_t* pos, const void* data, uint32_t size, bool pad) {
    uint8_t* tx = g_link.tx;
    uint32_t n = size;
    // At position 120 a 20-byte field writes 8 bytes, yet the position moves to 140. Later fields
    // then write nothing, and the sender must clamp the frame length to 128.
    if (*pos + size > DSP_FRAME_MAX) {
        Report(700);
        Report(705);
        n = *pos < DSP_FRAME_MAX ? DSP_FRAME_MAX - *pos : 0;
    }
    if (n != 0) {
        if (data != nullptr) {
            std::memcpy(tx + *pos, data, n);
        } else {
            // A null data pointer sends zeros, keeping the field's place in the frame.
            std::memset(tx + *pos, 0, n);
        }
    }
    *pos += size;
    if (pad && *pos < DSP_FRAME_MAX && (*pos & 1u)) ++*pos;
}

void PutWord(uint32_t* pos, uint32_t value) {
    uint8_t b[2];
    // Just the low 16 bits go out, high byte first.
    Put16(b, value);
    PutField(pos, b, 2, true);
}

}  // namespace

extern "C" {

bool DSP_LinkReady(void) { return g_link.ready; }
const DSP_LinkCounters* DSP_GetLinkCounters(void) { return &g_link.counters; }

// The link's RAM as after a reset (a new boot has a fresh kernel, so the
// interrupt object of an earlier boot is simply forgotten).
void DSP_LinkResetForTest(void) { std::memset(static_cast<void*>(&g_link), 0, sizeof g_link); }

void DSP_LinkStart(void) {
    Link& l = g_link;
    cyg_mutex_init(&l.mutex);
    cyg_semaphore_init(&l.reply_sem, 0);
    l.send_mark = 0;
    l.assembly_state = kIdle;
    l.assembly_pos = nullptr;
    l.assembled = 0;
    l.passes = 0;
    // Interrupt set-up: masked, empty ring, FIFO reset.
    cyg_interrupt_mask(DSP_LINK_VECTOR);
    l.ring_write = 0;
    l.ring_read = 0;
    HAL_Write32(DSP_LINK_CONTROL, 4);
    HAL_Write32(DSP_LINK_CONTROL, 1);
    // Vector 13 is edge-triggered on the rising edge on this board; the
    // controller keeps one pending request per edge.
    cyg_interrupt_create(DSP_LINK_VECTOR, 0, 0, LinkIsr, LinkDsr, &l.intr_handle, &l.intr);
    cyg_interrupt_attach(l.intr_handle);
    // Drops an edge latched before the handler was attached; for vector 13 the bit is 0x2000.
    HAL_Write32(kIrqClear, 1u << DSP_LINK_VECTOR);
    cyg_interrupt_unmask(DSP_LINK_VECTOR);
    l.reply_length = 0;
    l.awaiting_reply = false;
    l.request_id = l.previous_id = 0;
    // Set last: until then DSP_SendMessageItems returns -1 without touching the mutex.
    l.ready = true;
}

uint32_t DSP_LinkStop(void) {
    Link& l = g_link;
    // Cleared first so that new requests are turned away before the interrupt goes; the handle
    // check below lets a second stop pass without effect.
    l.ready = false;
    cyg_interrupt_mask(DSP_LINK_VECTOR);
    if (l.intr_handle != 0) {
        cyg_interrupt_detach(l.intr_handle);
        cyg_interrupt_delete(l.intr_handle);
        l.intr_handle = 0;
    }
    return 0;
}

int32_t DSP_SendFrame(const uint8_t* data, uint32_t length) {
    Link& l = g_link;
    if (l.send_mark != 0) return -1;
    l.send_mark = 2;
    uint32_t at = 0;
    do {
        // A 70-byte frame goes out as 30, 30 and 10 bytes under headers 0x1E00, 0x1E03 and 0x0A83.
        // A length of zero still sends one empty chunk, header 0x0080, because the loop tests at
        // its end.
        const uint32_t n = length - at < DSP_CHUNK_DATA ? length - at : DSP_CHUNK_DATA;
        const bool last = at + n == length;
        uint8_t chunk[kChunkBytes] = {};
        Put16(chunk, (at == 0 ? 0u : 3u) | (last ? 0x80u : 0u) | n << 8);
        if (n != 0) std::memcpy(chunk + 2, data + at, n);
        if (!WriteChunk(chunk)) return -1;  // the send mark stays set
        at += n;
    } while (at < length);
    l.send_mark = 0;
    ++l.counters.frames_sent;
    return 0;
}

// Builds the request in the shared frame, sends it and, when an answer is expected, waits for the
// dispatcher to post it. The mutex is held from building to unpacking. Returns 0 when done and -1
// when the link is not ready or the reply is of the wrong type; a failed send, a timeout or a
// short reply is a fatal stop.
int32_t DSP_SendMessageItems(uint32_t id, uint32_t reply_length, void* reply, uint32_t item_count,
                             const DSP_Item* items) {
    Link& l = g_link;
    if (!l.ready) return -1;
    if (OS_GetCurrentTaskId() > 19) Report(282);
    if (item_count > DSP_MAX_ITEMS) Report(371);
    if (!cyg_mutex_lock(&l.mutex)) SYSERR_Fatal(0, 0, SYSERR_HERE());
    // Both ids are kept so that a fatal stop can name this request and the one before it.
    l.previous_id = l.request_id;
    l.request_id = id & 0xFFFF;

    uint32_t pos = 0;
    PutWord(&pos, kTypeRequest);
    PutWord(&pos, id);
    PutWord(&pos, reply_length);
    PutWord(&pos, item_count);
    // Either reply bytes or one returned item is enough to make the call wait.
    bool expect = (reply_length & 0xFFFF) != 0;
    for (uint32_t i = 0; i < item_count; ++i) {
        const uint32_t size = items[i].size & 0xFFFF;
        // An item is its size word, its data padded to an even length and its direction word. One
        // 16-bit item therefore makes a frame of 8 + 6 = 14 bytes.
        PutWord(&pos, size);
        PutField(&pos, items[i].data, size, true);
        PutWord(&pos, items[i].direction == 1 ? 1 : 0);
        expect = expect || items[i].direction == 1;
    }
    const uint32_t length = pos < DSP_FRAME_MAX ? pos : DSP_FRAME_MAX;
    // Armed before the first chunk goes out: the reply may come at once.
    l.awaiting_reply = expect;
    if (DSP_SendFrame(l.tx, length) != 0) {
        l.awaiting_reply = false;
        cyg_mutex_unlock(&l.mutex);
        SYSERR_Fatal(l.request_id, l.previous_id, SYSERR_HERE());
    }
    // With nothing to return, success means just that the chunks were written, not that the DSP
    // acted on them.
    if (!expect) {
        cyg_mutex_unlock(&l.mutex);
        return 0;
    }
    if (!cyg_semaphore_timed_wait(&l.reply_sem, cyg_current_time() + kReplyTicks)) {
        l.awaiting_reply = false;
        cyg_mutex_unlock(&l.mutex);
        SYSERR_Fatal(l.request_id, l.previous_id, SYSERR_HERE());
    }
    // Interrupts are off so that the copy and the zeroing of the length are one step for the
    // dispatcher, which may take a new reply once the length is zero.
    const uint32_t old = HAL_DisableInterrupts();
    uint32_t got = l.reply_length;
    if (got > DSP_FRAME_MAX) got = DSP_FRAME_MAX;
    std::memcpy(l.tx, l.reply, got);
    l.reply_length = 0;
    HAL_RestoreInterrupts(old);
    if (got == 0) {
        cyg_mutex_unlock(&l.mutex);
        SYSERR_Fatal(l.request_id, l.previous_id, SYSERR_HERE());
    }
    if (got < 2 || Get16(l.tx) != kTypeReply) {
        cyg_mutex_unlock(&l.mutex);
        return -1;
    }
    // Returned items in order; a reply that does not cover every returned
    // item and the reply bytes is a fatal stop (the items are filled as far
    // as the reply goes), so no caller ever sees stale bytes as an answer.
    uint32_t at = 2;
    // Reading starts after the type word, at offset 2.
    bool short_reply = false;
    for (uint32_t i = 0; i < item_count; ++i) {
        if (items[i].direction != 1) continue;
        const uint32_t size = items[i].size & 0xFFFF;
        const uint32_t left = at < got ? got - at : 0;
        const uint32_t n = size < left ? size : left;
        if (n != 0 && items[i].data != nullptr) std::memcpy(items[i].data, l.tx + at, n);
        if (n < size) short_reply = true;
        // Returned items are padded to even offsets: a 3-byte item takes 4.
        at += (size + 1u) & ~1u;
    }
    const uint32_t rl = reply_length & 0xFFFF;
    if (!short_reply && rl != 0) {
        if (at <= got && got - at >= rl) {
            if (reply != nullptr) std::memcpy(reply, l.tx + at, rl);
        } else {
            short_reply = true;
        }
    }
    cyg_mutex_unlock(&l.mutex);
    if (short_reply) SYSERR_Fatal(0, 0, SYSERR_HERE());
    return 0;
}

int32_t DSP_SendMessage(uint32_t id, uint32_t reply_length, void* reply, uint32_t item_count, ...) {
    DSP_Item items[DSP_MAX_ITEMS * 4];
    // At most 32 items are read from the argument list, and this clamped number is passed on, so
    // the array is never overrun.
    const uint32_t n = item_count < DSP_MAX_ITEMS * 4 ? item_count : DSP_MAX_ITEMS * 4;
    va_list ap;
    va_start(ap, item_count);
    for (uint32_t i = 0; i < n; ++i) {
        items[i].size = va_arg(ap, uint32_t);
        items[i].data = va_arg(ap, void*);
        items[i].direction = va_arg(ap, uint32_t);
    }
    va_end(ap);
    return DSP_SendMessageItems(id, reply_length, reply, n, items);
}

void DSP_DispatchMessage(const uint8_t* frame, uint32_t length) {
    Link& l = g_link;
    if (length < 2) {
        ++l.counters.frames_rejected;
        return;
    }
    // Frames that say they are requests are ignored without being counted; replies go to the
    // waiting task and messages on to the tables.
    const uint16_t type = Get16(frame);
    if (type == kTypeRequest) return;
    if (type == kTypeReply) {
        // Only the reply a request waits for: one that comes unasked would
        // answer the next request in place of its own.
        if (!l.awaiting_reply || l.reply_length != 0) {
            ++l.counters.frames_rejected;
            return;
        }
        l.awaiting_reply = false;
        std::memcpy(l.reply, frame, length);
        l.reply_length = length;
        cyg_semaphore_post(&l.reply_sem);
        return;
    }
    if (type != kTypeMessage || length < 8) {
        ++l.counters.frames_rejected;
        return;
    }
    const uint16_t id = Get16(frame + 4);
    const uint16_t payload_length = Get16(frame + 6);
    // Advances here and once more after handling, so an accepted message adds two and one rejected
    // in between adds one.
    l.counters.frame_counter = (l.counters.frame_counter + 1) % 64;
    bool bad = false;
    // Neither check returns at once, so a frame with both a bad id and a bad length gets both
    // reports.
    if (id >= DSP_INCOMING_IDS) {
        SYSERR_Report(592, SYSERR_HERE(), 0, 0);
        bad = true;
    }
    if (payload_length > DSP_PAYLOAD_MAX) {
        SYSERR_Report(593, SYSERR_HERE(), 0, 0);
        if (payload_length > DSP_WORK_BYTES) SYSERR_Report(594, SYSERR_HERE(), 0, 0);
        bad = true;
    }
    // A payload length beyond the bytes assembled would have the validator
    // read bytes of an earlier frame: such a frame is rejected.
    if (bad || payload_length > length - 8) {
        ++l.counters.frames_rejected;
        return;
    }
    // A fresh work buffer for every frame: a handler never forwards bytes
    // of an earlier message beyond what this payload unpacked.
    uint8_t work[DSP_WORK_BYTES] = {};
    DSP_Validator* validate = DSP_ValidatorTable[id];
    if (validate == nullptr || !validate(work, frame + 8, payload_length)) {
        ++l.counters.frames_rejected;
        return;
    }
    OS_SetContextMarker(DSP_CONTEXT_LINK);
    OS_TraceIdAdvance();
    // A null handler means the message is accepted without action.
    if (DSP_Handler* handle = DSP_HandlerTable[id]) handle(work);
    OS_SetContextMarker(OS_CONTEXT_NONE);
    l.counters.frame_counter = (l.counters.frame_counter + 1) % 64;
}

}  // extern "C"

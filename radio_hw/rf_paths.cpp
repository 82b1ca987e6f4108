// RF sequence objects and the receive and transmit path sequencers.
#include "radio_hw/rf_paths.h"

#include <cstring>

#include "drivers/audio_route.h"
#include "radio_hw/rf_cal.h"
#include "radio_hw/rf_control.h"
#include "radio_hw/rf_power.h"
#include "radio_hw/tx_limiter.h"
#include "radio_hw/rx_status.h"
#include "radio_hw/synth.h"
#include "system/os_callafter.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/syserr.h"

// Runs receive and transmit requests on the IO_HI task, each path holding one active and at most
// one waiting request. The post functions send object, callback and kind in a message; the handler
// checks the object, updates what is wanted and submits the request, which is then started, queued
// or answered. A run step loads the object's prepared registers and directs the FPGA, and the path
// stays busy until a status completion answers the callback and starts the waiting request.
// Objects live in two fixed pools, and a changed object is marked dirty so that its next load
// writes it again.
struct IOTXRX_SequenceObject {
    uint32_t magic;
    uint8_t dirty;
    IOTXRX_RxRecord rx;
    FPGA_RxProfileRecord rx_profile;
    FPGA_RegisterImage rx_image;
    IOTXRX_TxRecord tx;
    IOTXRX_Transmitter transmitter;
    IOTXRX_LevelRecord levels;
};

namespace {

using Object = IOTXRX_SequenceObject;
using Callback = IOTXRX_SequenceCompletion;

Object g_rx_pool[IOTXRX_POOL_OBJECTS];
Object g_tx_pool[IOTXRX_POOL_OBJECTS];

bool InPool(const Object* o, const Object* pool) { return o >= pool && o < pool + IOTXRX_POOL_OBJECTS; }
// The pool range is tested before the magic is read, so a pointer from elsewhere is not
// dereferenced; a transmit object fails here because it lies in the other pool.
bool ValidRx(const Object* o) { return o != nullptr && InPool(o, g_rx_pool) && o->magic == IOTXRX_OBJECT_MAGIC; }
bool ValidTx(const Object* o) { return o != nullptr && InPool(o, g_tx_pool) && o->magic == IOTXRX_OBJECT_MAGIC; }

struct Request {
    uint32_t kind;  // receive: the path mode it leads to; transmit: the kind
    Object* object;
    Callback* callback;
};

// on and measure record what callers want, while active.kind is the mode being carried out; the
// two can differ while a request waits. valid and present are set and cleared together. busy lasts
// from submission until the completion, start_pending only until the step has been issued.
struct RxPath {
    Request active;
    bool start_pending, busy;
    Request waiting;
    bool valid, present;
    Object* current;
    bool on, measure;
    Object* rx_object;
    Object* measure_object;
    bool restart_first;
    Callback* on_wait;
    bool initialised, shutting_down;
    uint32_t completions[3];
};

// required and in_force follow the newest accepted request even while it still waits, whereas
// status follows the completions: 0 off, 1 fallback, 2 prepared, 3 ready, 4 keyed.
struct TxPath {
    Request active;
    bool start_pending, busy;
    Request waiting;
    bool valid, present;
    Object* current;
    uint32_t required;
    Object* in_force;
    uint32_t status;
    uint64_t key_ms;
    bool keyed_since;
    bool initialised, shut_down;
    uint32_t completions[4];
};

RxPath g_rx;
TxPath g_tx;

void Answer(Callback* cb, Object* object, uint32_t event, uint32_t code) {
    if (cb == nullptr) return;
    IOTXRX_SequenceEvent e{object, event, code};
    cb(&e);
}

// A completion's callback runs only for a valid object; it is then cleared.
void Complete(Request& r, bool valid, uint32_t event, uint32_t code) {
    if (r.object == nullptr || !valid || r.callback == nullptr) return;
    Callback* cb = r.callback;
    // Cleared before the call, so a repeated completion for the same request finds no callback and
    // the requester is answered once.
    r.callback = nullptr;
    Answer(cb, r.object, event, code);
}

// ---------------------------------------------------------------- posting

struct PathCall {
    Object* object;
    Callback* callback;
    uint32_t kind;
};

void Post(OS_CallFunction* fn, Object* object, Callback* callback, uint32_t kind) {
    auto* p = static_cast<PathCall*>(OS_AllocCallMsg(OS_TASK_IO_HI, fn, sizeof(PathCall)));
    *p = PathCall{object, callback, kind};
    OS_SendCallMsg(OS_TASK_IO_HI);
}

// ---------------------------------------------------------------- receive path

uint32_t RxMode() { return g_rx.measure ? 2 : g_rx.on ? 1 : 0; }

// Called for a fresh submission and after an on or off completion. In the first case busy is
// already set, so promoting a waiting request is skipped and the pending active one is issued;
// with nothing pending it returns without effect.
void RxRunStep() {
    if (!g_rx.busy && g_rx.valid) {
        g_rx.active = g_rx.waiting;
        g_rx.valid = g_rx.present = false;
        g_rx.start_pending = true;
    }
    if (!g_rx.start_pending) return;
    // In a digital RF mode (1 or 2) the FPGA's receiver sequencing is off:
    // the receiver runs on the object loaded at the mode change, and an FPGA
    // start or stop would be refused and leave the path busy for good, deaf
    // to every later request. Receive on loads the object and receive off
    // leaves it; both complete at once.
    const bool digital = FPGA_GetRfMode() != 0 && g_rx.active.kind != 2;
    uint32_t ok = 0, code = 0;
    switch (g_rx.active.kind) {
        case 1:
            // Loads the stored receive object, not the request's: after receive on with A and
            // measure on with M, measure off with M leads back to mode 1 and must load A.
            IOTXRX_LoadRxObject(g_rx.rx_object);
            ok = digital ? 1 : FPGA_RxStart();
            code = IOTXRX_ERR_RX_START;
            break;
        case 2:
            IOTXRX_LoadRxObject(g_rx.measure_object);
            ok = FPGA_RxStart();
            code = IOTXRX_ERR_MEASURE_START;
            break;
        default:
            ok = digital ? 1 : FPGA_RxStop();
            code = IOTXRX_ERR_RX_STOP;
            break;
    }
    g_rx.start_pending = false;
    // Both flags are settled before the digital completion below, because that completion clears
    // busy and calls RxRunStep again for a waiting request.
    g_rx.busy = true;
    if (ok == 0 && !g_rx.shutting_down) SYSERR_Report(code, SYSERR_HERE(), g_rx.active.kind, 0);
    if (digital) IOTXRX_RxStatusCompletion(g_rx.active.kind == 1 ? IOTXRX_RX_DONE_ON : IOTXRX_RX_DONE_OFF);
}

// Decision table: rows the mode being followed, columns the request kind.
enum Decision : uint8_t { kRun, kAlready, kRefused };
// Request kinds are 0 receive on, 1 receive off, 2 measure on, 3 measure off. Row 2 refuses both
// receive requests, so they cannot interrupt a measurement; receive on in row 1 runs again so that
// a changed or different object is loaded.
constexpr Decision kTable[3][4] = {
    {kRun, kAlready, kRun, kAlready},
    {kRun, kRun, kRun, kAlready},
    {kRefused, kRefused, kRun, kRun},
};

void RxSubmit(uint32_t kind, Object* object, Callback* callback) {
    // The kind stored is the resulting mode, since RxRequest has already set on or measure:
    // measure off while on is true becomes 1, otherwise 0.
    const Request r{RxMode(), object, callback};
    // Decisions follow the newest accepted state: with receive on active and receive off waiting,
    // row is 0, so another receive off is answered 6, 4 at once.
    const uint32_t row = g_rx.present ? g_rx.waiting.kind : g_rx.active.kind;
    if (row > 2 || kind > 3) {
        SYSERR_Report(row > 2 ? 527 : 560, SYSERR_HERE(), row, kind);
        return;
    }
    switch (kTable[row][kind]) {
        case kAlready:
            Answer(callback, object, 6, 4);
            return;
        case kRefused:
            // Only the immediate start is refused: RxRequest has already changed on and rx_object,
            // so a receive on made during a measurement takes effect when measure off works out
            // the mode.
            Answer(callback, object, 6, 5);
            return;
        case kRun:
            break;
    }
    if (!g_rx.busy) {
        if (g_rx.restart_first) {
            // A stop with no object goes first and the request waits behind it. The null object
            // keeps Complete silent; the off completion then clears restart_first and its
            // RxRunStep promotes the waiting request.
            g_rx.active = Request{0, nullptr, nullptr};
            g_rx.waiting = r;
            g_rx.valid = g_rx.present = true;
        } else {
            g_rx.active = r;
        }
        g_rx.start_pending = true;
        g_rx.busy = true;
        RxRunStep();
        return;
    }
    // There is one waiting place: the newer request replaces the older, whose requester learns of
    // it by event 7, code 5.
    if (g_rx.present) Answer(g_rx.waiting.callback, g_rx.waiting.object, 7, 5);
    g_rx.waiting = r;
    g_rx.valid = g_rx.present = true;
}

void RxRequest(void* payload) {
    const PathCall c = *static_cast<const PathCall*>(payload);
    if (c.kind == 0 || c.kind == 2) RXSTAT_MarkSignal(RXSTAT_RX_ON);
    if (!ValidRx(c.object)) {
        Answer(c.callback, c.object, 9, 1);
        return;
    }
    switch (c.kind) {
        case 0:
            // A zero frequency is turned down before on or rx_object change, so the earlier
            // receive state stays in force.
            if (c.object->rx.frequency == 0) {
                Answer(c.callback, c.object, 9, 7);
                return;
            }
            g_rx.on = true;
            g_rx.rx_object = c.object;
            break;
        case 1:
            g_rx.on = false;
            g_rx.rx_object = c.object;
            break;
        case 2:
            g_rx.measure = true;
            g_rx.measure_object = c.object;
            break;
        default:
            g_rx.measure = false;
            g_rx.measure_object = c.object;
            break;
    }
    RxSubmit(c.kind, c.object, c.callback);
}

// Answers at once if the FPGA reports state 2, otherwise keeps the callback for the next
// receive-on completion. One callback can be held; while it is, a further one is reported and not
// called.
void RxOnWait(void* payload) {
    Callback* cb = static_cast<const PathCall*>(payload)->callback;
    if (g_rx.on_wait != nullptr) {
        SYSERR_Report(IOTXRX_ERR_ON_WAIT, SYSERR_HERE(), 0, 0);
        return;
    }
    if (FPGA_RxState() == 2) {
        Answer(cb, nullptr, 3, 0);
    } else {
        g_rx.on_wait = cb;
    }
}

// ---------------------------------------------------------------- transmit path

void TxRunStep() {
    if (!g_tx.busy && g_tx.valid) {
        g_tx.active = g_tx.waiting;
        g_tx.valid = g_tx.present = false;
        g_tx.start_pending = true;
    }
    if (!g_tx.start_pending) return;
    uint32_t ok = 1;
    Object* o = g_tx.active.object;
    switch (g_tx.active.kind) {
        case 0:
            ok = FPGA_TxDekey();
            break;
        case 2:
            IOTXRX_LoadTxObject(o);
            ok = FPGA_TxKey(0, 0);
            break;
        case 3:
            IOTXRX_LoadTxObject(o);
            ok = FPGA_TxKey(1, 0);
            break;
        case 4:
            // At status 3 an earlier step has already loaded the object, so a release suffices;
            // from another status the object is loaded if needed and the key step is issued in one
            // go.
            if (g_tx.status == 3) {
                FPGA_TxRelease();
            } else {
                IOTXRX_LoadTxObject(o);
                ok = FPGA_TxKey(1, 1);
            }
            break;
        default:
            SYSERR_Report(IOTXRX_ERR_TX_KIND, SYSERR_HERE(), g_tx.active.kind, 0);
            break;
    }
    if (ok == 0 && FPGA_GetRfMode() != 1) SYSERR_Report(IOTXRX_ERR_TX_STEP, SYSERR_HERE(), g_tx.active.kind, 0);
    g_tx.start_pending = false;
    g_tx.busy = true;
    // In a digital RF mode (1 or 2) the FPGA's keying steps are off and the
    // DSP keys the transmitter for its bursts: a refused step would leave the
    // path busy for good, and the transmitter machine of a DMR voice
    // transmission would never see the transmitter on (nor off). Each step
    // completes at once as the state it asked for.
    if (FPGA_GetRfMode() != 0) {
        // The completion clears busy and calls TxRunStep again, so a waiting request is carried
        // out inside this call; code added after the switch could find a different active request.
        switch (g_tx.active.kind) {
            case 0: IOTXRX_TxStatusCompletion(IOTXRX_TX_DONE_OFF); break;
            case 2:
            case 3: IOTXRX_TxStatusCompletion(IOTXRX_TX_DONE_READY); break;
            case 4: IOTXRX_TxStatusCompletion(IOTXRX_TX_DONE_KEYED); break;
            default: break;
        }
    }
}

void TxSubmit(uint32_t kind, Object* object, Callback* callback) {
    // Set at submission, not at completion: once an off for A is submitted, required is 0, so a
    // prepare for B passes TxRequest and waits behind the off still running.
    g_tx.required = kind;
    g_tx.in_force = object;
    const Request r{kind, object, callback};
    if (!g_tx.busy) {
        g_tx.active = r;
        g_tx.start_pending = true;
        g_tx.busy = true;
        TxRunStep();
        return;
    }
    if (g_tx.present) {
        // A key request includes the ready step, so a waiting ready is answered as absorbed with
        // 4, 0; other displaced requests get 7, 8.
        const bool absorbed = g_tx.waiting.kind == 3 && kind == 4;
        Answer(g_tx.waiting.callback, g_tx.waiting.object, absorbed ? 4 : 7, absorbed ? 0 : 8);
        g_tx.waiting = r;
        return;
    }
    // The ready step has already been issued, so a release is enough. The key request takes over
    // active with no step of its own, and the completion that follows answers it; the ready
    // requester is answered here.
    if (g_tx.active.kind == 3 && kind == 4) {
        FPGA_TxRelease();
        Request old = g_tx.active;
        g_tx.active = r;
        g_tx.start_pending = false;
        g_tx.busy = true;
        Answer(old.callback, old.object, 4, 0);
        return;
    }
    g_tx.waiting = r;
    g_tx.valid = g_tx.present = true;
}

void TxRequest(void* payload) {
    const PathCall c = *static_cast<const PathCall*>(payload);
    if (c.kind == 4) IOTXRX_ClearRekey();
    if (!ValidTx(c.object)) {
        Answer(c.callback, c.object, 9, 1);
        return;
    }
    // Off is decided before the shut-down test, so a transmitter still in use can be switched off
    // after IOTXRX_TxPathStop.
    if (c.kind == 0) {
        if (g_tx.required == 0) {
            Answer(c.callback, c.object, 6, 7);
        } else if (c.object != g_tx.in_force) {
            Answer(c.callback, c.object, 8, 8);
        } else {
            TxSubmit(0, c.object, c.callback);
        }
        return;
    }
    // While one object holds the transmitter, others are turned down until an off for that object
    // is submitted; a completion, even a fallback, leaves required as it was.
    if (g_tx.required != 0 && c.object != g_tx.in_force) {
        Answer(c.callback, c.object, 8, 8);
    } else if (g_tx.shut_down || !g_tx.initialised) {
        Answer(c.callback, c.object, 0, 6);
    } else if (c.object->tx.frequency == 0) {
        Answer(c.callback, c.object, 9, 10);
    } else {
        TxSubmit(c.kind, c.object, c.callback);
    }
}

void PostTx(uint32_t kind, Object* object, Callback* callback) {
    // Cleared in the caller's task at the post, so IOTXRX_LastKeyTime reads 0 from here until the
    // next keyed completion, even if the request is refused.
    g_tx.keyed_since = false;
    Post(TxRequest, object, callback, kind);
}

void LimiterStep() { IOTXRX_LimiterTxRamped(); }

// ---------------------------------------------------------------- object updates

void UpdateRx(void* payload) {
    // Must match the Call in IOTXRX_UpdateRxObject field for field, as the payload arrives through
    // a void pointer; a member added to one alone would misplace the record. UpdateTx has the same
    // tie to IOTXRX_UpdateTxObject.
    struct Call {
        Object* object;
        Callback* callback;
        IOTXRX_RxRecord record;
    };
    const Call c = *static_cast<const Call*>(payload);
    const uint32_t code = IOTXRX_ApplyRxRecord(c.object, &c.record) ? 0 : 1;
    Answer(c.callback, c.object, 8, code);
}

void UpdateTx(void* payload) {
    struct Call {
        Object* object;
        Callback* callback;
        IOTXRX_TxRecord record;
    };
    const Call c = *static_cast<const Call*>(payload);
    const uint32_t code = IOTXRX_ApplyTxRecord(c.object, &c.record) ? 0 : 1;
    Answer(c.callback, c.object, 8, code);
}

void SetTxPower(void* payload) {
    const PathCall c = *static_cast<const PathCall*>(payload);
    uint32_t code = 1;
    if (ValidTx(c.object)) {
        c.object->tx.level = c.kind;
        // The call's kind carries the level. The current object has it applied at once without a
        // reload; another object only stores it, and its next load commits it.
        if (c.object == g_tx.current) {
            IOTXRX_ApplyLevel(c.kind, &c.object->levels, &c.object->transmitter);
            FPGA_TxSetBit9();
        } else {
            c.object->dirty = 1;
        }
        code = 0;
    }
    Answer(c.callback, c.object, 8, code);
}

Object* Create(Object* pool) {
    for (uint32_t i = 0; i < IOTXRX_POOL_OBJECTS; ++i) {
        Object& o = pool[i];
        if (o.magic == IOTXRX_OBJECT_MAGIC) continue;
        std::memset(&o, 0, sizeof o);
        o.magic = IOTXRX_OBJECT_MAGIC;
        // A new object may get the address of a deleted one that is still current; the dirty mark
        // makes the loader write it instead of skipping it as already loaded.
        o.dirty = 1;
        return &o;
    }
    return nullptr;
}

void TxCompletionCall(void*) { IOTXRX_TxStatusCompletion(IOTXRX_TX_DONE_OFF); }
void TxKeyedCall(void*) { IOTXRX_TxStatusCompletion(IOTXRX_TX_DONE_KEYED); }

}  // namespace

extern "C" {

// ---------------------------------------------------------------- objects

IOTXRX_SequenceObject* IOTXRX_CreateRxObject(const IOTXRX_RxRecord* record) {
    Object* o = Create(g_rx_pool);
    // Only the record is copied: the profile and image stay zero until IOTXRX_ApplyRxRecord builds
    // them. With a null record the frequency is 0, and receive on is answered 9, 7.
    if (o != nullptr && record != nullptr) o->rx = *record;
    return o;
}

IOTXRX_SequenceObject* IOTXRX_CreateTxObject(const IOTXRX_TxRecord* record) {
    Object* o = Create(g_tx_pool);
    if (o != nullptr && record != nullptr) o->tx = *record;
    return o;
}

void IOTXRX_DeleteObject(IOTXRX_SequenceObject* object) {
    if (ValidRx(object) || ValidTx(object)) object->magic = 0;
}

void IOTXRX_UpdateRxObject(IOTXRX_SequenceObject* object, IOTXRX_SequenceCompletion* callback, uint32_t frequency,
                           uint32_t filter, uint32_t index, uint8_t spur, uint8_t second) {
    struct Call {
        Object* object;
        Callback* callback;
        IOTXRX_RxRecord record;
    };
    auto* p = static_cast<Call*>(OS_AllocCallMsg(OS_TASK_IO_HI, UpdateRx, sizeof(Call)));
    *p = Call{object, callback, IOTXRX_RxRecord{frequency, filter, index, spur, second}};
    OS_SendCallMsg(OS_TASK_IO_HI);
}

void IOTXRX_UpdateTxObject(IOTXRX_SequenceObject* object, IOTXRX_SequenceCompletion* callback, uint32_t frequency,
                           uint32_t bandwidth, uint32_t level) {
    struct Call {
        Object* object;
        Callback* callback;
        IOTXRX_TxRecord record;
    };
    auto* p = static_cast<Call*>(OS_AllocCallMsg(OS_TASK_IO_HI, UpdateTx, sizeof(Call)));
    *p = Call{object, callback, IOTXRX_TxRecord{frequency, bandwidth, level}};
    OS_SendCallMsg(OS_TASK_IO_HI);
}

void IOTXRX_SetTxObjectPower(IOTXRX_SequenceObject* object, IOTXRX_SequenceCompletion* callback, uint32_t level) {
    Post(SetTxPower, object, callback, level);
}

uint32_t IOTXRX_RxObjectFrequency(const IOTXRX_SequenceObject* object) {
    if (!ValidRx(object)) object = g_rx.current;
    return object != nullptr ? object->rx.frequency : 0;
}
uint32_t IOTXRX_TxObjectFrequency(const IOTXRX_SequenceObject* object) {
    if (!ValidTx(object)) object = g_tx.current;
    return object != nullptr ? object->tx.frequency : 0;
}
uint32_t IOTXRX_TxObjectPower(const IOTXRX_SequenceObject* object) {
    if (!ValidTx(object)) object = g_tx.current;
    return object != nullptr ? object->tx.level : 0;
}
uint32_t IOTXRX_SequenceValue(const IOTXRX_SequenceObject* object) {
    if (!ValidTx(object)) object = g_tx.current;
    return object != nullptr ? object->transmitter.row : 0;
}
uint32_t IOTXRX_RxObjectSynthWord(const IOTXRX_SequenceObject* object) {
    return ValidRx(object) ? object->rx_profile.synth.word0 : 0;
}
uint32_t IOTXRX_TxObjectSynthWord(const IOTXRX_SequenceObject* object) {
    return ValidTx(object) ? object->transmitter.record.synth.word0 : 0;
}
uint8_t IOTXRX_TxPathKeyed(void) { return g_tx.status == 4 ? 1 : 0; }

// ---------------------------------------------------------------- posts

void IOTXRX_PostSequence(IOTXRX_SequenceObject* o, IOTXRX_SequenceCompletion* cb) { Post(RxRequest, o, cb, 0); }
void IOTXRX_PostRxOff(IOTXRX_SequenceObject* o, IOTXRX_SequenceCompletion* cb) { Post(RxRequest, o, cb, 1); }
void IOTXRX_PostMeasureOn(IOTXRX_SequenceObject* o, IOTXRX_SequenceCompletion* cb) { Post(RxRequest, o, cb, 2); }
void IOTXRX_PostMeasureOff(IOTXRX_SequenceObject* o, IOTXRX_SequenceCompletion* cb) { Post(RxRequest, o, cb, 3); }
void IOTXRX_PostRxOnWait(IOTXRX_SequenceCompletion* cb) { Post(RxOnWait, nullptr, cb, 0); }

void IOTXRX_PostTxPrepare(IOTXRX_SequenceObject* o, IOTXRX_SequenceCompletion* cb) { PostTx(2, o, cb); }
void IOTXRX_PostTxReady(IOTXRX_SequenceObject* o, IOTXRX_SequenceCompletion* cb) { PostTx(3, o, cb); }
void IOTXRX_PostTxKey(IOTXRX_SequenceObject* o, IOTXRX_SequenceCompletion* cb) { PostTx(4, o, cb); }
void IOTXRX_PostTxOff(IOTXRX_SequenceObject* o, IOTXRX_SequenceCompletion* cb) {
    IOTXRX_ClearRekey();
    PostTx(0, o, cb);
}

// The cut to 32 bits makes the time wrap after 2^32 ms, about 49.7 days; 0 stands for not keyed
// since the last transmit post.
uint32_t IOTXRX_LastKeyTime(void) { return g_tx.keyed_since ? static_cast<uint32_t>(g_tx.key_ms) : 0; }

// ---------------------------------------------------------------- completions

void IOTXRX_RxStatusCompletion(uint32_t kind) {
    if (kind < 3) ++g_rx.completions[kind];
    switch (kind) {
        case IOTXRX_RX_DONE_ON: {
            SYNTH_LockMonitorStart(SYNTH_RX);
            g_rx.restart_first = false;
            Complete(g_rx.active, ValidRx(g_rx.active.object), 3, 0);
            Callback* wait = g_rx.on_wait;
            g_rx.on_wait = nullptr;
            Answer(wait, nullptr, 3, 0);
            g_rx.busy = false;
            RxRunStep();
            break;
        }
        case IOTXRX_RX_DONE_OFF:
            g_rx.restart_first = false;
            Complete(g_rx.active, ValidRx(g_rx.active.object), 0, 0);
            g_rx.busy = false;
            RxRunStep();
            break;
        case IOTXRX_RX_DONE_RESTART:
            // Nothing is started here: the flag makes the next submission on an idle path stop the
            // receiver first.
            g_rx.restart_first = true;
            break;
        default:
            break;
    }
}

void IOTXRX_TxStatusCompletion(uint32_t kind) {
    if (kind < 4) ++g_tx.completions[kind];
    Request& a = g_tx.active;
    const bool valid = ValidTx(a.object);
    switch (kind) {
        case IOTXRX_TX_DONE_READY:
            SYNTH_LockMonitorStart(SYNTH_TX);
            g_tx.status = a.kind == 2 ? 2 : 3;
            // An off is in progress: the status is recorded, but busy stays set until the off
            // completion, which answers kind 0.
            if (a.kind == 0) break;
            // A key request that got only as far as ready ends here too, with code 5 to tell it
            // apart from a ready request's 0.
            Complete(a, valid, 3, a.kind == 4 ? 5 : 0);
            g_tx.busy = false;
            TxRunStep();
            break;
        case IOTXRX_TX_DONE_KEYED:
            g_tx.key_ms = OS_GetTimeMs();
            g_tx.keyed_since = true;
            SYNTH_LockMonitorStart(SYNTH_TX);
            // The limiter's ramped step follows 2000 us, or 2 ms, after keying; it depends on this
            // timer, so failing to set it is fatal.
            if (OS_CallAfterUs(2000, LimiterStep) != 0) SYSERR_Fatal(IOTXRX_ERR_TX_STEP, 1, SYSERR_HERE());
            g_tx.status = 4;
            if (a.kind == 4) {
                Complete(a, valid, 5, 0);
                g_tx.busy = false;
                TxRunStep();
            } else if (a.kind != 3) {
                IOTXRX_ClearRekey();
            }
            break;
        case IOTXRX_TX_DONE_FALLBACK:
            SYNTH_LockMonitorStart(SYNTH_TX);
            g_tx.status = 1;
            if (a.kind == 0) break;
            Complete(a, valid, 2, 0);
            g_tx.busy = false;
            TxRunStep();
            break;
        case IOTXRX_TX_DONE_OFF:
            g_tx.status = 0;
            IOTXRX_LimiterClearStage();
            IOTXRX_HoldResumeCheck();
            // An off that was not requested still resets the status and the limiter stage, but it
            // does not complete a prepare, ready or key request.
            if (a.kind != 0) break;
            Complete(a, valid, 0, 0);
            g_tx.busy = false;
            TxRunStep();
            break;
        default:
            break;
    }
}

void IOTXRX_SignalTxOff(void) { OS_PostCall(OS_TASK_IO_HI, TxCompletionCall); }
void IOTXRX_SignalTxKeyed(void) { OS_PostCall(OS_TASK_IO_HI, TxKeyedCall); }

// ---------------------------------------------------------------- loading

uint32_t IOTXRX_LoadRxObject(IOTXRX_SequenceObject* o) {
    if (!ValidRx(o) || (o == g_rx.current && o->dirty == 0)) return 0;
    FPGA_CommitRxProfile(&o->rx_image);
    if (o->rx_profile.synth.high_side != 0) {
        IO_AudioRxInjectionHigh();
    } else {
        IO_AudioRxInjectionLow();
    }
    RFCAL_SetLevelCorrection(o->rx_profile.level_correction);
    IOTXRX_SetReportContext(o->rx.frequency);
    IOTXRX_SelectRxMode(o->rx.filter, o->rx.index);
    o->dirty = 0;
    g_rx.current = o;
    return 1;
}

uint32_t IOTXRX_LoadTxObject(IOTXRX_SequenceObject* o) {
    if (!ValidTx(o) || (o == g_tx.current && o->dirty == 0)) return 0;
    IOTXRX_CommitTx(&o->tx, &o->levels, &o->transmitter);
    IOTXRX_SendTxScale(o->tx.bandwidth);
    o->dirty = 0;
    g_tx.current = o;
    return 1;
}

// ---------------------------------------------------------------- module access

bool IOTXRX_CurrentRxObject(IOTXRX_CurrentRx* out) {
    if (!ValidRx(g_rx.current)) return false;
    *out = IOTXRX_CurrentRx{&g_rx.current->rx, &g_rx.current->rx_image};
    return true;
}
IOTXRX_SequenceObject* IOTXRX_CurrentRxObjectPtr(void) { return ValidRx(g_rx.current) ? g_rx.current : nullptr; }
IOTXRX_SequenceObject* IOTXRX_CurrentTxObject(void) { return ValidTx(g_tx.current) ? g_tx.current : nullptr; }
IOTXRX_SequenceObject* IOTXRX_TxActiveObject(void) { return g_tx.active.object; }
uint32_t IOTXRX_TxActiveKind(void) { return g_tx.active.kind; }
uint32_t IOTXRX_TxRequiredKind(void) { return g_tx.required; }
IOTXRX_SequenceObject* IOTXRX_TxObjectInForce(void) { return g_tx.in_force; }
uint32_t IOTXRX_TxStatus(void) { return g_tx.status; }
bool IOTXRX_ObjectValid(const IOTXRX_SequenceObject* o) { return ValidRx(o) || ValidTx(o); }

bool IOTXRX_ApplyRxRecord(IOTXRX_SequenceObject* o, const IOTXRX_RxRecord* record) {
    if (!ValidRx(o)) return false;
    o->rx = *record;
    RFCAL_BuildRxRecord(&o->rx, &o->rx_profile);
    // Reads the profile the line before has just filled, so the order matters. The registers are
    // not written until a load finds dirty set.
    FPGA_BuildRxProfile(&o->rx_profile, &o->rx_image);
    o->dirty = 1;
    return true;
}

bool IOTXRX_ApplyTxRecord(IOTXRX_SequenceObject* o, const IOTXRX_TxRecord* record) {
    if (!ValidTx(o)) return false;
    o->tx = *record;
    IOTXRX_BuildTxObject(&o->tx, &o->transmitter, &o->levels);
    o->dirty = 1;
    // The first applied object becomes the default for the getters and takes power changes at
    // once, even before a load; dirty stays set, so its first load still commits it.
    if (g_tx.current == nullptr) g_tx.current = o;
    return true;
}
void IOTXRX_MarkObjectDirty(IOTXRX_SequenceObject* o) {
    if (IOTXRX_ObjectValid(o)) o->dirty = 1;
}
FPGA_RxProfileRecord* IOTXRX_ObjectRxProfile(IOTXRX_SequenceObject* o) { return ValidRx(o) ? &o->rx_profile : nullptr; }
FPGA_RegisterImage* IOTXRX_ObjectRxImage(IOTXRX_SequenceObject* o) { return ValidRx(o) ? &o->rx_image : nullptr; }
IOTXRX_RxRecord* IOTXRX_ObjectRxRecord(IOTXRX_SequenceObject* o) { return ValidRx(o) ? &o->rx : nullptr; }
IOTXRX_TxRecord* IOTXRX_ObjectTxRecord(IOTXRX_SequenceObject* o) { return ValidTx(o) ? &o->tx : nullptr; }
IOTXRX_Transmitter* IOTXRX_ObjectTransmitter(IOTXRX_SequenceObject* o) {
    return ValidTx(o) ? &o->transmitter : nullptr;
}
IOTXRX_LevelRecord* IOTXRX_ObjectLevels(IOTXRX_SequenceObject* o) { return ValidTx(o) ? &o->levels : nullptr; }

// ---------------------------------------------------------------- start and stop

void IOTXRX_RxPathStart(void) {
    IOTXRX_InitLevels();
    IOTXRX_InitSquelch();
    // The counts survive a restart. All else is dropped, including queued requests and their
    // callbacks, and with current null the next load writes the registers again.
    const uint32_t done[3] = {g_rx.completions[0], g_rx.completions[1], g_rx.completions[2]};
    g_rx = RxPath{};
    std::memcpy(g_rx.completions, done, sizeof done);
    FPGA_RxClearBit1();
    RXSTAT_CreateStats();
    g_rx.initialised = true;
    g_rx.shutting_down = false;
}

void IOTXRX_RxPathStop(void) {
    // Set only if the path had been started; it silences the reports of refused FPGA steps while
    // the receiver goes down.
    g_rx.shutting_down = g_rx.initialised;
    g_rx.initialised = false;
    RXSTAT_DestroyStats();
}

// Active and waiting requests are dropped unanswered, and clearing current makes the next load
// write the registers. Completion counts and the key time are kept.
void IOTXRX_TxPathStart(void) {
    g_tx.current = nullptr;
    g_tx.shut_down = false;
    g_tx.initialised = true;
    g_tx.required = 0;
    g_tx.in_force = nullptr;
    g_tx.status = 0;
    g_tx.active = g_tx.waiting = Request{};
    g_tx.valid = g_tx.present = g_tx.busy = g_tx.start_pending = false;
}

void IOTXRX_TxPathStop(void) {
    g_tx.shut_down = true;
    g_tx.initialised = false;
}

// ---------------------------------------------------------------- tests

uint8_t IOTXRX_PathsIdle(void) { return !g_rx.busy && !g_rx.present && !g_tx.busy && !g_tx.present ? 1 : 0; }

void IOTXRX_GetPathStateForTest(IOTXRX_PathState* out) {
    *out = IOTXRX_PathState{};
    out->rx_busy = g_rx.busy;
    out->rx_waiting = g_rx.present;
    out->rx_on = g_rx.on;
    out->measure_on = g_rx.measure;
    out->restart_first = g_rx.restart_first;
    out->rx_initialised = g_rx.initialised;
    out->rx_shutting_down = g_rx.shutting_down;
    out->tx_busy = g_tx.busy;
    out->tx_waiting = g_tx.present;
    out->tx_initialised = g_tx.initialised;
    out->tx_shut_down = g_tx.shut_down;
    out->rx_mode = RxMode();
    std::memcpy(out->rx_completions, g_rx.completions, sizeof g_rx.completions);
    std::memcpy(out->tx_completions, g_tx.completions, sizeof g_tx.completions);
}

void IOTXRX_PathsResetForTest(void) {
    // Zeroing the pools clears each magic, which frees every slot and makes object pointers still
    // held by callers invalid.
    std::memset(g_rx_pool, 0, sizeof g_rx_pool);
    std::memset(g_tx_pool, 0, sizeof g_tx_pool);
    g_rx = RxPath{};
    g_tx = TxPath{};
}

}  // extern "C"

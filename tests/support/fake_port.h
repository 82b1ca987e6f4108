// A port object for tests of modules that use a byte-stream port: reads come
// from `rx`, writes are kept in `written` (at most `tx_space` per call; a
// smaller `tx_space` makes short writes), and the armed notifications are
// kept with their levels so the test fires them itself. Counts of flushes,
// receive cancels, settings applied and closes let a test see each call.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "drivers/port.h"

namespace fakeport {

using Bytes = std::vector<uint8_t>;

struct FakePort {
    PORT_Port header;
    Bytes written;
    std::deque<uint8_t> rx;
    PORT_Settings settings = PORT_DEFAULT_SETTINGS;
    unsigned settings_applied = 0;
    uint32_t tx_space = 5000;  // reported free transmit space; also the most one write takes
    PORT_Callback* rx_callback = nullptr;
    uint16_t rx_count = 0;
    uint16_t rx_timeout = 0;
    PORT_Callback* tx_callback = nullptr;
    uint16_t tx_count = 0;
    unsigned flushes = 0;
    unsigned rx_cancels = 0;
    unsigned closes = 0;
};

inline FakePort* Fake(PORT_Port* p) { return reinterpret_cast<FakePort*>(p); }

inline const PORT_Ops* FakeOps() {
    static PORT_Ops ops{};
    ops.get_settings = [](PORT_Port* p, PORT_Settings* s) { *s = Fake(p)->settings; };
    ops.set_settings = [](PORT_Port* p, const PORT_Settings* s) {
        Fake(p)->settings = *s;
        ++Fake(p)->settings_applied;
    };
    ops.rx_count = [](PORT_Port* p) { return static_cast<uint32_t>(Fake(p)->rx.size()); };
    ops.tx_space = [](PORT_Port* p) { return Fake(p)->tx_space; };
    ops.flush_rx = [](PORT_Port* p) {
        Fake(p)->rx.clear();
        ++Fake(p)->flushes;
    };
    ops.read = [](PORT_Port* p, uint8_t* b, uint16_t n) {
        uint32_t i = 0;
        for (; i < n && !Fake(p)->rx.empty(); ++i) {
            b[i] = Fake(p)->rx.front();
            Fake(p)->rx.pop_front();
        }
        return i;
    };
    ops.write = [](PORT_Port* p, const uint8_t* b, uint16_t n) {
        const uint32_t k = n < Fake(p)->tx_space ? n : Fake(p)->tx_space;
        Fake(p)->written.insert(Fake(p)->written.end(), b, b + k);
        return k;
    };
    ops.cancel_rx_notify = [](PORT_Port* p) {
        Fake(p)->rx_callback = nullptr;
        ++Fake(p)->rx_cancels;
    };
    ops.notify_rx = [](PORT_Port* p, uint16_t count, uint16_t timeout, PORT_Callback* cb) {
        Fake(p)->rx_callback = cb;
        Fake(p)->rx_count = count;
        Fake(p)->rx_timeout = timeout;
    };
    ops.notify_tx = [](PORT_Port* p, uint16_t count, PORT_Callback* cb) {
        Fake(p)->tx_callback = cb;
        Fake(p)->tx_count = count;
    };
    ops.get_id = [](PORT_Port* p) { return p->id; };
    ops.close = [](PORT_Port* p) { ++Fake(p)->closes; };
    return &ops;
}

inline void InitFake(FakePort* f, uint32_t id) { PORT_InitHeader(&f->header, id, FakeOps()); }

// Fires an armed notification as the port would (it is one-shot).
inline void FireRx(FakePort* f) {
    PORT_Callback* cb = f->rx_callback;
    f->rx_callback = nullptr;
    if (cb != nullptr) cb(f->header.id);
}
inline void FireTx(FakePort* f) {
    PORT_Callback* cb = f->tx_callback;
    f->tx_callback = nullptr;
    if (cb != nullptr) cb(f->header.id);
}
// Fires the notice a byte-stream client waits for next: the transmit one
// when armed, else the receive one while bytes wait; false when neither.
inline bool FireNextNotice(FakePort* f) {
    if (f->tx_callback != nullptr) {
        FireTx(f);
        return true;
    }
    if (!f->rx.empty() && f->rx_callback != nullptr) {
        FireRx(f);
        return true;
    }
    return false;
}

// The bytes arrive at the port in one read: they are queued and the armed
// receive notification fires.
inline void Feed(FakePort* f, const std::string& bytes) {
    f->rx.insert(f->rx.end(), bytes.begin(), bytes.end());
    FireRx(f);
}
// What was written to the port since the last take, as text.
inline std::string TakeWritten(FakePort* f) {
    std::string s(f->written.begin(), f->written.end());
    f->written.clear();
    return s;
}

}  // namespace fakeport

// Shared pieces of the receiver-control tests: a port object that records
// what the radio writes and hands out bytes the test queues, UBX frame
// splitting, and the console replies posted to the "PERS task".
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/port.h"
#include "location/gps/gps_ubx.h"
#include "maintenance/sicctm_reply.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "tests/drivers/driver_support.h"

namespace gpsctltest {

using Bytes = std::vector<uint8_t>;

// A port whose writes are kept and whose reads come from `rx`.
struct FakePort {
    PORT_Port header;
    Bytes written;
    std::deque<uint8_t> rx;
    PORT_Settings settings = PORT_DEFAULT_SETTINGS;
    uint32_t accept = 0xFFFF;  // bytes a write takes at most
    PORT_Callback* rx_callback = nullptr;
    uint16_t rx_count = 0;
    uint16_t rx_timeout = 0;
    PORT_Callback* tx_callback = nullptr;
    uint16_t tx_count = 0;
    unsigned flushes = 0;
    unsigned cancels = 0;
};

inline FakePort* Fake(PORT_Port* p) { return reinterpret_cast<FakePort*>(p); }

inline const PORT_Ops* FakeOps() {
    static PORT_Ops ops{};
    ops.get_settings = [](PORT_Port* p, PORT_Settings* s) { *s = Fake(p)->settings; };
    ops.set_settings = [](PORT_Port* p, const PORT_Settings* s) { Fake(p)->settings = *s; };
    ops.rx_count = [](PORT_Port* p) { return static_cast<uint32_t>(Fake(p)->rx.size()); };
    ops.tx_space = [](PORT_Port*) { return uint32_t{1200}; };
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
        const uint32_t k = n < Fake(p)->accept ? n : Fake(p)->accept;
        Fake(p)->written.insert(Fake(p)->written.end(), b, b + k);
        return k;
    };
    ops.cancel_rx_notify = [](PORT_Port* p) {
        Fake(p)->rx_callback = nullptr;
        ++Fake(p)->cancels;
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
    return &ops;
}

inline void InitFake(FakePort* f, uint32_t id) { PORT_InitHeader(&f->header, id, FakeOps()); }

// A UBX frame split off the front of the bytes.
struct Frame {
    uint8_t cls;
    uint8_t id;
    Bytes payload;
    bool checksum_ok;
};

inline std::vector<Frame> Frames(const Bytes& b) {
    std::vector<Frame> out;
    size_t i = 0;
    while (i + 8 <= b.size() && b[i] == 0xB5 && b[i + 1] == 0x62) {
        const size_t n = b[i + 4] | b[i + 5] << 8;
        if (i + 8 + n > b.size()) break;
        uint8_t a = 0, c = 0;
        GPS_UbxChecksum(&b[i + 2], static_cast<uint32_t>(4 + n), &a, &c);
        out.push_back(Frame{b[i + 2], b[i + 3], Bytes(b.begin() + i + 6, b.begin() + i + 6 + n),
                            a == b[i + 6 + n] && c == b[i + 7 + n]});
        i += 8 + n;
    }
    EXPECT_EQ(i, b.size()) << "bytes that are not whole UBX frames";
    return out;
}

inline Bytes FrameBytes(uint8_t cls, uint8_t id, const Bytes& payload) {
    Bytes f(payload.size() + 8);
    GPS_UbxBuildFrame(cls, id, payload.data(), static_cast<uint16_t>(payload.size()), f.data());
    return f;
}

inline uint32_t Le32(const Bytes& b, size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

// A console reply as posted.
struct Reply {
    uint32_t id;
    uint32_t status;
    uint8_t final_part;
    std::string text;  // flavour 5
    Bytes bytes;       // flavour 4
};

// Runs the call-messages queued for the "PERS task" and collects the
// console replies queued among them (in order).
inline std::vector<Reply> TakeReplies() {
    std::vector<Reply> out;
    drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) {
        if (m->number != SICCTM_MSG_REPLY) return;
        const auto* r = reinterpret_cast<const SICCTM_Reply*>(m);
        Reply x{r->body.command, r->body.status, r->body.final_part, {}, {}};
        if (sidata_IsFlavour(&r->body.results, sidata_FLAVOUR_STRING)) x.text = sidata_GetString(&r->body.results);
        if (sidata_IsFlavour(&r->body.results, sidata_FLAVOUR_BYTES)) {
            for (uint32_t i = 0; i < sidata_GetBytesCount(&r->body.results); ++i) {
                x.bytes.push_back(sidata_GetByte(&r->body.results, i));
            }
        }
        out.push_back(x);
    });
    return out;
}

inline void InitQueues() {
    for (uint32_t t : {OS_TASK_PERS, OS_TASK_SISCM_LOW_LATENCY, OS_TASK_CP}) boardstart::InitTaskQueue(t);
}

}  // namespace gpsctltest

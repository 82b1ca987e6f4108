// Shared pieces of the receiver-control tests: the port fake (records what
// the radio writes, hands out bytes the test queues), UBX frame splitting,
// and the console replies posted to the "PERS task".
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "location/gps/gps_ubx.h"
#include "maintenance/sicctm_reply.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "tests/drivers/driver_support.h"
#include "tests/support/fake_port.h"

namespace gpsctltest {

using fakeport::Bytes;

// The shared port fake: writes kept, reads from `rx`.
using fakeport::FakePort;
using fakeport::InitFake;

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

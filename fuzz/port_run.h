// Shared by the fuzz targets that feed a serial service on a fake port in a
// board run (board_run.h): the port bound to the service, the input's reads
// arriving on it, and the tasks' calls and the port's notices run until
// nothing is left to do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "board_run.h"
#include "fuzz_support.h"
#include "net/portmgr.h"
#include "tests/support/fake_port.h"

namespace fuzz {

// The fake port, fresh, as the port manager's port of the index with the
// service bound to it.
inline fakeport::FakePort& BindFakePort(uint32_t index, uint32_t function, const PORTMGR_ServiceOps* service) {
    static fakeport::FakePort port;
    port = fakeport::FakePort{};
    fakeport::InitFake(&port, index);
    PORTMGR_TestSetPort(index, PORTMGR_NO_FUNCTION, &port.header);
    PORTMGR_BindService(index, function, service);
    return port;
}

// The input's next read: a length byte, then that many bytes (or what is
// left) arriving on the port.
inline void FeedRead(Input& in, fakeport::FakePort& port) {
    const size_t n = in.U8();
    const size_t take = n < in.left() ? n : in.left();
    port.rx.insert(port.rx.end(), in.rest(), in.rest() + take);
    in.Skip(take);
}

// Until nothing is left to do (at most 4000 rounds), each round one of: the
// calls of the first of the tasks that has any, the port's transmit notice,
// its receive notice while bytes wait.
inline void SettlePort(fakeport::FakePort& port, std::initializer_list<uint32_t> tasks) {
    for (int round = 0; round < 4000; ++round) {
        bool ran = false;
        for (uint32_t task : tasks) {
            if (RunCalls(task) != 0) {
                ran = true;
                break;
            }
        }
        if (!ran && !fakeport::FireNextNotice(&port)) break;
    }
}

}  // namespace fuzz

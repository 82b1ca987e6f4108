// The file engines on a mounted file system: a whole-system boot whose test
// thread runs the engines' calls in the "FS_CLIENT task" (as the entity
// does), the server in the address table (id 7: 192.0.2.2 ports 4001 and
// 4002), a 172-byte bearer at 4800 bit/s, time A 60 s and time B 10 s, the
// event log at level 0. What leaves the radio is read from the log's "Tx:"
// lines (the bearer has no socket, so nothing else sees it).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <cyg/kernel/kapi.h>

#include "otap/otap_bearer.h"
#include "otap/otap_datagram.h"
#include "otap/otap_file.h"
#include "otap/otap_log.h"
#include "otap/otap_receive.h"
#include "otap/otap_send.h"
#include "otap/otap_udp.h"
#include "storage/fs_api_support.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"

namespace otapengine {

using Bytes = std::vector<uint8_t>;

inline constexpr uint32_t kServerId = 7;
inline const OTAP_AddressKey kServer{0xC0000202, 4001};
inline const OTAP_AddressKey kServerFile{0xC0000202, 4002};
inline const OTAP_AddressKey kStranger{0xC0000209, 4001};
inline constexpr uint32_t kT = 0x000123;

inline std::function<void()>* g_fn = nullptr;
inline volatile bool g_ran = false;

inline void RunFn(void* /*payload*/) {
    (*g_fn)();
    g_ran = true;
}

// Runs fn in the "FS_CLIENT task" and waits for it.
inline void Client(std::function<void()> fn) {
    g_fn = &fn;
    g_ran = false;
    OS_PostCall(OS_TASK_FS_CLIENT, &RunFn);
    while (!g_ran) cyg_thread_delay(1);
}

// Lets the tasks run for ms of virtual time.
inline void Wait(uint32_t ms) { OS_SleepMs(ms); }

// An OTAP file (no extension) with `data` bytes of a pattern.
inline Bytes OtapFile(uint32_t sufi, uint32_t data, uint8_t format = 0) {
    Bytes body(data);
    for (uint32_t i = 0; i < data; ++i) body[i] = static_cast<uint8_t>(i * 13 + 5);
    OTAP_FileHeader h{sufi, format, data, OTAP_FileDataCrc(body.data(), data), nullptr};
    Bytes out(OTAP_FileHeaderSize(&h));
    OTAP_SerialiseFileHeader(&h, out.data());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Block `block` of a file cut in blocks of `size`.
inline Bytes Slice(const Bytes& file, uint32_t block, uint16_t size) {
    const size_t from = size_t{block} * size;
    const size_t to = std::min(file.size(), from + size);
    return Bytes(file.begin() + static_cast<ptrdiff_t>(from), file.begin() + static_cast<ptrdiff_t>(to));
}

inline uint32_t BlocksOf(const Bytes& file, uint16_t size) {
    return static_cast<uint32_t>((file.size() + size - 1) / size);
}

inline Bytes FileBytes(const std::string& name) {
    Bytes v;
    if (!fstest::ReadAll(name, &v)) return {};
    return v;
}

inline void PutFileBytes(const std::string& name, const Bytes& bytes) {
    fstest::Delete(name);
    ASSERT_EQ(fstest::Create(name), 0u);
    ASSERT_EQ(fstest::Write(name, 0, bytes), 0u);
}

inline std::string LogText() {
    const Bytes v = FileBytes("ru/l/system");
    return std::string(v.begin(), v.end());
}

inline size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

inline std::string Path(const char* format, uint32_t sufi) {
    char p[40];
    std::snprintf(p, sizeof p, format, sufi);
    return p;
}

// One boot with the engines' surroundings around body.
inline void Boot(std::function<void()> body, bool fresh = true) {
    if (fresh) fstest::FreshDevice();
    const plat::RunEnd end = fstest::BootMounted([body] {
        Client([] {
            OTAP_RxResetForTest();
            OTAP_TxResetForTest();
            OTAP_BearerResetForTest();
            OTAP_UdpResetForTest();
            OTAP_UdpSetLimitsForTest(172, 4800);
            OTAP_UdpSetTimesForTest(60000, 10000);
            OTAP_TxQueueInit();
            OTAP_AddressTableSet(kServerId, &kServer, &kServerFile);
            OTAP_SetLogLevel(0);
            OTAP_LogInit();
        });
        body();
        Client([] {
            OTAP_RxEndAll();
            OTAP_TxEndAll();
            OTAP_LogShutdown();
        });
        Wait(200);
    });
    ASSERT_EQ(end, plat::RunEnd::kStopped);
    EXPECT_EQ(spine::Crash().count, 0u) << std::hex << spine::Crash().code;
}

}  // namespace otapengine

// Shared by the fuzz targets of the OTAP file engines: one storage run with
// the file system mounted, a "FILESYSTEM task" and an "FS_CLIENT task" of
// their own (call-messages only), the server in the address table (id 7:
// 192.0.2.2 ports 4001 and 4002), a 172-byte bearer at 4800 bit/s without a
// socket (every datagram the engines queue goes nowhere), time A 60 s and
// time B 10 s. The engines run in the "FS_CLIENT task" as the entity runs
// them; the body thread posts each step there and waits for it.
//
// Input records, one after the other (a record cut short reads zeros):
//   0 raw datagram: source byte (bits 0-1: the server's OTAP port, its file
//     port, another host, the server's OTAP port), length byte, bytes
//   1 PUT_FILE_COMMAND: file byte, block size u16, Ns, flags (bit 0 R,
//     bit 1 manifest, bit 2 refused, bit 3 the block count from a u16 that
//     follows, else the file's own), window byte
//   2 data block: file byte, block u16, flags (bit 0 a length byte follows
//     and cuts the payload, bit 1 from another host)
//   3 control: type byte (Done, Abort or hole list), file byte, flags (bit 0
//     a foreign transfer address), for a hole list a count byte and pairs of
//     u16
//   4 wait: byte x 20 ms of virtual time
//   5 GET_FILE_COMMAND: file byte, Ns
//   6 profile: shared-channel byte, response-spread parameter byte
// With OTAP_ENGINE_DEBUG set in the environment the engines' event log
// ("ru/l/system", every event) is printed after each input.
//
// The file byte's low 2 bits pick one of four files: SUFI 0x1000 + i, the
// OTAP file of 300 + 400 x i data bytes (format 2, a manifest, for i = 2);
// blocks are cut from it at the block size its last PUT_FILE_COMMAND gave
// (165 until then).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <cyg/kernel/kapi.h>

#include "flash_run.h"
#include "fuzz_support.h"
#include "otap/otap_bearer.h"
#include "otap/otap_datagram.h"
#include "otap/otap_file.h"
#include "otap/otap_log.h"
#include "otap/otap_range.h"
#include "otap/otap_receive.h"
#include "otap/otap_send.h"
#include "otap/otap_udp.h"
#include "storage/fs_api.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "tools/codeplug/storage_pass.h"

namespace fuzz::otapengine {

constexpr uint32_t kServerId = 7;
inline const OTAP_AddressKey kServer{0xC0000202, 4001};
inline const OTAP_AddressKey kServerFile{0xC0000202, 4002};
inline const OTAP_AddressKey kStranger{0xC0000209, 4001};
constexpr uint32_t kT = 0x000123;
constexpr uint32_t kFiles = 4;
constexpr size_t kMaxInput = 4096;

inline uint32_t Sufi(uint8_t file) { return 0x1000 + (file & 3u); }

// The four OTAP files (header and data).
inline std::vector<uint8_t>& File(uint8_t file) {
    static std::vector<uint8_t> files[kFiles];
    std::vector<uint8_t>& f = files[file & 3u];
    if (f.empty()) {
        const uint32_t i = file & 3u;
        const uint32_t n = 300 + 400 * i;
        std::vector<uint8_t> body(n);
        for (uint32_t k = 0; k < n; ++k) body[k] = static_cast<uint8_t>(k * 13 + 5 + i);
        OTAP_FileHeader h{Sufi(file), static_cast<uint8_t>(i == 2 ? 2 : 0), n, OTAP_FileDataCrc(body.data(), n),
                          nullptr};
        f.resize(OTAP_FileHeaderSize(&h));
        OTAP_SerialiseFileHeader(&h, f.data());
        f.insert(f.end(), body.begin(), body.end());
    }
    return f;
}

// The "FS_CLIENT task" on a thread of its own: call-messages only.
inline void StartFsClientTask() { StartCallTask<OS_TASK_FS_CLIENT, 65536>("FS_CLIENT service"); }

inline void (*g_step)() = nullptr;
inline volatile bool g_step_done = false;

// Runs step in the "FS_CLIENT task" and waits for it.
inline void Client(void (*step)()) {
    g_step = step;
    g_step_done = false;
    OS_PostCall(OS_TASK_FS_CLIENT, [](void*) {
        g_step();
        g_step_done = true;
    });
    while (!g_step_done) cyg_thread_delay(1);
}

// Live heap blocks, less the deleted timers: the timer service keeps a
// deleted timer's block for good.
inline uint32_t LiveBlocks() {
    OS_HeapStats heap;
    OS_HeapGetStats(&heap);
    OS_TimerStats timers;
    OS_TimerGetStats(&timers);
    return heap.live_count - timers.deleted;
}

// The engine a target feeds: the receiving engine (with the entity's accept
// decision) or the sending engine.
enum class Engine { kReceive, kSend };

struct Run {
    Engine engine;
    const uint8_t* data;
    size_t size;
    uint16_t blockSize[kFiles];
    std::vector<uint8_t> datagram;
    OTAP_AddressKey source;
    bool accept;
};
inline Run g_run;

inline std::vector<uint8_t> FromBuffer(const OTAP_Buffer* b) { return {b->data, b->data + b->length}; }

inline std::vector<uint8_t> Unicast(uint8_t type, uint8_t file, uint8_t ns, uint16_t size, uint32_t blocks, bool r,
                                    bool manifest, uint32_t window) {
    OTAP_UnicastDatagram* d = OTAP_NewDatagram(type);
    OTAP_SetNs(d, ns);
    OTAP_SetT(d, kT);
    OTAP_SetSufi(d, Sufi(file));
    if (type == OTAP_PUT_FILE_COMMAND) {
        OTAP_SetBlockSize(d, size);
        OTAP_SetBlockCount(d, blocks);
        OTAP_SetWindow(d, window);
        OTAP_SetR(d, r);
        OTAP_SetManifestFlag(d, manifest);
    }
    OTAP_SetCheckKind(d, OTAP_CHECK_CRC16);
    OTAP_WriteCheck(d);
    std::vector<uint8_t> out = FromBuffer(OTAP_DatagramBuffer(d));
    OTAP_FreeDatagram(d);
    return out;
}

inline void Deliver() {
    OTAP_Buffer* b = OTAP_BufferFromBytes(g_run.datagram.data(), static_cast<uint32_t>(g_run.datagram.size()));
    if (b == nullptr) return;
    if (g_run.engine == Engine::kReceive) {
        OTAP_TransferEngine(&g_run.source, b, g_run.accept);
        if (OTAP_RxTransferCount() > OTAP_RX_MAX_TRANSFERS) fuzz::Finding("more than 10 receive transfers");
    } else {
        OTAP_SendEngine(&g_run.source, b);
    }
    OTAP_BufferFree(b);
}

inline void SetUp() {
    OTAP_RxResetForTest();
    OTAP_TxResetForTest();
    OTAP_BearerResetForTest();
    OTAP_UdpResetForTest();
    OTAP_UdpSetLimitsForTest(172, 4800);
    OTAP_UdpSetTimesForTest(60000, 10000);
    OTAP_TxQueueInit();
    OTAP_AddressTableSet(kServerId, &kServer, &kServerFile);
    if (std::getenv("OTAP_ENGINE_DEBUG") != nullptr) {
        OTAP_SetLogLevel(0);
        OTAP_LogInit();
    }
}

inline void TearDown() {
    OTAP_RxEndAll();
    OTAP_TxEndAll();
}

// Reads the records and feeds the engine; each datagram is delivered in the
// "FS_CLIENT task" and the tasks then run for 20 ms.
inline void Feed() {
    fuzz::Input in(g_run.data, g_run.size);
    for (uint16_t& s : g_run.blockSize) s = 165;
    while (in.left() != 0) {
        const uint8_t op = in.U8() % 7;
        g_run.source = kServer;
        g_run.accept = true;
        g_run.datagram.clear();
        switch (op) {
        case 0: {
            const uint8_t src = in.U8();
            const OTAP_AddressKey sources[] = {kServer, kServerFile, kStranger, kServer};
            g_run.source = sources[src & 3];
            g_run.accept = (src & 4) == 0;
            const size_t n = in.U8();
            const size_t take = n < in.left() ? n : in.left();
            g_run.datagram.assign(in.rest(), in.rest() + take);
            in.Skip(take);
            break;
        }
        case 1: {
            const uint8_t file = in.U8();
            uint16_t size = in.U16();
            const uint8_t ns = in.U8();
            const uint8_t flags = in.U8();
            const uint8_t window = in.U8();
            const uint32_t own = static_cast<uint32_t>((File(file).size() + (size == 0 ? 1 : size) - 1) /
                                                       (size == 0 ? 1 : size));
            const uint32_t blocks = (flags & 8) != 0 ? in.U16() : own;
            if (size != 0) g_run.blockSize[file & 3] = size;
            g_run.accept = (flags & 4) == 0;
            g_run.datagram = Unicast(OTAP_PUT_FILE_COMMAND, file, ns, size, blocks, (flags & 1) != 0,
                                     (flags & 2) != 0, window);
            break;
        }
        case 2: {
            const uint8_t file = in.U8();
            const uint16_t block = in.U16();
            const uint8_t flags = in.U8();
            const std::vector<uint8_t>& f = File(file);
            const size_t bs = g_run.blockSize[file & 3];
            const size_t from = size_t{block} * bs < f.size() ? size_t{block} * bs : f.size();
            size_t n = f.size() - from < bs ? f.size() - from : bs;
            if ((flags & 1) != 0) {
                const size_t cut = in.U8();
                if (cut < n) n = cut;
            }
            if ((flags & 2) != 0) g_run.source = kStranger;
            // The 7-byte head from the codec; the payload appended here, as
            // long as the block size asks (the codec's own datagrams stop at
            // the bearer's size).
            OTAP_BroadcastDatagram* d = OTAP_NewDataBlock();
            OTAP_SetBlockNumber(d, block);
            OTAP_SetDataSufi(d, Sufi(file));
            OTAP_SetPayloadLength(d, 0);
            g_run.datagram = FromBuffer(OTAP_BroadcastBuffer(d));
            OTAP_FreeBroadcast(d);
            g_run.datagram.insert(g_run.datagram.end(), f.begin() + static_cast<std::ptrdiff_t>(from),
                                  f.begin() + static_cast<std::ptrdiff_t>(from + n));
            break;
        }
        case 3: {
            const uint8_t types[] = {OTAP_CONTROL_DONE, OTAP_CONTROL_ABORT, OTAP_CONTROL_HOLE_LIST};
            const uint8_t type = types[in.U8() % 3];
            const uint8_t file = in.U8();
            const uint8_t flags = in.U8();
            OTAP_BroadcastDatagram* c = OTAP_NewControl();
            OTAP_SetControlType(c, type);
            OTAP_SetControlSufi(c, Sufi(file));
            if (type == OTAP_CONTROL_HOLE_LIST) {
                const uint8_t count = in.U8() % 16;
                OTAP_BlockRange* list = nullptr;
                OTAP_BlockRange** tail = &list;
                for (uint8_t k = 0; k < count; ++k) {
                    const uint16_t first = in.U16();
                    *tail = OTAP_RangeNew(first, in.U16());
                    tail = &(*tail)->next;
                }
                OTAP_WriteHoleList(c, list);
                OTAP_RangeFreeList(list);
            } else {
                // The sender's transfers carry the server's table id, the
                // receiver's the server's T.
                const uint32_t own = g_run.engine == Engine::kSend ? kServerId : kT;
                OTAP_SetTransferAddress(c, (flags & 1) != 0 ? 0x00ABCDEF : own);
                if (type == OTAP_CONTROL_ABORT) OTAP_SetAbortReason(c, OTAP_ABORT_FILE_ERROR);
            }
            g_run.datagram = FromBuffer(OTAP_BroadcastBuffer(c));
            OTAP_FreeBroadcast(c);
            break;
        }
        case 4:
            OS_SleepMs(20u * in.U8());
            continue;
        case 5: {
            const uint8_t file = in.U8();
            g_run.datagram = Unicast(OTAP_GET_FILE_COMMAND, file, in.U8(), 0, 0, false, false, 0);
            break;
        }
        default: {
            static uint8_t shared, spread;
            shared = in.U8() & 1;
            spread = in.U8();
            Client([] { OTAP_UdpSetProfileForTest(shared, spread); });
            continue;
        }
        }
        Client(&Deliver);
        OS_SleepMs(20);
    }
}

// A received file put in place ("ru/t/%08X.dat") must be whole: its
// header names its SUFI, its size is the header's and the data CRC holds.
// The number of such files.
inline uint32_t CheckReceivedFiles() {
    uint32_t found = 0;
    for (uint8_t i = 0; i < kFiles; ++i) {
        static char name[OTAP_PATH_BYTES];
        OTAP_TransferFilePath(Sufi(i), name, sizeof name);
        FS_FileHandle* h = nullptr;
        if (FS_Open(&h, name) != FS_RESULT_OK) continue;
        ++found;
        OTAP_FileHeader* header = OTAP_ParseFileHeader(h);
        if (header == nullptr) fuzz::Finding("a file in place without a header");
        const uint32_t at = FS_Tell(h);
        const uint32_t size = FS_Size(h);
        if (OTAP_FileHeaderSufi(header) != Sufi(i) || size < at || size - at != OTAP_FileHeaderDataLength(header)) {
            fuzz::Finding("a file in place of another SUFI or size");
        }
        static uint8_t data[2048];
        if (size - at > sizeof data || (size != at && FS_Read(h, at, size - at, data) != FS_RESULT_OK)) {
            fuzz::Finding("a file in place that cannot be read");
        }
        if (OTAP_FileDataCrc(data, size - at) != OTAP_FileHeaderDataCrc(header)) {
            fuzz::Finding("a file in place whose data CRC does not hold");
        }
        OTAP_FreeFileHeader(header);
        FS_Close(&h);
    }
    return found;
}

// One storage run: mount, the engines' surroundings, the records, then
// every transfer ended; heap blocks left over are a finding.
inline void Body() {
    MountFileSystem();
    StartFsClientTask();
    if (g_run.engine == Engine::kSend) {
        // Files 0..2 wait in "ru/t/" to be fetched; file 3 is missing.
        for (uint8_t i = 0; i < 3; ++i) {
            static char name[OTAP_PATH_BYTES];
            OTAP_TransferFilePath(Sufi(i), name, sizeof name);
            FS_FileHandle* h = nullptr;
            if (OTAP_OpenOrCreateSync(&h, name) != FS_RESULT_OK) fuzz::Finding("a file to fetch was not created");
            static uint8_t bytes[2048];
            const std::vector<uint8_t>& f = File(i);
            std::memcpy(bytes, f.data(), f.size());
            if (OTAP_WriteSync(h, bytes, static_cast<uint32_t>(f.size())) != FS_RESULT_OK) {
                fuzz::Finding("a file to fetch was not written");
            }
            FS_Close(&h);
        }
    }
    Client(&SetUp);
    const uint32_t before = LiveBlocks();
    Feed();
    Client(&TearDown);
    OS_SleepMs(2000);
    if (g_run.engine == Engine::kReceive) CheckReceivedFiles();
    if (std::getenv("OTAP_ENGINE_DEBUG") != nullptr) {
        Client([] { OTAP_LogShutdown(); });
        OS_SleepMs(500);
        FS_FileHandle* h = nullptr;
        static char log[] = "ru/l/system";
        if (FS_Open(&h, log) == FS_RESULT_OK) {
            static char text[65536];
            const uint32_t n = FS_Size(h) < sizeof text ? FS_Size(h) : sizeof text - 1;
            FS_Read(h, 0, n, text);
            text[n] = 0;
            std::fprintf(stderr, "%s\n", text);
            FS_Close(&h);
        }
    }
    if (LiveBlocks() > before) fuzz::Finding("heap blocks left after every transfer ended");
}

inline std::vector<uint8_t>& Base() {
    static std::vector<uint8_t> base;
    return base;
}

inline void Initialize() {
    Base() = fuzz::MountedFlashBase();
    for (uint8_t i = 0; i < kFiles; ++i) File(i);
}

inline int RunOne(Engine engine, const uint8_t* data, size_t size) {
    if (size > kMaxInput) return -1;
    g_run.engine = engine;
    g_run.data = data;
    g_run.size = size;
    fuzz::RunStorageFrom(Base(), &Body);
    return 0;
}

}  // namespace fuzz::otapengine

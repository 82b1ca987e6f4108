// The image write jobs on a booted board (payloads programmed into the other
// copy of an area in the serial flash): zlib payloads of 128 x n bytes,
// among them the sizes whose last chunk comes before the stream's trailer;
// raw payloads; restarts after k chunks; a second request while one runs;
// and the file checksum steps.
#include "otap/otap_writers.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <random>
#include <vector>

#include <cyg/kernel/kapi.h>

#include "otap/otap_areas.h"
#include "otap/otap_inflate.h"
#include "platform/board/serial_flash.h"
#include "storage/fs_api.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_spine_support.h"
#include "tests/storage/fs_api_support.h"
#include "tests/storage/fs_support.h"
#include "tools/otap/otap_pack.h"

namespace otap_writers_test {

namespace {

using Bytes = std::vector<uint8_t>;
constexpr char kName[] = "ru/t/00001234.dat";
constexpr uint32_t kOther = 0xAC0000;  // area 1's other copy (bank bit clear)

plat::SerialFlash* g_sf = nullptr;

void Boot(std::function<void()> body) {
    fstest::FreshDevice();
    g_sf = plat::MapSerialFlashMemory();
    g_sf->FillErased();
    OTAP_AreasResetForTest();
    OTAP_WritersResetForTest();
    ASSERT_EQ(fstest::BootMounted(std::move(body)), plat::RunEnd::kStopped);
    EXPECT_EQ(spine::Crash().count, 0u) << std::hex << spine::Crash().code;
}

Bytes Random(size_t n, uint32_t seed, bool compressible) {
    std::mt19937 r(seed);
    Bytes v(n);
    for (auto& b : v) b = static_cast<uint8_t>(compressible ? r() % 7 : r());
    return v;
}

Bytes Deflate(const Bytes& in) {
    uLongf n = compressBound(static_cast<uLong>(in.size()));
    Bytes out(n);
    EXPECT_EQ(compress2(out.data(), &n, in.data(), static_cast<uLong>(in.size()), 9), Z_OK);
    out.resize(n);
    return out;
}

// Whether zlib, fed 128 input bytes at a time and asked for 128 bytes at a
// time, hands over the payload's last bytes with Z_OK (the trailer unread):
// the case where the next read produces nothing and ends the stream.
bool LastChunkBeforeTrailer(const Bytes& z, size_t size) {
    z_stream s{};
    if (inflateInit(&s) != Z_OK) return false;
    size_t fed = 0;
    uint8_t out[128];
    bool before = false;
    for (;;) {
        s.next_out = out;
        s.avail_out = sizeof out;
        int ret = Z_OK;
        while (s.avail_out != 0) {
            if (s.avail_in == 0) {
                const size_t n = std::min<size_t>(128, z.size() - fed);
                if (n == 0) break;
                s.next_in = const_cast<uint8_t*>(z.data() + fed);
                s.avail_in = static_cast<uInt>(n);
                fed += n;
            }
            ret = inflate(&s, Z_NO_FLUSH);
            if (ret != Z_OK) break;
        }
        if (ret != Z_OK || s.total_out >= size) {
            before = ret == Z_OK && s.total_out == size;
            break;
        }
    }
    inflateEnd(&s);
    return before;
}

volatile int g_result = -1;
void Done(uint8_t r) { g_result = r; }

// Writes the file (lead filler bytes, then the payload) and runs one job
// from the payload's first byte into area 1 at base.
int RunJob(bool compressed, const Bytes& payload, uint32_t base, uint32_t lead = 3) {
    Bytes file(lead, 0x5A);
    file.insert(file.end(), payload.begin(), payload.end());
    fstest::Delete(kName);
    EXPECT_EQ(fstest::Create(kName), 0u);
    EXPECT_EQ(fstest::Write(kName, 0, file), 0u);
    FS_FileHandle* h = nullptr;
    EXPECT_EQ(FS_Open(&h, kName), FS_RESULT_OK);
    FS_Seek(h, lead);
    OTAP_WriteRequest r{};
    r.file = h;
    r.kind = 1;
    r.base = base;
    r.completion = &Done;
    g_result = -1;
    if (compressed) {
        OTAP_PostWriteCompressedImage(&r);
    } else {
        OTAP_PostWriteRawImage(&r);
    }
    while (g_result < 0) cyg_thread_delay(1);
    FS_Close(&h);
    EXPECT_FALSE(FS_Exists(OTAP_PATCH_STATE_FILE));
    EXPECT_EQ(OTAP_InflateBuffersInUse(), 0u);
    return g_result;
}

Bytes Other(uint32_t base, size_t n) {
    Bytes v(n);
    g_sf->PeekBytes(kOther + base, v.data(), static_cast<uint32_t>(n));
    return v;
}

void SaveWritten(uint32_t written) {
    Bytes b(4);
    be::Put32(b.data(), written);
    ASSERT_EQ(fstest::Create(OTAP_PATCH_STATE_FILE), 0u);
    ASSERT_EQ(fstest::Write(OTAP_PATCH_STATE_FILE, 0, b), 0u);
}

}  // namespace

// zlib payloads of 128 x n bytes (and a few others) end with 0 and leave
// exactly the payload in the other copy, including the sizes whose last
// chunk arrives before the stream's trailer.
TEST(OtapWriters, CompressedPayloads) {
    Boot([] {
        uint32_t base = 0;
        int beforeTrailer = 0;
        std::vector<size_t> sizes;
        for (size_t n = 0; n <= 90; ++n) sizes.push_back(128 * n);
        for (size_t s : {1, 127, 129, 5000, 40000}) sizes.push_back(s);
        for (size_t size : sizes) {
            SCOPED_TRACE(size);
            const Bytes payload = Random(size, static_cast<uint32_t>(size), size % 256 == 0);
            const Bytes z = Deflate(payload);
            if (LastChunkBeforeTrailer(z, size)) ++beforeTrailer;
            ASSERT_EQ(RunJob(true, z, base), OTAP_WRITE_OK);
            EXPECT_EQ(Other(base, size + 1), [&] {
                Bytes e = payload;
                e.push_back(0xFF);
                return e;
            }());
            base += static_cast<uint32_t>(size) + 64;
        }
        EXPECT_GT(beforeTrailer, 0) << "no size met the early last chunk";
        // A stream that is not zlib, and one cut short.
        EXPECT_EQ(RunJob(true, Bytes(300, 0x11), base), OTAP_WRITE_STREAM_FAILED);
        Bytes cut = Deflate(Random(4000, 9, false));
        cut.resize(cut.size() / 2);
        EXPECT_EQ(RunJob(true, cut, base), OTAP_WRITE_STREAM_FAILED);
    });
}

TEST(OtapWriters, RawPayloads) {
    Boot([] {
        std::vector<plat::SflashOpRecord> log;
        g_sf->SetOperationLog(&log);
        EXPECT_EQ(RunJob(false, Bytes{}, 0x100), OTAP_WRITE_OK);
        g_sf->SetOperationLog(nullptr);
        for (const auto& op : log) EXPECT_LT(op.address, kOther) << "nothing programmed";
        for (size_t size : {1, 128, 1000}) {
            const Bytes payload = Random(size, 3, false);
            EXPECT_EQ(RunJob(false, payload, 0x1000 * static_cast<uint32_t>(size)), OTAP_WRITE_OK);
            EXPECT_EQ(Other(0x1000 * static_cast<uint32_t>(size), size), payload);
        }
        // A payload past the area's end: programming fails.
        EXPECT_EQ(RunJob(false, Bytes(200, 1), OTAP_AREA1_SIZE - 100), OTAP_WRITE_PROGRAM_FAILED);
    });
}

// A restart after k chunks (the count saved): the first k chunks are
// skipped (compressed: inflated and not programmed; raw: seeked over), the
// rest is programmed.
TEST(OtapWriters, RestartAfterKChunks) {
    Boot([] {
        const Bytes payload = Random(128 * 20 + 50, 4, true);
        for (bool compressed : {true, false}) {
            for (uint32_t k : {1u, 7u, 20u}) {
                SCOPED_TRACE(testing::Message() << compressed << " " << k);
                const uint32_t base = (compressed ? 0x100000 : 0x200000) + k * 0x4000;
                SaveWritten(k * 128);
                EXPECT_EQ(RunJob(compressed, compressed ? Deflate(payload) : payload, base), OTAP_WRITE_OK);
                EXPECT_EQ(Other(base, k * 128), Bytes(k * 128, 0xFF)) << "skipped";
                EXPECT_EQ(Other(base + k * 128, payload.size() - k * 128),
                          Bytes(payload.begin() + k * 128, payload.end()));
            }
        }
    });
}

// A power cut inside an image job (the serial flash tears the program under
// it), then the same request after the next start: the other copy ends equal
// to the payload.
TEST(OtapWriters, PowerCutThenTheJobAgain) {
    static Bytes payload;
    static Bytes z;
    payload = Random(128 * 150 + 20, 8, true);
    z = Deflate(payload);
    for (bool compressed : {true, false}) {
        SCOPED_TRACE(compressed);
        static bool compressedRun;
        compressedRun = compressed;
        Boot([] {
            g_sf->ArmPowerCutAfterOps(40);
            RunJob(compressedRun, compressedRun ? z : payload, 0x40000);
        });
        ASSERT_TRUE(g_sf->power_cut_happened());
        g_sf->PowerOn();
        OTAP_AreasResetForTest();
        OTAP_WritersResetForTest();
        ASSERT_EQ(fstest::BootMounted([] {
                      EXPECT_EQ(RunJob(compressedRun, compressedRun ? z : payload, 0x40000), OTAP_WRITE_OK);
                      EXPECT_EQ(Other(0x40000, payload.size()), payload);
                  }),
                  plat::RunEnd::kStopped);
        EXPECT_EQ(spine::Crash().count, 0u);
    }
}

// A request while a job runs is answered 9 and leaves the job alone.
TEST(OtapWriters, SecondRequestWhileOneRuns) {
    Boot([] {
        const Bytes payload = Random(128 * 40, 5, false);
        Bytes file = payload;
        fstest::Delete(kName);
        ASSERT_EQ(fstest::Create(kName), 0u);
        ASSERT_EQ(fstest::Write(kName, 0, file), 0u);
        FS_FileHandle* h = nullptr;
        ASSERT_EQ(FS_Open(&h, kName), FS_RESULT_OK);
        static volatile int second = -1;
        static OTAP_WriteRequest r{};
        r.file = h;
        r.kind = 1;
        r.base = 0x300000;
        r.completion = &Done;
        g_result = -1;
        // Both requests from the "FS_CLIENT task", so that the second
        // arrives before the first job's steps.
        OS_PostCall(OS_TASK_FS_CLIENT, [](void*) {
            OTAP_PostWriteRawImage(&r);
            OTAP_WriteRequest r2 = r;
            r2.completion = +[](uint8_t v) { second = v; };
            OTAP_PostWriteCompressedImage(&r2);
        });
        while (g_result < 0) cyg_thread_delay(1);
        EXPECT_EQ(second, OTAP_WRITE_BUSY);
        EXPECT_EQ(g_result, OTAP_WRITE_OK);
        EXPECT_EQ(Other(0x300000, payload.size()), payload);
        FS_Close(&h);
    });
}

// The checksum steps over an OTAP file's payload: 128 bytes a step, then the
// CRC of the header; a header whose payload runs past the file: false at
// once. The range CRC agrees.
TEST(OtapWriters, FileChecksumSteps) {
    Boot([] {
        for (size_t size : {0, 1, 128, 129, 1000}) {
            SCOPED_TRACE(size);
            const Bytes data = Random(size, 6, false);
            Bytes file = otappack::File(0x1234, 0, data);
            fstest::Delete(kName);
            ASSERT_EQ(fstest::Create(kName), 0u);
            ASSERT_EQ(fstest::Write(kName, 0, file), 0u);
            FS_FileHandle* h = nullptr;
            ASSERT_EQ(FS_Open(&h, kName), FS_RESULT_OK);
            OTAP_FileCrcState st{};
            uint32_t steps = 0;
            while (OTAP_FileCrcStep(h, &st)) ++steps;
            EXPECT_EQ(steps, size == 0 ? 1 : (size + 127) / 128);  // the header's step, then all chunks but the last
            EXPECT_EQ(st.phase, 2u);
            EXPECT_EQ(st.crc, st.expected);
            EXPECT_FALSE(OTAP_FileCrcStep(h, &st));
            const uint32_t header = static_cast<uint32_t>(file.size() - size);
            EXPECT_EQ(OTAP_FileCrc32(h, header, static_cast<uint32_t>(size), 0), st.expected);
            FS_Close(&h);

            // Cut: the header promises more than the file holds.
            if (size == 0) continue;
            file.pop_back();
            fstest::Delete(kName);
            ASSERT_EQ(fstest::Create(kName), 0u);
            ASSERT_EQ(fstest::Write(kName, 0, file), 0u);
            ASSERT_EQ(FS_Open(&h, kName), FS_RESULT_OK);
            OTAP_FileCrcState cut{};
            EXPECT_FALSE(OTAP_FileCrcStep(h, &cut));
            EXPECT_EQ(cut.phase, 0u);
            FS_Close(&h);
        }
        OTAP_FileCrcState bad{};
        bad.phase = 7;
        EXPECT_FALSE(OTAP_FileCrcStep(nullptr, &bad));
        EXPECT_TRUE(fstest::Reported(OTAP_ERR_CRC_PHASE));
    });
}

}  // namespace otap_writers_test

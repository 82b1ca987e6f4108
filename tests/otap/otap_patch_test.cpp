// The BZDIFF40 applier on a RAM-backed area and a mounted file system:
// otap-diff's patches rebuilt by both appliers, the step structure, bad
// patches, restarts from the saved step count; the inflate allocation hooks.
#include "otap/otap_patch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <cyg/kernel/kapi.h>

#include "otap/otap_inflate.h"
#include "storage/fs_api_support.h"
#include "system/os_spine_support.h"
#include "system/syserr.h"
#include "tools/otap/otap_diff.h"

namespace otap_patch_test {

namespace {

using Bytes = std::vector<uint8_t>;
using otapdiff::Triple;

// The area: copy 0 holds the old content, programming goes to copy 1.
constexpr uint32_t kAreaBytes = 1u << 20;
Bytes g_copy[2];
struct Access {
    uint32_t step;
    bool write;
};
std::vector<Access> g_accesses;

bool RamRead(uint32_t copy, uint32_t /*kind*/, uint32_t offset, void* buffer, uint32_t length) {
    g_accesses.push_back({OTAP_PatchStepsForTest(), false});
    if (uint64_t{offset} + length > kAreaBytes) return false;
    std::memcpy(buffer, &g_copy[copy][offset], length);
    return true;
}

bool RamWrite(uint32_t /*kind*/, uint32_t offset, const void* buffer, uint32_t length) {
    g_accesses.push_back({OTAP_PatchStepsForTest(), true});
    if (uint64_t{offset} + length > kAreaBytes) return false;
    std::memcpy(&g_copy[1][offset], buffer, length);
    return true;
}

const OTAP_PatchFlash kRam{&RamRead, &RamWrite};

volatile int g_result = -1;
void Done(uint8_t r) { g_result = r; }

void Boot(std::function<void()> body) {
    fstest::FreshDevice();
    const plat::RunEnd end = fstest::BootMounted(std::move(body));
    ASSERT_EQ(end, plat::RunEnd::kStopped);
    EXPECT_EQ(spine::Crash().count, 0u) << std::hex << spine::Crash().code;
}

bool Reported(uint32_t code) {
    for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) {
        if (SYSERR_RecentAt(i)->code == code) return true;
    }
    return false;
}

// Applies patch (placed after `lead` filler bytes of its file) to old at
// base; returns the result and leaves the rebuilt bytes in g_copy[1].
int Apply(const Bytes& old, const Bytes& patch, uint32_t base = 0, uint32_t lead = 5) {
    g_copy[0].assign(kAreaBytes, 0xA5);
    g_copy[1].assign(kAreaBytes, 0xFF);
    if (!old.empty()) std::memcpy(&g_copy[0][base], old.data(), std::min<size_t>(old.size(), kAreaBytes - base));
    g_accesses.clear();
    Bytes file(lead, 0x5A);
    file.insert(file.end(), patch.begin(), patch.end());
    fstest::Delete("pt");
    EXPECT_EQ(fstest::Create("pt"), 0u);
    EXPECT_EQ(fstest::Write("pt", 0, file), 0u);
    FS_FileHandle* h = nullptr;
    EXPECT_EQ(FS_Open(&h, "pt"), FS_RESULT_OK);
    FS_Seek(h, lead);
    OTAP_PatchSetFlashForTest(&kRam);
    g_result = -1;
    const OTAP_PatchRequest r{h, 1, base, &Done};
    OTAP_PostApplyPatch(&r);
    while (g_result < 0) cyg_thread_delay(1);
    FS_Close(&h);
    EXPECT_FALSE(FS_Exists(OTAP_PATCH_STATE_PATH)) << "the state file goes with the patch";
    EXPECT_EQ(OTAP_InflateBuffersInUse(), 0u);
    return g_result;
}

Bytes Rebuilt(uint32_t base, size_t length) {
    return Bytes(g_copy[1].begin() + base, g_copy[1].begin() + base + static_cast<ptrdiff_t>(length));
}

Bytes Random(size_t n, uint32_t seed) {
    std::mt19937 r(seed);
    Bytes v(n);
    for (auto& b : v) b = static_cast<uint8_t>(r());
    return v;
}

}  // namespace

// Pairs of contents: otap-diff's patch rebuilds NEW through the reference
// applier (inside MakePatch) and through the radio's applier.
TEST(OtapPatch, DiffPairsRebuiltByBothAppliers) {
    const Bytes r = Random(70000, 1);
    Bytes oneByte = r;
    oneByte[33333] ^= 0x01;
    Bytes inserted = r;
    inserted.insert(inserted.begin() + 20000, 3000, 0x42);
    Bytes moved(r.begin() + 40000, r.end());
    moved.insert(moved.end(), r.begin(), r.begin() + 40000);
    Bytes scattered = r;
    for (size_t i = 7; i < scattered.size(); i += 997) scattered[i] += 3;
    const struct {
        const char* name;
        Bytes old, neu;
        size_t maxPatch;  // a loose bound that shows matches were found
    } pairs[] = {
        {"identical", r, r, 1000},
        {"one byte", r, oneByte, 1000},
        {"inserted block", r, inserted, 1500},
        {"moved sections", r, moved, 1000},
        {"scattered changes", r, scattered, 3000},
        {"random", r, Random(5000, 2), 6000},
        {"new empty", r, {}, 200},
        {"old empty", {}, Random(3000, 3), 4000},
        {"both empty", {}, {}, 200},
        {"shorter than a seed", Bytes{1, 2, 3}, Bytes{3, 2, 1, 0}, 200},
    };
    Boot([&] {
        for (const auto& p : pairs) {
            SCOPED_TRACE(p.name);
            Bytes patch;
            std::string error;
            ASSERT_TRUE(otapdiff::MakePatch(p.old, p.neu, patch, error)) << error;
            EXPECT_LE(patch.size(), p.maxPatch);
            Bytes again;
            ASSERT_TRUE(otapdiff::ApplyPatch(p.old, patch, again, error)) << error;
            EXPECT_EQ(again, p.neu);
            EXPECT_EQ(Apply(p.old, patch, 0x100), 0);
            EXPECT_EQ(Rebuilt(0x100, p.neu.size()), p.neu);
            EXPECT_EQ(g_copy[1][0xFF], 0xFF) << "nothing programmed before the content";
            EXPECT_EQ(g_copy[1][0x100 + p.neu.size()], 0xFF) << "nothing programmed after it";
        }
    });
}

// Steps: one for a triple, one per 128 bytes (or one with none) in each of
// the two phases; a zero new length ends on the first step.
TEST(OtapPatch, StepsPerTripleAndChunk) {
    const Bytes old = Random(600, 4);
    const struct {
        const char* name;
        std::vector<Triple> triples;
        uint32_t newLength;
        uint32_t steps;
    } cases[] = {
        {"x 0 y 5", {{0, 5, 0}}, 5, 3},
        {"x 5 y 0, then x 0 y 3", {{5, 0, 0}, {0, 3, 0}}, 8, 6},
        {"x 300 y 129", {{300, 129, 0}}, 429, 1 + 3 + 2},
        {"two triples, z back", {{10, 0, -10}, {10, 1, 0}}, 21, 6},
        {"new length 0", {}, 0, 0},
    };
    Boot([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            Bytes d, e, neu;
            int64_t o = 0;
            for (const Triple& t : c.triples) {
                for (int64_t k = 0; k < t.x; ++k) {
                    d.push_back(static_cast<uint8_t>(k));
                    neu.push_back(static_cast<uint8_t>(old[size_t(o + k)] + k));
                }
                o += t.x + t.z;
                for (int64_t k = 0; k < t.y; ++k) {
                    e.push_back(static_cast<uint8_t>(0x70 + k));
                    neu.push_back(static_cast<uint8_t>(0x70 + k));
                }
            }
            ASSERT_EQ(neu.size(), c.newLength);
            EXPECT_EQ(Apply(old, otapdiff::BuildPatch(c.triples, d, e, c.newLength)), 0);
            EXPECT_EQ(OTAP_PatchStepsForTest(), c.steps);
            EXPECT_EQ(Rebuilt(0, neu.size()), neu);
        }
    });
}

// Bad patches end with their result; none programs past the new content.
TEST(OtapPatch, BadPatchesEndWithTheirResult) {
    const Bytes old = Random(4000, 5);
    const Bytes good = otapdiff::BuildPatch({{100, 20, 0}}, Bytes(100, 1), Bytes(20, 2), 120);
    auto with = [&](size_t at, std::initializer_list<uint8_t> bytes) {
        Bytes p = good;
        std::copy(bytes.begin(), bytes.end(), p.begin() + static_cast<ptrdiff_t>(at));
        return p;
    };
    Bytes cut = good;
    cut.resize(20);
    const struct {
        const char* name;
        Bytes patch;
        uint32_t base;
        int result;
        uint32_t report;  // 0: none expected
    } cases[] = {
        {"header bytes 4-6 set: ignored", with(24 + 4, {0x11, 0x22, 0x33, 0x7F}), 0, 0, 0},
        {"wrong magic", with(0, {'X'}), 0, 1, 0},
        {"header cut short", cut, 0, 3, 0},
        {"sign bit in a header length", with(24 + 7, {0x80}), 0, 1, 205},
        {"magnitude 0x80000000 negated", with(24, {0, 0, 0, 0x80, 0, 0, 0, 0x80}), 0, 1, 205},
        {"magnitude 0x80000000", with(8, {0, 0, 0, 0x80}), 0, 1, 205},
        {"control stream short", otapdiff::BuildPatch({{100, 20, 0}}, Bytes(100, 1), Bytes(20, 2), 240), 0, 1, 0},
        {"x past the new length", otapdiff::BuildPatch({{121, 0, 0}}, Bytes(121, 1), {}, 120), 0, 1, 0},
        {"negative x", otapdiff::BuildPatch({{-5, 125, 0}}, {}, Bytes(125, 2), 120), 0, 1, 0},
        {"negative y", otapdiff::BuildPatch({{125, -5, 0}}, Bytes(125, 2), {}, 120), 0, 1, 0},
        {"z below the area", otapdiff::BuildPatch({{10, 0, -20}, {10, 0, 0}}, Bytes(20, 1), {}, 20), 4, 1, 0},
        {"difference stream short", otapdiff::BuildPatch({{100, 20, 0}}, Bytes(99, 1), Bytes(20, 2), 120), 0, 1, 0},
        {"extra stream short", otapdiff::BuildPatch({{100, 20, 0}}, Bytes(100, 1), Bytes(19, 2), 120), 0, 1, 0},
        {"corrupt control stream", with(32 + 3, {0xFF, 0xFF, 0xFF}), 0, 1, 0},
    };
    Boot([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            SYSERR_ResetForTest();
            EXPECT_EQ(Apply(old, c.patch, c.base), c.result);
            if (c.report != 0) {
                EXPECT_TRUE(Reported(c.report));
            }
            for (size_t i = c.base + 120; i < c.base + 400; ++i) ASSERT_EQ(g_copy[1][i], 0xFF) << i;
        }
    });
}

// A negative x is refused before anything is read or programmed.
TEST(OtapPatch, NegativeCountsProgramNothing) {
    Boot([] {
        for (const Triple t : {Triple{-1, 0, 0}, Triple{-200, 400, 0}, Triple{0, -1, 0}}) {
            const Bytes p = otapdiff::BuildPatch({t}, Bytes(200, 1), Bytes(400, 2), 300);
            EXPECT_EQ(Apply(Random(500, 6), p), 1);
            EXPECT_TRUE(g_accesses.empty());
        }
    });
}

// A restart after k steps: the saved count makes steps 0..k-1 replays that
// neither read the old copy nor program; from step k on the work is done.
TEST(OtapPatch, RestartReplaysSavedStepsWithoutFlash) {
    const Bytes old = Random(3000, 7);
    Bytes neu = old;
    neu.insert(neu.begin() + 1000, 300, 0x33);
    for (size_t i = 5; i < neu.size(); i += 50) neu[i] ^= 0x10;
    Bytes patch;
    std::string error;
    ASSERT_TRUE(otapdiff::MakePatch(old, neu, patch, error)) << error;
    Boot([&] {
        for (const uint32_t k : {1u, 4u, 9u}) {
            SCOPED_TRACE(k);
            fstest::Delete(OTAP_PATCH_STATE_PATH);
            ASSERT_EQ(fstest::Create(OTAP_PATCH_STATE_PATH), 0u);
            ASSERT_EQ(fstest::Write(OTAP_PATCH_STATE_PATH, 0, Bytes{0, 0, 0, uint8_t(k)}), 0u);
            ASSERT_EQ(Apply(old, patch), 0);
            ASSERT_FALSE(g_accesses.empty());
            for (const Access& a : g_accesses) ASSERT_GE(a.step, k);
            // Bytes of the replayed steps stay erased; the rest is the new content.
            const Bytes got = Rebuilt(0, neu.size());
            size_t erased = 0;
            for (size_t i = 0; i < neu.size(); ++i) {
                if (got[i] != neu[i]) {
                    ASSERT_EQ(got[i], 0xFF);
                    ++erased;
                }
            }
            if (k == 9) {
                EXPECT_GT(erased, 0u) << "the replayed steps programmed bytes before";
            }
        }
    });
}

// The hooks: three windows and three decoder states; any other size or a
// fourth buffer is report 160 and null; double frees and foreign addresses
// are reported.
TEST(OtapInflate, AllocationHooks) {
    SYSERR_ResetForTest();
    const uint32_t state = OTAP_InflateStateBytes();
    uint32_t foreign = 0;
    ASSERT_GT(state, 0u);
    OTAP_InflateStream* s[3];
    for (auto& p : s) {
        p = OTAP_InflateInit(nullptr, 0);
        ASSERT_NE(p, nullptr);
    }
    EXPECT_EQ(OTAP_InflateInit(nullptr, 0), nullptr) << "no fourth decoder state";
    EXPECT_TRUE(Reported(OTAP_ERR_INFLATE_ALLOC));
    void* w[3];
    for (auto& p : w) {
        p = OTAP_InflateAlloc(nullptr, 1, OTAP_INFLATE_WINDOW_BYTES);
        ASSERT_NE(p, nullptr);
    }
    const struct {
        unsigned items, size;
    } refused[] = {{1, OTAP_INFLATE_WINDOW_BYTES}, {2, 16384}, {1, state + 1}, {1, 56}};
    for (const auto& r : refused) {
        SYSERR_ResetForTest();
        EXPECT_EQ(OTAP_InflateAlloc(nullptr, r.items, r.size), nullptr);
        EXPECT_TRUE(Reported(OTAP_ERR_INFLATE_ALLOC));
    }
    const struct {
        void* address;
        uint32_t report;
    } frees[] = {{w[1], 0}, {w[1], OTAP_ERR_INFLATE_FREE_WINDOW}, {&foreign, OTAP_ERR_INFLATE_FREE_FOREIGN}};
    for (const auto& f : frees) {
        SYSERR_ResetForTest();
        OTAP_InflateFree(nullptr, f.address);
        EXPECT_EQ(SYSERR_RecentCount(), f.report == 0 ? 0u : 1u);
        if (f.report != 0) {
            EXPECT_TRUE(Reported(f.report));
        }
    }
    OTAP_InflateFree(nullptr, w[0]);
    OTAP_InflateFree(nullptr, w[2]);
    for (auto* p : s) OTAP_InflateEnd(p);
    EXPECT_EQ(OTAP_InflateBuffersInUse(), 0u);
    // A state freed twice: the second free is report 134.
    void* st = OTAP_InflateAlloc(nullptr, 1, state);
    ASSERT_NE(st, nullptr);
    OTAP_InflateFree(nullptr, st);
    SYSERR_ResetForTest();
    OTAP_InflateFree(nullptr, st);
    EXPECT_TRUE(Reported(OTAP_ERR_INFLATE_FREE_STATE));
}

// Three streams read one file through one handle, each from its own
// position; zlib takes a stream's window only once it inflates, so three
// streams cut mid-stream hold all six buffers and a fourth window is
// refused.
TEST(OtapInflate, ThreeStreamsShareOneFile) {
    Bytes file(3, 0x77);
    std::vector<Bytes> plain;
    std::vector<uint32_t> at;
    for (uint32_t k = 0; k < 3; ++k) {
        plain.push_back(Random(5000, 10 + k));
        const Bytes z = otapdiff::BuildPatch({}, plain.back(), {}, 0);  // the difference stream holds it
        const uint32_t cl = uint32_t(z[8]) | uint32_t(z[9]) << 8;
        const uint32_t dl = uint32_t(z[16]) | uint32_t(z[17]) << 8;
        at.push_back(static_cast<uint32_t>(file.size()));
        file.insert(file.end(), z.begin() + 32 + cl, z.begin() + 32 + cl + dl);
    }
    Boot([&] {
        fstest::Delete("zs");
        ASSERT_EQ(fstest::Create("zs"), 0u);
        ASSERT_EQ(fstest::Write("zs", 0, file), 0u);
        FS_FileHandle* h = nullptr;
        ASSERT_EQ(FS_Open(&h, "zs"), FS_RESULT_OK);
        OTAP_InflateStream* s[3];
        for (uint32_t k = 0; k < 3; ++k) {
            s[k] = OTAP_InflateInit(h, at[k]);
            ASSERT_NE(s[k], nullptr);
        }
        std::vector<Bytes> got(3);
        uint8_t chunk[700];
        // In turns, 700 bytes at a time: every read seeks to its stream.
        for (bool more = true; more;) {
            more = false;
            for (uint32_t k = 0; k < 3; ++k) {
                if (got[k].size() == plain[k].size()) continue;
                int32_t status = 9;
                const uint32_t n = OTAP_InflateRead(&status, s[k], chunk, sizeof chunk);
                got[k].insert(got[k].end(), chunk, chunk + n);
                ASSERT_TRUE(status == OTAP_INFLATE_DATA || status == OTAP_INFLATE_END) << status;
                more = true;
            }
            if (got[0].size() == 700) {
                EXPECT_EQ(OTAP_InflateBuffersInUse(), 6u);
                SYSERR_ResetForTest();
                EXPECT_EQ(OTAP_InflateAlloc(nullptr, 1, OTAP_INFLATE_WINDOW_BYTES), nullptr);
                EXPECT_TRUE(Reported(OTAP_ERR_INFLATE_ALLOC));
            }
        }
        for (uint32_t k = 0; k < 3; ++k) {
            EXPECT_EQ(got[k], plain[k]) << k;
            OTAP_InflateEnd(s[k]);
        }
        EXPECT_EQ(OTAP_InflateBuffersInUse(), 0u);
        // A stream that runs out of file reports the input exhausted.
        OTAP_InflateStream* cut = OTAP_InflateInit(h, static_cast<uint32_t>(file.size()) - 10);
        int32_t status = 9;
        EXPECT_EQ(OTAP_InflateRead(&status, cut, chunk, sizeof chunk), 0u);
        EXPECT_NE(status, OTAP_INFLATE_DATA);
        OTAP_InflateEnd(cut);
        FS_Close(&h);
    });
}

}  // namespace otap_patch_test

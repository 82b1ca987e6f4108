// The manifest scheduler on a booted board (NOR and serial flash models, a
// mounted file system, the event log at level 0): a release's tasks in
// order, a restart in a committed task, manifests announced during a task,
// an empty manifest, bad entries; the image check's header rules.
#include "otap/otap_manifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "otap/otap_areas.h"
#include "platform/board/nor_flash.h"
#include "platform/board/serial_flash.h"
#include "storage/flash.h"
#include "system/be_bytes.h"
#include "tests/otap/otap_engine_support.h"
#include "tools/otap/otap_pack.h"

namespace otap_sched_test {

namespace {

using otapengine::Bytes;
using otapengine::Client;

constexpr uint32_t kManifest = 0x00002000;
constexpr uint32_t kOther = 0x00002001;
constexpr uint32_t kComponent = 0x00003001;

plat::NorFlash* g_nor = nullptr;
plat::SerialFlash* g_sf = nullptr;
volatile int g_cb = -1;
void Callback(uint8_t r) { g_cb = r; }

uint32_t Region(uint32_t r) { return FLASH_GetRegion(r)->device_offset; }

// An image for an area: the tag text, the table after it, one section over
// bytes [256, n) whose check word makes its word sum 0xFFFFFFFF.
Bytes Image(uint32_t kind, uint32_t n, uint32_t seed) {
    Bytes v(n);
    uint32_t x = seed;
    for (auto& b : v) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    const std::string text = "*/iBbbEl/*TESTIMAGE_01.02";
    std::fill(v.begin(), v.begin() + 256, 0);
    std::copy(text.begin(), text.end(), v.begin());
    const uint32_t base = OTAP_AreaAddress(kind);
    be::Put32(&v[28], base + 32);
    be::Put32(&v[32], (n - 256) / 4);
    be::Put32(&v[36], base + 256);
    uint32_t sum = 0;
    for (uint32_t i = 256; i < n; i += 4) sum += be::Get32(&v[i]);
    be::Put32(&v[40], 0xFFFFFFFFu - sum);
    return v;
}

void PokeMarker(bool nor, uint32_t address, uint16_t w) {
    uint8_t b[2];
    be::Put16(b, w);
    if (nor) {
        g_nor->PokeBytes(address, b, 2);
    } else {
        g_sf->PokeBytes(address, b, 2);
    }
}

// A fresh board: region 8's marker and store area 1's marker in state 3, the
// other copies erased.
void FreshBoard() {
    g_nor = fstest::FreshDevice();
    g_sf = plat::MapSerialFlashMemory();
    g_sf->FillErased();
    const Bytes ff(0x50000, 0xFF);
    g_nor->PokeBytes(Region(8), ff.data(), 0x50000);
    g_nor->PokeBytes(Region(9), ff.data(), 0x50000);
    PokeMarker(true, Region(8) + OTAP_PFLASH_MARKER_OFFSET, 0xFFF8);
    PokeMarker(false, 0x80000 + 0x7FFFC, 0xFFF8);
}

// A boot with body; area 2's current copy (region 8, which the start-up
// fills with the factory DSP image) gets an image of this test's own.
void Boot(std::function<void()> body) {
    OTAP_AreasResetForTest();
    OTAP_SchedResetForTest();
    otapengine::Boot(
        [&body] {
            const Bytes dsp = Image(2, 0x8000, 7);
            g_nor->PokeBytes(Region(8), dsp.data(), static_cast<uint32_t>(dsp.size()));
            body();
        },
        false);
}

void Put(const std::string& name, const Bytes& bytes) { otapengine::PutFileBytes(name, bytes); }
std::string Dat(const char* dir, uint32_t sufi) {
    return otapengine::Path((std::string(dir) + "%08X.dat").c_str(), sufi);
}

void PutManifest(uint32_t sufi, const std::vector<otappack::Entry>& entries) {
    Put(Dat("ru/t/", sufi), otappack::File(sufi, 2, otappack::ManifestBody({{}, {}, entries})));
}

// Waits (virtual time) until the start callback has run.
bool WaitCallback(uint32_t seconds = 300) {
    for (uint32_t i = 0; i < seconds * 10 && g_cb < 0; ++i) otapengine::Wait(100);
    return g_cb >= 0;
}

// The task types in the order their "Start" lines were logged.
std::vector<int> TasksStarted() {
    const std::string log = otapengine::LogText();
    std::vector<int> tasks;
    for (size_t at = log.find("{T"); at != std::string::npos; at = log.find("{T", at + 1)) {
        if (log.compare(at + 4, 6, " Start") == 0) tasks.push_back(log[at + 2] - '0');
    }
    return tasks;
}

OTAP_SchedRecord Record() {
    OTAP_SchedRecord r{};
    Client([&] { r = OTAP_SchedGetRecord(); });
    return r;
}

uint8_t Status(uint32_t sufi) {
    uint8_t s = 0;
    Client([&] { s = OTAP_SchedManifestStatus(sufi); });
    return s;
}

}  // namespace

// One component file for area 1 (received, not applied), the P-Flash's
// other marker not load-ready: erase, apply, retire, copy area 2, check
// area 2, check area 1; both halves checked, the release complete, the other
// copies holding the new image and area 2's current one.
TEST(OtapSched, ReleaseForArea1RunsEveryTask) {
    FreshBoard();
    const Bytes image = Image(1, 0x3000, 3);
    Boot([&] {
        PutManifest(kManifest, {{kComponent, {}}});
        Put(Dat("ru/t/", kComponent), otappack::File(kComponent, 0, otappack::ComponentData(0, 1, 0, image)));
        g_cb = -1;
        Client([] {
            OTAP_SchedStart(&Callback);
            OTAP_SchedOnManifest(true, kManifest);
        });
        ASSERT_TRUE(WaitCallback());
        EXPECT_EQ(g_cb, 0);
        EXPECT_EQ(TasksStarted(), (std::vector<int>{1, 2, 3, 4, 8, 7})) << otapengine::LogText();
        const OTAP_SchedRecord r = Record();
        EXPECT_EQ(r.manifest, kManifest);
        EXPECT_EQ(r.task, OTAP_TASK_NONE);
        EXPECT_EQ(r.slot[0], OTAP_SLOT_NOTHING);
        EXPECT_EQ(r.slot[1], OTAP_SLOT_CHECKED);
        EXPECT_EQ(r.slot[2], OTAP_SLOT_CHECKED);
        EXPECT_EQ(Status(kManifest), OTAP_MANIFEST_COMPLETE);
        EXPECT_TRUE(FS_Exists(Dat("ru/c/", kComponent).c_str()));
        EXPECT_FALSE(FS_Exists(Dat("ru/t/", kComponent).c_str()));
        // The committed record in "ru/u/task".
        const Bytes task = otapengine::FileBytes("ru/u/task");
        ASSERT_EQ(task.size(), OTAP_SCHED_RECORD_BYTES);
        EXPECT_EQ(OTAP_SchedDecodeRecord(task.data()).slot[2], OTAP_SLOT_CHECKED);
        Bytes other(image.size());
        g_sf->PeekBytes(0xAC0000, other.data(), static_cast<uint32_t>(other.size()));
        EXPECT_EQ(other, image);
        for (uint32_t i = 0; i < 0x8000; i += 0x400) {
            ASSERT_EQ(g_nor->PeekByte(Region(9) + i), g_nor->PeekByte(Region(8) + i)) << i;
        }
        Client([] { OTAP_SchedStop(); });
    });
}

// A restart with a committed task runs that task again; manifests announced
// while a task runs: the same one is ignored, another one waits for the
// next decision (an empty one: every slot has nothing to do).
TEST(OtapSched, RestartAndManifestsDuringATask) {
    FreshBoard();
    const Bytes image = Image(1, 0x2000, 5);
    g_sf->PokeBytes(0xAC0000, image.data(), static_cast<uint32_t>(image.size()));
    Boot([&] {
        PutManifest(kManifest, {{kComponent, {}}});
        PutManifest(kOther, {});
        Put(Dat("ru/c/", kComponent), otappack::File(kComponent, 0, otappack::ComponentData(0, 1, 0, Bytes{})));
        const OTAP_SchedRecord committed{kManifest, OTAP_TASK_CHECK_AREA1, kManifest,
                                         {OTAP_SLOT_NOTHING, OTAP_SLOT_CHECK, OTAP_SLOT_CHECKED}};
        Bytes b(OTAP_SCHED_RECORD_BYTES);
        OTAP_SchedEncodeRecord(&committed, b.data());
        Put("ru/u/task", b);
        g_cb = -1;
        uint8_t states[3] = {};
        Client([&] {
            OTAP_SchedStart(&Callback);
            states[0] = OTAP_SchedState();
            OTAP_SchedOnManifest(true, kManifest);
            states[1] = OTAP_SchedState();
            OTAP_SchedOnManifest(true, kOther);
            states[2] = OTAP_SchedState();
        });
        for (uint8_t s : states) EXPECT_EQ(s, OTAP_SCHED_STARTING);
        ASSERT_TRUE(WaitCallback());
        EXPECT_EQ(g_cb, 0);
        const std::vector<int> tasks = TasksStarted();
        ASSERT_FALSE(tasks.empty());
        EXPECT_EQ(tasks[0], 7) << "the committed task first";
        const std::string log = otapengine::LogText();
        EXPECT_NE(log.find("Sched: SUFI 00002000{T7} Done"), std::string::npos);
        EXPECT_NE(log.find("Sched: Processing manifest 00002001"), std::string::npos);
        const OTAP_SchedRecord r = Record();
        EXPECT_EQ(r.manifest, kOther);
        EXPECT_EQ(r.slot[0], OTAP_SLOT_NOTHING);
        EXPECT_EQ(r.slot[1], OTAP_SLOT_NOTHING);
        EXPECT_EQ(r.slot[2], OTAP_SLOT_NOTHING);
        EXPECT_EQ(Status(kOther), OTAP_MANIFEST_COMPLETE);
        EXPECT_FALSE(FS_Exists(Dat("ru/c/", kComponent).c_str())) << "the old release's applied files go";
        Client([] { OTAP_SchedStop(); });
    });
}

// Files the release cannot use end it as failed.
TEST(OtapSched, BadEntriesFailTheRelease) {
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"damaged header", Bytes(40, 0x5A)},
        {"area above 2", otappack::File(kComponent, 0, otappack::ComponentData(0, 3, 0, Bytes{1}))},
        {"descriptor cut short", otappack::File(kComponent, 0, Bytes{0, 0, 1})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FreshBoard();
        Boot([&] {
            PutManifest(kManifest, {{kComponent, {}}});
            Put(Dat("ru/t/", kComponent), c.file);
            g_cb = -1;
            Client([] {
                OTAP_SchedStart(&Callback);
                OTAP_SchedOnManifest(true, kManifest);
            });
            ASSERT_TRUE(WaitCallback(20));
            EXPECT_EQ(g_cb, 1);
            const OTAP_SchedRecord r = Record();
            EXPECT_EQ(r.task, OTAP_TASK_NONE);
            EXPECT_EQ(r.argument, kComponent);
            EXPECT_EQ(Status(kManifest), OTAP_MANIFEST_FAILED);
            bool in = false;
            Client([&] { in = OTAP_SchedIsInManifest(kComponent) && !OTAP_SchedIsInManifest(0x1234); });
            EXPECT_TRUE(in);
            Client([] { OTAP_SchedStop(); });
        });
    }
}

namespace {

// An image header of an area: tag text (whole words) with its terminator,
// the table address, then the table at word `table`.
Bytes Header(uint32_t kind, const std::string& text, uint32_t table,
             const std::vector<OTAP_ImageSection>& sections) {
    Bytes h(OTAP_IMAGE_HEADER_BYTES, 0);
    std::copy(text.begin(), text.end(), h.begin());
    const uint32_t words = static_cast<uint32_t>(text.size()) / 4 + 1;  // the terminator's word
    auto put = [&](uint32_t word, uint32_t v) {
        for (int i = 0; i < 4; ++i) h[4 * word + i] = uint8_t(v >> (24 - 8 * i));
    };
    put(words, OTAP_AreaAddress(kind) + OTAP_ImageHeaderOffset(kind) + 4 * table);
    for (size_t i = 0; i < sections.size(); ++i) {
        put(table + 3 * uint32_t(i), sections[i].words);
        put(table + 3 * uint32_t(i) + 1, sections[i].start);
        put(table + 3 * uint32_t(i) + 2, sections[i].check);
    }
    return h;
}

}  // namespace

// Both halves of the P-Flash pair switch together: a half applied while
// another entry was still missing is checked once every entry is present,
// and its partner is copied first.
TEST(OtapSched, AHalfAppliedEarlyStillGetsItsPartnerCopied) {
    constexpr uint32_t kNone = 0xFFFFFFFF;
    const struct {
        uint32_t applied_slot;
        uint32_t slots_after[3];
        uint32_t task;
    } cases[] = {
        {2, {OTAP_SLOT_NOTHING, OTAP_SLOT_COPY, OTAP_SLOT_CHECK}, OTAP_TASK_COPY_AREA1},
        {1, {OTAP_SLOT_NOTHING, OTAP_SLOT_CHECK, OTAP_SLOT_COPY}, OTAP_TASK_COPY_AREA2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.applied_slot);
        OTAP_SchedRecord r{0x100, OTAP_TASK_NONE, kNone, {0, 0, 0}};
        r.slot[c.applied_slot] = OTAP_SLOT_APPLY;
        uint32_t slot_sufi[3];
        // The other entry still missing: nothing to do yet.
        OTAP_ManifestEntry entries[2] = {{0x101, OTAP_ENTRY_APPLIED, c.applied_slot}, {0x102, OTAP_ENTRY_MISSING, 3}};
        EXPECT_EQ(OTAP_SchedDecide(&r, entries, 2, true, true, slot_sufi), OTAP_EVENT_NOTHING_TO_DO);
        EXPECT_EQ(r.slot[c.applied_slot], OTAP_SLOT_APPLY);
        // It arrives.
        entries[1].state = OTAP_ENTRY_RECEIVED;
        EXPECT_EQ(OTAP_SchedDecide(&r, entries, 2, true, true, slot_sufi), OTAP_EVENT_TASK_DECIDED);
        EXPECT_EQ(r.slot[0], c.slots_after[0]);
        EXPECT_EQ(r.slot[1], c.slots_after[1]);
        EXPECT_EQ(r.slot[2], c.slots_after[2]);
        EXPECT_EQ(r.task, c.task);
        EXPECT_EQ(r.argument, 0x100u);
    }
}

TEST(OtapImageCheck, HeaderRules) {
    const std::string tag = "*/iBbbEl/* RADIO_V1";  // 19 characters and the terminator
    const uint32_t base = 0x580000;
    const uint32_t size = 0x540000;
    const OTAP_ImageSection s{0x40, base + 0x100, 0};
    const struct {
        const char* name;
        Bytes header;
        bool ok;
        uint32_t count;
    } cases[] = {
        {"one section", Header(1, tag, 10, {s}), true, 1},
        {"five sections", Header(1, tag, 10, {s, s, s, s, s}), true, 5},
        {"no sections", Header(1, tag, 10, {}), true, 0},
        {"sixth section", Header(1, tag, 10, {s, s, s, s, s, s}), false, 5},
        {"start below the area", Header(1, tag, 10, {{1, base - 4, 0}}), false, 0},
        {"start past the area", Header(1, tag, 10, {{1, base + size + 4, 0}}), false, 0},
        {"section ending at the area end", Header(1, tag, 10, {{0x100, base + size - 0x400, 0}}), true, 1},
        {"section one word past the end", Header(1, tag, 10, {{0x101, base + size - 0x400, 0}}), false, 0},
        {"table at word 47", Header(1, tag, 47, {s}), true, 1},
        {"table at word 48", Header(1, tag, 48, {}), false, 0},
        {"11 words without a zero byte", Header(1, std::string(44, 'A').replace(0, 10, "*/iBbbEl/*"), 30, {}), false, 0},
        {"10 words, then the terminator", Header(1, std::string(40, 'A').replace(0, 10, "*/iBbbEl/*"), 30, {}), true, 0},
        {"wrong tag", Header(1, "*/iBbbEX/* RADIO_V1", 10, {s}), false, 0},
        {"area 0 header at 0x7FF00", Header(0, tag, 10, {{4, 0x1000, 0}}), true, 1},
        {"area 2", Header(2, tag, 10, {{4, OTAP_AreaAddress(2) + 0x104, 0}}), true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OTAP_ImageSection got[OTAP_IMAGE_MAX_SECTIONS];
        uint32_t count = 99;
        const uint32_t kind = std::string(c.name).rfind("area 0", 0) == 0 ? 0 : std::string(c.name) == "area 2" ? 2 : 1;
        EXPECT_EQ(OTAP_ImageCheckHeader(kind, c.header.data(), got, &count), c.ok);
        if (c.ok) {
            EXPECT_EQ(count, c.count);
        }
    }
}

}  // namespace otap_sched_test

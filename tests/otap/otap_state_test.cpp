// The switch trial word in the serial flash (its start-up steps, arming,
// power cuts inside the arm) and the state files of resumable jobs on a
// mounted file system (creation, reopening, the write throttle, deletion,
// a file of the wrong size).
#include "otap/otap_state.h"

#include <gtest/gtest.h>

#include <vector>

#include <cyg/kernel/kapi.h>

#include "platform/board/serial_flash.h"
#include "storage/fs_api_support.h"
#include "storage/sflash.h"
#include "system/os_image_areas.h"
#include "system/os_spine_support.h"
#include "system/os_time.h"
#include "system/os_timer.h"

namespace otap_state_test {

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kWord = 0x180000;

uint32_t Peek(const plat::SerialFlash* sf) {
    uint8_t b[4];
    sf->PeekBytes(kWord, b, 4);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

void Poke(plat::SerialFlash* sf, uint32_t w) {
    const uint8_t b[4] = {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)};
    sf->PokeBytes(kWord, b, 4);
}

class Trial : public ::testing::Test {
protected:
    void SetUp() override {
        spine::MapRam();
        sf = plat::MapSerialFlashMemory();
        sf->SetOperationLog(&log);
        spine::ClearCrash();
        SF_Init();
        log.clear();
    }
    void TearDown() override { sf->SetOperationLog(nullptr); }
    // One boot that runs body after the serial flash's start-up.
    static plat::RunEnd BootWith(void (*body)()) {
        static void (*run)() = nullptr;
        run = body;
        return spine::Boot([] {
            spine::BareStart();
            SF_Init();
            run();
            plat::RequestStop();
        });
    }
    plat::SerialFlash* sf = nullptr;
    std::vector<plat::SflashOpRecord> log;
};

TEST_F(Trial, WordLiesAfterTheThreeStoreAreas) {
    EXPECT_EQ(SYSERR_GetStoreBase(), 0x80000u);
    EXPECT_EQ(SYSERR_GetStoreField(0), 0u);
    EXPECT_EQ(SYSERR_GetStoreField(1), 0x80000u);
    EXPECT_EQ(SYSERR_GetStoreField(2), 0x100000u);
    Poke(sf, 0x12345678);
    EXPECT_EQ(OTAP_TrialRead(), 0x12345678u);
}

// Each start's step by the word: the answers of consecutive starts and the
// word left behind.
TEST_F(Trial, BootStepsUseUpTheStartAttempts) {
    const struct {
        uint32_t word;
        std::vector<bool> answers;
        uint32_t left;
    } cases[] = {
        {0x1F, {true, true, true, false, false}, 0x01},
        {0x0F, {true, true, false}, 0x01},
        {0x3F, {false, false}, 0x3F},
        {0x01, {false, false}, 0x01},
        {0x00, {true, true}, 0x00},
        {0x20, {true}, 0x20},
        {0x3E, {true}, 0x3E},
        {0x40, {true}, 0x40},
        {0xFFFFFFFF, {true, true}, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        Poke(sf, c.word);
        std::vector<bool> got;
        for (size_t i = 0; i < c.answers.size(); ++i) got.push_back(OTAP_DatabaseUseAllowed());
        EXPECT_EQ(got, c.answers);
        EXPECT_EQ(Peek(sf), c.left);
        sf->FillErased();
    }
}

TEST_F(Trial, StatesOfTheWord) {
    const struct {
        uint32_t word;
        bool running, failed;
    } cases[] = {
        {0x3F, false, false}, {0x1F, true, false},  {0x03, true, false},       {0x02, true, false},
        {0x01, false, true},  {0x00, false, false}, {0xFFFFFFFF, false, false}, {0x20, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        sf->FillErased();
        Poke(sf, c.word);
        EXPECT_EQ(OTAP_TrialRunning(), c.running);
        EXPECT_EQ(OTAP_TrialFailed(), c.failed);
    }
}

// Arming erases only when needed; a start needs an armed word; clearing
// programs 0 unless it is there.
TEST_F(Trial, ArmStartAndClear) {
    OTAP_TrialArm();  // erased flash: erase, then 0x3F
    EXPECT_EQ(log, (std::vector<plat::SflashOpRecord>{{'E', kWord, 0}, {'P', kWord, 4}}));
    EXPECT_EQ(Peek(sf), 0x3Fu);
    log.clear();
    OTAP_TrialArm();
    EXPECT_TRUE(log.empty()) << "armed already: no erase";
    OTAP_TrialStart();
    EXPECT_EQ(Peek(sf), 0x1Fu);
    EXPECT_TRUE(OTAP_TrialRunning());
    OTAP_TrialClear();
    EXPECT_EQ(Peek(sf), 0u);
    log.clear();
    OTAP_TrialClear();
    EXPECT_TRUE(log.empty());
    OTAP_TrialArm();  // from 0: the sector is erased first
    EXPECT_EQ(Peek(sf), 0x3Fu);
    // Nothing else in the sector is written.
    for (uint32_t a = kWord + 4; a < kWord + 0x10000; a += 0x1001) EXPECT_EQ(sf->PeekByte(a), 0xFF);
}

// A serial flash of 1 MiB has no room for the word: it reads idle and is
// never written, instead of a range stop at every start.
TEST_F(Trial, TooSmallASerialFlashHasNoWord) {
    sf->SetSfdpSize(0x100000);
    SF_Init();
    ASSERT_EQ(SF_GetSize(), 0x100000u);
    log.clear();
    EXPECT_EQ(OTAP_TrialRead(), OTAP_TRIAL_READ_PRESET);
    EXPECT_TRUE(OTAP_TrialBootStep());
    OTAP_TrialArm();
    OTAP_TrialClear();
    EXPECT_TRUE(log.empty());
}

TEST_F(Trial, StartWithoutAnArmedWordStops) {
    for (uint32_t w : {0xFFFFFFFFu, 0x1Fu, 0x01u, 0u}) {
        SCOPED_TRACE(w);
        sf->FillErased();
        Poke(sf, w);
        spine::ClearCrash();
        EXPECT_EQ(BootWith([] { OTAP_TrialStart(); }), plat::RunEnd::kResetEntry);
        EXPECT_EQ(spine::Crash().count, 1u);
        EXPECT_EQ(Peek(sf), w) << "unchanged";
    }
}

// A power cut inside the arm: after its erase (before the program) the word
// reads idle; a program torn at any point leaves an idle or an armed word,
// never a running trial, so the next start neither steps nor fails wrongly.
TEST_F(Trial, PowerCutInsideTheArm) {
    Poke(sf, 0x01);
    OTAP_TrialErase();  // what the arm has done when the cut comes
    EXPECT_EQ(Peek(sf), 0xFFFFFFFFu);
    EXPECT_TRUE(OTAP_TrialBootStep());
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(run);
        sf->FillErased();
        Poke(sf, 0x00);
        sf->ArmPowerCutAfterOps(1);  // the cut comes during the program
        BootWith([] { OTAP_TrialArm(); });
        ASSERT_TRUE(sf->power_cut_happened());
        sf->PowerOn();
        const uint32_t w = Peek(sf);
        EXPECT_TRUE(w == 0x3F || w > 0x3F) << std::hex << w;
        SF_Init();
        EXPECT_EQ(OTAP_TrialBootStep(), w != 0x3F);
        EXPECT_EQ(Peek(sf), w) << "no step taken";
    }
}

// ---- state files

int g_done = -1;
int g_calls = 0;
void Done(bool ok) {
    g_done = ok ? 1 : 0;
    ++g_calls;
}

void Boot(std::function<void()> body) {
    fstest::FreshDevice();
    const plat::RunEnd end = fstest::BootMounted(std::move(body));
    ASSERT_EQ(end, plat::RunEnd::kStopped);
    EXPECT_EQ(spine::Crash().count, 0u) << std::hex << spine::Crash().code;
}

Bytes FileBytes(const char* name) {
    Bytes v;
    if (!fstest::ReadAll(name, &v)) return {};
    return v;
}

TEST(OtapStateFile, CreatedReopenedThrottledAndDeleted) {
    Boot([] {
        uint32_t value = 0x11223344;
        OTAP_StateFile* s = OTAP_StateFileOpen("/ru/t/patch_state", &value, sizeof value, &Done);
        ASSERT_NE(s, nullptr);
        Bytes initial{0x44, 0x33, 0x22, 0x11};  // the caller's bytes as they are
        EXPECT_EQ(FileBytes("/ru/t/patch_state"), initial);
        // Opening again reads the stored value into the caller's variable.
        FS_Close(&s->file);
        OS_Free(s->path);
        OS_Free(s);
        uint32_t again = 0;
        s = OTAP_StateFileOpen("/ru/t/patch_state", &again, sizeof again, &Done);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(again, 0x11223344u);

        // Writes: 5 s after the open skipped (true at once); 10 s after it
        // posted; 5 s later skipped again; a write is posted only once
        // 9999 ms have passed since the last posted one (the kernel tick
        // is 10 ms).
        const struct {
            uint32_t waitMs;
            uint32_t value;
            bool written;
        } steps[] = {{5000, 1, false}, {5020, 2, true}, {5000, 3, false}, {4960, 4, false}, {60, 5, true}};
        uint32_t stored = 0x11223344;
        uint64_t since = s->lastWriteMs;
        for (const auto& st : steps) {
            SCOPED_TRACE(st.value);
            OS_SleepMs(st.waitMs);
            EXPECT_EQ(OS_GetTimeMs() - since > 9999, st.written) << OS_GetTimeMs() - since;
            if (st.written) since = OS_GetTimeMs();
            g_done = -1;
            g_calls = 0;
            OTAP_StateFileWrite(s, &st.value, sizeof st.value);
            if (!st.written) {
                EXPECT_EQ(g_done, 1) << "completion at once";
            } else {
                while (g_done < 0) cyg_thread_delay(1);
                EXPECT_EQ(g_done, 1);
                stored = st.value;
            }
            EXPECT_EQ(g_calls, 1);
            uint32_t onFile = 0;
            const Bytes b = FileBytes("/ru/t/patch_state");
            ASSERT_EQ(b.size(), 4u);
            std::memcpy(&onFile, b.data(), 4);
            EXPECT_EQ(onFile, stored);
        }
        // The leading slash keeps the name apart from the transfer files.
        EXPECT_FALSE(FS_Exists("ru/t/patch_state"));
        EXPECT_TRUE(OTAP_StateFileClose(&s));
        EXPECT_EQ(s, nullptr);
        EXPECT_FALSE(FS_Exists("/ru/t/patch_state"));
    });
}

// A file whose size is not the value's (a write cut short, an old layout)
// is rewritten with the caller's value instead of being read past its end.
TEST(OtapStateFile, FileOfAnotherSizeStartsTheJobAfresh) {
    Boot([] {
        for (const Bytes& old : {Bytes{0xAA, 0xBB}, Bytes{1, 2, 3, 4, 5, 6}}) {
            SCOPED_TRACE(old.size());
            fstest::Delete("/ru/t/erase_state");
            ASSERT_EQ(fstest::Create("/ru/t/erase_state"), 0u);
            ASSERT_EQ(fstest::Write("/ru/t/erase_state", 0, old), 0u);
            uint32_t value = 7;
            OTAP_StateFile* s = OTAP_StateFileOpen("/ru/t/erase_state", &value, sizeof value, &Done);
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(value, 7u);
            const Bytes b = FileBytes("/ru/t/erase_state");
            ASSERT_EQ(b.size(), 4u);
            uint32_t onFile = 0;
            std::memcpy(&onFile, b.data(), 4);
            EXPECT_EQ(onFile, 7u);
            EXPECT_TRUE(OTAP_StateFileClose(&s));
        }
    });
}

}  // namespace

}  // namespace otap_state_test

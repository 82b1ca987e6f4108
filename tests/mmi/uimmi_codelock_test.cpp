// Access-code lock: wrong power-on entries counted to the lock-out, the
// entry buffers guarded after a complete entry and after the lock state
// freed them, state 5's entry with and without a code or when locked out,
// the feature code with its 10 s entry time and 300 s verification, and
// the lock check at the start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/mmi/indreq_support.h"
#include "tests/mmi/input_support.h"

namespace uimmi_codelock_test {

namespace {

using namespace inputtest;

// Power-on code keys 1 2 3 4 (bytes 0..3), feature code keys 5 6.
std::map<uint32_t, uidbtest::Param> Options(uint32_t maximum, uint32_t powerOn = 1, uint32_t feature = 1) {
    return {{UIMMI_DB_POWERON_CODE_ON, {1, powerOn}},
            {UIMMI_DB_FEATURE_CODE_ON, {1, feature}},
            {UIMMI_DB_CODE_MAX_WRONG, {8, maximum}}};
}
std::map<uint32_t, std::vector<uint8_t>> Codes(std::vector<uint8_t> powerOn = {0, 1, 2, 3},
                                               std::vector<uint8_t> feature = {4, 5}) {
    return {{UIMMI_DB_POWERON_CODE, std::move(powerOn)}, {UIMMI_DB_FEATURE_CODE, std::move(feature)}};
}

const std::vector<uint32_t> kRight = {1, 2, 3, 4};
const std::vector<uint32_t> kWrong = {1, 2, 3, 5};

std::vector<uint32_t> Enter(const std::vector<uint32_t>& keys) {
    std::vector<uint32_t> results;
    for (uint32_t k : keys) results.push_back(UIMMI_CheckCodeKey(k));
    return results;
}
uint32_t EnterLast(const std::vector<uint32_t>& keys) { return Enter(keys).back(); }

std::vector<uint16_t> EngineEvents() {
    std::vector<uint16_t> out;
    // pop-up requests (0x8023) are checked through the pop-up layer
    for (const Bytes& m : perstest::Take(OS_TASK_UIMMI_ENGINE)) {
        if (perstest::Number(m) != 0x8023) out.push_back(perstest::Number(m));
    }
    return out;
}

// Maximum 3: two wrong entries, a correct one (the counter back to 0),
// then three wrong ones lock the radio out only at the last; every key
// afterwards gives indication 195.
TEST(UiCodeLock, WrongEntriesLockOutAtTheMaximum) {
    OnInput(0, 5, Options(3), Codes(), [] {
        ASSERT_EQ(UIMMI_LoadAccessCode(0), 1u);
        EXPECT_EQ(Enter(kWrong), (std::vector<uint32_t>{0, 0, 0, UIMMI_CODE_WRONG}));
        EXPECT_EQ(Item(UIMMI_ITEM_WRONG_CODES), 1u);
        EXPECT_EQ(EnterLast(kWrong), UIMMI_CODE_WRONG);
        EXPECT_EQ(EnterLast(kRight), UIMMI_CODE_CORRECT);
        EXPECT_EQ(Item(UIMMI_ITEM_WRONG_CODES), 0u);
        EXPECT_EQ(UIMMI_GetWrongCodeCount(), 0u);
        EXPECT_EQ(EnterLast(kWrong), UIMMI_CODE_WRONG);
        EXPECT_EQ(EnterLast(kWrong), UIMMI_CODE_WRONG);
        EXPECT_EQ(UIMMI_IsLockedOut(), 0u);
        EXPECT_EQ(EnterLast(kWrong), UIMMI_CODE_LOCKED_OUT);
        EXPECT_EQ(UIMMI_IsLockedOut(), 1u);
        EXPECT_EQ(Item(UIMMI_ITEM_LOCKED_OUT), 1u);
        const indreqtest::Recording rec;
        EXPECT_EQ(Enter(kRight), (std::vector<uint32_t>(4, UIMMI_CODE_LOCKED_OUT)));
        EXPECT_EQ(rec.Indications(), "+195 +195 +195 +195");
    });
}

TEST(UiCodeLock, MaximumZeroNeverLocksOut) {
    OnInput(0, 5, Options(0), Codes(), [] {
        ASSERT_EQ(UIMMI_LoadAccessCode(0), 1u);
        const indreqtest::Recording rec;
        for (int i = 0; i < 12; ++i) ASSERT_EQ(EnterLast(kWrong), UIMMI_CODE_WRONG) << i;
        EXPECT_EQ(UIMMI_IsLockedOut(), 0u);
        EXPECT_EQ(rec.LastText(), 57u) << "the invalid-entry notice";
    });
}

// A key after a complete correct entry starts a new entry; once the lock
// state's exit freed the buffers, keys are answered 0 and write nothing.
TEST(UiCodeLock, KeysAfterTheEntryStayInsideTheBuffers) {
    OnInput(0, 5, Options(3), Codes(), [] {
        EXPECT_EQ(UIMMI_CheckCodeKey(1), UIMMI_CODE_INCOMPLETE) << "nothing loaded";
        ASSERT_EQ(UIMMI_LoadAccessCode(0), 1u);
        EXPECT_EQ(EnterLast(kRight), UIMMI_CODE_CORRECT);
        EXPECT_EQ(Enter(kRight), (std::vector<uint32_t>{0, 0, 0, UIMMI_CODE_CORRECT})) << "a fresh entry";
        EXPECT_EQ(UIMMI_CheckCodeKey(9), UIMMI_CODE_INCOMPLETE);
        UIMMI_LockExit();
        for (uint32_t k = 0; k < 20; ++k) EXPECT_EQ(UIMMI_CheckCodeKey(k), UIMMI_CODE_INCOMPLETE);
    });
}

// State 5's entry: the code-entry screen (0x801A) with indication 7; a
// radio locked out shows the lock-out again and posts nothing; the exit
// switches 7 off and 8 on unless the power key was used.
TEST(UiCodeLock, LockStateEntryAndExit) {
    OnInput(0, 5, Options(3), Codes(), [] {
        perstest::Take(OS_TASK_UIMMI_ENGINE);
        const indreqtest::Recording rec;
        UIMMI_EnterLocked();
        EXPECT_EQ(EngineEvents(), std::vector<uint16_t>{UIMMI_EVT_SHOW_POWERON_CODE});
        EXPECT_EQ(rec.Indications(), "+7");
        EXPECT_EQ(EnterLast(kRight), UIMMI_CODE_CORRECT);
        UIMMI_LockExit();
        EXPECT_EQ(rec.Indications(), "+7 +9 +9 +9 -7 +8");

        UIMMI_EnterLocked();
        UIMMI_SetLockPowerFlag();
        UIMMI_LockExit();
        EXPECT_EQ(rec.Indications(), "+7 +9 +9 +9 -7 +8 +7") << "power key used: no 7 off";
        EngineEvents();

        SetItem(UIMMI_ITEM_LOCKED_OUT, 1);
        UIMMI_EnterLocked();
        EXPECT_TRUE(EngineEvents().empty());
        EXPECT_NE(rec.Indications().find("+10"), std::string::npos) << rec.Indications();
        EXPECT_EQ(UIMMI_CheckCodeKey(1), UIMMI_CODE_LOCKED_OUT);
        UIMMI_LockExit();
    });
}

// An enabled power-on code of length 0 (or a disabled one) leaves state 5
// for state 6 at once.
TEST(UiCodeLock, NoCodeGoesOnToTheOperationalState) {
    const struct {
        const char* name;
        uint32_t enabled;
        std::vector<uint8_t> code;
    } cases[] = {{"empty code", 1, {}}, {"disabled", 0, {0, 1}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OnInput(0, 5, Options(3, c.enabled), Codes(c.code), [] {
            UIMMI_EnterLocked();
            EXPECT_EQ(UIMMI_GetEngineState(), UIMMI_ENGINE_OPERATIONAL);
            EXPECT_EQ(UIMMI_CheckCodeKey(1), UIMMI_CODE_INCOMPLETE);
        });
    }
}

uint32_t g_callbacks = 0;
void Callback() { ++g_callbacks; }

// Feature code: the entry screen (0x801B), results 4 and 5 while it is
// active, the callback after an accepted entry; a second request within
// 300 s runs the callback without an entry; after 300 s the code is asked
// again.
TEST(UiCodeLock, FeatureCodeVerifiedForFiveMinutes) {
    OnInput(0, 6, Options(0), Codes(), [] {
        perstest::Take(OS_TASK_UIMMI_ENGINE);
        g_callbacks = 0;
        UIMMI_RequestFeatureCode(Callback);
        EXPECT_EQ(EngineEvents(), std::vector<uint16_t>{UIMMI_EVT_SHOW_FEATURE_CODE});
        EXPECT_EQ(UIMMI_IsFeatureEntryActive(), 1u);
        EXPECT_EQ(Enter({5, 7}), (std::vector<uint32_t>{0, UIMMI_CODE_FEATURE_WRONG}));
        EXPECT_EQ(Enter({5, 6}), (std::vector<uint32_t>{0, UIMMI_CODE_FEATURE_CORRECT}));
        EXPECT_EQ(g_callbacks, 0u);
        STANDIN_Reset();
        UIMMI_EndFeatureCodeEntry(1, 139);
        EXPECT_EQ(g_callbacks, 1u);
        EXPECT_EQ(UIMMI_IsFeatureEntryActive(), 0u);

        UIMMI_RequestFeatureCode(Callback);
        EXPECT_EQ(g_callbacks, 2u);
        EXPECT_TRUE(EngineEvents().empty()) << "no second entry";

        for (int s = 0; s < 301; ++s) {
            cyg_thread_delay(100);
            drvtest::RunCalls(OS_TASK_UIMMI_ENGINE);
        }
        EXPECT_EQ(UIMMI_IsFeatureCodeVerified(), 0u);
        UIMMI_RequestFeatureCode(Callback);
        EXPECT_EQ(g_callbacks, 2u);
        EXPECT_EQ(EngineEvents(), std::vector<uint16_t>{UIMMI_EVT_SHOW_FEATURE_CODE});
        UIMMI_EndFeatureCodeEntry(0, 0);
        EXPECT_EQ(g_callbacks, 2u) << "refused: no callback";
    });
}

// An entry left alone: 0x801C reaches the engine after 10 s; a disabled
// feature code verifies at once.
TEST(UiCodeLock, FeatureEntryTimesOutAndDisabledCodeVerifies) {
    OnInput(0, 6, Options(0), Codes(), [] {
        perstest::Take(OS_TASK_UIMMI_ENGINE);
        UIMMI_RequestFeatureCode(Callback);
        EngineEvents();
        cyg_thread_delay(990);
        EXPECT_TRUE(EngineEvents().empty());
        cyg_thread_delay(20);
        EXPECT_EQ(EngineEvents(), std::vector<uint16_t>{UIMMI_EVT_FEATURE_CODE_TIMEOUT});
        UIMMI_EndFeatureCodeEntry(0, 0);
    });
    OnInput(0, 6, Options(0, 1, 0), Codes(), [] {
        g_callbacks = 0;
        UIMMI_RequestFeatureCode(Callback);
        EXPECT_EQ(g_callbacks, 1u);
        EXPECT_EQ(UIMMI_IsFeatureCodeVerified(), 1u);
        EXPECT_EQ(UIMMI_IsFeatureEntryActive(), 0u);
    });
}

// The start: 0x1D40, then with a required code 0x1C0A (1, 1); a required
// code needs the engine phase outside 0, 1, 3 and the pending flag. Without
// one the first check enters state 6 and a later one refuses.
TEST(UiCodeLock, LockCheckAtTheStart) {
    const struct {
        uint32_t phase;
        uint32_t pending;
        uint32_t enabled;
        bool asked;
    } cases[] = {{2, 1, 1, true}, {0, 1, 1, false}, {3, 1, 1, false}, {2, 0, 1, false}, {2, 1, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "phase " << c.phase << " pending " << c.pending << " code " << c.enabled);
        OnInput(0, 4, Options(3, c.enabled), Codes(), [&c] {
            perstest::Take(OS_TASK_PERS);
            UIMMI_SetPhase(c.phase);
            UIMMI_SetLockCheckPending(c.pending);
            UIMMI_CompleteStart();
            std::vector<uint16_t> numbers;
            uint32_t origin = 0;
            for (const Bytes& m : perstest::Take(OS_TASK_PERS)) {
                if (perstest::Number(m) != 0x1D40 && perstest::Number(m) != 0x1C0A) continue;
                numbers.push_back(perstest::Number(m));
                if (perstest::Number(m) == 0x1C0A) origin = be::Get32(&m[16]);
            }
            if (c.asked) {
                EXPECT_EQ(numbers, (std::vector<uint16_t>{0x1D40, 0x1C0A}));
                EXPECT_EQ(origin, 1u);
                EXPECT_EQ(UIMMI_GetEngineState(), UIMMI_ENGINE_START_SCREEN);
            } else {
                EXPECT_EQ(numbers, std::vector<uint16_t>{0x1D40});
                EXPECT_EQ(UIMMI_GetEngineState(), UIMMI_ENGINE_OPERATIONAL);
                // A later check: the pending flag is set now; in state 6 the
                // request names the operational state (2).
                const indreqtest::Recording rec;
                UIMMI_RunLockCheck();
                const std::vector<Bytes> asked = SentOf(0x1C0A);
                if (c.phase == 2 && c.enabled == 1) {
                    ASSERT_EQ(asked.size(), 1u);
                    EXPECT_EQ(be::Get32(&asked[0][16]), 2u);
                    EXPECT_EQ(rec.Indications(), "");
                } else {
                    EXPECT_TRUE(asked.empty());
                    EXPECT_EQ(rec.Indications(), "+6") << "a later check without a code refuses";
                }
            }
            EXPECT_TRUE(UIMMI_IsLockCheckPending());
        });
    }
}

}  // namespace

}  // namespace uimmi_codelock_test

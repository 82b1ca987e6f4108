// The tone queue in the "PERS task": requests 0x1CA0 through the dispatcher,
// the option word from 0x1CA1 and the 0x1C6E snapshot, the five slots and
// their priorities, the key-tone rows of database 1 with their step records
// and levels, the block mark of key 78, pre-emption, and the delayed unmute.
#include "mmi/display/uimmi_tones.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "callproc/audio/cp_audio_levels.h"
#include "mmi_screens/lists/uilist_nav.h"
#include "pers/pers_dispatch.h"
#include "pers/pers_models.h"
#include "radio_hw/dsp_audioctl.h"
#include "storage/db_image.h"
#include "storage/db_memimage.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "tests/pers/pers_feature_support.h"
#include "tests/storage/db_test_support.h"
#include "tools/codeplug/codeplug.h"
#include "tools/codeplug/config_image.h"
#include "tools/codeplug/db_image_builder.h"

namespace uimmi_tones_test {

namespace {

using namespace perstest;
using codeplug::FieldSpec;

// One key-tone row of table 0x04 (key set 0).
struct KeyRow {
    uint32_t key;
    uint32_t priority;
    uint32_t tone_kind;
    uint32_t interruptible;
    uint32_t first_step, steps;
    uint32_t level;
    uint32_t enable_a = 1, enable_b = 1;
};
// Sorted by key code (the table's key order).
constexpr KeyRow kRows[] = {
    {8, 2, 0, 0, 0, 1, 10},   // indication 18
    {14, 3, 0, 0, 0, 1, 10},  // indication 6: refused
    {36, 2, 0, 1, 0, 2, 21},  // indication 5: taken
    {40, 4, 4, 0, 0, 1, 10},  // tone kind 4
    {50, 1, 0, 0, 0, 1, 20, 0, 1},  // enable A clear
    {51, 1, 0, 0, 0, 1, 10, 1, 0},  // enable B clear
    {60, 1, 0, 0, 0, 1, 10},
    {61, 1, 0, 0, 0, 1, 10},
    {62, 1, 0, 0, 0, 1, 10},
    {63, 1, 0, 0, 0, 1, 10},
    {64, 1, 0, 0, 0, 1, 10},
    {65, 1, 0, 0, 0, 1, 10},
    {66, 2, 0, 0, 0, 1, 10},
    {70, 5, 0, 0, 0, 0, 10},  // no steps
    {78, 1, 0, 0, 0, 1, 10},
    {81, 9, 0, 0, 1, 1, 10},  // confirm tone
};
constexpr uint8_t kDefaultLevel = 32;

// Database 1 with the key-tone rows, two tone steps, the defaults, the
// alert-tone rows and the source-9 tone id.
class ToneDb {
public:
    explicit ToneDb(bool shipped) {
        DB_MemReset();
        DB_SetClassAccess(DB_MemClassAccess());
        DB_SetUseAllowedCheck(nullptr);
        DB_LoadAll(1);
        if (shipped) {
            codeplug::Config c;
            std::vector<std::string> errors;
            EXPECT_TRUE(codeplug::ParseConfig(codeplug::EmbeddedDefaultConfig(), codeplug::BuiltInSchema(), c, errors));
            image_ = codeplug::ConfigDatabaseImage(c, 1, [](uint32_t, uint32_t) { return false; });
        } else {
            image_ = Fixture();
        }
        DB_MemSetImage(1, image_.data(), static_cast<uint32_t>(image_.size()));
        DB_InstallVersion(1, DB_OpenInstance(1, 1));
    }
    ~ToneDb() {
        DB_SetClassAccess(nullptr);
        DB_MemReset();
    }
    ToneDb(const ToneDb&) = delete;
    ToneDb& operator=(const ToneDb&) = delete;

private:
    static std::vector<uint8_t> Fixture() {
        codeplug::ImageBuilder b(1);
        b.AddIdentity();
        auto& rows = b.AddTable(0x04, std::size(kRows),
                                {{1, 1}, {16, 1}, {1, 1}, {16, 1}, {16, 1}, {1, 1}, {1, 1}, {8, 1}, {8, 1},
                                 {8, 1}, {8, 1}, {8, 1}, {8, 1}});
        for (uint32_t i = 0; i < std::size(kRows); ++i) {
            const KeyRow& r = kRows[i];
            rows.Set(0, i, 0, 1).Set(1, i, 0, r.first_step).Set(2, i, 0, r.interruptible).Set(3, i, 0, 0);
            rows.Set(4, i, 0, r.key).Set(5, i, 0, r.enable_b).Set(6, i, 0, r.enable_a).Set(7, i, 0, r.tone_kind);
            rows.Set(8, i, 0, r.priority).Set(9, i, 0, r.steps).Set(10, i, 0, 6).Set(11, i, 0, 2);
            rows.Set(12, i, 0, r.level);
        }
        // Steps: bits, bit count, frequency index 1, duration, index 2.
        auto& steps = b.AddTable(0x3C, 2, {{16, 1}, {8, 1}, {16, 1}, {16, 1}, {16, 1}});
        steps.Set(0, 0, 0, 0x8000).Set(1, 0, 0, 1).Set(2, 0, 0, 1).Set(3, 0, 0, 50).Set(4, 0, 0, 0);
        steps.Set(0, 1, 0, 0xC000).Set(1, 1, 0, 2).Set(2, 1, 0, 13).Set(3, 1, 0, 30).Set(4, 1, 0, 11);
        b.AddTable(0x71, 1, dbtest::Fields({{0x0B, FieldSpec{8, 1}}})).Set(0x0B, 0, 0, 0);
        b.AddTable(0x22, 1, dbtest::Fields({{0x09, FieldSpec{16, 1}}})).Set(0x09, 0, 0, kDefaultLevel);
        b.AddTable(0x26, 1, dbtest::Fields({{0x0F, FieldSpec{8, 1}}, {0x10, FieldSpec{8, 1}}, {0x25, FieldSpec{16, 1}}}))
            .Set(0x0F, 0, 0, 3)
            .Set(0x25, 0, 0, 7);
        auto& alerts = b.AddTable(0xF4, 14, {{1, 1}, {1, 1}, {1, 1}, {1, 1}, {8, 1}, {8, 1}});
        for (uint32_t e = 0; e < 14; ++e) alerts.Set(2, e, 0, 1).Set(3, e, 0, 1).Set(5, e, 0, 4);
        return b.Build();
    }
    std::vector<uint8_t> image_;
};

// Runs fn as the "PERS task" (the kernel's context marker).
template <typename F>
void AsPers(F fn) {
    OS_SchedLock lock;
    OS_SetContextMarker(OS_TASK_PERS);
    fn();
    OS_SetContextMarker(OS_CONTEXT_NONE);
}

// What the audio controller was handed, and the done reports (0x1CA2 with
// 8 at 16) and done callbacks seen.
struct Started {
    UIMMI_ToneStartInfo info;
    DSP_AudioFeatureRecord record;
    std::vector<DSP_TonePattern> steps;
};
std::vector<Started> g_started;
std::vector<Bytes> g_done_reports;
struct Done {
    uint32_t id, kind;
    uint16_t user;
    bool operator==(const Done&) const = default;
};
std::vector<Done> g_done;
uint32_t g_actions = 0;

void OnStart(const UIMMI_ToneStartInfo* info, const DSP_AudioFeatureRecord* record) {
    Started s{*info, *record, {}};
    if (record->kind == 1) {
        const auto* p = OS_U32ToPtr<const DSP_TonePattern>(record->param);
        s.steps.assign(p, p + p[0].last + 1);
    }
    g_started.push_back(s);
}
void NoteDone(uint32_t id, uint32_t kind, uint16_t user) { g_done.push_back({id, kind, user}); }
void CountAction() { ++g_actions; }

// The "PERS task"'s queue, run until nothing is left: 0x2000 and 0x1CA2 go
// through the application handler as the router hands them on.
void Pump() {
    AsPers([] {
        for (int round = 0; round < 20; ++round) {
            std::vector<Bytes> all = Take(OS_TASK_PERS);
            if (all.empty()) break;
            for (Bytes& m : all) {
                if (Number(m) == 0x1CA2 && be::Get32(&m[16]) == UIMMI_TONE_REPORT_DONE) g_done_reports.push_back(m);
                PERS_AppHandleMessage(reinterpret_cast<OS_Message*>(m.data()));
            }
        }
    });
}

// The end of the playing record as the controller reports it.
void EndKeyTone(uint32_t status = 0) {
    UIMMI_KeyToneStep(&status);
    Pump();
}

Bytes ToneRequest(uint32_t kind, uint32_t source, uint16_t id, uint16_t sub_id, uint32_t stop) {
    Bytes m = Request(0x1CA0, 8, 0, Bytes(16, 0));
    const UIMMI_ToneRequest r{kind, source, id, sub_id, stop};
    UIMMI_EncodeToneRequest(&r, m.data());
    return m;
}

// The MMI's state snapshot 0x1C6E: functions flag, A, B, C raw, D, E.
Bytes Snapshot(uint8_t functions, uint32_t a, uint8_t b, uint32_t c, uint8_t d, uint8_t e) {
    Bytes m = Request(0x1C6E, 8, 0, Bytes(20, 0));
    m[12] = functions;
    be::Put32(&m[16], a);
    m[20] = b;
    be::Put32(&m[24], c);
    m[28] = d;
    m[29] = e;
    return m;
}

const OS_Message* M(const Bytes& m) { return reinterpret_cast<const OS_Message*>(m.data()); }

// A boot with database 1, the audio controller's list, the tone queue
// reset and tones switched on (bit 13) unless `on` is false.
void OnTones(std::function<void()> body, bool on = true, bool shipped = false) {
    static std::function<void()> b;
    static bool enable;
    b = std::move(body);
    enable = on;
    ToneDb db(shipped);
    WithStore([] {
        UIMMI_TonesResetForTest();
        UIMMI_SetToneQueueForTest([](const DSP_AudioFeatureRecord*, uint32_t) -> uint32_t { return 0; });
        g_started.clear();
        g_done_reports.clear();
        g_done.clear();
        g_actions = 0;
        UIMMI_SetToneStartHook(OnStart);
        if (enable) UIMMI_SetToneOptionsForTest(UIMMI_TONE_OPT_ON);
        b();
        UIMMI_SetToneStartHook(nullptr);
        UIMMI_SetToneQueueForTest(nullptr);
    });
    if (spine::Crash().count != 0) ADD_FAILURE() << "fatal " << spine::Crash().code << " info " << spine::Crash().info;
}

// ---- pure tables

TEST(Tones, KeyCharactersLevelsAndFrequencies) {
    const char expected[] = "0123456789*#";
    for (uint32_t p = 1; p <= 12; ++p) EXPECT_EQ(UIMMI_KeyPositionToChar(p), expected[p - 1]) << p;
    EXPECT_EQ(UIMMI_KeyPositionToChar(0), 0);
    EXPECT_EQ(UIMMI_KeyPositionToChar(13), 0);
    EXPECT_EQ(UIMMI_ToneLevelToDsp(20), 255);
    EXPECT_EQ(UIMMI_ToneLevelToDsp(10), 128);  // 127.5 rounded
    EXPECT_EQ(UIMMI_ToneLevelToDsp(0), 0);
    EXPECT_EQ(UIMMI_ToneFrequency(1), 3000);
    EXPECT_EQ(UIMMI_ToneFrequency(11), 12000);
    EXPECT_EQ(UIMMI_ToneFrequency(12), 0);
    const uint32_t alert[] = {0, 1, 2, 4, 12, 13, 11, 10, 6, 8, 9, 0};
    for (uint32_t s = 0; s < std::size(alert); ++s) EXPECT_EQ(UIMMI_AlertToneId(s), alert[s]) << s;
}

// ---- requests and the option word

// Before the snapshot has set bit 13 an indication's tone ends unheard
// (its done report still goes back); after it, indication 5 sounds key
// tone 36 with its two step records.
TEST(Tones, IndicationToneWaitsForTheSnapshot) {
    OnTones(
        [] {
            Bytes req = ToneRequest(1, 0, 5, 0xFFFF, 0);
            AsPers([&] { UILIST_HandleListMessage(reinterpret_cast<OS_Message*>(req.data())); });
            EXPECT_EQ(UIMMI_GetQueuedToneId(0), 36u);
            Pump();
            EXPECT_TRUE(g_started.empty());
            ASSERT_EQ(g_done_reports.size(), 1u);
            EXPECT_EQ(be::Get16(&g_done_reports[0][12]), 5u);  // the indication
            EXPECT_EQ(be::Get32(&g_done_reports[0][20]), 1u);  // kind

            AsPers([] { UIMMI_ApplyToneOptions(M(Snapshot(1, 0, 0, 0, 0, 0))); });
            EXPECT_EQ(UIMMI_GetToneOptions(), UIMMI_TONE_OPT_ON);
            req = ToneRequest(1, 0, 5, 0xFFFF, 0);
            AsPers([&] { UILIST_HandleListMessage(reinterpret_cast<OS_Message*>(req.data())); });
            Pump();
            ASSERT_EQ(g_started.size(), 1u);
            const Started& s = g_started[0];
            EXPECT_EQ(s.info.kind, 1u);
            EXPECT_EQ(s.info.key, 36u);
            EXPECT_EQ(s.record.kind, 1u);
            EXPECT_EQ(s.record.hold_ms, 50u);
            EXPECT_EQ(s.record.short_release, 0);
            ASSERT_EQ(s.steps.size(), 2u);
            EXPECT_EQ(s.steps[0].bits, 0x8000);
            EXPECT_EQ(s.steps[0].freq_a, 3000);
            EXPECT_EQ(s.steps[0].freq_b, 0);
            EXPECT_EQ(s.steps[0].bit_ms, 50);
            EXPECT_EQ(s.steps[0].last, 1);
            EXPECT_EQ(s.steps[1].count, 2);
            EXPECT_EQ(s.steps[1].freq_a, 0);  // index 13 has no frequency
            EXPECT_EQ(s.steps[1].freq_b, 12000);
            EXPECT_EQ(s.steps[1].last, 0);
            EXPECT_EQ(UIMMI_GetCurrentToneId(), 36u);
            EndKeyTone();
            EXPECT_EQ(UIMMI_IsTonePlaying(), 0);
            EXPECT_EQ(g_done_reports.size(), 2u);
        },
        false);
}

// The snapshot's fields set the word bit by bit; 0x1CA1 codes change one
// field each; a code outside 0..11 is reported.
TEST(Tones, OptionWordFromSnapshotAndModeReports) {
    OnTones([] {
        struct Case {
            Bytes snapshot;
            uint16_t word;
        };
        const Case cases[] = {
            {Snapshot(1, 0, 0, 0, 0, 0), 0x2000}, {Snapshot(0, 0, 0, 0, 0, 1), 0x8000},
            {Snapshot(0, 0, 0, 0, 1, 0), 0x4000}, {Snapshot(0, 0, 1, 0, 0, 0), 0x0400},
            {Snapshot(0, 0, 0, 2, 0, 0), 0x0200}, {Snapshot(0, 5, 0, 0, 0, 0), 0x0800},
            {Snapshot(1, 1, 1, 1, 1, 1), 0xED00},
        };
        for (const Case& c : cases) {
            AsPers([&] { UIMMI_ApplyToneOptions(M(c.snapshot)); });
            EXPECT_EQ(UIMMI_GetToneOptions(), c.word);
        }
        auto report = [](uint32_t code) {
            const Bytes m = Request(0x1CA1, 8, 0, Words({code}));
            AsPers([&] { UIMMI_OnToneOptionRequest(M(m)); });
            return UIMMI_GetToneOptions();
        };
        EXPECT_EQ(report(1), 0x6D00);  // bit 15 cleared
        EXPECT_EQ(report(3), 0x2D00);
        EXPECT_EQ(report(7), 0x2900);
        EXPECT_EQ(report(8), 0x2800);
        EXPECT_EQ(report(10), 0x2000);
        EXPECT_EQ(report(11), 0x2800);
        EXPECT_EQ(report(5), 0x0800);
        EXPECT_EQ(report(0), 0x8800);
        EXPECT_FALSE(Reported(UIMMI_ERR_TONE_OPTION));
        EXPECT_EQ(report(12), 0x8800);
        EXPECT_TRUE(Reported(UIMMI_ERR_TONE_OPTION));
        // Bits 13..15 set call processing's tone restriction in the "CP task".
        Take(OS_TASK_CP);
        CP_AudioLevelsResetForTest();
        report(1);  // bit 13 is clear: restricted
        Take(OS_TASK_CP);
        EXPECT_EQ(CP_GetToneRestriction(), 1u);
        report(4);
        Take(OS_TASK_CP);
        EXPECT_EQ(CP_GetToneRestriction(), 0u);
        report(5);
        Take(OS_TASK_CP);
        EXPECT_EQ(CP_GetToneRestriction(), 1u);
        report(4);
        report(6);  // bit 10 alone changes nothing on the path
        Take(OS_TASK_CP);
        EXPECT_EQ(CP_GetToneRestriction(), 0u);
    });
}

// A request with tone id 0 is done at once with its kind; alert source 9
// takes its tone id from 0x012625 and plays as an alert record.
TEST(Tones, TypedRequests) {
    OnTones([] {
        AsPers([] { UIMMI_RequestTypedTone(2, 3, 0, NoteDone, 7); });
        EXPECT_EQ(g_done, (std::vector<Done>{{0, 2, 7}}));
        AsPers([] { UIMMI_RequestKeyTone(0, NoteDone, 4); });
        EXPECT_EQ(g_done.back(), (Done{0, 1, 4}));

        Bytes req = ToneRequest(2, 9, 3, 0, 0);
        AsPers([&] { UIMMI_OnToneRequestMessage(M(req)); });
        EXPECT_EQ(UIMMI_GetQueuedToneId(0), 7u);
        Pump();
        ASSERT_EQ(g_started.size(), 1u);
        EXPECT_EQ(g_started[0].record.kind, 3u);
        EXPECT_EQ(g_started[0].record.param, 8u);  // source 9's alert tone id
        EXPECT_EQ(g_started[0].info.source, 9u);
        EXPECT_EQ(g_started[0].info.user, 3u);
        const uint32_t status = 0;
        UIMMI_ToneSequenceStep(&status);
        Pump();
        EXPECT_EQ(UIMMI_IsTonePlaying(), 0);
        ASSERT_EQ(g_done_reports.size(), 1u);
        EXPECT_EQ(be::Get32(&g_done_reports[0][20]), 2u);
    });
}

// ---- the queue

// Five slots: a sixth request at the lowest priority is dropped, a higher
// one replaces the first slot of the lowest priority.
TEST(Tones, SixthRequestDroppedOrReplacesTheFirstLowest) {
    OnTones([] {
        AsPers([] {
            for (uint32_t key = 60; key <= 65; ++key) UIMMI_QueueTone(1, 0, key, NoteDone, 0);
        });
        for (uint32_t s = 0; s < 5; ++s) EXPECT_EQ(UIMMI_GetQueuedToneId(s), 60 + s);
        AsPers([] { UIMMI_QueueTone(1, 0, 66, NoteDone, 0); });
        EXPECT_EQ(UIMMI_GetQueuedToneId(0), 66u);
        EXPECT_EQ(UIMMI_GetQueuedToneId(1), 61u);
        EXPECT_EQ(UIMMI_IsToneQueueBusy(), 1);
        // The highest plays first; among equals the first slot.
        Pump();
        ASSERT_EQ(g_started.size(), 1u);
        EXPECT_EQ(g_started[0].info.key, 66u);
        EndKeyTone();
        ASSERT_EQ(g_started.size(), 2u);
        EXPECT_EQ(g_started[1].info.key, 61u);
    });
}

// An entry that ends without a step sequence (no steps configured) does not
// stop the pass: the next entry sounds in it.
TEST(Tones, EntryWithoutStepsEndsAndTheNextPlays) {
    OnTones([] {
        AsPers([] {
            UIMMI_QueueTone(1, 0, 70, NoteDone, 1);
            UIMMI_QueueTone(1, 0, 8, NoteDone, 2);
            UIMMI_PlayNextTone();
        });
        EXPECT_EQ(g_done, (std::vector<Done>{{70, 1, 1}}));
        ASSERT_EQ(g_started.size(), 1u);
        EXPECT_EQ(g_started[0].info.key, 8u);
    });
}

TEST(Tones, KeyToneLevels) {
    OnTones([] {
        AsPers([] {
            EXPECT_EQ(UIMMI_GetKeyToneLevel(UIMMI_GetKeyToneRow(50)), 255);  // level 20
            EXPECT_EQ(UIMMI_GetKeyToneLevel(UIMMI_GetKeyToneRow(51)), 128);  // level 10
            EXPECT_EQ(UIMMI_GetKeyToneLevel(UIMMI_GetKeyToneRow(36)), kDefaultLevel);  // 21: default
            EXPECT_EQ(UIMMI_GetKeyToneRow(99), 0xFFFF);
            EXPECT_FALSE(Reported(UIMMI_ERR_TONE_LEVEL));
            EXPECT_EQ(UIMMI_ToneLevelToDsp(22), 255);
            EXPECT_TRUE(Reported(UIMMI_ERR_TONE_LEVEL));
        });
        // The key-tone setting that goes with a started tone: mode 0 -> mode
        // word 1, tone kind 6 in the row -> the default 0x01260F.
        static std::vector<Bytes> settings;
        settings.clear();
        UIMMI_SetKeyToneHook([](const uint8_t* s) -> uint32_t {
            settings.emplace_back(s, s + 12);
            return 1;
        });
        AsPers([] {
            UIMMI_QueueTone(1, 0, 51, nullptr, 0);
            UIMMI_PlayNextTone();
        });
        UIMMI_SetKeyToneHook(nullptr);
        ASSERT_EQ(settings.size(), 1u);
        EXPECT_EQ(be::Get32(&settings[0][0]), 1u);
        EXPECT_EQ(be::Get32(&settings[0][4]), 1u);
        EXPECT_EQ(be::Get16(&settings[0][8]), 51u);
        EXPECT_EQ(settings[0][10], 3);
    });
}

// Key 81 stops the playing tone and empties the queue before it queues
// itself; it plays once the stopped tone has ended.
TEST(Tones, ConfirmKeyStopsThePlayingToneFirst) {
    OnTones([] {
        AsPers([] {
            UIMMI_QueueTone(1, 0, 36, NoteDone, 1);
            UIMMI_PlayNextTone();
            UIMMI_QueueTone(1, 0, 8, NoteDone, 2);
        });
        ASSERT_EQ(UIMMI_GetCurrentToneId(), 36u);
        EXPECT_EQ(UIMMI_IsToneStopping(), 0);
        AsPers([] { UIMMI_QueueTone(1, 0, 81, NoteDone, 3); });
        EXPECT_EQ(UIMMI_IsToneStopping(), 1);
        EXPECT_EQ(g_done, (std::vector<Done>{{8, 1, 2}}));
        EXPECT_EQ(UIMMI_GetQueuedToneId(0), 81u);
        Pump();
        EXPECT_EQ(UIMMI_GetCurrentToneId(), 36u);  // until its end arrives
        EndKeyTone(DSP_AUDIO_STATUS_STOPPED);
        EXPECT_EQ(UIMMI_GetCurrentToneId(), 81u);
        EXPECT_EQ(g_started.back().record.short_release, 1);
        EXPECT_EQ(g_done.back(), (Done{36, 1, 1}));  // not played again
    });
}

// A higher request stops an interruptible tone; the higher one starts when
// the stopped one has ended, and the stopped one plays again afterwards.
TEST(Tones, PreemptionWaitsForTheStoppedTonesEnd) {
    OnTones([] {
        AsPers([] {
            UIMMI_QueueTone(1, 0, 36, NoteDone, 1);
            UIMMI_PlayNextTone();
            UIMMI_QueueTone(1, 0, 14, NoteDone, 2);
        });
        Pump();
        EXPECT_EQ(UIMMI_IsToneStopping(), 1);
        EXPECT_EQ(UIMMI_GetCurrentToneId(), 36u);
        EndKeyTone(DSP_AUDIO_STATUS_STOPPED);
        EXPECT_EQ(UIMMI_GetCurrentToneId(), 14u);
        EXPECT_TRUE(g_done.empty());
        EndKeyTone();
        EXPECT_EQ(UIMMI_GetCurrentToneId(), 36u);
        EndKeyTone();
        EXPECT_EQ(g_done, (std::vector<Done>{{14, 1, 2}, {36, 1, 1}}));
        // An entry that may not be interrupted keeps playing.
        AsPers([] {
            UIMMI_QueueTone(1, 0, 8, NoteDone, 3);
            UIMMI_PlayNextTone();
            UIMMI_QueueTone(1, 0, 14, NoteDone, 4);
        });
        Pump();
        EXPECT_EQ(UIMMI_IsToneStopping(), 0);
        EXPECT_EQ(UIMMI_GetCurrentToneId(), 8u);
    });
}

// A check of key 78 may pass itself; every check after it fails until the
// mark is cleared through the posted clear.
TEST(Tones, Key78BlocksLaterChecksUntilCleared) {
    OnTones([] {
        AsPers([] {
            EXPECT_EQ(UIMMI_IsToneAllowed(1, 0, 36), 1u);
            EXPECT_EQ(UIMMI_IsToneAllowed(1, 0, 78), 1u);
            EXPECT_EQ(UIMMI_IsToneAllowed(1, 0, 36), 0u);
            EXPECT_EQ(UIMMI_IsToneAllowed(2, 9, 8), 0u);
        });
        UIMMI_PostClearToneBlockMark();
        Pump();
        EXPECT_EQ(UIMMI_GetToneBlockMark(), 0);
        AsPers([] {
            EXPECT_EQ(UIMMI_IsToneAllowed(1, 0, 36), 1u);
            // The override byte lets only 81, 82, 34 and 35 through.
            UIMMI_SetToneOverrideForTest(1);
            EXPECT_EQ(UIMMI_IsToneAllowed(1, 0, 36), 0u);
            EXPECT_EQ(UIMMI_IsToneAllowed(1, 0, 81), 1u);
            UIMMI_SetToneOverrideForTest(0);
        });
    });
}

// Bits 14 and 15 ask for enable B and A of the row; tone kind 4 follows bit
// 10 unless the selector is 2.
TEST(Tones, OptionBitsAndEnables) {
    OnTones([] {
        AsPers([] {
            struct Case {
                uint16_t word;
                uint32_t key;
                uint32_t allowed;
            };
            const Case cases[] = {
                {0x0000, 36, 0}, {0x2000, 36, 1}, {0xA000, 36, 1}, {0x6000, 36, 1}, {0x8000, 36, 0},
                {0x2000, 40, 0}, {0x0400, 40, 1}, {0x2080, 40, 1}, {0x2000, 99, 0},
                // quiet (bit 15) asks for enable A, bit 14 for enable B
                {0xA000, 50, 0}, {0xA000, 51, 1}, {0x6000, 50, 1}, {0x6000, 51, 0}, {0x2000, 50, 1},
            };
            for (const Case& c : cases) {
                UIMMI_SetToneOptionsForTest(c.word);
                EXPECT_EQ(UIMMI_IsToneAllowed(1, 0, c.key), c.allowed) << std::hex << c.word << " key " << c.key;
            }
        });
    });
}

// Mute stops and mutes at once; an unmute applies 300 ms later and runs its
// done function once; a request while one waits is reported.
TEST(Tones, MuteAndDelayedUnmute) {
    OnTones([] {
        AsPers([] {
            UIMMI_QueueTone(1, 0, 8, NoteDone, 1);
            UIMMI_PlayNextTone();
        });
        const UIMMI_ToneMuteRequest mute{1, CountAction};
        UIMMI_SetToneMute(&mute);
        Pump();
        EXPECT_EQ(UIMMI_IsToneMuted(), 1);
        EXPECT_EQ(UIMMI_IsToneStopping(), 1);
        EXPECT_EQ(g_actions, 0u);  // waits for the tone's end
        EndKeyTone(DSP_AUDIO_STATUS_STOPPED);
        EXPECT_EQ(g_actions, 1u);
        AsPers([] { UIMMI_QueueTone(1, 0, 8, NoteDone, 2); });
        EXPECT_EQ(UIMMI_GetQueuedToneId(0), 0u);  // nothing while muted

        const UIMMI_ToneMuteRequest unmute{0, CountAction};
        UIMMI_SetToneMute(&unmute);
        Pump();
        cyg_thread_delay(290 / OS_TICK_MS);
        Pump();
        EXPECT_EQ(UIMMI_IsToneMuted(), 1);
        EXPECT_FALSE(Reported(UIMMI_ERR_TONE_MUTE_PENDING));
        UIMMI_SetToneMute(&unmute);  // restarts the wait
        Pump();
        EXPECT_TRUE(Reported(UIMMI_ERR_TONE_MUTE_PENDING));
        cyg_thread_delay(310 / OS_TICK_MS);
        Pump();
        EXPECT_EQ(UIMMI_IsToneMuted(), 0);
        EXPECT_EQ(g_actions, 2u);
    });
}

// The function handed to the confirm tone runs when that tone is done, or
// at once when key 81 may not sound.
TEST(Tones, RunAfterConfirmTone) {
    OnTones([] {
        UIMMI_RunAfterConfirmTone(CountAction);
        Pump();
        EXPECT_EQ(UIMMI_GetCurrentToneId(), 81u);
        EXPECT_EQ(g_actions, 0u);
        EndKeyTone();
        EXPECT_EQ(g_actions, 1u);
        UIMMI_SetToneOptionsForTest(0);
        UIMMI_RunAfterConfirmTone(CountAction);
        Pump();
        EXPECT_EQ(g_actions, 2u);
        EXPECT_EQ(UIMMI_IsTonePlaying(), 0);
    });
}

// Stop word 1 cancels the indication's tone, 2 stops every tone.
TEST(Tones, CancelAndStopAll) {
    OnTones([] {
        AsPers([] {
            UIMMI_QueueTone(1, 0, 8, NoteDone, 1);
            UIMMI_QueueTone(1, 0, 36, NoteDone, 2);
            UIMMI_QueueTone(1, 0, 51, NoteDone, 3);
            UIMMI_OnToneRequestMessage(M(ToneRequest(1, 0, 5, 0xFFFF, 1)));  // indication 5: tone 36
        });
        EXPECT_EQ(g_done, (std::vector<Done>{{36, 1, 2}}));
        AsPers([] { UIMMI_OnToneRequestMessage(M(ToneRequest(1, 0, 203, 0xFFFF, 2))); });
        EXPECT_EQ(g_done.size(), 3u);
        EXPECT_EQ(UIMMI_IsToneQueueBusy(), 0);
    });
}

// The shipped configuration: the taken, refused and end-of-list indications
// and the confirm tone each sound steps with a frequency.
TEST(Tones, DefaultConfigurationSoundsTheFeedbackTones) {
    OnTones(
        [] {
            for (const uint32_t indication : {5u, 6u, 18u}) {
                const Bytes req = ToneRequest(1, 0, static_cast<uint16_t>(indication), 0xFFFF, 0);
                AsPers([&] { UIMMI_OnToneRequestMessage(M(req)); });
                Pump();
                ASSERT_EQ(UIMMI_IsTonePlaying(), 1) << indication;
                EndKeyTone();
            }
            UIMMI_RunAfterConfirmTone(CountAction);
            Pump();
            EXPECT_EQ(UIMMI_GetCurrentToneId(), 81u);
            ASSERT_EQ(g_started.size(), 4u);
            const uint32_t keys[] = {36, 14, 8, 81};
            for (uint32_t i = 0; i < 4; ++i) {
                EXPECT_EQ(g_started[i].info.key, keys[i]);
                ASSERT_FALSE(g_started[i].steps.empty());
                for (const DSP_TonePattern& p : g_started[i].steps) {
                    EXPECT_NE(p.freq_a, 0) << keys[i];
                    EXPECT_NE(p.bit_ms, 0) << keys[i];
                }
            }
        },
        true, true);
}

// A radio started without its configuration still lights indications: their
// tones are not queued and the confirm-tone function runs at once.
TEST(Tones, WithoutDatabaseOneNothingIsQueued) {
    DB_MemReset();
    DB_SetClassAccess(nullptr);
    WithStore([] {
        UIMMI_TonesResetForTest();
        UIMMI_SetToneOptionsForTest(UIMMI_TONE_OPT_ON);
        g_actions = 0;
        const Bytes req = ToneRequest(1, 0, 5, 0xFFFF, 0);
        AsPers([&] { UIMMI_OnToneRequestMessage(M(req)); });
        EXPECT_EQ(UIMMI_IsToneQueueBusy(), 0);
        UIMMI_RunAfterConfirmTone(CountAction);
        Pump();
        EXPECT_EQ(g_actions, 1u);
    });
}

}  // namespace

}  // namespace uimmi_tones_test

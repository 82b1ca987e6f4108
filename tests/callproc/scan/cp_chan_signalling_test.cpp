// Channel tone and code signalling: the record the channel activation takes
// (from the configuration or an override, laid out for the two audio
// paths), the B-to-A copy, code sets from the application with their
// notification, the two reports, and programming the two audio paths.
#include "callproc/scan/cp_chan_signalling.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "callproc/audio/cp_rf_tracker.h"
#include "callproc/core/cp_channel_activation.h"
#include "drivers/audio_paths.h"
#include "signalling/ffsk/sig_switchboard.h"
#include "storage/db_fsclass.h"
#include "storage/db_image.h"
#include "storage/db_update.h"
#include "storage/fs_support.h"
#include "system/be_bytes.h"
#include "tests/callproc/transmit/tx_support.h"
#include "tests/radio_hw/rf_support.h"
#include "tests/storage/class_image_support.h"
#include "tools/codeplug/db_image_builder.h"

namespace cp_chan_signalling_test {

namespace {

using namespace txtest;

// Channel 0: an A tone (tone row 2) and a B code (code row 1); signalling
// parameters of entry 0 (the channel's network) set to telling values.
rftest::Db0 Configured() {
    return rftest::Db0(1)
        .Entries(0x32, 4)
        .Entries(0x3D, 5)
        .Set(0x010514, 0, {1})
        .Set(0x010516, 0, {2})
        .Set(0x010515, 0, {2})
        .Set(0x010517, 0, {1})
        .Set(0x013200, 2, {1500})
        .Set(0x013200, 3, {2100})
        .Set(0x013D00, 1, {0x1234})
        .Set(0x013D00, 4, {0x0777})
        .Set(0x012400, 0, {1})
        .Set(0x012402, 0, {0})
        .Set(0x012403, 0, {0})
        .Set(0x012404, 0, {7})
        .Set(0x012405, 0, {3})
        .Set(0x012406, 0, {4})
        .Set(0x012407, 0, {0x1FF})
        .Set(0x012408, 0, {0x2C8})
        .Set(0x012409, 0, {0x1AB});
}

void Start(rftest::Db0 db1) {
    StartTransmitSide();
    db1.Load();
    CP_ResetSignallingOverrides();
    g_pers.clear();
    g_pers_bytes.clear();
    g_reports.clear();
}

std::vector<std::vector<uint8_t>> Posted() {
    std::vector<std::vector<uint8_t>> out;
    drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) {
        const auto* p = reinterpret_cast<const uint8_t*>(m);
        out.emplace_back(p, p + m->length);
    });
    return out;
}

uint16_t Number(const std::vector<uint8_t>& m) {
    uint16_t n = 0;
    std::memcpy(&n, m.data() + 2, 2);
    return n;
}

TEST(ChannelSignalling, RecordFromTheChannelOrItsOverrideInThePathLayouts) {
    const Result r = OnTx([] {
        Start(Configured());
        CP_ChannelSignalling s{};
        CP_BuildChannelSignalling(0, 0, &s);
        // A tone: the tone, then parameter 4; word 1 the low byte of 7; word 2
        // the database-0 value; duration 3 x 50.
        EXPECT_EQ(s.a.mode, 1u);
        EXPECT_EQ(s.a.value, (1500u << 16) | 7u);
        EXPECT_EQ(s.a.word1, 0xFF);
        EXPECT_EQ(s.a.duration, 150);
        // B code: the code, flag 1 (parameter 3 is 0), the level's low byte.
        EXPECT_EQ(s.b_in_use, 1);
        EXPECT_EQ(s.b.mode, 2u);
        EXPECT_EQ(s.b.flag, 1);
        EXPECT_EQ(s.b.code, 0x1234u);
        EXPECT_EQ(s.b.tone_or_flag, 1);
        EXPECT_EQ(s.b.level, 0xAB);

        // As the two paths take them: big-endian, the tone first.
        uint8_t a[20], b[20];
        CP_PathAConfigEncode(&s.b, a);
        CP_PathBConfigEncode(&s.a, b);
        EXPECT_EQ(be::Get32(a), 2u);
        EXPECT_EQ(be::Get32(a + 8), 0x1234u);
        EXPECT_EQ(be::Get16(a + 14), 0xAB);
        EXPECT_EQ(be::Get16(b + 4), 1500);
        EXPECT_EQ(be::Get16(b + 6), 7);
        EXPECT_EQ(be::Get16(b + 16), 150);

        // An override swaps the kinds: an A code and a B tone (a byte level).
        const CP_SignallingOverride o{0, 2, 4, 1, 3};
        ASSERT_TRUE(CP_SetSignallingOverride(0, &o));
        CP_ChannelSignalling t{};
        CP_BuildChannelSignalling(0, 0, &t);
        EXPECT_EQ(t.a.mode, 2u);
        EXPECT_EQ(t.a.value, 0x0777u);
        EXPECT_EQ(t.a.word1, 1);      // parameter 2 is 0
        EXPECT_EQ(t.a.word2, 0xC8);   // low byte of parameter 8
        EXPECT_EQ(t.a.duration, 200);
        EXPECT_EQ(t.b.mode, 1u);
        EXPECT_EQ(t.b.code, 0u);
        EXPECT_EQ(t.b.tone_or_flag, 2100);
        CP_PathAConfigEncode(&t.b, a);
        EXPECT_EQ(a[14], 0xAB);  // a byte in tone mode, the next byte 0
        EXPECT_EQ(a[15], 0);

        // The B setting copied to A: the code and the flag as word 1.
        CP_CopyBToASignalling(0, 0, &s);
        EXPECT_EQ(s.a.mode, 2u);
        EXPECT_EQ(s.a.value, 0x1234u);
        EXPECT_EQ(s.a.word1, 1);
        EXPECT_EQ(s.a.word2, 0xC8);
        EXPECT_EQ(s.a.duration, 200);

        // Without a B type the B setting is in use by parameter 1 (not 0).
        for (const uint32_t p1 : {0u, 1u}) {
            Start(Configured().Set(0x010515, 0, {0}).Set(0x012401, 0, {p1}));
            CP_ChannelSignalling u{};
            CP_BuildChannelSignalling(0, 0, &u);
            EXPECT_EQ(u.b_in_use, p1) << p1;
            EXPECT_EQ(u.b.flag, 1) << p1;
        }

        // No channel (a switch-off): nothing read, no signalling.
        CP_ChannelSignalling none = t;
        CP_BuildChannelSignalling(0xFFFF, 0, &none);
        EXPECT_EQ(none.a.mode + none.b.mode + none.b_in_use, 0u);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(ChannelSignalling, UnknownTypeStopsTheRadio) {
    const Result r = OnTx([] {
        Start(Configured().Set(0x010515, 0, {3}));
        CP_ChannelSignalling s{};
        CP_BuildChannelSignalling(0, 0, &s);
    });
    EXPECT_TRUE(r.fatal);
}

// 0x184A: set entry 1 of the code-set table, member 0 (channel 0, whose
// personality's mode 0x1153C is 1: an override).
void ApplySet(uint16_t set) {
    struct {
        OS_Message header;
        uint16_t set, member;
    } m{};
    m.header = OS_Message{sizeof m, 0x184A, OS_MSG_KIND_QUEUED};
    be::Put16(reinterpret_cast<uint8_t*>(&m.set), set);
    CP_ApplySignallingSet(&m.header);
}

rftest::Db0 WithSets() {
    return Configured()
        .Entries(0x28, 2)
        .Set(0x012803, 1, {2})
        .Set(0x012804, 1, {4})
        .Set(0x012801, 1, {1})
        .Set(0x012802, 1, {3})
        .Set(0x01153C, 0, {1});
}

TEST(ChannelSignalling, CodeSetsBecomeAnOverrideWithOneNoticePerChange) {
    const Result r = OnTx([] {
        Start(WithSets());
        struct Step {
            uint16_t set;
            bool override_after;
            size_t notices;
        };
        const Step steps[] = {
            {1, true, 1},   // stored
            {1, true, 0},   // the same again: no change
            {0, false, 1},  // removed
            {0, false, 0},  // nothing to remove
        };
        for (const Step& s : steps) {
            ApplySet(s.set);
            CP_SignallingOverride o{};
            EXPECT_EQ(CP_GetSignallingOverride(0, &o), s.override_after) << s.set;
            size_t notices = 0;
            for (const auto& m : Posted()) notices += Number(m) == CP_MSG_SIGNALLING_CHANGED ? 1 : 0;
            EXPECT_EQ(notices, s.notices) << s.set;
            if (s.override_after) {
                EXPECT_EQ(o.a_type, 2);
                EXPECT_EQ(o.a_value, 4);
                EXPECT_EQ(o.b_type, 1);
                EXPECT_EQ(o.b_value, 3);
            }
        }
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// A personality of mode 0 takes the set into the channel's configuration in
// one committed update session: A type 0x12803, B type 0x12801, A value
// 0x12804, B value 0x12802. Run on a configuration in flash, as the "CP
// task" runs it.
uint32_t g_written[4];
TEST(ChannelSignalling, ModeZeroWritesTheSetIntoTheChannel) {
    using codeplug::FieldSpec;
    codeplug::ImageBuilder b(1);
    b.AddIdentity();
    b.AddTable(0x05, 1, std::vector<FieldSpec>(0x19, FieldSpec{16, 1}));          // channel 0, personality 0
    b.AddTable(0x07, 1, std::vector<FieldSpec>(0x02, FieldSpec{16, 1}));          // member 0: channel 0
    b.AddTable(0x15, 1, std::vector<FieldSpec>(0x3D, FieldSpec{16, 1}));          // personality mode 0
    b.AddTable(0x28, 2, std::vector<FieldSpec>(0x05, FieldSpec{16, 1}))
        .Set(0x03, 1, 0, 2)
        .Set(0x01, 1, 0, 1)
        .Set(0x04, 1, 0, 4)
        .Set(0x02, 1, 0, 3);
    static std::vector<uint8_t> image;
    image = b.Build();
    std::memset(g_written, 0xFF, sizeof g_written);
    fstest::FreshDevice();
    const plat::RunEnd end = fstest::Boot([] {
        DB_UpdateClearRam();
        fstest::StartVolume();
        classimage::PutImage(1, image);
        DB_FsClassInstall();
        DB_LoadAll(0);
        ASSERT_TRUE(DB_IsLoaded(1));
        CP_ResetSignallingOverrides();
        ApplySet(1);
        const DB_ParamId ids[4] = {0x010514, 0x010515, 0x010516, 0x010517};
        for (int i = 0; i < 4; ++i) g_written[i] = DB_ReadParam(nullptr, ids[i], 0, 0, 16, 0, 0);
        EXPECT_FALSE(CP_GetSignallingOverride(0, nullptr));
        fstest::WaitQuiet();
    });
    EXPECT_EQ(end, plat::RunEnd::kStopped);
    EXPECT_EQ(spine::Crash().count, 0u);
    EXPECT_EQ(std::vector<uint32_t>(g_written, g_written + 4), (std::vector<uint32_t>{2, 1, 4, 3}));
}

// A set that cannot be read is reported and changes nothing: its values
// would otherwise become the channel's signalling.
TEST(ChannelSignalling, UnreadableSetIsReportedAndChangesNothing) {
    const Result r = OnTx([] {
        Start(WithSets());
        ApplySet(7);  // beyond the table
        EXPECT_EQ(Reports(CP_ERR_SIGNALLING_SET_READ), 1u);
        EXPECT_FALSE(CP_GetSignallingOverride(0, nullptr));
        EXPECT_TRUE(Posted().empty());
        CP_ChannelSignalling s{};
        CP_BuildChannelSignalling(0, 0, &s);  // the configured settings stand
        EXPECT_EQ(s.a.mode, 1u);
        EXPECT_EQ(s.b.mode, 2u);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(ChannelSignalling, ReportsGiveTheOverrideOrTheConfiguration) {
    const Result r = OnTx([] {
        Start(Configured());
        struct {
            OS_Message header;
            uint32_t w1, w2;
            uint16_t channel;
            uint8_t byte, pad;
        } m{};
        be::Put32(reinterpret_cast<uint8_t*>(&m.w1), 0x11223344);
        be::Put32(reinterpret_cast<uint8_t*>(&m.w2), 0x55667788);
        m.channel = 0;
        m.byte = 9;
        for (bool with_override : {false, true}) {
            if (with_override) {
                const CP_SignallingOverride o{0, 2, 4, 1, 3};
                CP_SetSignallingOverride(0, &o);
            }
            m.header = OS_Message{sizeof m, 0x184B, OS_MSG_KIND_QUEUED};
            CP_ReportSignallingOverride(&m.header);
            m.header.number = 0x184C;
            CP_ReportChannelSignalling(&m.header);
            const auto posted = Posted();
            ASSERT_EQ(posted.size(), 2u);
            const auto& o = posted[0];
            ASSERT_EQ(o.size(), 20u);
            EXPECT_EQ(Number(o), CP_MSG_OVERRIDE_REPORT);
            EXPECT_EQ(be::Get32(&o[8]), 0x11223344u);
            EXPECT_EQ(be::Get32(&o[12]), 0x55667788u);
            EXPECT_EQ(be::Get16(&o[16]), 0u);
            EXPECT_EQ(o[18], 9);
            EXPECT_EQ(o[19], with_override ? 1 : 0);
            const auto& c = posted[1];
            ASSERT_EQ(c.size(), 24u);
            EXPECT_EQ(Number(c), CP_MSG_SIGNALLING_REPORT);
            EXPECT_EQ(c[8], 0x44);
            EXPECT_EQ(c[9], 0x88);
            EXPECT_EQ(c[10], with_override ? 1 : 0);
            const std::vector<uint16_t> values = {be::Get16(&c[14]), be::Get16(&c[16]), be::Get16(&c[18]),
                                                  be::Get16(&c[20])};
            EXPECT_EQ(values, with_override ? std::vector<uint16_t>({2, 4, 1, 3})
                                            : std::vector<uint16_t>({1, 2, 2, 1}));
        }
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

void SendValue(uint16_t number, uint32_t value) {
    struct {
        OS_Message header;
        uint32_t value;
    } m{};
    m.header = OS_Message{sizeof m, number, OS_MSG_KIND_QUEUED};
    be::Put32(reinterpret_cast<uint8_t*>(&m.value), value);
    switch (number) {
        case 0x180E: CP_SetPathATone(&m.header); break;
        case 0x1811: CP_SetPathACode(&m.header); break;
        case 0x180F: CP_SetPathBTone(&m.header); break;
        default: CP_SetPathBCode(&m.header); break;
    }
}

TEST(ChannelSignalling, PathsTakeToneOrCodeWithTheCurrentParameters) {
    const Result r = OnTx([] {
        Start(Configured());
        PERS_AudioPathsReset();
        uint8_t a[20], b[20];
        // Path A with the current entry 0: the level's low byte.
        SIG_SetCurrentEntry(1, 0);
        ASSERT_FALSE(CP_IsRfTrackerActive());
        SendValue(0x180E, 1200);
        Pass(10);
        EXPECT_FALSE(CP_IsRfTrackerActive()) << "the tracker and path A restart only when it ran";
        PERS_GetAudioPathAConfig(a);
        EXPECT_EQ(be::Get32(a), 1u);
        EXPECT_EQ(be::Get16(a + 12), 1200);
        EXPECT_EQ(a[14], 0xAB);
        SendValue(0x1811, 0x155);
        PERS_GetAudioPathAConfig(a);
        EXPECT_EQ(be::Get32(a), 2u);
        EXPECT_EQ(be::Get16(a + 12), 1);  // parameter 3 is 0
        EXPECT_EQ(be::Get16(a + 14), 0xAB);
        // Value 0 leaves path A off.
        SendValue(0x180E, 0);
        EXPECT_EQ(PERS_GetAudioPathAMode(), 0u);

        // Path B: with the entry, and without one (the fixed defaults).
        SendValue(0x180F, 900);
        PERS_GetAudioPathBConfig(b);
        EXPECT_EQ(be::Get16(b + 4), 900);
        EXPECT_EQ(be::Get16(b + 6), 7);
        EXPECT_EQ(be::Get16(b + 8), 0xFF);
        EXPECT_EQ(be::Get16(b + 16), 150);
        SIG_SetCurrentEntry(0, 0);
        SendValue(0x180F, 900);
        PERS_GetAudioPathBConfig(b);
        EXPECT_EQ(be::Get16(b + 8), 130);
        EXPECT_EQ(be::Get16(b + 16), 0);
        SendValue(0x1812, 0x99);
        PERS_GetAudioPathBConfig(b);
        EXPECT_EQ(be::Get32(b), 2u);
        EXPECT_EQ(be::Get32(b + 4), 0x99u);
        EXPECT_EQ(be::Get16(b + 8), 0);
        EXPECT_EQ(be::Get16(b + 10), 180);
        EXPECT_EQ(PERS_GetAudioPathBMode(), 2u);
        SendValue(0x1812, 0);
        EXPECT_EQ(PERS_GetAudioPathBMode(), 0u);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

}  // namespace

}  // namespace cp_chan_signalling_test

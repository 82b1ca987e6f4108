// The aiding store on a booted storage: the first power-on with an empty
// store, the poll cycle that fills and saves it (unchanged entries not
// rewritten), the paced upload at the next power-on, the erasures, the
// stored position, the console's view of the store (409) and the
// constellation answer kept in settings item 23.
#include "location/gps/gps_aiding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

#include "location/gps/gps_console.h"
#include "location/gps/gps_driver.h"
#include "location/gps/gps_ubx.h"
#include "storage/db_fsclass.h"
#include "storage/db_image.h"
#include "storage/db_update.h"
#include "storage/fs_support.h"
#include "storage/nv_store.h"
#include "tests/location/gps/gps_ctl_support.h"
#include "tests/storage/class_image_support.h"
#include "tests/storage/db_test_support.h"

namespace gps_aiding_test {

namespace {

using gpsctltest::Bytes;
using gpsctltest::FakePort;
using gpsctltest::Frames;

// Builds the part of database 1 that these tests need.
Bytes Image() {
    codeplug::ImageBuilder b(1);
    b.AddIdentity();
    auto& gps = b.AddTable(0x45, 1, dbtest::Fields({{0x00, {32, 1}}, {0x16, {1, 1}}}));
    gps.Set(0x00, 0, 0, 2);
    gps.Set(0x16, 0, 0, 1);
    // The sizes follow the aiding data: 72 bytes for the HUI here, and in the next table 32
    // records, one per satellite, with 40 bytes of almanac and 104 bytes of ephemeris each.
    b.AddTable(0x53, 1, {{32, 1}, {8, 72}});
    b.AddTable(0x54, 32, {{8, 40}, {8, 104}});
    return b.Build();
}

// Global because the test bodies capture nothing and the driver side works on its address.
// BootStore assigns a fresh value to it, so the address stays the same.
FakePort g_port;

// Boots the storage with the GPS image in database 1 and the settings
// loaded; the aiding side at power-on, running on the fake port.
void BootStore() {
    // The order matters: the volume must run before the image is put on it, and the image must be
    // there before DB_LoadAll reads it.
    DB_UpdateClearRam();
    fstest::StartVolume();
    static const Bytes image = Image();
    classimage::PutImage(1, image);
    DB_FsClassInstall();
    DB_LoadAll(0);
    // Commits may still be nested after loading; the loop closes them level by level, so that
    // later writes to the settings are not held back.
    NV_Load();
    while (NV_GetNesting() > 0) NV_Commit(nullptr);
    gpsctltest::InitQueues();
    SYSERR_ResetForTest();
    g_port = FakePort{};
    gpsctltest::InitFake(&g_port, 2);
    // These resets put the modules back to their power-on state in RAM. What lies in the storage
    // is not touched, which is how a later test plays a second power-on.
    GPS_AidingResetForTest();
    GPS_UbxResetForTest();
    GPS_ConsoleResetForTest();
}

class GpsAiding : public ::testing::Test {
protected:
    // A new device for each test, so that no aiding store is left from the one before.
    void SetUp() override { fstest::FreshDevice(); }
    // Runs the body on the booted storage and requires a normal stop without a crash record. A
    // failed ASSERT in the body only returns from the body, so both checks here still take place.
    void Run(std::function<void()> body) {
        ASSERT_EQ(fstest::Boot(std::move(body)), plat::RunEnd::kStopped);
        ASSERT_EQ(spine::Crash().count, 0u) << spine::Crash().code << " " << spine::Crash().info;
    }
};

// A full-size ephemeris payload whose words tell satellite and index: SV 1 starts at 1000, which
// the dump shows as 000003e8. A HOW of 0 stands for a satellite without data, though the payload
// keeps its full length.
Bytes Eph(uint32_t sv, uint32_t how) {
    Bytes p(GPS_AID_EPH_BYTES, 0);
    GPS_Ephemeris e{};
    e.sv = sv;
    e.how = how;
    for (uint32_t i = 0; i < 24; ++i) e.words[i] = sv * 1000 + i;
    GPS_UbxEncodeEphemeris(&e, p.data());
    return p;
}
// The same for an almanac, with words from sv * 100. Here a week of 0 stands for no data.
Bytes Alm(uint32_t sv, uint32_t week) {
    Bytes p(GPS_AID_ALM_BYTES, 0);
    GPS_Almanac a{};
    a.sv = sv;
    a.week = week;
    for (uint32_t i = 0; i < 8; ++i) a.words[i] = sv * 100 + i;
    GPS_UbxEncodeAlmanac(&a, p.data());
    return p;
}
// Counts up in threes from 1. The last byte is 71 * 3 + 1 = 214, so no value wraps round and each
// occurs once.
Bytes Hui() {
    Bytes h(GPS_AID_HUI_BYTES);
    for (uint32_t i = 0; i < h.size(); ++i) h[i] = static_cast<uint8_t>(i * 3 + 1);
    return h;
}

// A store with every record filled but SV 3's ephemeris and SV 5's almanac.
void FillStore(GPS_AidingStore* s) {
    // Clears the padding as well, because the first test compares whole stores with memcmp.
    std::memset(s, 0, sizeof *s);
    s->valid = 1;
    for (uint32_t i = 0; i < 32; ++i) {
        const Bytes e = Eph(i + 1, i + 1 == 3 ? 0 : 0x1000 + i);
        const Bytes a = Alm(i + 1, i + 1 == 5 ? 0 : 2400);
        // Filled through the same readers that take the receiver's answers, so the expected store
        // holds the data in the form they produce.
        GPS_UbxReadEphemeris(e.data(), GPS_AID_EPH_BYTES, &s->ephemerides[i]);
        GPS_UbxReadAlmanac(a.data(), GPS_AID_ALM_BYTES, &s->almanacs[i]);
    }
    const Bytes h = Hui();
    std::memcpy(s->hui, h.data(), h.size());
}

TEST_F(GpsAiding, FirstPowerOnSendsAidIniOnlyThenAFixPollsAndSavesTheStore) {
    Run([] {
        BootStore();
        GPS_AidingStart(&g_port.header);
        // Two MON-HW frames, but the frame count below stays at one: the second must not cause
        // another AID-INI.
        GPS_UbxOnFrame(GPS_UBX_CLASS_MON, GPS_UBX_ID_MON_HW, 60, Bytes(60, 0).data());
        GPS_UbxOnFrame(GPS_UBX_CLASS_MON, GPS_UBX_ID_MON_HW, 60, Bytes(60, 0).data());
        auto f = Frames(g_port.written);
        ASSERT_EQ(f.size(), 1u) << "AID-INI once per power-on, no upload without a store";
        EXPECT_EQ(f[0].cls, 0x0B);
        EXPECT_EQ(f[0].id, 0x01);
        // Without a stored position the flags are 0x28. The upload test expects 0x69, which adds
        // the bits 0x41.
        EXPECT_EQ(gpsctltest::Le32(f[0].payload, 44), 0x28u);
        EXPECT_EQ(gpsctltest::Le32(f[0].payload, 12), 0xFFFFFFFFu);
        EXPECT_EQ(gpsctltest::Le32(f[0].payload, 28), 0xFFFFFFFFu);
        g_port.written.clear();

        // A position without accuracy is no position.
        const GPS_SignedPosition none{1, 2, 3, -1};
        GPS_NotePosition(&none);
        // Nothing may be queued for the task: neither a save of the position nor a poll cycle.
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_PERS), 0u);
        const GPS_SignedPosition fix{515007000, -1246000, 1500, 670};
        GPS_NotePosition(&fix);
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_PERS), 2u) << "position saved, poll cycle started";
        GPS_SignedPosition stored{};
        ASSERT_TRUE(GPS_ReadStoredPosition(&stored));
        EXPECT_EQ(stored.latitude, fix.latitude);
        EXPECT_EQ(stored.longitude, fix.longitude);
        EXPECT_EQ(stored.altitude, fix.altitude);
        EXPECT_EQ(stored.accuracy, fix.accuracy);

        // Ephemerides and HUI polled, answered (SV 33 and a short answer
        // ignored), then the almanacs, then the save.
        GPS_AidingPollStep();
        f = Frames(g_port.written);
        // One step polls all 32 satellites and then the HUI, whose poll has an empty payload, so
        // 33 frames.
        ASSERT_EQ(f.size(), 33u);
        for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(f[i].payload, Bytes{static_cast<uint8_t>(i + 1)});
        EXPECT_EQ(f[32].id, 0x02);
        EXPECT_TRUE(f[32].payload.empty());
        g_port.written.clear();
        for (uint32_t sv = 1; sv <= 33; ++sv) {
            // SV 3 answers without data. The HOW values follow FillStore, where index i holds
            // 0x1000 + i, so the saved store can be compared with it.
            const Bytes e = Eph(sv, sv == 3 ? 0 : 0x1000 + sv - 1);
            GPS_UbxOnFrame(0x0B, 0x31, GPS_AID_EPH_BYTES, e.data());
        }
        // Comes after SV 4's full answer. If it were accepted, its HOW of 0 would replace good
        // data and the comparison with FillStore would fail.
        GPS_UbxOnFrame(0x0B, 0x31, 8, Eph(4, 0).data());
        GPS_UbxOnFrame(0x0B, 0x02, GPS_AID_HUI_BYTES, Hui().data());
        // The second step goes on to the almanacs, again one poll for each satellite. The third,
        // after the answers, polls nothing more and saves.
        GPS_AidingPollStep();
        f = Frames(g_port.written);
        ASSERT_EQ(f.size(), 32u);
        EXPECT_EQ(f[31].id, 0x30);
        EXPECT_EQ(f[31].payload, Bytes{32});
        for (uint32_t sv = 1; sv <= 32; ++sv) {
            const Bytes a = Alm(sv, sv == 5 ? 0 : 2400);
            GPS_UbxOnFrame(0x0B, 0x30, GPS_AID_ALM_BYTES, a.data());
        }
        GPS_AidingPollStep();
        EXPECT_EQ(DB_ReadParam(nullptr, GPS_PARAM_AIDING_MARKER, 0, 0, 0, 0, 0), GPS_AIDING_MARKER);
        // One write for the marker, one for the HUI and two for each of the 32 satellites: 2 + 64
        // = 66.
        EXPECT_EQ(GPS_AidingDbWritesForTest(), 66u);
        GPS_AidingStore want, got;
        FillStore(&want);
        ASSERT_TRUE(GPS_LoadAidingStore(&got));
        EXPECT_EQ(std::memcmp(&want, &got, sizeof want), 0);

        // The same data again: only the marker and the HUI are written.
        GPS_SaveAidingStore(&want);
        // The count goes on from 66. The 64 satellite entries are found unchanged and skipped,
        // which leaves the two writes.
        EXPECT_EQ(GPS_AidingDbWritesForTest(), 68u);
    });
}

TEST_F(GpsAiding, NextPowerOnUploadsEphemeridesHuiAndAlmanacsPaced) {
    Run([] {
        BootStore();
        static GPS_AidingStore store;
        FillStore(&store);
        GPS_SaveAidingStore(&store);
        // The altitude 0x7FFFFFFF stands for an unknown one; the flags checked below depend on it.
        const GPS_SignedPosition fix{515007000, -1246000, 0x7FFFFFFF, 670};
        GPS_WriteStoredPosition(&fix);
        // Only the state in RAM is lost; store and position were saved before and must come back
        // from the storage.
        GPS_AidingResetForTest();  // power-on
        GPS_AidingStart(&g_port.header);
        GPS_AidingUploadInit();
        std::vector<gpsctltest::Frame> all;
        unsigned steps = 0;
        // The first pass takes what starting and UploadInit have sent, each later pass the frames
        // of one step. A step that sends nothing ends the upload.
        for (;;) {
            const auto f = Frames(g_port.written);
            g_port.written.clear();
            if (f.empty()) break;
            uint32_t cost = 0;
            for (size_t i = 0; i < f.size(); ++i) {
                cost += static_cast<uint32_t>(f[i].payload.size() + 10);
                // What counts is the total before a frame, not after it. A full ephemeris costs
                // 104 + 10 = 114: after four the total is 456, so a fifth may still start, and at
                // 570 the step is over.
                EXPECT_LE(cost - (f[i].payload.size() + 10), 475u) << "a frame starts only within the budget";
            }
            all.insert(all.end(), f.begin(), f.end());
            ++steps;
            // Stops the loop if the upload should never run dry.
            ASSERT_LT(steps, 40u);
            GPS_AidingUploadStep();
        }
        ASSERT_EQ(all.size(), 1u + 32 + 1 + 32);
        EXPECT_EQ(all[0].id, 0x01);
        EXPECT_EQ(gpsctltest::Le32(all[0].payload, 44), 0x69u) << "position known, altitude not";
        EXPECT_EQ(gpsctltest::Le32(all[0].payload, 0), 515007000u);
        for (uint32_t sv = 1; sv <= 32; ++sv) {
            const auto& e = all[sv];
            EXPECT_EQ(e.id, 0x31);
            // A satellite without data is not left out: SV 3 gets a frame of 8 bytes. Each
            // satellite therefore keeps its place, and SV n stands at index n behind the AID-INI.
            EXPECT_EQ(e.payload.size(), sv == 3 ? 8u : 104u) << sv;
            EXPECT_EQ(e.payload[0], sv);
        }
        EXPECT_EQ(all[33].id, 0x02);
        EXPECT_EQ(all[33].payload, Hui());
        for (uint32_t sv = 1; sv <= 32; ++sv) {
            const auto& a = all[33 + sv];
            EXPECT_EQ(a.id, 0x30);
            // SV 5 has week 0 and is sent in the short form as well.
            EXPECT_EQ(a.payload.size(), sv == 5 ? 8u : 40u) << sv;
        }
        // 800 ms steps: the first holds AID-INI and four full ephemerides
        // and the fifth that passes 475.
        EXPECT_GE(steps, 9u);
    });
}

TEST_F(GpsAiding, ErasuresKeepTheMarkerAndTheSatelliteNumbers) {
    Run([] {
        BootStore();
        // Erasing must not create a store where there was none, so there are no writes and loading
        // still fails.
        GPS_EraseEphemerides();
        EXPECT_EQ(GPS_AidingDbWritesForTest(), 0u) << "no store: nothing changes";
        GPS_AidingStore s;
        EXPECT_FALSE(GPS_LoadAidingStore(&s));
        static GPS_AidingStore store;
        FillStore(&store);
        GPS_SaveAidingStore(&store);
        GPS_EraseEphemerides();
        ASSERT_TRUE(GPS_LoadAidingStore(&s));
        // Index 9 is SV 10. The entry keeps its number while HOW and words are zero.
        EXPECT_EQ(s.ephemerides[9].sv, 10u);
        EXPECT_EQ(s.ephemerides[9].how, 0u);
        EXPECT_EQ(s.ephemerides[9].words[5], 0u);
        EXPECT_EQ(s.almanacs[9].week, 2400u) << "almanacs stay";
        // The marker stays, so loading succeeds afterwards and returns empty entries. That differs
        // from a device that never had a store.
        GPS_EraseAidingStore();
        ASSERT_TRUE(GPS_LoadAidingStore(&s)) << "32 empty entries under the marker";
        EXPECT_EQ(s.almanacs[9].week, 0u);
        EXPECT_EQ(s.hui[1], 0u);
    });
}

TEST_F(GpsAiding, ConstellationAnswerIsKeptInItem23OncePerPowerOn) {
    Run([] {
        BootStore();
        auto item23 = [] {
            // Starts at 0xEE, so a read that delivers nothing is not taken for 0 or 1.
            uint8_t v = 0xEE;
            NV_ReadItem(GPS_ITEM_GNSS_ACCEPTED, &v, 1);
            return v;
        };
        EXPECT_EQ(item23(), 0u);
        const Bytes other = {0x06, 0x24};
        const Bytes gnss = {0x06, 0x3E};
        // In UBX, class 0x05 answers a configuration message: id 0x01 accepts it, id 0x00 rejects
        // it. The payload names the class and id of the message that is answered, and only 0x06
        // 0x3E matters here.
        GPS_UbxOnFrame(0x05, 0x01, 2, other.data());
        EXPECT_EQ(item23(), 0u) << "an answer to another message";
        GPS_UbxOnFrame(0x05, 0x01, 2, gnss.data());
        EXPECT_EQ(item23(), 1u);
        GPS_UbxOnFrame(0x05, 0x00, 2, gnss.data());
        EXPECT_EQ(item23(), 1u) << "the watch ended with the first answer";
        // The watch starts anew while item 23 still holds 1, so the rejection that follows has to
        // overwrite the old answer.
        GPS_UbxResetForTest();  // power-on
        GPS_UbxOnFrame(0x05, 0x00, 2, gnss.data());
        EXPECT_EQ(item23(), 0u);
    });
}

// ---- console command 409 on the store

std::vector<gpsctltest::Reply> Store409(std::initializer_list<int32_t> values, SICCTM_ReplyBody* body) {
    SICCTM_Request r = drvtest::IntsRequest(values);
    r.command = GPS_CMD_STORE;
    // The body is set up afresh for each command, so status, text and continuation of the one
    // before are gone.
    SICCTM_InitReplyBody(body, GPS_CMD_STORE);
    GPS_CctmStoreCommand(&r, body);
    // Returns the replies sent on their own; the text in the body is the caller's to read.
    return gpsctltest::TakeReplies();
}

TEST_F(GpsAiding, StoreCommandShowsWritesAndErasesThePosition) {
    Run([] {
        BootStore();
        SICCTM_ReplyBody body;
        Store409({0}, &body);
        EXPECT_STREQ(sidata_GetString(&body.results), "No position data stored");
        // Options 9 and 10 each store a fixed position, 0 shows the stored one and 5 erases it.
        // Showing it after each step proves that the change reached the store.
        Store409({9}, &body);
        EXPECT_EQ(body.status, GPS_CCTM_OK);
        Store409({0}, &body);
        EXPECT_STREQ(sidata_GetString(&body.results), "Lat 515007000, Long -1246000, Alt 1500, accuracy 100");
        Store409({10}, &body);
        Store409({0}, &body);
        EXPECT_STREQ(sidata_GetString(&body.results), "Lat 488584000, Long 22945000, Alt 3500, accuracy 100");
        Store409({5}, &body);
        Store409({0}, &body);
        EXPECT_STREQ(sidata_GetString(&body.results), "No position data stored");
        for (int32_t bad : {11, -1}) {
            EXPECT_TRUE(Store409({bad}, &body).empty());
            EXPECT_EQ(body.status, GPS_CCTM_BAD_PARAMS);
        }
        // Both values would be valid alone; it is their number that is refused.
        Store409({1, 2}, &body);
        EXPECT_EQ(body.status, GPS_CCTM_BAD_PARAMS);
    });
}

TEST_F(GpsAiding, StoreCommandDumpsTheStoreInPartsOneDumpAtATime) {
    Run([] {
        BootStore();
        SICCTM_ReplyBody body;
        for (int32_t option : {1, 2, 3}) {
            Store409({option}, &body);
            EXPECT_STREQ(sidata_GetString(&body.results), "No data stored") << option;
        }
        static GPS_AidingStore store;
        FillStore(&store);
        GPS_SaveAidingStore(&store);

        Store409({1}, &body);
        std::string text = sidata_GetString(&body.results);
        EXPECT_EQ(body.final_part, 0u);
        EXPECT_EQ(text.size(), 340u);
        // A body of its own, because the first one still holds the continuation of the running
        // dump.
        SICCTM_ReplyBody second;
        Store409({2}, &second);
        EXPECT_EQ(second.status, GPS_CCTM_BUSY) << "a second long dump while one is sent";
        unsigned parts = 1;
        // Each continuation call puts the next part into the same body until final_part is set.
        // The texts must be joined in this order, since a part may end in the middle of a line.
        while (body.final_part == 0) {
            ASSERT_NE(body.continuation.get(), nullptr);
            body.continuation.get()(&body, body.continuation_data);
            text += sidata_GetString(&body.results);
            ASSERT_LT(++parts, 100u);
        }
        EXPECT_EQ(text.rfind("00: SV01: HOW=00001000\n- sf[00]: 000003e8 - sf[01]: 000003e9 - sf[02]: 000003ea - "
                             "sf[03]: 000003eb\n",
                             0),
                  0u);
        EXPECT_NE(text.find("02: SV03: HOW=00000000\n03: SV04:"), std::string::npos) << "no words without HOW";
        // Each satellite has a heading line. 31 of them add 24 words at four to a line, so six
        // lines; SV 3 adds none. That makes 32 + 186 = 218.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 32 + 31 * 6);
        // Accepted now, because the last part of the first dump has been fetched.
        Store409({2}, &body);
        EXPECT_EQ(body.status, GPS_CCTM_OK) << "the first dump is through";
        text = sidata_GetString(&body.results);
        while (body.final_part == 0) {
            body.continuation.get()(&body, body.continuation_data);
            text += sidata_GetString(&body.results);
        }
        EXPECT_EQ(text.rfind("00: SV01: week=2400\n- w[0]: 00000064 - w[1]: 00000065", 0), 0u);
        // Eight almanac words fill two lines, and SV 5 with week 0 has none: 32 + 62 = 94.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 32 + 31 * 2);

        const auto hui = Store409({3}, &body);
        // The HUI goes out as separate replies of eight bytes each, and 72 / 8 makes nine. None of
        // them is final; the empty text left in the body closes the answer.
        ASSERT_EQ(hui.size(), 9u);
        EXPECT_EQ(hui[0].text, "hui[0]: 01 04 07 0a 0d 10 13 16");
        EXPECT_EQ(hui[8].text.rfind("hui[64]: ", 0), 0u);
        for (const auto& r : hui) EXPECT_EQ(r.final_part, 0u);
        EXPECT_EQ(hui[0].id, GPS_REPLY_STORE);
        EXPECT_STREQ(sidata_GetString(&body.results), "");
        EXPECT_EQ(body.final_part, 1u);
    });
}

}  // namespace

}  // namespace gps_aiding_test

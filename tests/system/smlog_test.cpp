// Event journal: record pools and overflow records, the store file's slots,
// end marker and laps, the restart scan, and the header and position fields.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "location/gps/gps_driver.h"
#include "platform/board/board_devices.h"
#include "smlog_support.h"

namespace smlog_test {

namespace {

using smlogtest::Diag;
using smlogtest::DiagState;
using smlogtest::FileBytes;
using smlogtest::Record;
using smlogtest::StartJournal;
using smlogtest::WaitIdle;

// Each call starts from a fresh device, so nothing a body journals reaches the next test. An
// ASSERT in a body leaves only that lambda; the code after OnSystem still runs.
void OnSystem(std::function<void()> body) {
    fstest::FreshDevice();
    const plat::RunEnd end = fstest::SystemBoot(std::move(body));
    // A run that ends any other way may have skipped checks in the body, so the end reason is
    // itself checked.
    EXPECT_EQ(end, plat::RunEnd::kStopped) << plat::RunEndName(end);
}

// The stop must come from SMLOG_Init itself: the run ends at the reset entry with crash code 0 and
// the journal still uninitialised. The crash record is cleared first so that an earlier test's
// code can't be read here.
TEST(Smlog, DefaultsWithoutTheRadioConfigurationAreAFatalStop) {
    fstest::FreshDevice();
    spine::ClearCrash();
    const plat::RunEnd end = fstest::SystemBoot([] { SMLOG_Init(); });  // settings blank, no databases
    EXPECT_EQ(end, plat::RunEnd::kResetEntry);
    EXPECT_EQ(spine::Crash().code, 0u);
    EXPECT_FALSE(SMLOG_IsInitialised());
}

TEST(Smlog, SixthRecordIsDroppedAndCountedInAnOverflowRecord) {
    OnSystem([] {
        StartJournal();
        SMLOG_RecordBuffer* r[6];
        // The five records are held uncommitted, which uses up the pool; the next request then
        // gets nullptr.
        for (uint8_t i = 0; i < 5; ++i) r[i] = Record(i);
        r[5] = Record(5);
        EXPECT_EQ(r[5], nullptr);
        {
            OS_SchedLock lock;  // all five pending before the first write completes
            for (uint8_t i = 0; i < 5; ++i) SMLOG_CommitRecord(r[i]);
        }
        WaitIdle();
        const std::vector<uint8_t> f = FileBytes();
        ASSERT_GE(f.size(), 6u * 20);
        for (unsigned k = 0; k < 5; ++k) {
            EXPECT_EQ(f[k * 20] & 0x10, 0x10) << k;  // ordinary
            EXPECT_EQ(f[k * 20 + 7], k);
        }
        // Slots are 20 bytes, so the sixth starts at 5 * 20 = 100. Bit 0x10 of its first byte is
        // clear, unlike in the ordinary records before it.
        EXPECT_EQ(f[100] & 0x10, 0);  // the overflow record, after the pending ones
        EXPECT_EQ(f[107], 0);
        EXPECT_EQ(f[108], 0);
        EXPECT_EQ(f[109], 1);  // one record dropped
        EXPECT_EQ(f[120], 0xFF);  // end marker after the newest
        // Writing the overflow record clears the count, so the same drop isn't reported twice.
        EXPECT_EQ(DiagState().drops, 0);
    });
}

TEST(Smlog, MarkerLapsAndRestartScan) {
    OnSystem([] {
        StartJournal();
        // 2020 slots of lap 0 as if written before.
        static uint8_t old[2020 * 20];
        // 0x1F has the ordinary bit 0x10 set and the lap bit 0x20 clear, which makes these slots
        // parity 0.
        for (unsigned k = 0; k < 2020; ++k) old[k * 20] = 0x1F;
        FS_Request w{};
        // Static because the completion is a plain function pointer and so its lambda can't
        // capture locals.
        static volatile bool done = false;
        w.operation = FS_OP_WRITE;
        w.completion = OS_FnToU32(+[](uint32_t, FS_Request*, uint32_t) { done = true; });
        w.operand1 = OS_PtrToU32(DiagState().file);
        w.operand2 = 0;
        w.length = sizeof old;
        w.data = old;
        // The write finishes later, through the completion. The wait below keeps the request, a
        // local, alive until then.
        ASSERT_EQ(FS_PostWrite(&w), 0u);
        while (!done) cyg_thread_delay(1);
        // The direct write bypassed the journal, so its position is moved by hand to 2020 * 20 =
        // 40400.
        DiagState().position = 2020 * 20;

        SMLOG_CommitRecord(Record(0xA0));  // slot 2020: followed by 0xFF
        WaitIdle();
        std::vector<uint8_t> f = FileBytes();
        // 2020 old slots, the new one and a single marker byte: 40421 bytes.
        ASSERT_EQ(f.size(), 2021u * 20 + 1);
        EXPECT_EQ(f[2021 * 20], 0xFF);
        SMLOG_CommitRecord(Record(0xA1));  // slot 2021, the last: no marker, then the wrap
        WaitIdle();
        EXPECT_EQ(DiagState().position, 0u);
        EXPECT_EQ(DiagState().parity, 1);
        f = FileBytes();
        // The last record overwrites the marker at 40420 and fills the file to exactly 40440
        // bytes; the next write goes to offset 0.
        EXPECT_EQ(f.size(), 2022u * 20);
        EXPECT_EQ(f[2021 * 20 + 7], 0xA1);
        SMLOG_CommitRecord(Record(0xA2));  // slot 0 of the next lap
        WaitIdle();
        f = FileBytes();
        // 0x1F with the lap bit 0x20 added: the parity flips with each wrap.
        EXPECT_EQ(f[0], 0x3F);
        EXPECT_EQ(f[7], 0xA2);

        // A restart finds the slot after the newest: here by the parity change.
        FS_FileHandle* file = DiagState().file;
        SMLOG_ResetForTest();
        FS_Close(&file);
        SMLOG_Init();
        // Slot 0 has parity 1 and slot 1 still has 0x1F from the old lap, so the scan stops at 1 *
        // 20.
        EXPECT_EQ(DiagState().position, 20u);
        EXPECT_EQ(DiagState().parity, 1);
    });
}

TEST(Smlog, RestartAfterTheEndMarker) {
    OnSystem([] {
        StartJournal();
        for (uint8_t i = 0; i < 3; ++i) {
            SMLOG_CommitRecord(Record(i));
            WaitIdle();
        }
        FS_FileHandle* file = DiagState().file;
        SMLOG_ResetForTest();
        FS_Close(&file);
        SMLOG_Init();
        // Three records fill bytes 0 to 59 and the marker is at 60. The scan resumes on the
        // marker, so the next record replaces it.
        EXPECT_EQ(DiagState().position, 60u);
        EXPECT_EQ(DiagState().parity, 0);
        SMLOG_CommitRecord(Record(3));
        WaitIdle();
        const std::vector<uint8_t> f = FileBytes();
        EXPECT_EQ(f[67], 3);
        EXPECT_EQ(f[80], 0xFF);
    });
}

// With no clock, byte 1 is 0xFF and bytes 2 to 6 hold the low 40 bits of the creation uptime in
// milliseconds, high byte first.
TEST(Smlog, HeaderTimeWithoutClockIsTheUptime) {
    // A clock chip that lost its time: the start gives the log no clock.
    plat::Board().rtc.SetOscillatorStopped(true);
    OnSystem([] {
        StartJournal();
        SMLOG_RecordBuffer* r = Record(1);
        // Read before the commit, which hands the record over to be written.
        const uint64_t created = r->created_ms;
        SMLOG_CommitRecord(r);
        WaitIdle();
        const std::vector<uint8_t> f = FileBytes();
        EXPECT_EQ(f[1], 0xFF);
        EXPECT_EQ(f[2], static_cast<uint8_t>(created >> 32));
        const uint32_t low = (uint32_t{f[3]} << 24) | (uint32_t{f[4]} << 16) | (uint32_t{f[5]} << 8) | f[6];
        EXPECT_EQ(low, static_cast<uint32_t>(created));
    });
    // The board outlives the run, so the flag is restored for later tests.
    plat::Board().rtc.SetOscillatorStopped(false);
}

// Latitude and longitude are signed 24-bit values, high byte first, with 90 and 180 degrees at
// 0x7FFFFF. 45 N is half scale, 0x400000, and 90 W is its negative, 0xC00000. The south pole gives
// 0x800001, which leaves 0x800000 free to mark a missing latitude.
TEST(Smlog, Position) {
    struct Case {
        const char* name;
        uint32_t fix;  // fix state
        uint8_t lat_deg, lat_min;
        uint16_t lat_frac;
        // 1 is north and 2 south; for the longitude 3 is east and 4 west.
        uint8_t lat_hemi;
        uint8_t lon_deg, lon_min;
        uint16_t lon_frac;
        uint8_t lon_hemi;
        uint8_t expected[6];
    };
    const Case cases[] = {
        {"no data", GPS_FIX_NO_DATA, 0, 0, 0, 0, 0, 0, 0, 0, {0x80, 0x00, 0x00, 0xFF, 0xFF, 0xFF}},
        {"the receiver reports no fix", GPS_FIX_NONE, 45, 0, 0, 1, 90, 0, 0, 4, {0x80, 0x00, 0x00, 0xFF, 0xFF, 0xFF}},
        {"stale fix", GPS_FIX_STALE, 45, 0, 0, 1, 90, 0, 0, 4, {0x40, 0x00, 0x00, 0xC0, 0x00, 0x00}},
        {"north pole, date line east", GPS_FIX_VALID, 90, 0, 0, 1, 180, 0, 0, 3, {0x7F, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF}},
        {"south pole, date line west", GPS_FIX_VALID, 90, 0, 0, 2, 180, 0, 0, 4, {0x80, 0x00, 0x01, 0x80, 0x00, 0x01}},
        {"45 N 90 W", GPS_FIX_VALID, 45, 0, 0, 1, 90, 0, 0, 4, {0x40, 0x00, 0x00, 0xC0, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        OnSystem([&] {
            GPS_Position p{};
            p.fix_state = c.fix;
            p.lat_degrees = c.lat_deg;
            p.lat_minutes = c.lat_min;
            p.lat_minute_fraction = c.lat_frac;
            p.lat_hemisphere = c.lat_hemi;
            p.lon_degrees = c.lon_deg;
            p.lon_minutes = c.lon_min;
            p.lon_minute_fraction = c.lon_frac;
            p.lon_hemisphere = c.lon_hemi;
            // Stamped with the current time, so the delay below alone sets the age.
            p.fix_time_ms = OS_GetTimeMs();
            GPS_SetPositionForTest(&p);
            cyg_thread_delay(350);  // the fix ages 3.5 s
            uint8_t out[8] = {};
            uint8_t* cursor = out;
            SMLOG_PutPosition(&cursor);
            EXPECT_EQ(cursor, out + 8);
            EXPECT_EQ(std::vector<uint8_t>(out, out + 6), std::vector<uint8_t>(c.expected, c.expected + 6)) << c.name;
            const uint16_t age = static_cast<uint16_t>(out[6] << 8 | out[7]);
            // The age is in whole seconds, rounded down: 3.5 s gives 3. Without a position it
            // stays 0.
            EXPECT_EQ(age, GPS_HasPosition(p) ? 3 : 0) << c.name;
            GPS_SetPositionForTest(nullptr);
        });
    }
}

}  // namespace

}  // namespace smlog_test

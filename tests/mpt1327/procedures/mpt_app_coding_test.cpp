// The application data coding: the bit writer, the short position and the
// location payload, the status reports of every type, the location-request
// recognition and the list messages both ways. Runs in a kernel boot with
// the MPT1327 network of the trunked configuration (the own address).
#include "mpt1327/procedures/mpt_app_coding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "mpt1327/procedures/mpt_short_data.h"
#include "mpt1327/stack/mpt_procstart.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_ptr32.h"
#include "system/os_time.h"
#include "system/syserr.h"
#include "tests/drivers/driver_support.h"
#include "tests/trunking/trk_fixture.h"
#include "tests/trunking/trk_support.h"
#include "trunked_app/trkapp_binding.h"
#include "trunked_app/trkapp_options.h"
#include "trunking/core/trk_network.h"

namespace mpt_app_coding_test {

namespace {

// Reads bits n..n+width-1 (bit 1 = most significant bit of the first byte).
uint32_t Bits(const uint8_t* b, uint32_t n, uint32_t width) {
    // Bits are taken most significant first, so the first bit read ends up highest in the result.
    // Bit n lies in byte (n - 1) / 8 at shift 7 - (n - 1) % 8: n = 17 with width 3 reads the top
    // three bits of b[2]. A width above 32 would push the first bits out of v.
    uint32_t v = 0;
    for (uint32_t k = 0; k < width; ++k) {
        const uint32_t i = n - 1 + k;
        v = (v << 1) | ((b[i / 8] >> (7 - i % 8)) & 1u);
    }
    return v;
}

// Reading the log also empties it, so two calls in a row give different answers: each returns the
// codes reported since the previous reset. The checks below rely on this to tie a code to the one
// call before it.
std::vector<uint32_t> Reports() {
    std::vector<uint32_t> codes;
    for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) codes.push_back(SYSERR_RecentAt(i)->code);
    SYSERR_ResetForTest();
    return codes;
}

// 51 deg 30.1234 min N, 0 deg 7.5000 min W, with a fix.
GPS_Position London() {
    // The minute fraction counts ten-thousandths, so 1234 stands for 0.1234 min. Fields left at
    // zero here, such as the error flags, course, speed and fix time, are set by the tests that
    // need them.
    GPS_Position p{};
    p.fix_state = 1;
    p.lat_degrees = 51;
    p.lat_minutes = 30;
    p.lat_minute_fraction = 1234;
    p.lat_hemisphere = 1;
    p.lon_degrees = 0;
    p.lon_minutes = 7;
    p.lon_minute_fraction = 5000;
    p.lon_hemisphere = GPS_HEMISPHERE_WEST;
    return p;
}

// Fixture for the tests that need the network record, above all for the own address. Tests hand
// their code to Run instead of calling the coding straight from the test body.
class MptAppCodingTest : public trktest::TrunkedDbFixture {
protected:
    // The order matters: stale module state goes first, then the network record is loaded, and the
    // log is emptied last so that nothing reported during set-up is counted against the body. The
    // coding reset also clears the mark that a position has been seen, on which the age class
    // depends. An ASSERT that fails inside body leaves only the lambda; the clean-up after the
    // boot still runs.
    void Run(const std::function<void()>& body) {
        const drvtest::Result r = drvtest::OnBoard([&] {
            trktest::ForgetTrunkingModules();
            TRK_LoadNetworkRecord(trktest::kMptNetwork);
            MPT_ResetAppCodingForTest();
            SYSERR_ResetForTest();
            body();
        });
        EXPECT_FALSE(r.fatal) << "fatal stop " << r.code << " " << r.info;
        trktest::ForgetTrunkingModules();
    }
};

// ---- the bit writer

struct PutCase {
    // One call of the writer on a window filled with 0xA5, whose mixed bits show both a bit
    // wrongly set and one wrongly cleared. Comparison covers as many bytes as expected holds.
    const char* name;
    uint16_t value;
    uint32_t position;
    uint32_t width;
    std::vector<uint8_t> expected;  // the first bytes of a window of 0xA5
    uint32_t report;                // 0: none
};

// The writer needs no network record, so this is a plain test outside the fixture and clears the
// report log itself.
TEST(MptPutBits, WritesTheFieldAndKeepsTheOtherBits) {
    // Positions count from 1 and a field must end at bit 48 or before. For 0x7 at position 4,
    // width 3, bits 4 to 6 of 1010 0101 become ones and give 1011 1101, or 0xBD. Width 24 exceeds
    // the 16-bit value, so the value fills the low 16 bits and the first eight become zero. Width
    // 10 from bit 40 would end at bit 49: the call reports the range error and writes nothing, not
    // even the part that would fit.
    const PutCase cases[] = {
        {"one byte, aligned", 0x3C, 1, 8, {0x3C, 0xA5}, 0},
        {"three bits across nothing", 0x7, 4, 3, {0xBD, 0xA5}, 0},
        {"byte source ignores the high byte", 0x1FF, 5, 8, {0xAF, 0xF5}, 0},
        {"two bytes across a boundary", 0x0000, 7, 10, {0xA4, 0x00, 0xA5}, 0},
        {"wide field, value right-aligned", 0xFFFF, 25, 24, {0xA5, 0xA5, 0xA5, 0x00, 0xFF, 0xFF}, 0},
        {"last bit of the window", 0, 48, 1, {0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA4}, 0},
        {"position above 48", 1, 49, 1, {0xA5}, MPT_ERR_PUTBITS_RANGE},
        {"field beyond bit 48", 0, 40, 10, {0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5}, MPT_ERR_PUTBITS_RANGE},
    };
    for (const PutCase& c : cases) {
        SYSERR_ResetForTest();
        uint8_t window[8];
        std::memset(window, 0xA5, sizeof window);
        MPT_PutBits(c.value, window, c.position, c.width);
        EXPECT_EQ(std::vector<uint8_t>(window, window + c.expected.size()), c.expected) << c.name;
        // Comparing the whole list, not just looking for the code, also catches a second report
        // from the same call and a report where none is due.
        EXPECT_EQ(Reports(), c.report ? std::vector<uint32_t>{c.report} : std::vector<uint32_t>{})
            << c.name;
    }
    // Position and width are valid here, so the report can come only from the missing destination.
    MPT_PutBits(1, nullptr, 1, 1);
    EXPECT_EQ(Reports(), std::vector<uint32_t>{MPT_ERR_PUTBITS_NO_DESTINATION});
}

// ---- short position and location payload

TEST_F(MptAppCodingTest, ShortPositionFields) {
    Run([] {
        const GPS_Position p = London();
        uint8_t* out = nullptr;
        // The encoder allocates the buffer and hands it over through out, so the caller frees it
        // with OS_Free. The fourth argument chooses course and speed, the fifth the own address;
        // the result is the length in bytes.
        ASSERT_EQ(MPT_EncodeLocationPayload(&p, 0xDEAD, &out, 0, 0), 9u);  // 72 bits
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out[0], 0x10);
        EXPECT_EQ(out[1], 2);
        EXPECT_EQ(Bits(out, 17, 3), 0b010u);  // 0, 1, north
        EXPECT_EQ(Bits(out, 20, 7), 51u);
        EXPECT_EQ(Bits(out, 27, 6), 30u);
        // The short position keeps thousandths of a minute: 1234 ten-thousandths are cut to 123.
        // Ten bits hold up to 1023, enough for 0 to 999.
        EXPECT_EQ(Bits(out, 33, 10), 123u);
        EXPECT_EQ(Bits(out, 43, 1), 1u);  // west
        EXPECT_EQ(Bits(out, 44, 8), 0u);
        EXPECT_EQ(Bits(out, 52, 6), 7u);
        EXPECT_EQ(Bits(out, 58, 10), 500u);
        // The position ends at bit 67, so five zero bits fill the ninth byte up to bit 72.
        EXPECT_EQ(Bits(out, 68, 5), 0u);
        OS_Free(out);

        // With course and speed: 88 bits; 20 knots is 37 km/h.
        GPS_Position q = London();
        // South turns the third bit of the group at 17 from 0 to 1, which is bit 19 checked below.
        q.lat_hemisphere = GPS_HEMISPHERE_SOUTH;
        q.course_degrees = 359;
        q.speed_knots = 20;
        ASSERT_EQ(MPT_EncodeLocationPayload(&q, 0, &out, 1, 0), 11u);
        EXPECT_EQ(out[1], 7);
        EXPECT_EQ(Bits(out, 19, 1), 1u);
        // Course and speed start right after the position, in the place of its padding: nine bits
        // from 68, eight bits from 77, then four zero bits up to bit 88.
        EXPECT_EQ(Bits(out, 68, 9), 359u);
        EXPECT_EQ(Bits(out, 77, 8), 37u);
        EXPECT_EQ(Bits(out, 85, 4), 0u);
        OS_Free(out);
        EXPECT_EQ(Reports(), std::vector<uint32_t>{});
    });
}

// Without a usable position the payload shrinks to three bytes: the same 0x10, a 3 where the
// position kind would stand, and a reason. Reason 1 means that the receiver has no current fix,
// reason 2 that there is no snapshot or that it carries an error.
TEST_F(MptAppCodingTest, WithoutAPositionThePayloadSaysWhy) {
    Run([] {
        GPS_Position no_fix = London();
        no_fix.fix_state = 0;
        GPS_Position stale = London();
        stale.fix_state = 2;
        // This snapshot and the next keep fix_state 1, so they show that an error flag overrules
        // an otherwise good fix.
        GPS_Position bad_sentence = London();
        bad_sentence.field_error = 1;
        GPS_Position bad_status = London();
        bad_status.silent = 1;
        struct Case {
            const char* name;
            const GPS_Position* snapshot;
            uint8_t reason;
        } const cases[] = {
            {"no fix", &no_fix, 1},
            {"stale fix", &stale, 1},
            {"no snapshot", nullptr, 2},
            {"sentence error", &bad_sentence, 2},
            {"receiver status", &bad_status, 2},
        };
        for (const Case& c : cases) {
            // Set back to null for each case, so a pointer left from the case before, already
            // freed, cannot be taken for a result.
            uint8_t* out = nullptr;
            ASSERT_EQ(MPT_EncodeLocationPayload(c.snapshot, 0, &out, 0, 0), 3u) << c.name;
            EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{0x10, 3, c.reason}))
                << c.name;
            OS_Free(out);
        }
    });
}

TEST_F(MptAppCodingTest, PayloadWithAddressCarriesTheOwnAddressFirst) {
    Run([] {
        const TRK_AddressParts own = TRK_UnpackAddress(TRK_GetOwnAddress());
        const GPS_Position p = London();
        uint8_t* plain = nullptr;
        uint8_t* addressed = nullptr;
        ASSERT_EQ(MPT_EncodeLocationPayload(&p, 0, &plain, 0, 0), 9u);
        // The address adds 24 bits between the two header bytes and the position: 72 + 24 = 96.
        // The header bytes themselves stay as they are without it.
        ASSERT_EQ(MPT_EncodeLocationPayload(&p, 0, &addressed, 0, 1), 12u);  // 96 bits
        EXPECT_EQ(addressed[0], 0x10);
        EXPECT_EQ(addressed[1], 2);
        // The seven-bit prefix has a byte of its own. The 13-bit ident follows with its low byte
        // first and its upper five bits in the next byte, which is why the masks are 0x7F, 0xFF
        // and 0x1F.
        EXPECT_EQ(addressed[2], own.high & 0x7F);
        EXPECT_EQ(addressed[3], own.low & 0xFF);
        EXPECT_EQ(addressed[4], (own.low >> 8) & 0x1F);
        EXPECT_EQ(std::vector<uint8_t>(addressed + 5, addressed + 14),
                  std::vector<uint8_t>(plain + 2, plain + 11));
        OS_Free(plain);
        OS_Free(addressed);
        EXPECT_EQ(Reports(), std::vector<uint32_t>{});
    });
}

// A 24-bit own address has no place in the payload: a fatal stop.
class MptAppCoding24BitTest : public MptAppCodingTest {
protected:
    void Edit(trktest::TrunkedConfig& c) override { c.Apply("0x017300[1] = 2\n"); }
};

TEST_F(MptAppCoding24BitTest, PayloadWithAddressStops) {
    // Run is not used here because it counts a fatal stop as a failure, while this test expects
    // one. The set-up steps that matter are therefore repeated in the lambda.
    const drvtest::Result r = drvtest::OnBoard([] {
        trktest::ForgetTrunkingModules();
        TRK_LoadNetworkRecord(trktest::kMptNetwork);
        const GPS_Position p = London();
        uint8_t* out = nullptr;
        EXPECT_EQ(MPT_EncodeLocationPayload(&p, 0, &out, 0, 0), 9u);  // without address: fine
        OS_Free(out);
        // This has to be the last call of the boot, since it is the one that stops it. The call
        // without the address above proves that the configuration alone does not cause the stop.
        MPT_EncodeLocationPayload(&p, 0, &out, 0, 1);
    });
    EXPECT_TRUE(r.fatal);
    // The stop carries the offending address format as its info value, which tells this stop from
    // any other.
    EXPECT_EQ(r.info, TRK_ADDRESS_FORMAT_24BIT);
    trktest::ForgetTrunkingModules();
}

// ---- status reports

TEST_F(MptAppCodingTest, LongReportWithoutAReportSaysNoData) {
    // Type 2 is the long form of 22 bytes, 176 bits, with the last byte fully used. With a null
    // report it still has its full length; the missing data shows in the fields.
    Run([] {
        MPT_AppDataRecord r{};
        // The junk fill proves that the encoder clears the record itself: bits that it does not
        // set, and the bytes behind the length, must read as zero rather than 0xEE.
        std::memset(r.data, 0xEE, sizeof r.data);
        MPT_EncodeStatusReport(nullptr, &r, 2);
        EXPECT_EQ(r.kind, 6u);
        EXPECT_EQ(r.length, 22);
        EXPECT_EQ(r.validBits, 8);
        EXPECT_EQ(r.data[0], 0x11);
        EXPECT_EQ(Bits(r.data, 51, 2), 3u);  // age class
        EXPECT_EQ(Bits(r.data, 53, 1), 1u);  // no data
        EXPECT_EQ(Bits(r.data, 54, 2), 0u);
        EXPECT_EQ(Bits(r.data, 65, 24), 0u);
        EXPECT_EQ(Bits(r.data, 89, 24), 0u);
        EXPECT_EQ(Bits(r.data, 148, 13), 0u);
        for (size_t i = 22; i < MPT_APP_DATA_BYTES; ++i) ASSERT_EQ(r.data[i], 0) << i;
    });
}

TEST_F(MptAppCodingTest, LongReportFields) {
    Run([] {
        // The time, date and movement of the long form come from the position snapshot, while the
        // signal class and the byte at 161 come from the block image. Hence both halves of the
        // report are filled.
        TRKAPP_StatusReport rep{};
        rep.position = London();
        rep.position.utc_hour = 23;
        rep.position.utc_minute = 59;
        rep.position.utc_second = 58;
        rep.position.year = 26;
        rep.position.month = 12;
        rep.position.day = 31;
        rep.position.course_degrees = 270;
        rep.position.satellites = 9;
        rep.position.variation_degrees = 3;
        rep.position.variation_direction = GPS_HEMISPHERE_WEST;
        rep.position.altitude_m = 120;
        MPT_StatusBlock block{};
        // The raw signal is turned into a four-bit class by (signal - 9) / 2, held to 15.
        block.signal = 63 + 30;  // (93 - 9) / 2 = 42 -> 15
        block.wordA = 0x1A5;
        MPT_EncodeStatusBlock(&block, rep.block);
        const uint32_t now = static_cast<uint32_t>(OS_GetTimeMs());
        // 1500 ms leaves half a second before the age class would change from 0 to 1, so the time
        // taken by the lines up to the encoding does not matter.
        rep.position.fix_time_ms = now - 1500;

        MPT_AppDataRecord r{};
        MPT_EncodeStatusReport(&rep, &r, 2);
        EXPECT_EQ(Bits(r.data, 17, 5), 23u);
        EXPECT_EQ(Bits(r.data, 22, 6), 59u);
        EXPECT_EQ(Bits(r.data, 28, 6), 58u);
        EXPECT_EQ(Bits(r.data, 35, 5), 26u);
        EXPECT_EQ(Bits(r.data, 40, 4), 12u);
        EXPECT_EQ(Bits(r.data, 44, 5), 31u);
        EXPECT_EQ(Bits(r.data, 51, 2), 0u);  // 1.5 s old
        EXPECT_EQ(Bits(r.data, 53, 3), 0b010u);
        EXPECT_EQ(Bits(r.data, 56, 9), 270u);
        // 51 deg 30.1234 min = 5100000 + 50000 + 205
        EXPECT_EQ(Bits(r.data, 65, 24), 5150205u);
        // Longitude uses the same unit but needs 25 bits, since 180 degrees are 18000000 and 24
        // bits end at 16777215. Its top bit sits apart at 49. Minutes and fraction are cut
        // separately: 7 * 100000 / 60 = 11666 and 5000 / 6 = 833 make 12499, not the 12500 of a
        // single division.
        EXPECT_EQ(Bits(r.data, 49, 1) << 24 | Bits(r.data, 89, 24), 11666u + 833u);
        EXPECT_EQ(Bits(r.data, 121, 4), 15u);
        EXPECT_EQ(Bits(r.data, 125, 4), 9u);
        EXPECT_EQ(Bits(r.data, 145, 1), 1u);
        // The variation goes out as ten times its degrees, so 3 becomes 30. The ten-bit value is
        // split: its upper two bits are at 146 and its lower eight at 169, the last byte of the
        // record.
        EXPECT_EQ(Bits(r.data, 146, 2) << 8 | Bits(r.data, 169, 8), 30u);
        EXPECT_EQ(Bits(r.data, 148, 13), 120u);
        // Just the low byte of wordA is sent; the 1 above it in 0x1A5 is dropped.
        EXPECT_EQ(Bits(r.data, 161, 8), 0xA5u);

        // Clamped fields, and the age classes by the fix time.
        struct Case {
            // Each value is held to what its field can carry: altitude to 0..8191 in 13 bits,
            // speed to 255 in eight, satellites to 15 in four. Speed stays in knots here, unlike
            // the km/h of the location payload. Age class 0 reaches up to 2000 ms, class 1 up to
            // 10000, class 2 up to 100000, and class 3 is anything older, so the rows sit on both
            // sides of these limits.
            int16_t altitude;
            uint32_t altitude_field;
            int16_t speed;
            uint32_t speed_field;
            uint16_t satellites;
            uint32_t satellites_field;
            uint32_t age_ms;
            uint32_t age_class;
        } const cases[] = {
            {-12, 0, 254, 254, 15, 15, 2000, 0},
            {9000, 8191, 255, 255, 16, 15, 2001, 1},
            {8191, 8191, 1000, 255, 0, 0, 10000, 1},
            {0, 0, 0, 0, 3, 3, 100000, 2},
            {1, 1, 7, 7, 40, 15, 100001, 3},
        };
        for (const Case& c : cases) {
            rep.position.altitude_m = c.altitude;
            rep.position.speed_knots = c.speed;
            rep.position.satellites = c.satellites;
            // The fix time is taken anew just before each encoding, because a single millisecond
            // separates class 0 at 2000 from class 1 at 2001. If the clock is still below the age,
            // the unsigned subtraction wraps, and the clock minus the fix time again gives the age
            // modulo 2^32.
            rep.position.fix_time_ms = static_cast<uint32_t>(OS_GetTimeMs()) - c.age_ms;
            MPT_EncodeStatusReport(&rep, &r, 2);
            EXPECT_EQ(Bits(r.data, 148, 13), c.altitude_field) << c.altitude;
            EXPECT_EQ(Bits(r.data, 113, 8), c.speed_field) << c.speed;
            EXPECT_EQ(Bits(r.data, 125, 4), c.satellites_field) << c.satellites;
            EXPECT_EQ(Bits(r.data, 51, 2), c.age_class) << c.age_ms;
        }
    });
}

// Before any report with data the age class stays 3, whatever the fix time;
// a no-data report does not set the mark.
TEST_F(MptAppCodingTest, AgeNeedsAPositionSeenFirst) {
    Run([] {
        TRKAPP_StatusReport rep{};
        rep.position.fix_state = GPS_FIX_NO_DATA;
        // The time is fresh on purpose: judged by time alone this report would get class 0, so the
        // 3 below comes from the missing mark.
        rep.position.fix_time_ms = OS_GetTimeMs();
        MPT_AppDataRecord r{};
        MPT_EncodeStatusReport(&rep, &r, 2);
        EXPECT_EQ(Bits(r.data, 51, 2), 3u);
        MPT_EncodeStatusReport(nullptr, &r, 2);
        // Fix state 2 gets no position into the short payload, but it counts as data for the long
        // form. The first report with data both sets the mark and already uses it, so its own age
        // class is 0.
        rep.position.fix_state = 2;
        MPT_EncodeStatusReport(&rep, &r, 2);
        EXPECT_EQ(Bits(r.data, 51, 2), 0u);
        EXPECT_EQ(Bits(r.data, 53, 1), 0u);
    });
}

// Types 3 and 4 are built from the block image alone. The position in rep stays zero, so the time
// and date found in the record must come from the block.
TEST_F(MptAppCodingTest, StatusReportReadsTheBlockImage) {
    Run([] {
        TRKAPP_StatusReport rep{};
        MPT_StatusBlock b{};
        b.signal = 21;  // class (21 - 9) / 2 = 6
        // The words have bits set above the part that is sent, 0xF in wordB and 0x1 in wordC, so a
        // field without its mask would spill into its neighbour and fail the checks.
        b.wordA = 0x1234;
        b.wordB = 0xFABC;
        b.wordC = 0x1DEF;
        b.second = 7;
        b.minute = 45;
        b.hour = 13;
        b.dayOfMonth = 9;
        // Months count from 0 and years from 1900 in the block, while the record carries months
        // from 1 and a five-bit year.
        b.month = 11;  // December
        b.year = 126;  // 2026
        b.d[0] = 0x1C;
        b.d[1] = 0xF3;
        b.d[2] = 0x99;
        b.d[3] = 0x0E;
        MPT_EncodeStatusBlock(&b, rep.block);
        // The image is big-endian in its field order.
        EXPECT_EQ(std::vector<uint8_t>(rep.block, rep.block + 10),
                  (std::vector<uint8_t>{21, 0, 0x12, 0x34, 0xFA, 0xBC, 0x1D, 0xEF, 0, 0}));
        // The image is 36 bytes: four 16-bit words at 0 to 7, six 32-bit time fields from the
        // second at 8 to the year at 28, and the four bytes of d at 32.
        EXPECT_EQ(std::vector<uint8_t>(rep.block + 8, rep.block + 12),
                  (std::vector<uint8_t>{0, 0, 0, 7}));
        EXPECT_EQ(std::vector<uint8_t>(rep.block + 28, rep.block + 36),
                  (std::vector<uint8_t>{0, 0, 0, 126, 0x1C, 0xF3, 0x99, 0x0E}));
        MPT_StatusBlock back{};
        MPT_DecodeStatusBlock(rep.block, &back);
        EXPECT_EQ(back.wordB, 0xFABC);
        EXPECT_EQ(back.year, 126u);

        // Both types must give the same record for the same block: 18 bytes, or 144 bits, with the
        // last 16 bits zero.
        for (uint32_t type : {3u, 4u}) {
            MPT_AppDataRecord r{};
            MPT_EncodeStatusReport(&rep, &r, type);
            EXPECT_EQ(r.kind, 6u);
            EXPECT_EQ(r.length, 18);
            EXPECT_EQ(r.validBits, 8);
            EXPECT_EQ(r.data[0], 0x12);
            EXPECT_EQ(r.data[1], 0x34);
            EXPECT_EQ(Bits(r.data, 17, 5), 13u);
            EXPECT_EQ(Bits(r.data, 22, 6), 45u);
            EXPECT_EQ(Bits(r.data, 28, 6), 7u);
            // 126 - 4 = 122, and 122 mod 32 = 26. Subtracting 4 or 100 gives the same five bits,
            // because the two differ by 96, three times 32.
            EXPECT_EQ(Bits(r.data, 35, 5), 26u);  // (126 - 4) mod 32
            EXPECT_EQ(Bits(r.data, 40, 4), 12u);
            EXPECT_EQ(Bits(r.data, 44, 5), 9u);
            // d[3] is 0x0E, whose low three bits are 110; a zero bit follows them and makes 1100.
            EXPECT_EQ(Bits(r.data, 49, 4), 0b1100u);  // D3 low 3 bits, 0
            // The low twelve bits of wordB, 0xFABC.
            EXPECT_EQ(Bits(r.data, 53, 12), 0xABCu);
            EXPECT_EQ(Bits(r.data, 65, 4), 6u);
            EXPECT_EQ(Bits(r.data, 69, 28), 0u);
            // The low halves of d[0] = 0x1C and d[1] = 0xF3 follow each other here, then d[2] is
            // sent whole.
            EXPECT_EQ(Bits(r.data, 97, 4), 0xCu);
            EXPECT_EQ(Bits(r.data, 101, 4), 0x3u);
            EXPECT_EQ(Bits(r.data, 105, 8), 0x99u);
            EXPECT_EQ(Bits(r.data, 113, 4), 0u);
            EXPECT_EQ(Bits(r.data, 117, 12), 0xDEFu);
            EXPECT_EQ(Bits(r.data, 129, 16), 0u);
        }
    });
}

// Types 0 and 1 wrap the location payload in a record: the first data byte is the record length
// counting itself, and the payload follows, so 9 bytes become 10 and 11 become 12. A null report
// gives the three-byte payload with reason 2. An unknown type still gives a record of kind 6, but
// with length 0 and cleared data.
TEST_F(MptAppCodingTest, ShortReportsAndUnknownTypes) {
    Run([] {
        TRKAPP_StatusReport rep{};
        rep.position = London();
        struct Case {
            const TRKAPP_StatusReport* report;
            uint32_t type;
            uint16_t length;
            std::vector<uint8_t> head;
        } const cases[] = {
            {&rep, 0, 10, {10, 0x10, 2}},
            {&rep, 1, 12, {12, 0x10, 7}},
            {nullptr, 0, 4, {4, 0x10, 3, 2}},
            {&rep, 5, 0, {0, 0, 0}},
        };
        for (const Case& c : cases) {
            MPT_AppDataRecord r{};
            std::memset(r.data, 0xEE, sizeof r.data);
            MPT_EncodeStatusReport(c.report, &r, c.type);
            EXPECT_EQ(r.kind, 6u) << c.type;
            EXPECT_EQ(r.length, c.length) << c.type;
            EXPECT_EQ(r.validBits, 8) << c.type;
            EXPECT_EQ(std::vector<uint8_t>(r.data, r.data + c.head.size()), c.head) << c.type;
            // For the unknown type the length is 0, so this loop covers the whole data area.
            for (size_t i = c.length; i < MPT_APP_DATA_BYTES; ++i) ASSERT_EQ(r.data[i], 0) << c.type;
        }
        // Type 0 holds the short position one byte on.
        MPT_AppDataRecord r{};
        MPT_EncodeStatusReport(&rep, &r, 0);
        EXPECT_EQ(Bits(r.data + 1, 20, 7), 51u);
        EXPECT_EQ(Bits(r.data + 1, 58, 10), 500u);
    });
}

// ---- recognition

TEST_F(MptAppCodingTest, ClassifiesLocationMessagesAndRecords) {
    // The request for a short position gives 1, the one with course and speed 2, the {0, 5}
    // message of type 6 gives 3, and a message that is none of these 4. Answer 0 marks a request
    // code whose header, type or address does not fit. Header 0x10 goes with type 2 and no
    // address, header 0x30 with type 5 and the own address, where a prefix or an ident that is off
    // by one is enough for 0.
    Run([] {
        const TRK_AddressParts own = TRK_UnpackAddress(TRK_GetOwnAddress());
        const auto p = static_cast<uint8_t>(own.high);
        const auto lo = static_cast<uint8_t>(own.low & 0xFF);
        const auto hi = static_cast<uint8_t>(own.low >> 8);
        struct Case {
            std::vector<uint8_t> bytes;
            uint32_t type;
            uint32_t with_address;
            uint32_t expected;
        } const cases[] = {
            {{0x10, 1, 0, 0, 0, 0}, 2, 0, 1},
            {{0x10, 6, 0, 0, 0, 0}, 2, 0, 2},
            {{0x10, 6, 0, 0, 0, 0}, 3, 0, 0},
            {{0x30, 6, 0, 0, 0, 0}, 2, 0, 0},
            {{0x30, 6, p, lo, hi, 0}, 5, 1, 2},
            {{0x30, 1, p, lo, hi, 0}, 5, 1, 1},
            {{0x30, 1, p, static_cast<uint8_t>(lo + 1), hi, 0}, 5, 1, 0},
            {{0x30, 1, static_cast<uint8_t>(p + 1), lo, hi, 0}, 5, 1, 0},
            {{0x30, 1, p, lo, hi, 0}, 4, 1, 0},
            {{0x10, 1, p, lo, hi, 0}, 5, 1, 0},
            {{0x10, 2, 0, 0, 0, 0}, 2, 0, 4},
            {{0, 5, 0, 0, 0, 0}, 6, 0, 3},
            {{0, 5, 0, 0, 0, 0}, 5, 1, 4},
        };
        for (const Case& c : cases) {
            EXPECT_EQ(MPT_ClassifyLocationMessage(c.bytes.data(), c.type, c.with_address), c.expected)
                << int(c.bytes[0]) << "," << int(c.bytes[1]) << " type " << c.type;
        }

        // In a record the first data byte holds the number that the other form gets as its type,
        // and the message starts behind it. A kind other than 6 is answered with 4 whatever the
        // data. A 0x30 header in a record also gives 4, where the plain form gave 0 for that
        // header with type 2.
        struct RecordCase {
            uint32_t kind;
            std::vector<uint8_t> data;
            uint32_t expected;
        } const records[] = {
            {6, {2, 0x10, 1}, 1}, {6, {2, 0x10, 6}, 2}, {6, {6, 0, 5}, 3},
            {6, {2, 0x10, 2}, 4}, {5, {2, 0x10, 1}, 4}, {6, {2, 0x30, 1}, 4},
        };
        for (const RecordCase& c : records) {
            MPT_AppDataRecord r{};
            r.kind = c.kind;
            std::memcpy(r.data, c.data.data(), c.data.size());
            EXPECT_EQ(MPT_ClassifyDataRecord(&r), c.expected) << c.kind << " " << int(c.data[2]);
        }

        // Addresses: flag, prefix, ident low byte first.
        const uint8_t header[] = {0x30, 1, 1, 17, 0x34, 0x12};
        // The address fields start at the third header byte. The ident bytes 0x34, 0x12 make
        // 0x1234, which is below 0x2000 and so passes the 13-bit mask unchanged.
        MPT_LocationAddress a{};
        MPT_GetHeaderAddress(header, &a);
        EXPECT_EQ(a.flag, 1u);
        const TRK_AddressParts parts = TRK_UnpackAddress(a.address);
        EXPECT_EQ(parts.high, 17);
        EXPECT_EQ(parts.low, 0x1234 & 0x1FFF);
        MPT_AppDataRecord r{};
        const uint8_t payload[] = {2, 0x10, 1, 2, 17, 0x34, 0x12};
        std::memcpy(r.data, payload, sizeof payload);
        // The record form reads the same fields one byte further on. Its flag byte is 2 and must
        // come out as 0, so the byte is not handed on as it is. Reusing a, whose flag is still 1,
        // shows that the call really writes it.
        MPT_GetRecordAddress(&r, &a);
        EXPECT_EQ(a.flag, 0u);
        EXPECT_EQ(TRK_UnpackAddress(a.address).high, 17);
        EXPECT_EQ(TRK_UnpackAddress(a.address).low, 0x1234 & 0x1FFF);
    });
}

// ---- list messages

TRKAPP_AddressList AddressList(uint32_t kind, uint8_t count, uint8_t type = 1) {
    // count is stored as given even when it exceeds the array, while the loop stops at the array's
    // end. Types alternate between type and type + 1, and prefix and ident rise with the index, so
    // swapped entries show up. Ident 8100 is close to the 13-bit limit of 8191 and uses the upper
    // bits of its field.
    TRKAPP_AddressList l{};
    l.kind = kind;
    l.count = count;
    for (uint8_t i = 0; i < count && i < TRKAPP_ADDRESS_LIST_ENTRIES; ++i) {
        l.entries[i].address = TRK_PackAddress(
            {TRK_ADDRESS_FORMAT_MPT1327, static_cast<uint16_t>(10 + i), static_cast<uint16_t>(8100 + i)});
        l.entries[i].type = static_cast<uint8_t>(type + i % 2);
    }
    return l;
}

TEST_F(MptAppCodingTest, AddressListsEncodeAtMostSixAndDecodeBack) {
    Run([] {
        // The length follows from 19 header bits and 23 bits per entry. Six entries make 19 + 138
        // = 157 bits, which is 20 bytes with 5 valid bits in the last; three make 88, exactly 11
        // bytes. Kind 0 is sent with code 2 and kind 2 with code 4. Types from 8 up add 32 to the
        // code, as 34 shows for the types 9 and 10.
        struct Case {
            uint32_t kind;
            uint8_t count;
            uint8_t first_type;
            uint8_t flag;
            uint32_t code;
            uint32_t encoded;
            uint16_t length;
            uint8_t valid_bits;
        } const cases[] = {
            {0, 3, 1, 0, 2, 3, 11, 8},   // 88 bits
            {0, 7, 1, 1, 2, 6, 20, 5},   // 157 bits
            {2, 1, 1, 0, 4, 1, 6, 2},    // 42 bits
            {0, 2, 9, 1, 34, 2, 9, 1},   // 65 bits
            {2, 0, 1, 0, 4, 0, 3, 3},    // 19 bits
        };
        for (const Case& c : cases) {
            const TRKAPP_AddressList list = [&] {
                TRKAPP_AddressList l = AddressList(c.kind, c.count, c.first_type);
                l.flag = c.flag;
                return l;
            }();
            MPT_AppDataRecord r{};
            std::memset(r.data, 0xEE, sizeof r.data);
            ASSERT_EQ(MPT_EncodeListMessage(&list, &r), 1u);
            EXPECT_EQ(r.kind, 8u);
            // The first byte counts the bits behind itself: the 19 header bits less its own 8
            // leave 11, plus 23 per entry, so 149 for six entries.
            EXPECT_EQ(r.data[0], 23 * c.encoded + 11);
            EXPECT_EQ(Bits(r.data, 9, 6), c.code);
            EXPECT_EQ(Bits(r.data, 15, 1), c.kind == 0 ? c.flag : 0u);
            EXPECT_EQ(Bits(r.data, 16, 3), c.encoded);
            EXPECT_EQ(r.length, c.length) << c.count;
            EXPECT_EQ(r.validBits, c.valid_bits) << c.count;
            for (size_t i = c.length; i < MPT_APP_DATA_BYTES; ++i) ASSERT_EQ(r.data[i], 0) << c.count;
            for (uint32_t i = 0; i < c.encoded; ++i) {
                // The first entry starts behind the 19 header bits, at bit 20. Each has three bits
                // of type, seven of prefix and 13 of ident.
                const uint32_t at = 20 + 23 * i;
                EXPECT_EQ(Bits(r.data, at, 3), list.entries[i].type & 7u);
                EXPECT_EQ(Bits(r.data, at + 3, 7), 10 + i);
                EXPECT_EQ(Bits(r.data, at + 10, 13), 8100 + i);
            }

            TRKAPP_AddressList back{};
            back.entries[c.encoded].type = 0x77;  // cleared by the decoder
            ASSERT_EQ(MPT_DecodeListMessage(&r, &back), 1u);
            EXPECT_EQ(back.kind, c.kind);
            EXPECT_EQ(back.count, c.encoded);
            EXPECT_EQ(back.flag, c.kind == 0 ? c.flag : 0);
            for (uint32_t i = 0; i < c.encoded; ++i) {
                // Just the low three bits of a type are sent, and the code tells the decoder
                // whether to add 8. Type 9 travels as 1 under code 34 and comes back as 9. Code 4
                // adds 8 as well, so the type 1 of the kind 2 list comes back as 9 too.
                const uint32_t type_offset = c.code == 2 ? 0 : 8;
                EXPECT_EQ(back.entries[i].type, (list.entries[i].type & 7u) + type_offset);
                const TRK_AddressParts a = TRK_UnpackAddress(back.entries[i].address);
                EXPECT_EQ(back.entries[i].address.format, TRK_ADDRESS_FORMAT_MPT1327);
                EXPECT_EQ(a.high, 10 + i);
                EXPECT_EQ(a.low, 8100 + i);
            }
            EXPECT_EQ(back.entries[c.encoded].type, 0);
        }
        EXPECT_EQ(Reports(), std::vector<uint32_t>{});
    });
}

// Kind 1 sends no addresses, just a count and an offset in 22 bits, which gives 14 bits behind the
// first byte and 6 valid bits in the third. The count is held to 6 and to what is left up to 8: at
// offset 5 a count of 6 becomes 3. Offset 255 is sent as 0. Offsets 9 and 40 use code 35 with the
// count 0 and the offset less 8, held to 7, so 40 comes back as 15.
TEST_F(MptAppCodingTest, ListWindowMessages) {
    Run([] {
        struct Case {
            uint8_t count;
            uint8_t offset;
            uint32_t code;
            uint32_t n;
            uint32_t e_bits;
            uint8_t decoded_count;
            uint8_t decoded_offset;
        } const cases[] = {
            {3, 2, 3, 3, 2, 3, 2},
            {7, 0, 3, 6, 0, 6, 0},
            {5, 255, 3, 5, 0, 5, 0},
            {6, 5, 3, 3, 5, 3, 5},
            {2, 9, 35, 0, 1, 0, 9},
            {2, 40, 35, 0, 7, 0, 15},
        };
        for (const Case& c : cases) {
            TRKAPP_AddressList l{};
            l.kind = 1;
            l.count = c.count;
            l.offset = c.offset;
            MPT_AppDataRecord r{};
            ASSERT_EQ(MPT_EncodeListMessage(&l, &r), 1u);
            EXPECT_EQ(r.kind, 8u);
            EXPECT_EQ(r.data[0], 14);
            EXPECT_EQ(Bits(r.data, 9, 6), c.code) << int(c.offset);
            EXPECT_EQ(Bits(r.data, 15, 1), 0u);
            EXPECT_EQ(Bits(r.data, 16, 3), c.n) << int(c.count) << "/" << int(c.offset);
            EXPECT_EQ(Bits(r.data, 20, 3), c.e_bits) << int(c.offset);
            EXPECT_EQ(r.length, 3);
            EXPECT_EQ(r.validBits, 6);
            TRKAPP_AddressList back{};
            ASSERT_EQ(MPT_DecodeListMessage(&r, &back), 1u);
            EXPECT_EQ(back.kind, 1u);
            EXPECT_EQ(back.count, c.decoded_count) << int(c.count) << "/" << int(c.offset);
            EXPECT_EQ(back.offset, c.decoded_offset) << int(c.offset);
        }
    });
}

TEST_F(MptAppCodingTest, PlainAddressPairsAndDigitLists) {
    Run([] {
        // Kind 4 has no header or count: each entry is three bytes, and the record length tells
        // how many there are. The ident goes high byte first, the reverse of the location
        // messages, and the record has kind 6 like a data record.
        TRKAPP_AddressList l = AddressList(4, 2);
        MPT_AppDataRecord r{};
        ASSERT_EQ(MPT_EncodeListMessage(&l, &r), 1u);
        EXPECT_EQ(r.kind, 6u);
        EXPECT_EQ(r.length, 6);
        EXPECT_EQ(r.validBits, 8);
        EXPECT_EQ(std::vector<uint8_t>(r.data, r.data + 6),
                  (std::vector<uint8_t>{10, 8100 >> 8, 8100 & 0xFF, 11, 8101 >> 8, 8101 & 0xFF}));

        // Code 1: four BCD digits per entry, the own prefix; a count of 7 stays.
        const uint16_t own_prefix = TRK_UnpackAddress(TRK_GetOwnAddress()).high;
        // The encoder calls in these tests do not produce code 1, so the message is built by hand.
        // The code fills the upper six bits of the second byte, hence 1 << 2. The record length is
        // left at 0, so the decoder has to go by the count in the header.
        MPT_AppDataRecord d{};
        const uint8_t header[] = {0, 1 << 2};
        std::memcpy(d.data, header, 2);
        MPT_PutBits(1, d.data, 15, 1);
        MPT_PutBits(7, d.data, 16, 3);
        for (uint32_t i = 0; i < 7; ++i) {
            // With code 1 the entries start at bit 19, one bit earlier than in the other lists,
            // and take 20 bits: four of type and 16 of digits.
            const uint32_t at = 19 + 20 * i;
            // The writer reaches no further than bit 48 of its window, so the window is moved to
            // the byte where the field starts and the position becomes 1 to 8. Entry 3 starts at
            // bit 79: byte 78 / 8 = 9, position 78 % 8 + 1 = 7. Its digits start four bits later,
            // at byte 10, position 3.
            MPT_PutBits(static_cast<uint16_t>(i), d.data + (at - 1) / 8, (at - 1) % 8 + 1, 4);
            const uint16_t digits = static_cast<uint16_t>(0x1200 + i);  // 1 2 0 i
            MPT_PutBits(digits, d.data + (at + 3) / 8, (at + 3) % 8 + 1, 16);
        }
        TRKAPP_AddressList back{};
        ASSERT_EQ(MPT_DecodeListMessage(&d, &back), 1u);
        EXPECT_EQ(back.kind, 0u);
        EXPECT_EQ(back.flag, 1);
        ASSERT_EQ(back.count, 7);
        for (uint32_t i = 0; i < 7; ++i) {
            EXPECT_EQ(back.entries[i].type, i);
            const TRK_AddressParts a = TRK_UnpackAddress(back.entries[i].address);
            EXPECT_EQ(a.high, own_prefix);
            // The digits are read as a decimal number: 0x1203 is the ident 1203, not 4611.
            EXPECT_EQ(a.low, 1200 + i);
        }
        EXPECT_EQ(Reports(), std::vector<uint32_t>{});
    });
}

TEST_F(MptAppCodingTest, ListRefusals) {
    Run([] {
        // The kind 3 list is refused, and each refusal returns 0 and leaves exactly one report,
        // which Reports clears before the next call.
        TRKAPP_AddressList l = AddressList(3, 1);
        MPT_AppDataRecord r{};
        EXPECT_EQ(MPT_EncodeListMessage(&l, &r), 0u);
        EXPECT_EQ(Reports(), std::vector<uint32_t>{MPT_ERR_LIST_KIND});
        EXPECT_EQ(MPT_EncodeListMessage(nullptr, &r), 0u);
        EXPECT_EQ(Reports(), std::vector<uint32_t>{MPT_ERR_LIST_NO_LIST});
        // This list still has the refused kind, yet the report names the missing record, so the
        // record is checked before the kind.
        EXPECT_EQ(MPT_EncodeListMessage(&l, nullptr), 0u);
        EXPECT_EQ(Reports(), std::vector<uint32_t>{MPT_ERR_LIST_NO_RECORD});

        TRKAPP_AddressList back{};
        EXPECT_EQ(MPT_DecodeListMessage(nullptr, &back), 0u);
        EXPECT_EQ(Reports(), std::vector<uint32_t>{MPT_ERR_DECODE_NO_RECORD});
        EXPECT_EQ(MPT_DecodeListMessage(&r, nullptr), 0u);
        EXPECT_EQ(Reports(), std::vector<uint32_t>{MPT_ERR_DECODE_NO_RESULT});
        // The code sits in the upper six bits of the second byte; 5 is none of the codes that the
        // decoder knows.
        r.data[1] = 5 << 2;
        EXPECT_EQ(MPT_DecodeListMessage(&r, &back), 0u);
        EXPECT_EQ(Reports(), std::vector<uint32_t>{MPT_ERR_DECODE_CODE});
    });
}

// ---- the tables as the application calls them

// The application binds the options record the MPT1327 start posts and
// calls its status-report and report-data slots through its wrappers, with
// its own forms: a data record as its 184-byte big-endian image (as the
// application's blocks carry it), the address answers as {mode, format,
// value}, a received list record by its 32-bit address. Each answer is
// what the coding operation gives for the same record.
TEST_F(MptAppCodingTest, TheApplicationsTablesTakeItsForms) {
    Run([] {
        // Dropping an earlier binding first keeps the test independent of what ran before it.
        TRKAPP_ResetBindingForTest();
        TRKAPP_BindRecordForTest(MPT_GetOptionsRecordForTest());
        const TRK_PackedAddress own = TRK_PackAddress({1, 1, 2001});

        // A received location request as a data record image: kind 6, its
        // payload 2, 0x10, 6 (with course and speed), flag 1, prefix 1 and
        // ident 2001 (low byte first).
        uint8_t image[184] = {};
        // The image has the kind in bytes 0 to 3, the data from byte 4, the length at 180 and the
        // valid bits of the last byte at 182.
        be::Put32(image, 6);
        const uint8_t payload[] = {2, 0x10, 6, 1, 1, 2001 & 0xFF, 2001 >> 8};
        std::memcpy(image + 4, payload, sizeof payload);
        be::Put16(image + 180, sizeof payload);
        image[182] = 8;
        EXPECT_EQ(TRKAPP_CallStatusReportOp1(image), 2u) << "a location request with course and speed";
        // The data stay the same and just the kind changes, so the answer 4 comes from the kind
        // alone. It is set back to 6 before the address is read.
        be::Put32(image, 8);
        EXPECT_EQ(TRKAPP_CallStatusReportOp1(image), 4u) << "a list message";
        be::Put32(image, 6);
        // The three words are compared directly, without be::Get32: unlike the record image, the
        // address answer is in the byte order of the processor.
        uint32_t answer[3] = {};
        TRKAPP_CallStatusReportOp2(image, reinterpret_cast<uint8_t*>(answer));
        EXPECT_EQ(answer[0], 1u) << "the flag byte";
        EXPECT_EQ(answer[1], own.format);
        EXPECT_EQ(answer[2], own.value);
        // A plain header: the same fields one byte earlier.
        TRKAPP_CallStatusReportOp3(image + 5, reinterpret_cast<uint8_t*>(answer));
        EXPECT_EQ(answer[0], 1u);
        EXPECT_EQ(answer[2], own.value);
        const uint8_t header[] = {0x10, 6, 0, 0, 0, 0};
        EXPECT_EQ(TRKAPP_CallStatusReportOp0(header, 2, 0), 2u);

        // A status report (type 3, no report given) into the application's
        // data block: kind 6, 144 bits (18 bytes, 8 valid bits in the last).
        uint8_t block[184];
        // The fill makes sure that the values read below were written by the call and are not left
        // over zeros.
        std::memset(block, 0xA5, sizeof block);
        TRKAPP_CallStatusReportOp4(nullptr, block, 3, 30);
        EXPECT_EQ(be::Get32(block), 6u);
        EXPECT_EQ(block[4], 0x12) << "the status report's header";
        EXPECT_EQ(be::Get16(block + 180), 18u);
        EXPECT_EQ(block[182], 8);

        // The location payload from the report's position snapshot.
        TRKAPP_StatusReport report{};
        report.position = London();
        void* buffer = nullptr;
        EXPECT_EQ(TRKAPP_CallStatusReportOp5(&report, nullptr, &buffer, 0, 0), 9u);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(static_cast<const uint8_t*>(buffer)[0], 0x10);
        // The buffer belongs to the caller here too, just as with the direct call of the encoder.
        OS_Free(buffer);

        // The list message both ways: the list into the data block image,
        // the image (by its address) back into a list.
        TRKAPP_AddressList list{};
        list.kind = 0;
        list.count = 1;
        list.entries[0].address = TRK_PackAddress({1, 2, 300});
        list.entries[0].type = 1;
        // The block still holds the status report from above; the kind must change from 6 to 8 and
        // the first data byte from 0x12 to 34, that is 23 for one entry plus 11.
        EXPECT_EQ(TRKAPP_CallReportDataOp1(&list, block), 1u);
        EXPECT_EQ(be::Get32(block), 8u) << "a list message";
        EXPECT_EQ(block[4], 23 + 11) << "the bits after its first byte";
        alignas(4) uint8_t back[396];
        EXPECT_EQ(TRKAPP_CallReportDataOp0(OS_PtrToU32(block), back), 1u);
        TRKAPP_AddressList decoded;
        // The bytes are copied into a real list object before its members are read, rather than
        // reading the byte array through a pointer of another type.
        std::memcpy(&decoded, back, sizeof decoded);
        EXPECT_EQ(decoded.count, 1);
        EXPECT_EQ(decoded.entries[0].address.value, list.entries[0].address.value);
        EXPECT_EQ(TRKAPP_CallReportDataOp3(), 16u);
        EXPECT_EQ(TRKAPP_GetReportDataByte(), 0);
        EXPECT_EQ(Reports(), std::vector<uint32_t>{});
        TRKAPP_ResetBindingForTest();
    });
}

// ---- the operation tables

TEST(MptAppCodingTables, SlotsInOrder) {
    // The application reaches these functions by their place in the table, so two slots of the
    // same signature could be swapped without an error from the compiler. Comparing each address
    // catches that, and the empty slots must stay null.
    EXPECT_EQ(MPT_LocationOps.classifyLocationMessage, &MPT_ClassifyLocationMessage);
    EXPECT_EQ(MPT_LocationOps.classifyDataRecord, &MPT_ClassifyDataRecord);
    EXPECT_EQ(MPT_LocationOps.getRecordAddress, &MPT_GetRecordAddress);
    EXPECT_EQ(MPT_LocationOps.getHeaderAddress, &MPT_GetHeaderAddress);
    EXPECT_EQ(MPT_LocationOps.encodeStatusReport, &MPT_EncodeStatusReport);
    EXPECT_EQ(MPT_LocationOps.encodeLocationPayload, &MPT_EncodeLocationPayload);
    EXPECT_EQ(MPT_LocationOps.empty, nullptr);
    EXPECT_EQ(MPT_ListOps.decodeListMessage, &MPT_DecodeListMessage);
    EXPECT_EQ(MPT_ListOps.encodeListMessage, &MPT_EncodeListMessage);
    EXPECT_EQ(MPT_ListOps.empty2, nullptr);
    // An ASSERT, not an EXPECT, because the next line calls through the pointer.
    ASSERT_NE(MPT_ListOps.dataOpConstant, nullptr);
    EXPECT_EQ(MPT_ListOps.dataOpConstant(), 16u);
    EXPECT_EQ(MPT_ListOps.empty4, nullptr);
}

}  // namespace

}  // namespace mpt_app_coding_test

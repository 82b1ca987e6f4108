// Dial translation through the application's table (with the
// application's loader, which has no table, and with test tables for the
// rules), the short-ident step of the dial parser and the quick-call entry.
#include "trunking/app_interface/trk_dial.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mpt1327/stack/trk_address.h"
#include "pers/pers_requests.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "storage/db_accessors.h"
#include "tests/drivers/driver_support.h"
#include "tests/storage/db_test_support.h"
#include "tests/trunking/trk_support.h"
#include "trunked_app/dial/trkapp_dial_strings.h"
#include "trunked_app/trkapp_dial.h"
#include "trunked_app/trkapp_netcache.h"

namespace trk_dial_test {

namespace {

using Digits = std::vector<uint8_t>;
constexpr uint8_t E = TRK_DIAL_END;

// The values up to and with the first end mark.
Digits Until(const uint8_t* out) {
    // Collects digits up to and including the first value above 9. The bound of 16 is the largest
    // buffer used here; a smaller buffer must hold an end mark within its own size.
    Digits d;
    for (uint32_t i = 0; i < 16; ++i) {
        d.push_back(out[i]);
        if (out[i] > 9) break;
    }
    return d;
}

// Entry k: lead k, number, trail 9 - k.
std::vector<uint8_t> Table(std::initializer_list<uint8_t> numbers) {
    // Three bytes for each entry, with the entries not given left at 0. Table({5, 6}) starts 0, 5,
    // 9, 1, 6, 8. The trail is a digit only for entries 0 to 9, so at most ten numbers may be
    // given.
    std::vector<uint8_t> t(TRKAPP_TRANSLATION_BYTES, 0);
    uint32_t k = 0;
    for (uint8_t n : numbers) {
        t[3 * k] = static_cast<uint8_t>(k);
        t[3 * k + 1] = n;
        t[3 * k + 2] = static_cast<uint8_t>(9 - k);
        ++k;
    }
    return t;
}

class TrkDial : public dbtest::DbFixture {
protected:
    void SetUp() override {
        DbFixture::SetUp();
        // Must be set before Configure, which is static and loads the databases through this
        // pointer.
        self_ = this;
        Configure("");
    }
    // The trunked configuration with the overlay on selection 0 (the
    // numbering settings are read from it afresh).
    static void Configure(const std::string& overlay) {
        trktest::TrunkedConfig c(overlay);
        ASSERT_TRUE(self_->Load(0, c.Build(0)));
        ASSERT_TRUE(self_->Load(1, c.Build(1)));
        // Settings read earlier may be held by the accessors and the network cache. Without both
        // resets the code under test could go on using the numbering mode of the previous
        // configuration.
        DB_ResetAccessors();
        TRKAPP_NetCacheResetForTest();
    }
    void Run(const std::function<void()>& body) {
        const drvtest::Result r = drvtest::OnBoard([&] {
            // State is dropped before the body and again after it, so that a test table, a loaded
            // translation or a logged call does not carry over into another test.
            Forget();
            SYSERR_ResetForTest();
            body();
        });
        EXPECT_FALSE(r.fatal) << "fatal stop " << r.code << " " << r.info;
        Forget();
    }
    static void Forget() {
        TRK_DialResetForTest();
        TRKAPP_DialResetForTest();
        STANDIN_Reset();
    }
    // A table the loader hands over (valid 1) under a numbering mode.
    static void UseTable(const std::vector<uint8_t>& table, uint8_t mode, uint8_t valid = 1) {
        TRKAPP_SetTranslationTableForTest(table.data(), valid);
        Configure("0x017308[0] = " + std::to_string(mode));
        // The table is loaded on first use and then kept, so the reset makes the next call load
        // the one set here. `valid` becomes the return value of a successful mapping, as a test
        // below shows with 2.
        TRK_DialResetForTest();
    }
    // Lets the static helpers reach Load of the running fixture, so that test bodies can call them
    // from lambdas that capture nothing.
    static inline TrkDial* self_ = nullptr;
};

TEST_F(TrkDial, TheApplicationsLoaderHasNoTable) {
    Run([] {
        const uint8_t code[] = {1, 2, 3, 4, E};
        uint8_t out[16];
        // 0x55 is above 9, so Until would stop at an untouched byte and return it. Getting the end
        // mark instead proves that the call wrote its output on failure.
        std::memset(out, 0x55, sizeof out);
        EXPECT_EQ(TRK_MapShortCode(code, out, sizeof out), 0);
        EXPECT_EQ(Until(out), Digits{E});
        const uint8_t dial[] = {1, 7, 9, 2, 3, 4, E};
        EXPECT_EQ(TRK_UnmapDialString(dial, out, sizeof out), 0);
        EXPECT_EQ(Until(out), Digits{E});
        char text[16] = "x";
        EXPECT_EQ(TRK_UnmapDialText("179234", text, sizeof text), 0);
        EXPECT_STREQ(text, "");
        // Three lookups ran and only one load is counted, so the answer that there is no table is
        // remembered as well and not asked for again.
        EXPECT_EQ(TRKAPP_TranslationLoadsForTest(), 1u) << "loaded on first use only";
    });
}

TEST_F(TrkDial, MapShortCodeNeedsRoomForTheLongestString) {
    Run([] {
        UseTable(Table({5, 6, 7, 8, 9, 10, 11, 12, 13, 14}), 1);
        const uint8_t code[] = {1, 2, 3, 4, E};
        // The longest result is lead, three middle digits, trail, three remaining digits and end
        // mark, 9 bytes in all. The room is checked against that worst case: mode 1 would need
        // only 7 bytes here, yet 8 are refused.
        uint8_t out[9];
        EXPECT_EQ(TRK_MapShortCode(code, out, 8), 0);
        EXPECT_EQ(out[0], E);
        EXPECT_TRUE(drvtest::Reported(TRK_ERR_DIAL_SIZE));
        EXPECT_EQ(TRKAPP_TranslationLoadsForTest(), 0u) << "checked before the table is loaded";
        // Clears the report of the refused call, so that the check after the second call can show
        // that no new one was made.
        SYSERR_ResetForTest();
        EXPECT_EQ(TRK_MapShortCode(code, out, 9), 1);
        EXPECT_FALSE(drvtest::Reported(TRK_ERR_DIAL_SIZE));
    });
}

TEST_F(TrkDial, MiddleDigitsFollowTheNumberingMode) {
    struct Case {
        uint8_t mode;
        uint8_t number;  // of entry 3
        Digits expected;  // for the code 3 5 6 7: lead 3, middle digits, trail 6, 5 6 7
        bool back;        // the string maps back (the middle digits hold the whole number)
    };
    // Modes 0 and 4 insert no digits, mode 1 the last digit, mode 2 the last two with a leading
    // zero, and mode 3 two or, from 100 on, three. If digits of the number are cut off, as with
    // 123 in mode 2, the way back compares 23 with 123 and finds no entry.
    const Case cases[] = {
        {0, 47, {3, 6, 5, 6, 7, E}, true},
        {1, 7, {3, 7, 6, 5, 6, 7, E}, true},
        {1, 47, {3, 7, 6, 5, 6, 7, E}, false},
        {2, 47, {3, 4, 7, 6, 5, 6, 7, E}, true},
        {2, 5, {3, 0, 5, 6, 5, 6, 7, E}, true},
        {2, 123, {3, 2, 3, 6, 5, 6, 7, E}, false},
        {3, 47, {3, 4, 7, 6, 5, 6, 7, E}, true},
        {3, 123, {3, 1, 2, 3, 6, 5, 6, 7, E}, true},
        {3, 100, {3, 1, 0, 0, 6, 5, 6, 7, E}, true},
        {4, 123, {3, 6, 5, 6, 7, E}, true},
    };
    Run([&] {
        for (const Case& c : cases) {
            // Entries 0 to 2 only fill the places in front; entry 3 is the one under test, with
            // lead 3 and trail 6.
            UseTable(Table({0, 0, 0, c.number}), c.mode);
            // Lead, trail, the three remaining digits and the end mark make 6 values; what the
            // expected string holds beyond them are the middle digits. {3, 4, 7, 6, 5, 6, 7, E}
            // has 8, so 2.
            EXPECT_EQ(TRK_TranslationDigits(3), c.expected.size() - 6) << int(c.mode) << " " << int(c.number);
            const uint8_t code[] = {3, 5, 6, 7, E};
            uint8_t out[12];
            EXPECT_EQ(TRK_MapShortCode(code, out, sizeof out), 1);
            EXPECT_EQ(Until(out), c.expected) << int(c.mode) << " " << int(c.number);

            // And back again.
            uint8_t back[8];
            // Feeds the produced string back in. In modes 0 and 4 there are no middle digits to
            // compare, so lead and trail alone identify the entry and 123 maps back.
            EXPECT_EQ(TRK_UnmapDialString(out, back, sizeof back), c.back ? 1 : 0)
                << int(c.mode) << " " << int(c.number);
            EXPECT_EQ(Until(back), c.back ? (Digits{3, 5, 6, 7, E}) : (Digits{E}));
        }
    });
}

TEST_F(TrkDial, ShortCodesThatDoNotTranslate) {
    Run([] {
        UseTable(Table({10, 11, 12, 13, 14, 15, 16, 17, 18, 19}), 2);
        uint8_t out[12];
        // A short code has exactly four digits. Three, five and none are refused, and the output
        // is still ended with a mark.
        for (const Digits& code : {Digits{1, 2, 3, E}, Digits{1, 2, 3, 4, 5, E}, Digits{E}}) {
            std::memset(out, 0x55, sizeof out);
            EXPECT_EQ(TRK_MapShortCode(code.data(), out, sizeof out), 0) << code.size();
            EXPECT_EQ(Until(out), Digits{E});
        }
        // The table's own flag is the answer (here a flag of 2).
        UseTable(Table({10, 11, 12, 13, 14, 15, 16, 17, 18, 19}), 2, 2);
        const uint8_t code[] = {1, 2, 3, 4, E};
        EXPECT_EQ(TRK_MapShortCode(code, out, sizeof out), 2);

        // Dial strings that match no entry: a wrong lead, trail, number or
        // length; 4 digits or fewer; no room.
        UseTable(Table({10, 11, 12, 13, 14, 15, 16, 17, 18, 19}), 2);
        // Entry 1 has lead 1, number 11 and trail 8, so the code 1 2 3 4 becomes 1, 1 1, 8, 2 3 4.
        // Each string below differs from this one in a single respect or is too short.
        const Digits good{1, 1, 1, 8, 2, 3, 4, E};
        EXPECT_EQ(TRK_UnmapDialString(good.data(), out, sizeof out), 1);
        EXPECT_EQ(Until(out), (Digits{1, 2, 3, 4, E}));
        const Digits bad[] = {
            {2, 1, 1, 8, 2, 3, 4, E},  // lead of entry 2, number 11 of entry 1
            {1, 1, 1, 7, 2, 3, 4, E},  // trail
            {1, 1, 2, 8, 2, 3, 4, E},  // number
            {1, 1, 8, 2, 3, 4, E},     // one middle digit short
            {1, 2, 3, 4, E},
        };
        for (const Digits& d : bad) {
            std::memset(out, 0x55, sizeof out);
            EXPECT_EQ(TRK_UnmapDialString(d.data(), out, sizeof out), 0) << d.size();
            EXPECT_EQ(Until(out), Digits{E});
        }
        // The result 1 2 3 4 and its end mark need 5 bytes. With room for 4 the call returns 0 and
        // writes just the mark, not a shortened code.
        EXPECT_EQ(TRK_UnmapDialString(good.data(), out, 4), 0);
        EXPECT_EQ(out[0], E);
    });
}

TEST_F(TrkDial, UnmapDialText) {
    Run([] {
        UseTable(Table({10, 11, 12, 13, 14, 15, 16, 17, 18, 19}), 2);
        char out[8];
        EXPECT_EQ(TRK_UnmapDialText("1118234", out, sizeof out), 1);
        EXPECT_STREQ(out, "1234");
        EXPECT_EQ(TRK_UnmapDialText("1118234#", out, sizeof out), 1) << "leading digits only";
        EXPECT_STREQ(out, "1234");
        // The text variant treats short room differently from the digit variant: it still returns
        // 1 and cuts the result, so 3 bytes hold "12" and the terminator.
        EXPECT_EQ(TRK_UnmapDialText("1118234", out, 3), 1) << "cut to the room";
        EXPECT_STREQ(out, "12");
        // Old content shows that a failed lookup empties the text. "1128234" carries the number 12
        // where entry 1 has 11.
        std::strcpy(out, "old");
        EXPECT_EQ(TRK_UnmapDialText("1128234", out, sizeof out), 0);
        EXPECT_STREQ(out, "");
    });
}

TEST_F(TrkDial, ShortIdent) {
    struct Case {
        bool disabled;
        uint8_t flag;
        uint8_t limit;
        TRK_DialVerdict verdict;
        bool skipped;  // the cursor moved past the code character
    };
    // The ident in the text is 5, so limits 9 and 5 accept it and limit 4 does not. Status 0 for
    // the limit still consumes the code character, while status 1 for the disabled setting leaves
    // the cursor in place. With flag 0 the disabled setting does not block the ident.
    const Case cases[] = {
        {false, 1, 9, {2, 6}, true},
        {false, 1, 5, {2, 6}, true},
        {false, 1, 4, {0, 0}, true},
        {true, 1, 9, {1, 0}, false},
        {true, 0, 9, {2, 6}, true},  // a trusted pass
    };
    Run([&] {
        for (const Case& c : cases) {
            // The overlay stores the setting the other way round from the case: `disabled` writes
            // 0 to 0x018200. The 69 in 0x017301 comes back as the high part 0x45 of the address
            // below.
            Configure("0x017300[0] = 0\n0x017301[0] = 69\n0x018200[0] = " + std::to_string(c.disabled ? 0 : 1) +
                      "\n0x018201[0] = " + std::to_string(c.limit));
            TRKAPP_SetRangeCheckForTest(c.flag);
            // Cleared for each case, so that an address kind of 0 proves that a refused ident did
            // not write to the working request.
            std::memset(TRKAPP_GetWorkingRequest(), 0, sizeof(TRKAPP_CallRequest));
            const uint8_t text[] = {10, 0, 5, E};
            const uint8_t* cursor = text;
            const TRK_DialVerdict v = TRK_ParseShortIdent(&cursor, 2);
            EXPECT_EQ(v.status, c.verdict.status) << c.disabled << int(c.flag) << int(c.limit);
            EXPECT_EQ(v.value, c.verdict.value);
            EXPECT_EQ(cursor, c.skipped ? text + 1 : text);
            const TRKAPP_CallRequest* request = TRKAPP_GetWorkingRequest();
            if (v.status != 2) {
                EXPECT_EQ(request->addressKind, 0u);
                continue;
            }
            EXPECT_EQ(request->addressKind, 1u);
            const TRK_PackedAddress packed{request->address.trunked.format, request->address.trunked.value};
            EXPECT_EQ(packed.format, TRK_ADDRESS_FORMAT_MPT1327);
            const TRK_AddressParts parts = TRK_UnpackAddress(packed);
            EXPECT_EQ(parts.high, 0x45);
            EXPECT_EQ(parts.low, 8125);
        }
    });
}

// The quick-call request 0x1C47 as posted: {u32 kind, u32 value, u8 text
// kind, text (128), text (14), u16 row, u8 last} behind the address block.
struct QuickCall {
    uint32_t kind, value;
    uint8_t text_kind, node, sub_address;
    std::string text, second;
    uint8_t second_length;
    uint16_t row;
    uint8_t last;
};
std::vector<QuickCall> QuickCalls() {
    std::vector<QuickCall> out;
    // Takes all that is queued for the task and keeps only the quick-call requests, so a call also
    // empties the queue for the next step.
    drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) {
        if (m->number != PERS_MSG_1C47) return;
        const auto* p = reinterpret_cast<const uint8_t*>(m);
        EXPECT_EQ(m->length, 172);
        // Both texts have a length byte in front: 21 for the text at 22 to 149, and 150 for the
        // one at 151 to 164. Byte 165 is skipped so that the 16-bit row starts at the even offset
        // 166.
        out.push_back(QuickCall{be::Get32(p + 12), be::Get32(p + 16), p[20], p[8], p[9],
                                std::string(reinterpret_cast<const char*>(p + 22), p[21]),
                                std::string(reinterpret_cast<const char*>(p + 151), p[150]), p[150],
                                be::Get16(p + 166), p[168]});
    });
    return out;
}

TEST_F(TrkDial, QuickCallEntry) {
    Run([] {
        // Drops whatever was queued before the first call, so that the count of one below belongs
        // to that call alone.
        QuickCalls();
        // 140 characters are more than the field of 128 holds. The linked text is too long for its
        // 14 as well, so one call shows both cuts.
        const std::string name(140, '7');
        TRKAPP_SetEntryForTest(name.c_str(), "linked text that is long", 12);
        TRK_DialQuickCallEntry(33, 0);
        auto sent = QuickCalls();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].kind, 3u);
        EXPECT_EQ(sent[0].value, 254u);
        EXPECT_EQ(sent[0].text_kind, 2);
        EXPECT_EQ(sent[0].text, name.substr(0, 128));
        EXPECT_EQ(sent[0].node, OS_GetLocalNodeId());
        EXPECT_EQ(sent[0].sub_address, TRKAPP_SUB_ADDRESS);
        EXPECT_EQ(sent[0].second, "linked text th");
        // The row comes from the entry set above (12), not from the first argument (33), which
        // goes to the stored setting.
        EXPECT_EQ(sent[0].row, 12);
        EXPECT_EQ(sent[0].last, 0);
        uint32_t setting = 0;
        EXPECT_EQ(TRKAPP_StoredSetting110ForTest(&setting), 1u);
        EXPECT_EQ(setting, 33u);
        const char* dialled = nullptr;
        // The text that is dialled is cut to the same 128 characters as the one in the request,
        // although the entry holds 140.
        EXPECT_EQ(TRKAPP_DialledTextsForTest(&dialled), 1u);
        EXPECT_EQ(std::string(dialled), name.substr(0, 128));

        // Flag set: kind 4; no linked text.
        TRKAPP_SetEntryForTest("123", nullptr, 2);
        TRK_DialQuickCallEntry(34, 1);
        sent = QuickCalls();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].kind, 4u);
        EXPECT_EQ(sent[0].second_length, 0);
        EXPECT_EQ(sent[0].text, "123");

        // The list-position announcement posts the same request and dials
        // the text, but leaves the quick-call setting alone.
        TRKAPP_SetEntryForTest("*91", "name", 5);
        TRK_AnnounceListPosition(12, 1);
        sent = QuickCalls();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].kind, 4u);
        EXPECT_EQ(sent[0].text, "*91");
        EXPECT_EQ(sent[0].second, "name");
        EXPECT_EQ(sent[0].row, 5);
        // The count is still 2 and the value still 34 from the second quick call, while the count
        // of dialled texts below goes up to 3.
        EXPECT_EQ(TRKAPP_StoredSetting110ForTest(&setting), 2u) << "only the two quick calls stored it";
        EXPECT_EQ(setting, 34u);
        EXPECT_EQ(TRKAPP_DialledTextsForTest(&dialled), 3u);
        EXPECT_EQ(std::string(dialled), "*91");
    });
}

}  // namespace

}  // namespace trk_dial_test

// The trunked configuration accessors and the request handles on the
// trunked configuration: the service mask's code window, the dial text
// slots, the own name's cache and its length limit, the own-range special
// idents, the stored protocol's repair, and the terminal packet sessions'
// replies (including an open message too short to read).
#include "trunked_app/trkapp_config_access.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "pers/datalink/mdlink_requests.h"
#include "storage/db_accessors.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "tests/drivers/board_start.h"
#include "tests/drivers/driver_support.h"
#include "tests/pers/pers_feature_support.h"
#include "tests/storage/db_test_support.h"
#include "tests/trunked_app/trkapp_config_support.h"
#include "tests/trunking/trk_support.h"
#include "api/nvs_control.h"
#include "trunked_app/trkapp_procedure.h"
#include "trunked_app/trkapp_callviews.h"
#include "trunked_app/trkapp_dial.h"
#include "trunked_app/trkapp_handles.h"
#include "trunked_app/trkapp_netcache.h"
#include "trunked_app/trkapp_terminal.h"

namespace trkapp_config_access_test {

namespace {

using trkapptest::Rows;

// The database rows come from LoadTrunked, which each test calls before it enters Check or
// WithSettings. Both of those clear what the accessors remember before the body runs, so the body
// reads the rows just loaded rather than values left by an earlier test. Check is for tests that
// need no settings item; WithSettings is for those that write one and read it back.
class ConfigAccess : public trkapptest::TrunkedDbFixture {
protected:
    // The lambda handed to OnBoard captures nothing, so the body reaches it through a static. The
    // static is assigned on every call; an initializer alone would keep the first test's body for
    // all later ones.
    static drvtest::Result Run(const std::function<void()>& body) {
        static std::function<void()> b;
        b = body;
        return drvtest::OnBoard([] {
            // Replies to the data terminal go to the "MAP27 task".
            boardstart::InitTaskQueue(OS_TASK_MAP27);
            // These resets must come before b(), because the body's first accessor call may
            // already fill a cache.
            DB_ResetAccessors();
            TRKAPP_NetCacheResetForTest();
            TRKAPP_ConfigAccessResetForTest();
            TRKAPP_ClearCallFlags(0xFF);
            API_TrkappLinksResetForTest();
            TRKAPP_HandlesResetForTest();
            PERS_LinkResetForTest();
            SYSERR_ResetForTest();
            b();
        });
    }
    // A fatal stop would cut the body short and leave its remaining expectations unchecked, so it
    // has to count as a failure in its own right.
    void Check(const std::function<void()>& body) {
        const drvtest::Result r = Run(body);
        EXPECT_FALSE(r.fatal) << "fatal stop " << r.code << " " << r.info;
    }
    // A boot with the settings store started (items written and read back).
    static void WithSettings(const std::function<void()>& body) {
        // The same static handover as in Run. The reset list here is shorter: it has no call for
        // the handles, the PERS links or SYSERR.
        static std::function<void()> b;
        b = body;
        perstest::WithStore([] {
            DB_ResetAccessors();
            TRKAPP_NetCacheResetForTest();
            TRKAPP_ConfigAccessResetForTest();
            TRKAPP_ClearCallFlags(0xFF);
            API_TrkappLinksResetForTest();
            b();
        });
    }
};

// The two rows run in parallel: 0x018703 gives the selection of each entry and 0x018700 its code.
// A code sets bit (code - 101), so 101 gives 0x0001 and 110 gives 0x0200, together 0x0201. If
// entry 5 were counted, its 102 would add bit 1 and the mask would be 0x0203.
TEST_F(ConfigAccess, ServiceMaskTakesCodes101To110OfTheSelection) {
    // Entry 5 belongs to selection 1: its 102 must not count.
    LoadTrunked(Rows({{0x018703, {0, 0, 0, 0, 0, 1}}, {0x018700, {100, 101, 110, 111, 101, 102}}}));
    Check([] {
        EXPECT_EQ(TRKAPP_LoadServiceMask(7), 7u);
        EXPECT_EQ(TRKAPP_GetServiceMask(), 0x0201) << "101 -> bit 0, 110 -> bit 9; 100 and 111 ignored";
    });
}

// Names by id come from the list group's range only: the same id in
// another group is not found; the name is cut to the buffer.
TEST_F(ConfigAccess, NameByIdTakesTheGroupRange) {
    // Three parallel columns joined by index: id, name and group. Id 1 stands in row 0 for group 0
    // and again in row 2 for group 1, so a search that ignored the group would return DISPATCH for
    // both.
    LoadTrunked("0x017F00[0] = 1\n0x017F00[1] = 2\n0x017F00[2] = 1\n"
                "0x017F01[0] = \"DISPATCH\"\n0x017F01[1] = \"GROUP 900\"\n0x017F01[2] = \"OTHER ONE\"\n"
                "0x017F03[0] = 0\n0x017F03[1] = 0\n0x017F03[2] = 1\n");
    Check([] {
        struct Case {
            uint8_t group;
            uint32_t id;
            uint32_t size;
            const char* want;
        };
        // With size 4 the name GROUP 900 becomes GRO, three characters plus the terminator, and
        // the returned length is that of the cut text, 3, not the full 9. An id that is not found
        // gives an empty string and length 0.
        static const Case cases[] = {
            {0, 1, 32, "DISPATCH"}, {0, 2, 32, "GROUP 900"}, {0, 2, 4, "GRO"},
            {1, 1, 32, "OTHER ONE"}, {1, 2, 32, ""}, {0, 9, 32, ""},
        };
        for (const Case& c : cases) {
            // The lookup takes no group argument; it uses the list group set last, so this call
            // has to come first in each round.
            TRKAPP_SetListGroup(c.group);
            char out[32];
            // The fill leaves no terminator in the buffer, so the string comparison holds only if
            // the lookup writes one itself, also when nothing is found.
            std::memset(out, 'x', sizeof out);
            EXPECT_EQ(TRKAPP_GetNameById(c.id, out, c.size), std::strlen(c.want)) << int(c.group) << " " << c.id;
            EXPECT_STREQ(out, c.want) << int(c.group) << " " << c.id;
        }
    });
}

// An entry's row by id: the row of the id in the list group's range (the
// same id in another group is not found; row 0 then).
TEST_F(ConfigAccess, EntryRowByIdTakesTheGroupRange) {
    // The row returned is the index in the whole table, not the position inside the group: id 1 in
    // group 1 is row 2, although it is that group's first entry.
    LoadTrunked("0x017F00[0] = 1\n0x017F00[1] = 2\n0x017F00[2] = 1\n0x017F00[3] = 7\n"
                "0x017F03[0] = 0\n0x017F03[1] = 0\n0x017F03[2] = 1\n0x017F03[3] = 1\n");
    Check([] {
        TRKAPP_DialResetForTest();
        struct Case {
            uint8_t group;
            uint32_t id;
            bool found;
            uint16_t row;
        };
        static const Case cases[] = {
            {0, 1, true, 0}, {0, 2, true, 1}, {1, 1, true, 2}, {1, 7, true, 3}, {0, 7, false, 0}, {1, 2, false, 0},
        };
        for (const Case& c : cases) {
            TRKAPP_SetListGroup(c.group);
            // The preset shows that the row is written even on a miss, where it becomes 0. Row 0
            // is also a real hit for id 1 in group 0, so a caller can tell the two apart only by
            // the return value.
            uint16_t row = 0xBEEF;
            EXPECT_EQ(TRKAPP_FindEntryRowById(c.id, &row), c.found) << int(c.group) << " " << c.id;
            EXPECT_EQ(row, c.row) << int(c.group) << " " << c.id;
        }
    });
}

TEST_F(ConfigAccess, DialTextSlots) {
    LoadTrunked("");
    Check([] {
        EXPECT_STREQ(TRKAPP_GetDialText(1), "*9#");
        EXPECT_TRUE(TRKAPP_HasDialText(1));
        EXPECT_STREQ(TRKAPP_GetDialText(7), "") << "an index above 3 is slot 3";
        EXPECT_FALSE(TRKAPP_HasDialText(2));
        // Filling slot 3 proves the clamp: an empty result for index 7 could have come from any
        // empty slot, but "55" read through index 9 can only come from slot 3.
        TRKAPP_SetDialTextSlotForTest(3, "55");
        EXPECT_STREQ(TRKAPP_GetDialText(9), "55");
    });
}

TEST_F(ConfigAccess, OwnNameLengthLimitAndCache) {
    LoadTrunked("");
    WithSettings([] {
        const std::string n31(31, 'a');
        const std::string n32(32, 'b');
        uint8_t outcome = 0;
        // The report count runs on, so the test keeps a starting value and compares against it.
        // The same call also fills in the latest outcome.
        const uint32_t reports = TRKAPP_IdentityReportsForTest(&outcome);
        TRKAPP_StoreOwnName(0, n32.c_str());
        EXPECT_TRUE(drvtest::Reported(TRKAPP_ERR_OWN_NAME_LENGTH));
        TRKAPP_IdentityReportsForTest(&outcome);
        EXPECT_EQ(outcome, 0) << "refused";
        TRKAPP_StoreOwnName(0, n31.c_str());
        // Two more than at the start: the refused 32-character name produced a report as well as
        // the stored 31-character one.
        EXPECT_EQ(TRKAPP_IdentityReportsForTest(&outcome), reports + 2);
        EXPECT_EQ(outcome, 1) << "stored";

        char buf[40];
        // 9 is neither of the two expected values, so the check also shows that the flag was
        // written.
        uint8_t fromConfig = 9;
        TRKAPP_GetOwnName(buf, sizeof buf, &fromConfig, nullptr);
        EXPECT_EQ(std::string(buf), n31);
        EXPECT_EQ(fromConfig, 0) << "the stored name, not the configured one";
        // Cut to the caller's buffer.
        char small[5];
        // Five bytes hold four characters and the terminator. Both optional outputs may be null.
        TRKAPP_GetOwnName(small, sizeof small, nullptr, nullptr);
        EXPECT_STREQ(small, "aaaa");

        // The cache is reloaded from the settings item.
        TRKAPP_ConfigAccessResetForTest();
        // With the cache dropped, the name can only come from the stored item, which shows that
        // storing did more than fill the cache.
        TRKAPP_GetOwnName(buf, sizeof buf, &fromConfig, nullptr);
        EXPECT_EQ(std::string(buf), n31);
        EXPECT_EQ(fromConfig, 0);

        // Cleared: the configured name again, and the report says so.
        TRKAPP_StoreOwnName(1, nullptr);
        // A first argument of 1 clears the name and needs no text; the flag then turns to 1 for
        // the configured name.
        TRKAPP_GetOwnName(buf, sizeof buf, &fromConfig, nullptr);
        EXPECT_EQ(fromConfig, 1);
        TRKAPP_IdentityReportsForTest(&outcome);
        EXPECT_EQ(outcome, 1);
    });
}

// The longest own name the network takes, by its name coding; none when
// the network does not take one.
TEST_F(ConfigAccess, OwnNameMaximumByCoding) {
    struct Case {
        const char* overlay;
        uint8_t max;
    };
    // 0x017802 decides whether a name is taken at all and 0x017816 selects the coding. The last
    // case keeps coding 0, which would allow 31, and still expects 0 because the first value
    // switches names off.
    const Case cases[] = {{"0x017802[0] = 1\n0x017816[0] = 0\n", 31}, {"0x017802[0] = 1\n0x017816[0] = 1\n", 27},
                          {"0x017802[0] = 1\n0x017816[0] = 4\n", 27}, {"0x017802[0] = 1\n0x017816[0] = 2\n", 13},
                          {"0x017802[0] = 1\n0x017816[0] = 3\n", 7},  {"0x017802[0] = 0\n0x017816[0] = 0\n", 0}};
    for (const Case& c : cases) {
        LoadTrunked(c.overlay);
        // Static because the lambda below captures nothing; it is set again for each case before
        // the body runs.
        static uint8_t s_max;
        s_max = c.max;
        WithSettings([] {
            char buf[40];
            uint8_t max = 99;
            TRKAPP_GetOwnName(buf, sizeof buf, nullptr, &max);
            EXPECT_EQ(max, s_max);
        });
    }
}

TEST_F(ConfigAccess, StoredProtocolRepairsAnOutOfRangeItem) {
    LoadTrunked("0x016A05[0] = 2");
    WithSettings([] {
        uint8_t item[4];
        // The item is four bytes, big-endian. 5 is outside the accepted values, and it is written
        // directly to the store because TRKAPP_StoreProtocol refuses such a value.
        be::Put32(item, 5);
        ASSERT_TRUE(NV_Begin());
        NV_WriteItem(TRKAPP_ITEM_PROTOCOL, item, sizeof item);
        NV_Commit(nullptr);
        EXPECT_EQ(TRKAPP_GetSelectionProtocol(), 2);
        // Reading has a side effect: the bad item is replaced by a value derived from the
        // selection, and the raw read that follows finds 1 in the store.
        EXPECT_EQ(TRKAPP_GetStoredProtocol(), 1) << "selection kind 2 is taken as 1";
        NV_ReadItem(TRKAPP_ITEM_PROTOCOL, item, sizeof item);
        EXPECT_EQ(be::Get32(item), 1u) << "and stored";
        // 2 is valid as a selection kind but not as a stored protocol, so it is reported and the
        // earlier 1 stays.
        TRKAPP_StoreProtocol(2);
        EXPECT_TRUE(drvtest::Reported(TRKAPP_ERR_PROTOCOL_VALUE));
        EXPECT_EQ(TRKAPP_GetStoredProtocol(), 1);
    });
}

TEST_F(ConfigAccess, SmallSettingsReadBackWhatWasWritten) {
    LoadTrunked("");
    WithSettings([] {
        EXPECT_EQ(TRKAPP_GetSetting108(), 0) << "unset";
        TRKAPP_SetSetting108(7);
        EXPECT_EQ(TRKAPP_GetSetting108(), 7);
        TRKAPP_StoreSetting110(0x1234);
        // The value written as setting 110 is the one the preferred group getter returns.
        EXPECT_EQ(TRKAPP_GetPreferredGroup(), 0x1234);
        uint8_t profile[TRKAPP_USER_PROFILE_SIZE];
        // Counting from 1 makes the pattern differ from the zeroed read buffer, so a read that did
        // nothing would fail the comparison.
        for (uint32_t i = 0; i < sizeof profile; ++i) profile[i] = static_cast<uint8_t>(i + 1);
        TRKAPP_WriteUserProfile(profile);
        uint8_t back[TRKAPP_USER_PROFILE_SIZE] = {};
        TRKAPP_ReadUserProfile(back);
        EXPECT_EQ(std::memcmp(profile, back, sizeof back), 0);
    });
}

TEST_F(ConfigAccess, OwnRangeAcceptsTheSpecialIdentsOfTheOwnPrefix) {
    LoadTrunked("");
    Check([] {
        if (TRKAPP_GetAddressFormat() != TRK_ADDRESS_FORMAT_24BIT) GTEST_SKIP() << "needs a 24-bit plan";
        const uint16_t prefix = TRKAPP_GetOwnAddress().prefix;
        const uint16_t high1 = TRKAPP_GetRange1High();
        // If range 1 reached the ident just below the special ones, that ident would be accepted
        // as an ordinary one and the third case would fail for the wrong reason.
        ASSERT_LT(high1, TRKAPP_OWN_SPECIAL_IDENT_FIRST - 1) << "range 1 must end below the special idents";
        struct Case {
            uint16_t prefix;
            uint16_t ident;
            bool own;
        };
        const Case cases[] = {
            {prefix, TRKAPP_OWN_SPECIAL_IDENT_FIRST, true},
            {prefix, TRKAPP_OWN_SPECIAL_IDENT_LAST, true},
            {prefix, TRKAPP_OWN_SPECIAL_IDENT_FIRST - 1, false},
            {prefix, TRKAPP_OWN_SPECIAL_IDENT_LAST + 1, false},
            {static_cast<uint16_t>(prefix + 1), TRKAPP_OWN_SPECIAL_IDENT_FIRST, false},
        };
        for (const Case& c : cases) {
            // The prefix sits above a 15-bit ident: prefix 1 with ident 3 packs to 0x8003.
            const TRK_PackedAddress a{TRK_ADDRESS_FORMAT_24BIT,
                                      static_cast<uint32_t>(c.prefix) << 15 | c.ident};
            EXPECT_EQ(TRKAPP_IsOwnRangeAddress(a, 1), c.own) << c.prefix << "/" << c.ident;
        }
        const TRK_PackedAddress mpt{TRK_ADDRESS_FORMAT_MPT1327, 0};
        EXPECT_FALSE(TRKAPP_IsOwnRangeAddress(mpt, 1));
        EXPECT_TRUE(drvtest::Reported(TRKAPP_ERR_OWN_RANGE_FORMAT));
    });
}

// Terminal replies: the last bytes sent.
std::vector<uint8_t> LastSent() {
    uint32_t n = 0;
    const uint8_t* p = TRKAPP_LastTerminalBytesForTest(&n);
    return std::vector<uint8_t>(p, p + n);
}

// A command carries a lead byte and a two-byte id, and 0x80 in the second byte marks a close.
// Replies repeat the id without that mark and end in a status byte, so closing id 6 with 90 80 06
// is answered by 90 00 06 and a status.
TEST_F(ConfigAccess, PacketSessionReplies) {
    LoadTrunked("");
    Check([] {
        TRKAPP_TerminalResetForTest();
        TRKAPP_SetTerminalLinkUpForTest(true);
        const uint8_t open5[3] = {0x90, 0x00, 0x05};
        TRKAPP_HandleSessionCommand(open5, sizeof open5);
        // The open command only takes a link slot. The session counts as open once event 0 arrives
        // for that slot, and the event number becomes the status byte of the reply.
        const uint32_t slot = PERS_FindLinkSlotById(5);
        ASSERT_NE(slot, PERS_LINK_NONE) << "a slot is asked for";
        TRKAPP_OnSessionEvent(slot, 0);
        EXPECT_EQ(TRKAPP_GetOpenSession(), 5);
        EXPECT_EQ(LastSent(), (std::vector<uint8_t>{0x90, 0x00, 0x05, 0}));

        struct Case {
            const char* what;
            std::vector<uint8_t> in;
            void (*handler)(const uint8_t*, uint32_t);
            std::vector<uint8_t> reply;
        };
        // Each case names an id other than the open 5, so each must be turned down with its own
        // status. Data arrives with lead byte 0x91, but its refusal goes out with 0x90.
        const Case cases[] = {
            {"open while open", {0x90, 0x00, 0x06}, &TRKAPP_HandleSessionCommand, {0x90, 0x00, 0x06, 4}},
            {"close another id", {0x90, 0x80, 0x06}, &TRKAPP_HandleSessionCommand, {0x90, 0x00, 0x06, 6}},
            {"data for another id", {0x91, 0x00, 0x07, 1, 2}, &TRKAPP_HandleSessionData, {0x90, 0x00, 0x07, 10}},
        };
        for (const Case& c : cases) {
            c.handler(c.in.data(), static_cast<uint32_t>(c.in.size()));
            EXPECT_EQ(LastSent(), c.reply) << c.what;
            EXPECT_EQ(TRKAPP_GetOpenSession(), 5) << c.what << ": the open session is kept";
        }

        // The close event of the open session clears it.
        TRKAPP_OnSessionEvent(slot, 5);
        EXPECT_EQ(TRKAPP_GetOpenSession(), TRKAPP_NO_SESSION);
        EXPECT_EQ(LastSent(), (std::vector<uint8_t>{0x90, 0x00, 0x05, 5}));
        // The event came for the slot of the open session, so it must not be reported as a close
        // of some other one.
        EXPECT_FALSE(drvtest::Reported(TRKAPP_ERR_SESSION_CLOSE_OTHER));
        TRKAPP_TerminalResetForTest();
    });
}

TEST_F(ConfigAccess, TerminalOpenReadsOnlyTheBytesThere) {
    LoadTrunked("");
    Check([] {
        TRKAPP_TerminalResetForTest();
        TRKAPP_SetTerminalLinkUpForTest(true);
        // Taken before the first message, so the check after the loop covers all six.
        const uint32_t sent = TRKAPP_TerminalSentCountForTest();
        struct Case {
            std::vector<uint8_t> msg;
            bool opens;
        };
        // These messages start directly with the id, without a lead byte. Byte 2 chooses the form:
        // 1 is the short one, complete with four bytes, and 0 is the long one, where byte 4 is
        // refused at 9 and accepted at 10. Every case has its own id, so a slot taken by one
        // cannot satisfy the lookup of another.
        const Case cases[] = {
            {{0x00, 0x09, 0x01}, false},              // 3 bytes: no byte 3
            {{0x00, 0x0A}, false},                    // the id only
            {{0x00, 0x0B, 0x01, 0x01}, true},         // a complete short open
            {{0x00, 0x0C, 0x02, 0x01}, false},        // byte 2 above 1
            {{0x00, 0x0D, 0x00, 0x01, 9, 0, 0, 0}, false},  // long with byte 4 below 10
            {{0x00, 0x0E, 0x00, 0x01, 10, 0, 0, 0}, true},
        };
        for (const Case& c : cases) {
            // Each message on its own heap block so a read past it is caught.
            auto* m = new uint8_t[c.msg.size()];
            std::memcpy(m, c.msg.data(), c.msg.size());
            TRKAPP_OpenTerminalSession(m, static_cast<uint32_t>(c.msg.size()));
            delete[] m;
            const uint16_t id = static_cast<uint16_t>(c.msg[0] << 8 | c.msg[1]);
            // An accepted open is recognized by the link slot now held under its id; 0x00, 0x0B is
            // looked up as 11.
            EXPECT_EQ(PERS_FindLinkSlotById(id) != PERS_LINK_NONE, c.opens) << "id " << id;
        }
        EXPECT_EQ(TRKAPP_TerminalSentCountForTest(), sent) << "refused opens send no reply";
        TRKAPP_TerminalResetForTest();
    });
}

}  // namespace

}  // namespace trkapp_config_access_test

// The dial-string parser on the trunked configuration: code conversion and
// table order, the number element and its end, prefixes, the service and
// "#" forms, the long-number fallback, quick-dial nesting and the heap.
#include "trunked_app/dial/trkapp_dial_strings.h"

#include <cstring>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "mpt1327/stack/trk_address.h"
#include "storage/db_accessors.h"
#include "system/os_heap.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "tests/drivers/driver_support.h"
#include "tests/storage/db_test_support.h"
#include "tests/trunked_app/trkapp_config_support.h"
#include "tests/trunking/trk_support.h"
#include "trunked_app/dial/trkapp_plans.h"
#include "location/gps.h"
#include "trunked_app/standin_trkapp_ops.h"
#include "trunked_app/trkapp_reports.h"
#include "trunked_app/trkapp_chanlist.h"
#include "trunked_app/trkapp_lists.h"
#include "trunked_app/trkapp_netcache.h"
#include "trunked_app/trkapp_mode.h"
#include "trunked_app/trkapp_options.h"
#include "trunked_app/trkapp_services.h"
#include "pers/pers_requests.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "trunking/app_interface/trk_dial.h"

namespace trkapp_dial_strings_test {

namespace {

// Plan 0x01 (field value 0), own prefix 40, dispatcher 7777, own individual
// range 100..180 and group range 300..320, two-digit individual and group
// numbers on, every permission granted.
constexpr const char* kBase =
    "0x017300[0] = 0\n0x017301[0] = 40\n0x017309[0] = 7777\n0x017304[0] = 0\n0x017307[0] = 0\n"
    "0x017302[0] = 100\n0x017303[0] = 180\n0x017305[0] = 300\n0x017306[0] = 320\n"
    "0x017803[0] = 1\n0x017804[0] = 8100\n0x017805[0] = 1\n0x017806[0] = 8100\n"
    "0x018200[0] = 1\n0x018202[0] = 1\n0x018203[0] = 1\n0x018204[0] = 1\n0x018205[0] = 1\n"
    "0x018206[0] = 1\n0x018207[0] = 1\n0x018208[0] = 1\n0x018209[0] = 1\n0x01820A[0] = 1\n"
    "0x01820B[0] = 1\n0x01820C[0] = 1\n0x01820D[0] = 1\n0x01820E[0] = 1\n0x017D00[0] = 1\n"
    // The status list holds 5, 7, 9, 20 and 21; selectors 0..4012 are in service.
    "0x017E00[0] = 5\n0x017E00[1] = 7\n0x017E00[2] = 9\n0x017E00[3] = 20\n0x017E00[4] = 21\n0x017E02[0..4] = 0\n"
    "0x017E03[0..4] = 0\n"
    "0x016400[0] = 0\n0x016401[0] = 4012\n0x016407[0] = 0\n";

// The options record of a plain case: highest status 20, default status 9
// (which the provider reserves), calls rather than statuses, texts of up to
// 255 characters.
TRKAPP_OptionsRecord PlainOptions(uint32_t max_text = 255) {
    TRKAPP_OptionsRecord o{};
    o.maxStatus = 20;
    o.reservedStatusA = 9;
    o.reservedStatusB = 9;
    o.textSizeUnit = 1;
    o.maxTextSize = max_text;
    return o;
}

// The list-position announcements (request 0x1C47) the parser posted: their
// kind and text.
std::vector<std::pair<uint32_t, std::string>> Announced() {
    std::vector<std::pair<uint32_t, std::string>> out;
    drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) {
        if (m->number != PERS_MSG_1C47) return;
        const auto* p = reinterpret_cast<const uint8_t*>(m);
        out.emplace_back(be::Get32(p + 12), std::string(reinterpret_cast<const char*>(p + 22), p[21]));
    });
    return out;
}

constexpr TRKAPP_DialResult kInvalid{0, 0};
constexpr TRKAPP_DialResult kBarred{1, 0};

struct Case {
    const char* text;
    TRKAPP_DialResult verdict;
};

class DialStrings : public trkapptest::TrunkedDbFixture {
protected:
    void LoadTrunked(const std::string& overlay = {}) { TrunkedDbFixture::LoadTrunked(kBase, overlay); }
    // Runs body on a booted board with the answers of the application's
    // operations set for a plain case.
    void Check(const std::function<void()>& body) {
        static std::function<void()> b;
        b = body;
        const drvtest::Result r = drvtest::OnBoard([] {
            DB_ResetAccessors();
            TRKAPP_NetCacheResetForTest();
            TRKAPP_OpsDialResetForTest();
            TRKAPP_ResetOptionsForTest();
            TRKAPP_PlansResetForTest();
            TRKAPP_DialStringsResetForTest();
            TRKAPP_ModeResetForTest();
            Announced();
            STANDIN_Reset();
            SYSERR_ResetForTest();
            TRKAPP_DialOpsAnswers a{};
            a.position_available = true;
            a.report_default = true;
            TRKAPP_SetDialOpsForTest(&a);
            const TRKAPP_OptionsRecord o = PlainOptions();
            TRKAPP_InstallOptions(&o);
            b();
        });
        EXPECT_FALSE(r.fatal) << "fatal stop " << r.code << " " << r.info;
    }
    static TRKAPP_DialResult Parse(const std::string& text, uint8_t trusted = 0) {
        return TRKAPP_ParseDial(text.c_str(), trusted, TRKAPP_GetWorkingRequest());
    }
    static const TRKAPP_CallRequest& Req() { return *TRKAPP_GetWorkingRequest(); }
    static TRK_AddressParts Address() {
        return TRK_UnpackAddress(TRK_PackedAddress{Req().address.trunked.format, Req().address.trunked.value});
    }
    static void ExpectCases(std::initializer_list<Case> cases) {
        for (const Case& c : cases) {
            const TRKAPP_DialResult v = Parse(c.text);
            EXPECT_EQ(v.status, c.verdict.status) << c.text;
            EXPECT_EQ(v.cls, c.verdict.cls) << c.text;
        }
    }
    static void SetOps(const std::function<void(TRKAPP_DialOpsAnswers&)>& change) {
        TRKAPP_DialOpsAnswers a{};
        a.position_available = true;
        a.report_default = true;
        change(a);
        TRKAPP_SetDialOpsForTest(&a);
    }
};

TEST_F(DialStrings, ElementLength) {
    struct L {
        std::vector<uint8_t> codes;
        uint8_t length;
    };
    const L cases[] = {
        {{1, 2, 3, 11}, 3},      {{1, 2, 10, 4, 11}, 2}, {{10, 5, 11}, 2},    {{10, 5, 10}, 2},
        {{10, 4, 9, 11}, 3},     {{10, 4, 9, 9, 11}, 0}, {{10, 11}, 0},       {{10, 10, 11}, 0},
        {{11}, 0},
    };
    for (const L& c : cases) EXPECT_EQ(TRKAPP_ElementLength(c.codes.data()), c.length);
    // A run of more than 255 digits wraps.
    std::vector<uint8_t> run(260, 7);
    run.push_back(11);
    EXPECT_EQ(TRKAPP_ElementLength(run.data()), 4);
}

TEST_F(DialStrings, ConversionAndTableOrder) {
    LoadTrunked();
    Check([] {
        ExpectCases({
            {"25", {2, 2}},    {"25#", {2, 2}},  {"25##", kInvalid}, {"2a", kInvalid},  {"2 5", kInvalid},
            {"#", kInvalid},   {"*0", {2, 1}},   {"*0#", {2, 1}},    {"*05#", {2, 2}},  {"*05", {2, 2}},
            {"*91", {2, 1}},   {"*91#", {2, 1}}, {"*91#5", kInvalid}, {"*912345", {2, 1}}, {"*9123456", kInvalid},
            {"*#", {4, 8}},    {"*", {4, 8}},    {"*482#", kInvalid}, {"*77#", kInvalid},
        });
        // "*0" is the dispatcher recall: a new call to the dispatcher.
        Parse("*0");
        EXPECT_EQ(Req().type, TRKAPP_REQ_RECALL);
        EXPECT_EQ(Req().recall, 0u);
        EXPECT_EQ(Address().high, 40);
        EXPECT_EQ(Address().low, 7777);
        // "#0#" recalls it.
        EXPECT_EQ(Parse("#0#").status, 2u);
        EXPECT_EQ(Req().recall, 1u);
        EXPECT_EQ(Address().low, 7777);
        // "*05#" is status 5 to the dispatcher.
        Parse("*05#");
        EXPECT_EQ(Req().type, TRKAPP_REQ_STATUS);
        EXPECT_EQ(Req().status, 5);
        EXPECT_EQ(Address().low, 7777);
        // "*91" and "*91#" build the same request.
        Parse("*91");
        const TRKAPP_CallRequest a = Req();
        Parse("*91#");
        EXPECT_EQ(std::memcmp(&a, &Req(), sizeof a), 0);
        EXPECT_EQ(a.source, 0x41);
    });
}

TEST_F(DialStrings, EmptyTextLeavesTheWorkingRecordAlone) {
    LoadTrunked();
    Check([] {
        Parse("25");
        const TRKAPP_CallRequest before = Req();
        TRKAPP_CallRequest out{};
        const TRKAPP_DialResult v = TRKAPP_ParseDial("", 0, &out);
        EXPECT_EQ(v.status, 0u);
        EXPECT_EQ(std::memcmp(&before, &Req(), sizeof before), 0);
        // A separate out record gets the whole working record.
        TRKAPP_ParseDial("26", 0, &out);
        EXPECT_EQ(std::memcmp(&out, &Req(), sizeof out), 0);
    });
}

TEST_F(DialStrings, CallOptionPrefixesByPlan) {
    struct P {
        const char* overlay;
        const char* text;
        TRKAPP_DialResult verdict;
        uint16_t flags;
    };
    // Plan 0x40: own prefix 40 under fleet numbering; 20200 is fleet 20 member 200.
    const P cases[] = {
        {"0x017300[0] = 6", "*8*1*20200", {2, 2}, 1},
        {"0x017300[0] = 6", "*8*3*20200", {2, 2}, 3},
        {"0x017300[0] = 6", "*81*20200", {2, 2}, 3},
        {"0x017300[0] = 6", "*83*20200", {2, 2}, 1},
        {"0x017300[0] = 6", "*82*20200", {2, 2}, 2},
        {"0x017300[0] = 6", "*9*20200", {2, 2}, 0x2000},
        {"0x017300[0] = 6", "*9*8*20200", {0, 0}, 0x2000},  // an option after an emergency prefix
        {"0x017300[0] = 6", "*1*20905", {2, 3}, 0x40},
        {"0x017300[0] = 6", "*1*20200", {0, 0}, 0x40},  // a group prefix needs a group number
        // Plan 0x01: "*8*" then the group prefix "1*".
        {"", "*8*1*95", {2, 3}, 0x43},
        {"", "*8*1*25", {0, 0}, 0x43},
        {"", "*83*25", {2, 2}, 1},
        {"", "*11*95", {2, 3}, 0x140},
        {"", "*1*1*95", {0, 0}, 0x40},
    };
    for (const P& c : cases) {
        LoadTrunked(c.overlay);
        Check([&c] {
            const TRKAPP_DialResult v = Parse(c.text);
            EXPECT_EQ(v.status, c.verdict.status) << c.text;
            EXPECT_EQ(v.cls, c.verdict.cls) << c.text;
            EXPECT_EQ(Req().flags, c.flags) << c.text;
        });
    }
}

TEST_F(DialStrings, LongNumberFallback) {
    const std::string zero11 = "01234567890";
    const std::string one11 = "11234567890";
    LoadTrunked();
    Check([&] {
        EXPECT_EQ(Parse(zero11).status, 2u);
        EXPECT_EQ(Parse(zero11).cls, 5u);
        EXPECT_EQ(Req().addressKind, TRKAPP_ADDR_PUBLIC_DIGITS);
        EXPECT_EQ(Req().address.digits.count, 10);
        EXPECT_EQ(Req().address.digits.packed[0], 0x12);
        EXPECT_EQ(Req().address.digits.packed[4], 0x90);
        EXPECT_EQ(Parse(one11).status, 0u);
        // At most 32 digits.
        EXPECT_EQ(Parse("0" + std::string(31, '5')).status, 2u);
        EXPECT_EQ(Parse("0" + std::string(32, '5')).status, 0u);
        // A run of more than 255 digits wraps its length; the end check
        // then refuses it.
        EXPECT_EQ(Parse(std::string(260, '1')).status, 0u);
        EXPECT_EQ(Parse("0" + std::string(259, '1')).status, 0u);
    });
    // Plans 0x40 and 0x80: up to 46 digits, which reach byte 35 of the request.
    LoadTrunked("0x017300[0] = 6");
    Check([] {
        const std::string d46 = "01" + std::string(43, '2') + "9";
        EXPECT_EQ(Parse(d46).cls, 5u);
        EXPECT_EQ(Req().address.digits.count, 46);
        EXPECT_EQ(Req().address.digits.packed[22], 0x29);
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(&Req())[36], 0) << "nothing behind the digits";
        EXPECT_EQ(Parse("02" + std::string(44, '3')).cls, 4u);
        EXPECT_EQ(Parse("01" + std::string(45, '2')).status, 0u);
    });
    LoadTrunked("0x018204[0] = 0");
    Check([&] {
        ExpectCases({{zero11.c_str(), kBarred}, {one11.c_str(), kBarred}});
        // A trusted pass skips the permission.
        EXPECT_EQ(Parse(zero11, 1).status, 2u);
    });
}

TEST_F(DialStrings, TrustedPassSkipsPermissionsAndRanges) {
    // Member 25 lies above the individual limit, special idents are barred.
    LoadTrunked("0x017804[0] = 104\n0x018208[0] = 0");
    Check([] {
        ExpectCases({{"25", kInvalid}, {"111", kBarred}});
        EXPECT_EQ(Parse("25", 1).status, 2u);
        EXPECT_EQ(Address().low, 105);
        EXPECT_EQ(Parse("111", 1).cls, 7u);
        EXPECT_EQ(Address().low, 8171);
        EXPECT_EQ(TRKAPP_IsDialTrusted(), 0) << "the flags belong to one pass";
        EXPECT_EQ(TRKAPP_GetRangeCheckFlag(), 1);
    });
}

TEST_F(DialStrings, QuickDialNesting) {
    // The selection's dial list: entries 12, 13 (selects entry 12 again) and
    // 14.
    LoadTrunked("0x017F00[0] = 12\n0x017F00[1] = 13\n0x017F00[2] = 14\n0x017F01[0] = \"*91\"\n"
                "0x017F01[1] = \"12\"\n0x017F01[2] = \"*05#\"\n0x017F03[0..2] = 0\n");
    Check([] {
        const uint32_t live = [] {
            OS_HeapStats s{};
            OS_HeapGetStats(&s);
            return s.live_count;
        }();
        EXPECT_EQ(Parse("12#").status, 2u);
        EXPECT_EQ(Parse("12#").cls, 1u);
        EXPECT_EQ(Req().source, 0x41);
        EXPECT_STREQ(TRKAPP_GetExpandedText(), "*91");
        // Each pass announced entry 12: request 0x1C47 of kind 3 with its text.
        const auto announced = Announced();
        ASSERT_EQ(announced.size(), 2u);
        EXPECT_EQ(announced[1], (std::pair<uint32_t, std::string>{3, "*91"}));
        // A quick-dial entry that selects a quick-dial entry: a third pass.
        ExpectCases({{"13", kInvalid}, {"15", kInvalid}});
        // The stored string's status message, parsed trusted.
        ExpectCases({{"14", {2, 2}}});
        OS_HeapStats s{};
        OS_HeapGetStats(&s);
        EXPECT_EQ(s.live_count, live) << "every pass frees its buffers";
    });
    // The quick-dial records of the zone.
    LoadTrunked("0x018217[0] = 1");
    Check([] {
        SetOps([](TRKAPP_DialOpsAnswers& a) {
            a.first_index = 30;
            a.quick_record_found = true;
            a.quick_record = TRKAPP_QuickRecord{5, 1, 41, 300, {}};
        });
        // The current zone is the channel list's: entry 0 in zone 2.
        TRKAPP_ListChangedMsg m{};
        m.header_msg = OS_Message{sizeof m, TRKAPP_MSG_LIST_CHANGED, OS_MSG_KIND_QUEUED};
        auto* entry = static_cast<TRKAPP_ListEntry*>(OS_Calloc(1, sizeof(TRKAPP_ListEntry)));
        entry->addrFormat = 1;
        entry->zone = 2;
        m.header.capacity = 1;
        m.header.count = 1;
        m.header.entries = reinterpret_cast<TRKAPP_WorkEntry*>(entry);
        m.stored_count = 1;
        TRKAPP_InstallListCopy(&m.header_msg);
        EXPECT_EQ(Parse("12").cls, 3u);
        EXPECT_EQ(Req().valueA, 2);
        EXPECT_EQ(Req().valueB, 41);
        EXPECT_EQ(Req().flags & TRKAPP_REQF_GROUP, TRKAPP_REQF_GROUP);
        EXPECT_EQ(Address().low, 300);
        TRKAPP_FreeListCopy();
    });
}

TEST_F(DialStrings, TextMessages) {
    LoadTrunked();
    Check([] {
        const std::string t176(176, 'x');
        ExpectCases({
            {"*2*hi there*25", {2, 2}},
            {"*2*a#b*95#", {2, 3}},
            {"*2**25", kInvalid},    // no text
            {"*2*hi there", kInvalid},  // no address
            {"*2*hi*2a", kInvalid},
        });
        Parse("*2*hi there*25");
        EXPECT_EQ(Req().type, TRKAPP_REQ_TEXT);
        EXPECT_EQ(Req().textLength, 8);
        EXPECT_EQ(std::string(Req().text, 8), "hi there");
        // The configured maximum of 255 is held to the text field's 176.
        EXPECT_EQ(Parse("*2*" + t176 + "*25").status, 2u);
        EXPECT_EQ(Req().textLength, 176);
        EXPECT_EQ(Req().fleetBase, 100) << "the field after the text is the number's";
        EXPECT_EQ(Parse("*2*" + t176 + "x*25").status, 0u);
        const TRKAPP_OptionsRecord o = PlainOptions(3);
        TRKAPP_InstallOptions(&o);
        ExpectCases({{"*2*abc*25", {2, 2}}, {"*2*abcd*25", kInvalid}});
    });
    LoadTrunked("0x017D00[0] = 0");
    Check([] {
        ExpectCases({{"*2*hi*25", kBarred}});
        EXPECT_EQ(Parse("*2*hi*25", 1).status, 2u);
    });
}

TEST_F(DialStrings, StatusMessages) {
    LoadTrunked();
    Check([] {
        ExpectCases({
            {"*07#", {2, 2}},  {"*020#", {2, 2}}, {"*021#", kInvalid},  // above the highest status 20
            {"*00007#", kInvalid}, {"*0007#", {2, 2}}, {"*07*95", {2, 2}}, {"*07*25#", {2, 2}}, {"*07*2a", kInvalid},
            {"*07**1990", {2, 2}},
        });
        Parse("*07*95");
        EXPECT_EQ(Req().flags & TRKAPP_REQF_GROUP, TRKAPP_REQF_GROUP);
        Parse("*07**1990");
        EXPECT_EQ(Req().address.trunked.value, 0xFFFFEEu);
        // Not in the status list: not permitted; in it, but reserved by the
        // provider: invalid.
        ExpectCases({{"*06#", kBarred}, {"*09#", kInvalid}});
    });
    // An entry of the list switched off bars the status.
    LoadTrunked("0x017E03[1] = 1\n0x017E05[1] = 0\n");
    Check([] { ExpectCases({{"*07#", kInvalid}, {"*05#", {2, 2}}}); });
}

TEST_F(DialStrings, StatusReportRequest) {
    LoadTrunked();
    Check([] {
        ExpectCases({{"*23*5", {2, 27}}, {"*23*5*25", {2, 27}}, {"*23*123", kInvalid}, {"*23*", kInvalid}});
        SetOps([](TRKAPP_DialOpsAnswers& a) { a.report_state = GPS_FIX_VALID; });
        Parse("*23*5*95");
        EXPECT_EQ(Req().type, TRKAPP_REQ_STATUS_REPORT);
        EXPECT_EQ(Req().reportNumber, 5u);
        EXPECT_EQ(Req().reportDestHigh, 40);
        EXPECT_EQ(Req().reportDestLow, 305);
        EXPECT_EQ(Req().reportDestGroup, 1);
        {
            // The request's report block holds the snapshot's fix state and
            // the gathered status block (the report number in its reason class).
            TRKAPP_PositionReport filled{};
            std::memcpy(&filled, reinterpret_cast<const uint8_t*>(&Req()) + 504, sizeof filled);
            EXPECT_EQ(filled.position.fix_state, GPS_FIX_VALID);
            TRKAPP_StatusBlock gathered{};
            TRKAPP_GatherStatusReport(reinterpret_cast<uint8_t*>(&gathered));
            TRKAPP_StatusBlock block{};
            std::memcpy(&block, filled.block, sizeof block);
            EXPECT_EQ(block.profileActive, gathered.profileActive);
            EXPECT_EQ(std::memcmp(block.version, gathered.version, sizeof block.version), 0);
            EXPECT_EQ(block.reasonClass, 5u);
        }
        SetOps([](TRKAPP_DialOpsAnswers& a) { a.position_available = false; });
        ExpectCases({{"*23*", {0, 27}}, {"*23*5", {0, 27}}});
        SetOps([](TRKAPP_DialOpsAnswers& a) {
            a.position_available = true;
            a.report_state = 3;
        });
        ExpectCases({{"*23*5", {0, 27}}});
    });
}

TEST_F(DialStrings, LocalFunctionsAndSelectors) {
    LoadTrunked();
    Check([] {
        SetOps([](TRKAPP_DialOpsAnswers& a) { a.selection_ids[2] = true; });
        // The mode module starts once and stops once.
        ExpectCases({
            {"*47#", {4, 16}}, {"*48#", {4, 10}}, {"*48#", {1, 10}}, {"*480#", {4, 8}}, {"*49#", {4, 12}},
            {"*461#", {4, 30}}, {"*462#", {4, 29}}, {"*703#", {4, 17}}, {"*704#", kBarred}, {"*53#", {4, 22}},
            {"#53#", {4, 23}}, {"#48#", {4, 11}}, {"#48#", {1, 11}}, {"*53*95", {4, 18}}, {"#53*95", {4, 19}},
            {"*66*25", {4, 20}},
            // Selection kind 0: five digits only.
            {"*50*00012", {3, 14}}, {"*50*14012", {3, 14}}, {"*50*12", kInvalid}, {"*50*01024", kInvalid},
            {"*50*40012", kInvalid}, {"*50*14013", kInvalid} /* no service range */, {"#50#", {3, 15}},
        });
        Parse("*703#");
        EXPECT_EQ(Req().switchIndex, 2);
        // "*49#" set both mode bits; "*491#" leaves 0x02, "*492#" leaves
        // 0x01, "#49#" clears both.
        EXPECT_EQ(TRKAPP_GetModeBits(), 0x03u);
        Parse("*491#");
        EXPECT_EQ(TRKAPP_GetModeBits(), 0x02u);
        Parse("*492#");
        EXPECT_EQ(TRKAPP_GetModeBits(), 0x01u);
        Parse("#49#");
        EXPECT_EQ(TRKAPP_GetModeBits(), 0u);
    });
    // Selector forms read the options mask.
    Check([] {
        TRKAPP_OptionsRecord o{};
        o.callOptionMask = 0x82;
        TRKAPP_InstallOptions(&o);
        ExpectCases({{"*41*25", {2, 2}}, {"*411*25", {2, 2}}, {"*412*25", kBarred}, {"#41#", {2, 1}},
                     {"#45#", {2, 1}}, {"#452#", kBarred}, {"*44*25*26", {2, 2}}, {"*442*25*26", kBarred}});
        Parse("*41*25");
        EXPECT_EQ(Req().selectorMask, 0x03);
        Parse("*44*25*26");
        EXPECT_EQ(Req().selectorMask, 0x02);
        EXPECT_EQ(TRK_UnpackAddress(TRK_PackedAddress{Req().secondAddress.format, Req().secondAddress.value}).low,
                  105);
        EXPECT_EQ(Address().low, 106);
    });
}

TEST_F(DialStrings, AllCallsAndShortIdentsByPlan) {
    // 24-bit addresses; the configured emergency target is prefix 3, ident
    // 4711.
    LoadTrunked("0x017300[0] = 6\n0x01730A[0] = 3\n0x01730B[0] = 4711");
    Check([] {
        ExpectCases({{"*1961#", {2, 3}}, {"*1975#", kBarred}, {"*1987#", {2, 1}}, {"*12*20200", kBarred}});
        Parse("*1972#");
        EXPECT_EQ(Req().address.trunked.value, 0xFFFFFEu);
        EXPECT_EQ(Req().flags, TRKAPP_REQF_EMERGENCY | TRKAPP_REQF_GROUP | TRKAPP_REQF_BROADCAST);
        // The dispatcher calls of 24-bit plans go to the configured target.
        const TRK_PackedAddress e = TRKAPP_GetEmergencyAddress();
        EXPECT_EQ(e.format, TRK_ADDRESS_FORMAT_24BIT);
        EXPECT_EQ(e.value, 3u * 32768 + 4711);
    });
    LoadTrunked();
    Check([] {
        ExpectCases({{"*1961#", kInvalid}, {"*1981#", {2, 1}}, {"999", {2, 7}},
                     {"105", kInvalid} /* no switch table entry */});
        Parse("999");
        EXPECT_EQ(Req().flags, TRKAPP_REQF_EMERGENCY);
        EXPECT_EQ(Address().low, 8180);
    });
}

TEST_F(DialStrings, RecallForms) {
    LoadTrunked();
    Check([] {
        ExpectCases({{"#0#", kInvalid} /* nothing remembered yet */, {"*0*25", {2, 1}}, {"*0*95", kInvalid},
                     {"#0*26", {2, 1}}});
        EXPECT_EQ(Req().recall, 1u);
        EXPECT_EQ(Address().low, 106);
        // "#0*" does not overwrite the remembered address of "*0*25".
        Parse("#0#");
        EXPECT_EQ(Address().low, 105);
        // Status instead of call: the recall becomes the default status.
        TRKAPP_OptionsRecord o{};
        o.statusFree = 1;
        o.maxStatus = 20;
        o.reservedStatusA = 7;
        TRKAPP_InstallOptions(&o);
        ExpectCases({{"*0#", {2, 2}}, {"#0#", kBarred}, {"#0*25", kBarred}});
        Parse("*0*25");
        EXPECT_EQ(Req().type, TRKAPP_REQ_STATUS);
        EXPECT_EQ(Req().status, 7);
    });
    LoadTrunked("0x017309[0] = 0");
    Check([] { ExpectCases({{"*0#", kInvalid}, {"*0", kInvalid}, {"*05#", kInvalid}}); });
}

}  // namespace

}  // namespace trkapp_dial_strings_test

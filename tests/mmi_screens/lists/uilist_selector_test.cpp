// List selector state: the active list without a choice, the channel event
// 0x2C00 through call processing's relay, the selection start 0x2C16 as its
// sender lays it out, the mode event and the clear of 0x1C80.
#include <gtest/gtest.h>

#include "callproc/context/cp_list_select.h"
#include "storage/db_accessors.h"
#include "tests/callproc/context/channel_support.h"
#include "tests/mmi_screens/lists/list_support.h"
#include "tests/storage/db_test_support.h"

namespace uilist_selector_test {

namespace {
using namespace listtest;

// The rows only give the provider bound below something to hold; the tests never read them back.
const Item kTwo[] = {{"x", 2, 1}, {"y", 2, 2}};

// Group records 0..3 of table 0x10: record 1 a type-2 selection (A 0, B 2),
// record 2 of type B 5 with list 0x011021 = 8.
class UilistSelector : public dbtest::DbFixture {
protected:
    // The base fixture is set up first, then the edited configuration is loaded. A failed load is
    // a fatal assertion, so the test body does not run on missing records.
    void SetUp() override {
        DbFixture::SetUp();
        chtest::ConfigEdit c;
        c.Entries(0x10, 4).Set(0x011002, 1, {0}).Set(0x011006, 1, {2}).Set(0x011006, 2, {5}).Set(0x011021, 2, {8});
        ASSERT_TRUE(Load(1, c.Build()));
    }
};

// Begin() runs ahead of the body inside the board run. A fatal stop comes back in the result and
// fails the test here, with its code and info in hex.
template <typename F>
void OnBoard(F body) {
    const drvtest::Result r = drvtest::OnBoard([body] {
        Begin();
        body();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// The relay's 0x2C00 for a channel (0xFFFF: none).
Bytes Relayed(uint16_t channel) {
    // The header is written through the struct, while the payload words are put big-endian at
    // fixed offsets, the channel at byte 16. The relay's output is then pumped and filtered by
    // number.
    Bytes in(20, 0);
    auto* h = reinterpret_cast<OS_Message*>(in.data());
    h->length = 20;
    h->number = CP_MSG_CALL_STATE;
    be::Put32(in.data() + 8, 4);
    be::Put32(in.data() + 12, 2);
    be::Put16(in.data() + 16, channel);
    CP_RelayCallState(h);
    const auto out = Numbered(Pump(), CP_MSG_CALL_STATE_RELAY);
    EXPECT_EQ(out.size(), 1u);
    // EXPECT_EQ does not stop the function, so an empty result is handled here instead of indexing
    // an empty vector.
    return out.empty() ? Bytes{} : out[0];
}

TEST_F(UilistSelector, ChannelEventsThroughTheRelay) {
    OnBoard([] {
        EXPECT_EQ(UILIST_GetActiveListId(), 1) << "no event, no stored channel";
        EXPECT_EQ(UILIST_GetCurrentEntry(), 0xFFFF);
        // Static, because a lambda stored as a plain function pointer cannot capture a local. It
        // is zeroed by hand since a static keeps its value between runs.
        static uint32_t heard;
        heard = 0;
        static UILIST_ProviderOps listening;
        listening = kArrayOps;
        listening.on_message = [](void*, ListProvider**) -> uint32_t {
            ++heard;
            return 1;
        };
        uint8_t index = 0;
        UILIST_AllocContext(0, 3, 1, 0, &index);
        UILIST_BindProvider(index, 1, 0, 0, NewArray(kTwo, 2), &listening);

        // Non-empty values go in first, so that the empty readings after the event prove a clear
        // and not just an untouched start state.
        UILIST_SelectorSetWordA(5);
        UILIST_SelectorSetWordB(6);
        UILIST_SelectorSetFlagC(1);
        Bytes m = Relayed(3);
        UILIST_ClearSelectorAndReload(Msg(m));
        EXPECT_EQ(UILIST_GetCurrentEntry(), 3);
        EXPECT_EQ(UILIST_GetActiveListId(), DB_GetParam010700(3));
        EXPECT_EQ(UILIST_GetSecondChannel(), 0xFFFF);
        EXPECT_EQ(UILIST_GetSelectionChannel(), 0xFFFF);
        EXPECT_EQ(UILIST_GetSelectionSubFlag(), 0);
        EXPECT_EQ(heard, 1u);

        // An event without a channel must leave entry 3 in place yet still reach the provider, so
        // the count goes from 1 to 2.
        m = Relayed(0xFFFF);
        UILIST_ClearSelectorAndReload(Msg(m));
        EXPECT_EQ(UILIST_GetCurrentEntry(), 3) << "kept";
        EXPECT_EQ(heard, 2u) << "the lists still hear of it";
    });
}

TEST_F(UilistSelector, SelectionStartModeAndClears) {
    OnBoard([] {
        // As call processing sends it: owners at 12 and 13, record at 14, channel at 16.
        Bytes start = Request(0x2C16, 20, 4);
        start[12] = 4;
        start[13] = 2;
        be::Put16(start.data() + 14, 1);
        be::Put16(start.data() + 16, 6);
        EXPECT_EQ(UILIST_SelectorStart(Msg(start)), 0u);
        EXPECT_EQ(UILIST_IsSelectionRunning(), 1);
        EXPECT_TRUE(UILIST_IsSelectionType2());
        EXPECT_FALSE(UILIST_IsSelectionType1());
        EXPECT_EQ(UILIST_GetSelectionRecord(), 1);
        EXPECT_EQ(UILIST_GetCurrentEntry(), 6) << "type 2: the channel of byte 16";
        EXPECT_EQ(UILIST_GetActiveListId(), DB_GetParam010700(6));

        // The same message is reused with record 2, whose B is 5. Channel 7 is therefore ignored,
        // entry 6 from the first start stays, and the list is the record's 8.
        be::Put16(start.data() + 14, 2);
        be::Put16(start.data() + 16, 7);
        UILIST_SelectorStart(Msg(start));
        EXPECT_EQ(UILIST_GetCurrentEntry(), 6) << "another type keeps the channel";
        EXPECT_EQ(UILIST_GetActiveListId(), 8) << "and takes the record's list";
        UILIST_SelectorStop();
        EXPECT_EQ(UILIST_IsSelectionRunning(), 0);

        struct ModeCase {
            uint32_t event;
            uint32_t mode;
        };
        // Events 1 and 3 give mode 1, 2 and 4 give mode 2, and 0 and 9 give 0. Event 2 comes last
        // because the check after the loop needs mode 2 to be left set.
        const ModeCase modes[] = {{1, 1}, {3, 1}, {4, 2}, {0, 0}, {9, 0}, {2, 2}};
        for (const ModeCase& c : modes) {
            Bytes e = Request(0x1C89, 16);
            be::Put32(e.data() + 12, c.event);
            UILIST_SelectorSetMode(Msg(e));
            EXPECT_EQ(UILIST_GetSelectorMode(), c.mode) << c.event;
        }
        EXPECT_FALSE(UILIST_IsModeNotTwo());

        UILIST_SelectorSetWordA(5);
        Bytes display = Request(0x1C80, 24);
        // The word at byte 20 decides: with 2 the stored 5 survives, with 1 it is cleared to
        // 0xFFFF.
        be::Put32(display.data() + 20, 2);
        UILIST_ClearSelectorOnDisplay(Msg(display));
        EXPECT_EQ(UILIST_GetSecondChannel(), 5);
        be::Put32(display.data() + 20, 1);
        UILIST_ClearSelectorOnDisplay(Msg(display));
        EXPECT_EQ(UILIST_GetSecondChannel(), 0xFFFF);

        UILIST_SetGroup(3);
        EXPECT_EQ(UILIST_GetActiveListColumn(), 3);
        UILIST_SetActiveListId(12);
        EXPECT_EQ(UILIST_GetActiveListId(), 12);
    });
}

}  // namespace

}  // namespace uilist_selector_test

// List navigation in the PERS task: open by kind, pages, select and item
// operations through the request dispatcher, and the message entry by UI
// state (trunked-mode handler, copy to the MMI engine).
#include <gtest/gtest.h>

#include <string>

#include "api/api_launchers.h"
#include "mmi_screens/lists/standin_list_kinds.h"
#include "system/util_standin_log.h"
#include "tests/mmi_screens/lists/list_support.h"
#include "trunked_app/trkapp_supervision.h"

namespace uilist_nav_test {

namespace {
using namespace listtest;

const Item kSeven[] = {{"a", 2, 1}, {"b", 9, 2}, {"c", 2, 3}, {"d", 2, 4}, {"e", 2, 5}, {"f", 2, 6}, {"g", 2, 7}};

ListProvider* Opener(uint32_t, uint16_t, uint32_t, uint8_t) { return NewArray(kSeven, 7, 1); }

template <typename F>
void OnBoard(F body) {
    const drvtest::Result r = drvtest::OnBoard([body] {
        Begin();
        STANDIN_Reset();
        UILIST_NavResetForTest();
        UILIST_SetKindOpenerForTest(Opener, nullptr);
        body();
        UILIST_NavResetForTest();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// Opens a list of the kind; answers the context index of 0x1C51.
uint8_t OpenKind(uint32_t kind, uint8_t wrap = 0) {
    const auto out = Send(Open(kind, wrap));
    EXPECT_EQ(out.size(), 1u);
    if (out.empty()) return 255;
    EXPECT_EQ(Number(out[0]), UILIST_MSG_OPENED);
    return out[0][13];
}

Bytes Select(uint16_t number, uint8_t index, int16_t offset, uint32_t word = 0) {
    Bytes m = Request(number, 24);
    m[12] = index;
    be::Put16(m.data() + 14, static_cast<uint16_t>(offset));
    be::Put32(m.data() + 16, word);
    return m;
}

// Refused kinds answer result 0 and index 255 and leave every context free;
// an open list answers 1 with its index and kind.
TEST(UilistNav, OpenAnswersByKind) {
    OnBoard([] {
        for (uint32_t kind : {5u, 7u, 48u, 59u, 200u}) {
            const auto out = Send(Open(kind));
            ASSERT_EQ(out.size(), 1u) << kind;
            const Bytes& m = out[0];
            EXPECT_EQ(Number(m), UILIST_MSG_OPENED);
            EXPECT_EQ(m.size(), UILIST_OPENED_BYTES);
            EXPECT_EQ(m[8], 1) << "to the requester";
            EXPECT_EQ(m[12], 0) << kind;
            EXPECT_EQ(m[13], 255) << kind;
            EXPECT_EQ(be::Get32(m.data() + 16), kind);
        }
        EXPECT_EQ(UILIST_ContextsInUseForTest(), 0u);
        const auto out = Send(Open(32, 0, 12));
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0][12], 1);
        EXPECT_EQ(out[0][13], 0);
        EXPECT_EQ(be::Get32(out[0].data() + 20), 12u) << "kind 32 counts from its value";
        EXPECT_EQ(be::Get32(out[0].data() + 24), 1u) << "and the ordinal";
        const uint8_t dir = OpenKind(52);
        EXPECT_NE(UILIST_ContextFlagsForTest(dir) & 16u, 0u) << "kind 52 shows when empty";
    });
}

// Kind 58 opens the application API's launcher list (no filters): with
// no launchers it answers an empty page, and it keeps the launchers frozen
// until the list is closed.
TEST(UilistNav, Kind58OpensTheLauncherList) {
    OnBoard([] {
        UILIST_SetKindOpenerForTest(nullptr, nullptr);
        const uint8_t i = OpenKind(58);
        EXPECT_NE(i, 255);
        EXPECT_EQ(STANDIN_Count("UILIST_OpenLeastProvider"), 0u);
        EXPECT_EQ(STANDIN_Count("UILIST_AttachLeastFilter"), 0u);
        EXPECT_EQ(API_LauncherOpenListsForTest(), 1u);
        const PageReply r = ReadPage(Send(Page(i, 0, 0, 0, 5))[0]);
        EXPECT_EQ(r.count, 0u);
        Bytes close = Request(UILIST_MSG_CLOSE, 16);
        close[12] = i;
        Send(close);
        EXPECT_EQ(API_LauncherOpenListsForTest(), 0u);
    });
}

// Page size 0 moves the cursor and answers no items; 8 answers 5 with
// report 870; the reply carries the request's fields.
TEST(UilistNav, PageSizesZeroAndAboveFive) {
    OnBoard([] {
        const uint8_t i = OpenKind(3);
        auto out = Send(Page(i, 0, 3, 0, 0));
        ASSERT_EQ(out.size(), 1u);
        PageReply r = ReadPage(out[0]);
        EXPECT_EQ(r.count, 0u);
        EXPECT_EQ(r.moved, 3);
        EXPECT_EQ(UILIST_GetContextPosition(i, 1), 4u);

        out = Send(Page(i, 1, 0, 0, 8));
        ASSERT_EQ(out.size(), 1u);
        const Bytes& m = out[0];
        EXPECT_EQ(m.size(), UILIST_PAGE_BYTES);
        EXPECT_EQ(m[12], i);
        EXPECT_EQ(m[13], 7) << "the request tag";
        EXPECT_EQ(be::Get32(m.data() + 16), 1u);
        r = ReadPage(m);
        EXPECT_EQ(r.count, 5u);
        EXPECT_EQ(Texts(r), "a b c d e ");
        EXPECT_TRUE(drvtest::Reported(UILIST_ERR_PAGE_ITEMS));
    });
}

// Select on kind 0 answers 0x1C58, then every list hears 0x284C; a short
// move on kinds 0..2 answers status 1 and result 0.
TEST(UilistNav, SelectOnTheListOfListsNotifiesEveryList) {
    OnBoard([] {
        static uint32_t heard;
        heard = 0;
        static UILIST_ProviderOps listening;
        listening = kArrayOps;
        listening.on_message = [](void* msg, ListProvider**) -> uint32_t {
            if (static_cast<OS_Message*>(msg)->number == 0x284C) ++heard;
            return 1;
        };
        UILIST_SetKindOpenerForTest(Opener, &listening);
        const uint8_t lists = OpenKind(0);
        OpenKind(3);
        auto out = Send(Select(UILIST_MSG_SELECT, lists, 1));
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(Number(out[0]), UILIST_MSG_RESULT);
        EXPECT_EQ(out[0][13], 1);
        EXPECT_EQ(out[0][14], 1) << "the action's result";
        EXPECT_EQ(be::Get32(out[0].data() + 24), 0u);
        EXPECT_EQ(heard, 2u);
        EXPECT_EQ(UILIST_GetContextPosition(lists, 1), 1u) << "the position is restored";

        for (uint32_t kind : {0u, 1u, 2u}) {
            const uint8_t i = OpenKind(kind);
            out = Send(Select(UILIST_MSG_SELECT, i, 9));
            ASSERT_EQ(out.size(), 1u) << kind;
            EXPECT_EQ(out[0][13], 0);
            EXPECT_EQ(out[0][14], 0);
            EXPECT_EQ(be::Get32(out[0].data() + 24), 1u);
        }
    });
}

// Item operations: kind 31 reports a short move and ends; status lists
// answer 0x1C1F with the item's number; kinds without one are reported.
TEST(UilistNav, ItemOperationsByKind) {
    OnBoard([] {
        const uint8_t folder = OpenKind(31);
        auto out = Send(Select(UILIST_MSG_OPERATION, folder, 20));
        EXPECT_TRUE(out.empty());
        EXPECT_TRUE(drvtest::Reported(3415));
        EXPECT_EQ(STANDIN_Count("UILIST_RunLeastAction"), 0u);
        // The dropped request left the cursor on the last item.
        Send(Select(UILIST_MSG_OPERATION, folder, -2));
        EXPECT_EQ(STANDIN_Count("UILIST_RunLeastAction"), 1u);
        EXPECT_EQ(UILIST_GetContextPosition(folder, 1), 7u);

        const uint8_t status = OpenKind(12);
        out = Send(Select(UILIST_MSG_OPERATION, status, 2));
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(Number(out[0]), UILIST_MSG_ENTRY_CHOSEN);
        EXPECT_EQ(out[0][12], status);
        EXPECT_EQ(out[0][13], 3);

        const uint8_t plain = OpenKind(3);
        Send(Select(UILIST_MSG_OPERATION, plain, 0));
        EXPECT_TRUE(drvtest::Reported(3414));
    });
}

// The trunked-mode handler hands 0x2C25 to the supervision event with 0; the
// entry copies group-0x1C messages to the MMI engine unless pre-filtered.
TEST(UilistNav, TrunkedStateAndTheCopyToTheMmi) {
    OnBoard([] {
        Bytes info = Request(0x2C25, 12);
        TRKAPP_SupervisionView before{}, after{};
        TRKAPP_SupervisionViewForTest(&before);
        UILIST_HandleTrunkedModel(Msg(info));
        TRKAPP_SupervisionViewForTest(&after);
        EXPECT_EQ(after.mode_events - before.mode_events, 1u) << "the supervision's mode event";
        Pump();

        Bytes notice = Request(UILIST_MSG_CHANGED, 16);
        UILIST_SetModelState(4);
        UILIST_NavHandleMessage(Msg(notice), 0);
        std::vector<uint16_t> mmi;
        drvtest::TakeMessages(OS_TASK_UIMMI_ENGINE, [&mmi](OS_Message* m) { mmi.push_back(m->number); });
        EXPECT_EQ(mmi, (std::vector<uint16_t>{UILIST_MSG_CHANGED}));
        UILIST_NavHandleMessage(Msg(notice), 1);
        mmi.clear();
        drvtest::TakeMessages(OS_TASK_UIMMI_ENGINE, [&mmi](OS_Message* m) { mmi.push_back(m->number); });
        EXPECT_TRUE(mmi.empty()) << "pre-filtered";
        Pump();
    });
}

}  // namespace

}  // namespace uilist_nav_test

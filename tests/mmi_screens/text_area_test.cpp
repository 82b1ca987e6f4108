// The main display's text areas: splitting and cutting texts into six lines,
// merging the areas, the rotation with its 2000 ms timer, line durations,
// the suppressed text and the line indication's 1000 ms delay after a key.
#include "mmi_screens/screens/uiscr_text_area.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_indications.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "tests/drivers/driver_support.h"
#include "tests/mmi/ui_default_db.h"

namespace text_area_test {

namespace {

// Copies all lines of the area, empty ones included, so a comparison also checks that unused lines
// hold "" and not leftover text.
std::vector<std::string> Lines(const UISCR_TextArea* a) {
    std::vector<std::string> out;
    for (const UISCR_TextLine& l : a->lines) out.emplace_back(l.text);
    return out;
}

// The indication requests as "on,id".
std::vector<std::string> g_ind;
// Writes to a file-level vector because the observer is a plain function and can't carry state.
// The first and last arguments are dropped: the cases compare only the on/off value and the id.
void KeepIndication(const char*, uint8_t on, uint32_t id, uint32_t) {
    g_ind.push_back(std::to_string(on) + "," + std::to_string(id));
}

// Virtual time passes; the engine task's call-messages run.
void Advance(unsigned ms) {
    // One tick counts as 10 ms, so ms is effectively rounded up to a multiple of 10; Advance(1990)
    // makes 199 steps. The calls run after each tick, not once at the end, so a timer's effect
    // appears at about its due time.
    for (unsigned t = 0; t < ms; t += 10) {
        cyg_thread_delay(1);
        drvtest::RunCalls(OS_TASK_UIMMI_ENGINE);
    }
}

void OnEngine(std::function<void()> body, const uidbtest::Replacements& config = {}) {
    // The lambda given to OnBoard captures nothing, so the body reaches it through this static,
    // which is refilled on each call.
    static std::function<void()> b;
    b = std::move(body);
    uidbtest::DefaultUi ui(config);
    const drvtest::Result r = drvtest::OnBoard([] {
        const OS_TaskRecord* row = OS_GetTaskRecord(OS_TASK_UIMMI_ENGINE);
        // The engine's queue must exist before the body runs, since Advance takes the timer's
        // call-messages from it.
        OS_QueueInit(OS_GetTaskQueue(OS_TASK_UIMMI_ENGINE), row->pool.get(), row->pool_units, 0, 0, 0);
        UISCR_TextAreaResetForTest();
        UIMMI_AttachResetForTest();
        UIMMI_SetSystemType(0);  // the attachment's kind 0: conventional
        g_ind.clear();
        UIMMI_SetIndicationObserverForTest(KeepIndication);
        b();
        UIMMI_SetIndicationObserverForTest(nullptr);
        UISCR_TextAreaResetForTest();  // its timer lived in this board's heap
        UIMMI_EngineResetForTest();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// Building a picture also changes state: it can start the rotation timer, count a line as shown
// and request indications. Some cases therefore call this and ignore the result.
UISCR_TextAreaPicture Picture(const char* suppressed = nullptr) {
    UISCR_TextAreaPicture p{};
    UISCR_BuildTextAreaPicture(&p, nullptr, UISCR_GetPromptArea(), UISCR_GetDetailArea(), 0, 1, suppressed);
    return p;
}

TEST(TextArea, SplitsCutsAndAppends) {
    OnEngine([] {
        UISCR_TextArea* d = UISCR_GetDetailArea();
        const std::string forty(40, 'x');
        struct Case {
            uint32_t attachment_kind;  // 0 conventional, 2 trunked
            std::string text;
            std::vector<std::string> want;
        };
        // Forty characters give 34 plus ".." for kind 0 and a bare cut at 36 for kind 2, so both
        // results are 36 characters long.
        const Case cases[] = {
            {0, "1\n2\n3\n4\n5\n6\n7", {"1", "2", "3", "4", "5", "6"}},
            {0, "a\nb", {"a", "b", "", "", "", ""}},
            {0, forty, {std::string(34, 'x') + "..", "", "", "", "", ""}},
            {2, forty, {std::string(36, 'x'), "", "", "", "", ""}},
        };
        for (const Case& c : cases) {
            UIMMI_SetSystemType(c.attachment_kind);
            // Fills all six lines first, so a line that the replacing call (last argument 0) fails
            // to clear shows up as "old".
            UISCR_ShowDetailString("old\nold\nold\nold\nold\nold");
            EXPECT_EQ(UISCR_SetAreaText(c.text.c_str(), d, 0), 0u);
            EXPECT_EQ(Lines(d), c.want) << c.text;
        }
        UIMMI_SetSystemType(0);
        // The gap is at index 1. Appending "b" returns that index and also clears what follows, so
        // "c" is gone.
        UISCR_ShowDetailString("a\n\nc");
        EXPECT_EQ(UISCR_SetAreaText("b", d, 1), 1u) << "the first empty line";
        EXPECT_EQ(Lines(d), (std::vector<std::string>{"a", "b", "", "", "", ""}));
        UISCR_ShowDetailString("1\n2\n3\n4\n5\n6");
        // With six lines in use the result is 6, one past the last index, and the area keeps its
        // texts.
        EXPECT_EQ(UISCR_SetAreaText("7", d, 1), 6u) << "no free line";
        EXPECT_EQ(Lines(d)[5], "6");

        UISCR_ShowPromptStringLarge("big");
        EXPECT_EQ(UISCR_GetPromptArea()->large_text, 1);
        UISCR_ShowPromptString("small");
        EXPECT_EQ(UISCR_GetPromptArea()->large_text, 0);
        UISCR_ClearDetailArea();
        EXPECT_EQ(d->lines[0].fixed, 1);
        EXPECT_EQ(d->lines[1].fixed, 0);
        EXPECT_EQ(d->lines[3].indication, UISCR_NO_INDICATION);
    });
}

TEST(TextArea, MergesInOrderAndReportsOverflow) {
    OnEngine([] {
        struct Case {
            const char* prompt;
            const char* detail;
            bool into_prompt;
            std::vector<std::string> want;
            uint32_t error;  // 0 none
        };
        // The target's name doesn't tell the order: merging into the prompt area puts the detail
        // lines first, merging into the detail area puts them last. In the overflow rows 4 + 3 = 7
        // lines meet six places, so the last one in merge order is lost: "p4" for 386, "d3" for
        // 419.
        const Case cases[] = {
            {"p1\np2", "d1", true, {"d1", "p1", "p2", "", "", ""}, 0},
            {"p1\np2", "d1", false, {"p1", "p2", "d1", "", "", ""}, 0},
            {"p1\np2\np3\np4", "d1\nd2\nd3", true, {"d1", "d2", "d3", "p1", "p2", "p3"}, 386},
            {"p1\np2\np3\np4", "d1\nd2\nd3", false, {"p1", "p2", "p3", "p4", "d1", "d2"}, 419},
        };
        for (const Case& c : cases) {
            // Both areas are filled again for each case, because a merge empties its source and
            // changes its target.
            UISCR_ShowPromptString(c.prompt);
            UISCR_ShowDetailString(c.detail);
            // Counted before the merge, so that only the report this merge adds is judged.
            const unsigned before = drvtest::ReportsOf(c.error, 1);
            if (c.into_prompt) {
                UISCR_MergeIntoPromptArea();
                EXPECT_EQ(Lines(UISCR_GetPromptArea()), c.want);
                EXPECT_EQ(Lines(UISCR_GetDetailArea())[0], "");
            } else {
                UISCR_MergeIntoDetailArea();
                EXPECT_EQ(Lines(UISCR_GetDetailArea()), c.want);
                EXPECT_EQ(Lines(UISCR_GetPromptArea())[0], "");
            }
            if (c.error != 0) {
                EXPECT_EQ(drvtest::ReportsOf(c.error, 1), before + 1) << "one line dropped";
            }
        }
    });
}

TEST(TextArea, RotatesOnlyWithTwoLinesAndSkipsSuppressed) {
    OnEngine([] {
        UISCR_ShowPromptString("channel");
        UISCR_ShowDetailString("zone");
        UISCR_TextAreaPicture p = Picture();
        EXPECT_FALSE(UISCR_IsRotationTimerRunning()) << "one line per area";
        EXPECT_EQ(std::string(p.line[0]), "channel");
        EXPECT_EQ(std::string(p.line[1]), "zone");
        EXPECT_EQ(p.detail_rotates, 0);

        // The last argument 1 appends: "zone" stays at index 0 and "status" goes to index 1.
        UISCR_SetAreaText("status", UISCR_GetDetailArea(), 1);
        p = Picture();
        EXPECT_TRUE(UISCR_IsRotationTimerRunning()) << "a second line";
        EXPECT_EQ(p.detail_rotates, 1);
        EXPECT_EQ(std::string(p.line[1]), "zone");
        // The two steps enclose the limit: 1990 ms is still short of 2000, and 1990 + 20 = 2010 is
        // past it.
        Advance(1990);
        EXPECT_EQ(UISCR_GetDetailArea()->current_line, 0);
        Advance(20);
        EXPECT_EQ(UISCR_GetDetailArea()->current_line, 1) << "after 2000 ms";
        // The timer only moves current_line; the new text is seen by building another picture.
        p = Picture();
        EXPECT_EQ(std::string(p.line[1]), "status");

        // a line equal to the suppressed text drops out unless fixed
        UISCR_ShowDetailString("SN\nzone");
        UISCR_GetDetailArea()->lines[0].fixed = 0;
        p = Picture("SN");
        EXPECT_EQ(std::string(p.line[1]), "zone");
        EXPECT_EQ(p.detail_rotates, 0);
        // Same texts and same suppressed string as before, with only the flag changed: "SN" counts
        // again, two lines are eligible and the area rotates.
        UISCR_GetDetailArea()->lines[0].fixed = 1;
        p = Picture("SN");
        EXPECT_EQ(p.detail_rotates, 1) << "a fixed line stays eligible";

        // an empty detail line: the prompt is wrapped to the window
        UISCR_ClearDetailArea();
        p = Picture();
        EXPECT_EQ(p.wrapped, 1);
    });
}

TEST(TextArea, LineWithDurationWaitsItsSeconds) {
    OnEngine([] {
        UISCR_TextArea* d = UISCR_GetDetailArea();
        UISCR_ShowDetailString("once");
        // The line must not be fixed here, and its duration is in seconds, whereas Advance takes
        // milliseconds.
        d->lines[0].fixed = 0;
        d->lines[0].duration = 10;
        Picture();
        EXPECT_EQ(d->current_line, 0);
        EXPECT_EQ(d->shown_count, 1) << "shown";
        // The only line has just been shown, so advancing finds no candidate: the index stays 0
        // and shown_count drops from 1 to 0.
        EXPECT_EQ(UISCR_AdvanceArea(d, 0), 0u);
        EXPECT_EQ(d->shown_count, 0) << "nothing qualifies during its 10 s";
        Advance(10000);
        UISCR_AdvanceArea(d, 0);
        EXPECT_EQ(d->shown_count, 1) << "shown again after 10 s";
    });
}

TEST(TextArea, NoCounterWithoutItsFlag) {
    OnEngine([] {
        UISCR_ShowPromptString("p");
        UISCR_ShowDetailString("d");
        UISCR_TextAreaPicture p{};
        // Called directly because Picture() passes 0 and 1 where this case needs 7 and 0.
        UISCR_BuildTextAreaPicture(&p, nullptr, UISCR_GetPromptArea(), UISCR_GetDetailArea(), 7, 0, nullptr);
        EXPECT_EQ(std::string(p.counter), "") << "flag 0x25308 clear on the default radio";
    });
}

TEST(TextArea, KeyPressHoldsTheLineIndicationForOneSecond) {
    OnEngine([] {
        UISCR_SetLineIndicationActive(1);
        UISCR_ShowPromptString("p");
        UISCR_ShowDetailString("d");
        UISCR_SetLineIndication(UISCR_GetDetailArea(), 0, 45);
        // Index 9 lies outside the six lines; id 46 must never appear among the recorded requests.
        UISCR_SetLineIndication(UISCR_GetDetailArea(), 9, 46);  // ignored
        Picture();
        EXPECT_EQ(g_ind, (std::vector<std::string>{"1,45"}));
        g_ind.clear();
        UISCR_RestartLineIndicationDelay();
        EXPECT_EQ(g_ind, (std::vector<std::string>{"0,45"})) << "a key switches it off";
        g_ind.clear();
        // The delay runs from the restart above. A poll at 990 ms requests nothing, and one at 990
        // + 20 = 1010 ms switches id 45 on again.
        Advance(990);
        UISCR_LineIndicationPoll();
        EXPECT_TRUE(g_ind.empty()) << "not before 1000 ms";
        Advance(20);
        UISCR_LineIndicationPoll();
        EXPECT_EQ(g_ind, (std::vector<std::string>{"1,45"}));
        g_ind.clear();
        UISCR_ClearDetailArea();
        // Clearing alone is not what the case relies on: the next picture compares the view with
        // the lit indication and switches 45 off.
        Picture();
        EXPECT_EQ(g_ind, (std::vector<std::string>{"0,45"})) << "the line left the view";
    });
}

}  // namespace

}  // namespace text_area_test

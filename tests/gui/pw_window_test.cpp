// The window tree: clip regions, paint passes, screen updates, focus and
// event delivery, destroying and restacking.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "PicoWindows-1.3/src/pw_window.h"
#include "gui/gui_screen_manager.h"
#include "system/syserr.h"
#include "tests/gui/pw_support.h"

namespace pw_window_test {

namespace {

using pwtest::g_dots;

// A window that fills itself when painted and keeps the events it got.
struct TestWindow {
    Pw_Window w{};
    std::string name;
    std::vector<uint32_t> events;
    std::vector<int> paints;  // clip rectangle counts of its paint passes
    int handles = 0;          // key and signal events: the result to give
};

std::vector<std::string> g_log;  // "name:kind" of every event, in order
std::vector<Pw_Rect> g_updates;

TestWindow* Of(Pw_Window* w) { return static_cast<TestWindow*>(w->user_data); }

int OnEvent(Pw_Event* ev) {
    TestWindow* t = Of(ev->window);
    t->events.push_back(ev->kind);
    g_log.push_back(t->name + ":" + std::to_string(ev->kind));
    return t->handles;
}

void OnPaint(Pw_GC* gc) {
    Of(gc->window)->paints.push_back(gc->clip_count);
    Pw_GCFillRect(gc, 0, 0, gc->window->width, gc->window->height);
}

void OnUpdate(Pw_Display* /*display*/, const Pw_Rect* rect) { g_updates.push_back(*rect); }

class Windows : public ::testing::Test {
protected:
    Pw_Display display{};
    Pw_Device device{};
    TestWindow root;
    std::deque<TestWindow> windows;  // stable addresses

    void SetUp() override {
        SYSERR_ResetForTest();
        GUI_DebugPrintResetForTest();
        pwtest::ClearRecords();
        g_log.clear();
        g_updates.clear();
        Pw_RegionResetForTest();
        Pw_Init();
        device.ops = &pwtest::kRecordingOps;
        device.update = OnUpdate;
        Pw_DisplayInit(128, 64, &device, &display);
        display.root.user_data = &root;
        display.root.event = OnEvent;
        display.root.paint = OnPaint;
        root.name = "root";
        baseline_free = Pw_RegionFreeCount();
    }
    void TearDown() override { EXPECT_EQ(pwtest::g_outside, 0) << "drawing outside the clip rectangles"; }

    int32_t baseline_free = 0;

    Pw_Window* Make(const std::string& name, Pw_Window* parent, int x, int y, int w, int h, bool map = true) {
        TestWindow& t = windows.emplace_back();
        t.name = name;
        Pw_WindowInit(parent, static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(w),
                      static_cast<int16_t>(h), &t.w);
        t.w.user_data = &t;
        t.w.event = OnEvent;
        t.w.paint = OnPaint;
        t.w.focusable = 1;
        if (map) Pw_WindowMap(&t.w);
        return &t.w;
    }

    // Who should show at a dot: from the root, the front-most mapped child
    // containing it, level by level.
    const Pw_Window* Expected(int x, int y) const {
        const Pw_Window* owner = &display.root;
        for (;;) {
            const Pw_Window* next = nullptr;
            for (const Pw_Window* c = owner->first_child; c != nullptr; c = c->next) {
                if (c->mapped != 0 && x >= c->x && x < c->x + c->width && y >= c->y && y < c->y + c->height) {
                    next = c;
                    break;
                }
            }
            if (next == nullptr) return owner;
            owner = next;
        }
    }
    // The recorded screen shows every window exactly where it is visible.
    void ExpectScreenComposed() const {
        int wrong = 0;
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 128; ++x) {
                const auto it = g_dots.find({x, y});
                const Pw_Window* shown = it == g_dots.end() ? nullptr : it->second;
                if (shown != Expected(x, y) && ++wrong < 5) {
                    ADD_FAILURE() << "dot " << x << "," << y << " shows "
                                  << (shown != nullptr ? Of(const_cast<Pw_Window*>(shown))->name : "nothing");
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
    static int Area(const Pw_Window* w) {
        int a = 0;
        for (const Pw_RegionRect* e = w->clip.first; e != nullptr; e = e->next) a += e->rect.width * e->rect.height;
        return a;
    }
};

TEST_F(Windows, NewerSiblingKeepsTheOverlapAndScreenIsComposed) {
    Pw_DisplayRepaint(&display);
    Pw_Window* a = Make("a", &display.root, 10, 10, 40, 30);
    Pw_Window* b = Make("b", &display.root, 30, 20, 40, 30);  // newer: in front of a
    EXPECT_EQ(display.root.first_child, b);
    EXPECT_EQ(Area(b), 40 * 30);
    EXPECT_EQ(Area(a), 40 * 30 - 20 * 20);
    ExpectScreenComposed();
    // Each map told the display its window's bounds.
    ASSERT_EQ(g_updates.size(), 3u);
    EXPECT_EQ(g_updates[2].x, 30);
    EXPECT_EQ(g_updates[2].width, 40);
    EXPECT_EQ(Of(b)->events, (std::vector<uint32_t>{Pw_EV_MAPPED}));
}

TEST_F(Windows, ChildrenAreClippedToTheirParents) {
    Pw_DisplayRepaint(&display);
    Pw_Window* p = Make("p", &display.root, 10, 10, 20, 20);
    Pw_Window* over = Make("over", p, 15, 15, 20, 20);   // sticks out at (25..45)
    Pw_Window* away = Make("away", p, 30, 0, 10, 10);    // wholly outside the parent
    EXPECT_EQ(over->x, 25);                              // absolute position
    EXPECT_EQ(Area(over), 5 * 5);
    EXPECT_EQ(away->clip.count, 0);
    EXPECT_EQ(Of(away)->paints.size(), 0u);  // never painted
    EXPECT_EQ(Area(p), 20 * 20);             // children do not cut their parent
    ExpectScreenComposed();
}

TEST_F(Windows, MappingFollowsTheParent) {
    Pw_DisplayRepaint(&display);
    Pw_Window* p = Make("p", &display.root, 0, 0, 50, 50, false);
    Pw_Window* c = Make("c", p, 5, 5, 10, 10);  // the parent is unmapped: nothing happens
    EXPECT_EQ(c->mapped, 0u);
    EXPECT_TRUE(Of(c)->events.empty());
    Pw_WindowMap(p);
    EXPECT_EQ(c->mapped, 0u);  // the child waits for its own map
    EXPECT_TRUE(Of(c)->paints.empty());
    Pw_WindowMap(c);
    EXPECT_EQ(Area(c), 100);

    // Unmapping the parent hides the child too, and a later map of the
    // parent shows it without the child.
    Pw_WindowUnmap(p);
    EXPECT_EQ(c->mapped, 0u);
    EXPECT_EQ(c->clip.count, 0);
    Pw_WindowMap(p);
    EXPECT_EQ(c->mapped, 0u);
    ExpectScreenComposed();
}

TEST_F(Windows, UnmapRepaintsWhatWasBelowAndReturnsItsElements) {
    Pw_DisplayRepaint(&display);
    Pw_Window* a = Make("a", &display.root, 10, 10, 40, 30);
    Make("a1", a, 5, 5, 10, 10);
    Pw_Window* b = Make("b", &display.root, 30, 20, 40, 30);
    Make("b1", b, 0, 0, 10, 10);
    const size_t before = g_updates.size();
    Pw_WindowUnmap(b);
    ExpectScreenComposed();
    ASSERT_EQ(g_updates.size(), before + 1);
    EXPECT_EQ(g_updates.back().x, 30);
    EXPECT_EQ(g_updates.back().height, 30);
    EXPECT_EQ(Of(b)->events.back(), Pw_EV_UNMAPPED);
    EXPECT_EQ(Area(a), 40 * 30);

    // Raising a window moved behind and then unmapping the front one.
    Pw_WindowMap(b);
    Pw_WindowMap(b->first_child);
    Pw_WindowRaise(a);
    ExpectScreenComposed();
    Pw_WindowUnmap(a);
    ExpectScreenComposed();
    Pw_DisplayDestroy(&display);
    EXPECT_EQ(Pw_RegionFreeCount(), baseline_free);  // only the root's element is out
}

// A window moved behind a sibling gives up its overlap, and the sibling
// shows there again (outside the window's new bounds).
TEST_F(Windows, RestackingBackwardsRepaintsTheUncoveredArea) {
    Pw_DisplayRepaint(&display);
    Pw_Window* a = Make("a", &display.root, 0, 0, 10, 10);
    Pw_Window* x = Make("x", &display.root, 20, 10, 30, 50);
    Pw_Window* b = Make("b", &display.root, 30, 20, 40, 30);  // in front of x's right part
    Pw_WindowRestack(b, x);  // already directly in front of x: the order stays
    EXPECT_EQ(display.root.first_child, b);
    ExpectScreenComposed();
    // b behind x: the list b, x, a becomes x, b, a.
    Pw_WindowRestack(b, a);
    EXPECT_EQ(display.root.first_child, x);
    EXPECT_EQ(x->next, b);
    EXPECT_EQ(Area(x), 30 * 50);
    ExpectScreenComposed();
    // And to the front again.
    Pw_WindowRaise(b);
    EXPECT_EQ(display.root.first_child, b);
    ExpectScreenComposed();
}

TEST_F(Windows, RestackAcrossParentsOrOntoItselfIsRefused) {
    Pw_Window* p = Make("p", &display.root, 0, 0, 50, 50);
    Pw_Window* q = Make("q", &display.root, 60, 0, 50, 50);
    Pw_Window* p1 = Make("p1", p, 0, 0, 10, 10);
    Pw_Window* q1 = Make("q1", q, 0, 0, 10, 10);
    pwtest::ClearRecords();
    Pw_WindowRestack(p1, q1);
    Pw_WindowRestack(p1, p1);
    EXPECT_EQ(SYSERR_RecentCount(), 2u);
    EXPECT_EQ(p->first_child, p1);
    EXPECT_EQ(q->first_child, q1);
    EXPECT_EQ(p1->parent, p);
    EXPECT_TRUE(pwtest::g_calls.empty());
    Pw_WindowRaise(&display.root);  // no parent: reported
    EXPECT_EQ(SYSERR_RecentCount(), 3u);
}

TEST_F(Windows, FocusAndKeyDelivery) {
    Pw_Window* screen = Make("screen", &display.root, 0, 0, 128, 64);
    Pw_Window* list = Make("list", screen, 0, 10, 128, 40);
    Pw_Window* item = Make("item", list, 0, 0, 128, 10);
    Pw_Window* plain = Make("plain", screen, 0, 0, 1, 1);
    plain->focusable = 0;
    EXPECT_EQ(Pw_WindowSetFocus(plain), 0);

    // No focus window: keys go nowhere.
    EXPECT_EQ(Pw_DisplaySendKey(&display, 5), 0);

    ASSERT_EQ(Pw_WindowSetFocus(item), 1);
    // A key nobody handles climbs to the root and gives 0.
    g_log.clear();
    EXPECT_EQ(Pw_DisplaySendKey(&display, 5), 0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"item:0", "list:0", "screen:0", "root:0"}));
    // A handler stops it; a window without event function is skipped.
    Of(screen)->handles = 1;
    list->event = nullptr;
    g_log.clear();
    EXPECT_EQ(Pw_DisplaySendSignal(&display, 0x8013), 1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"item:9", "screen:9"}));

    // Focus on the window that holds it: out, then in.
    g_log.clear();
    EXPECT_EQ(Pw_WindowSetFocus(item), 1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"item:4", "item:3"}));
    // Moving it: the old window loses it first.
    g_log.clear();
    EXPECT_EQ(Pw_WindowSetFocus(screen), 1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"item:4", "screen:3"}));

    // Unmapping the focus window leaves none; keys then give 0.
    g_log.clear();
    Pw_WindowUnmap(screen);
    EXPECT_EQ(display.focus, nullptr);
    EXPECT_EQ(g_log.front(), "screen:4");
    EXPECT_EQ(Pw_DisplaySendKey(&display, 5), 0);
    EXPECT_EQ(Pw_WindowReleaseFocus(screen), 0);

    // A command goes to one window only.
    g_log.clear();
    EXPECT_EQ(Pw_WindowSendEvent(item, 1, 1), 0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"item:2"}));
}

// The focus on a window inside one that is unmapped or destroyed goes
// with it: keys then go nowhere, and the destroyed window hears nothing
// more when the focus moves on.
TEST_F(Windows, FocusInsideAnUnmappedOrDestroyedWindowIsReleased) {
    Pw_Window* screen = Make("screen", &display.root, 0, 0, 128, 64);
    Pw_Window* item = Make("item", screen, 0, 0, 128, 10);
    Pw_Window* other = Make("other", &display.root, 0, 0, 10, 10);
    ASSERT_EQ(Pw_WindowSetFocus(item), 1);
    Pw_WindowUnmap(screen);
    EXPECT_EQ(display.focus, nullptr);
    EXPECT_EQ(Of(item)->events.back(), Pw_EV_FOCUS_OUT);
    EXPECT_EQ(Pw_DisplaySendKey(&display, 7), 0);

    Pw_WindowMap(screen);
    Pw_WindowMap(item);
    ASSERT_EQ(Pw_WindowSetFocus(item), 1);
    Pw_WindowDestroy(screen);
    EXPECT_EQ(display.focus, nullptr);
    EXPECT_EQ(item->parent, nullptr);
    const size_t heard = Of(item)->events.size();
    EXPECT_EQ(Pw_WindowSetFocus(other), 1);
    EXPECT_EQ(Of(item)->events.size(), heard);
}

// Random sequences of window operations from a fixed seed: after each one
// the screen shows every window exactly where it is visible (each change
// repainted only what it had to, yet nothing stale remains), and destroying
// everything gives every region element back.
TEST_F(Windows, RandomOperationsKeepTheScreenComposed) {
    Pw_DisplayRepaint(&display);
    uint32_t seed = 777;
    const auto next = [&seed](int lo, int hi) {
        seed = seed * 1103515245u + 12345u;
        return lo + static_cast<int>((seed >> 8) % static_cast<uint32_t>(hi - lo + 1));
    };
    std::vector<Pw_Window*> live;
    for (int step = 0; step < 300; ++step) {
        const int op = next(0, 5);
        if (op == 0 || live.size() < 2) {
            if (live.size() >= 7) continue;
            Pw_Window* parent = live.empty() || next(0, 2) == 0 ? &display.root : live[next(0, int(live.size()) - 1)];
            Pw_Window* w = Make("w" + std::to_string(step), parent, next(-10, 70), next(-10, 40), next(5, 60),
                                next(5, 40), next(0, 3) != 0);
            live.push_back(w);
        } else {
            Pw_Window* w = live[next(0, int(live.size()) - 1)];
            switch (op) {
                case 1: Pw_WindowMap(w); break;
                case 2: Pw_WindowUnmap(w); break;
                case 3: Pw_WindowRaise(w); break;
                case 4:
                    if (w->parent != nullptr && w->parent->first_child != nullptr) {
                        Pw_Window* last = w->parent->first_child;
                        while (last->next != nullptr) last = last->next;
                        if (last != w) Pw_WindowRestack(w, last);  // to the back but one
                    }
                    break;
                default: {
                    Pw_WindowDestroy(w);
                    std::vector<Pw_Window*> kept;
                    for (Pw_Window* l : live) {
                        bool gone = false;
                        for (const Pw_Window* p = l; p != nullptr; p = p->parent) gone = gone || p == w;
                        if (!gone && l->parent != nullptr) kept.push_back(l);
                    }
                    live = kept;
                    break;
                }
            }
        }
        ASSERT_EQ(GUI_DebugPrintCount(), 0u) << "the region pool ran out at step " << step;
        ExpectScreenComposed();
        if (HasFailure()) {
            ADD_FAILURE() << "after step " << step << " (operation " << op << ")";
            return;
        }
    }
    Pw_DisplayDestroy(&display);
    EXPECT_EQ(Pw_RegionFreeCount(), baseline_free);
    EXPECT_EQ(SYSERR_RecentCount(), 0u);
}

TEST_F(Windows, TreeNotificationVisitsParentsBeforeChildren) {
    Pw_Window* a = Make("a", &display.root, 0, 0, 10, 10);
    Make("a1", a, 0, 0, 5, 5);
    Make("a2", a, 0, 0, 5, 5);  // in front of a1
    Make("b", &display.root, 0, 0, 10, 10);
    g_log.clear();
    Pw_WindowNotifyTree(&display.root);
    EXPECT_EQ(g_log, (std::vector<std::string>{"root:10", "b:10", "a:10", "a2:10", "a1:10"}));
}

TEST_F(Windows, DestroyingTheRootKeepsItMapped) {
    Pw_DisplayRepaint(&display);
    Pw_Window* a = Make("a", &display.root, 10, 10, 40, 30);
    Pw_Window* a1 = Make("a1", a, 0, 0, 10, 10);
    Make("b", &display.root, 30, 20, 40, 30);
    g_log.clear();
    Pw_DisplayDestroy(&display);
    EXPECT_EQ(display.root.first_child, nullptr);
    EXPECT_EQ(display.root.child_count, 0u);
    EXPECT_EQ(display.root.mapped, 1u);
    EXPECT_EQ(Area(&display.root), 128 * 64);
    EXPECT_EQ(a->parent, nullptr);
    EXPECT_EQ(a1->parent, nullptr);
    // Each window hears that it was unmapped and then destroyed, children
    // before their parent's destruction.
    EXPECT_EQ(Of(a1)->events, (std::vector<uint32_t>{Pw_EV_MAPPED, Pw_EV_DESTROYED}));
    EXPECT_EQ(Of(a)->events, (std::vector<uint32_t>{Pw_EV_MAPPED, Pw_EV_UNMAPPED, Pw_EV_DESTROYED}));
    ExpectScreenComposed();  // only the root is left on the screen
    EXPECT_EQ(Pw_RegionFreeCount(), baseline_free);
    // A window can be built again under the kept root.
    Make("again", &display.root, 0, 0, 8, 8);
    ExpectScreenComposed();
}

TEST_F(Windows, LinkingTwiceAndUnlinkingAStrangerAreReported) {
    Pw_Window* a = Make("a", &display.root, 0, 0, 10, 10);
    Pw_WindowInit(&display.root, 0, 0, 5, 5, a);
    EXPECT_EQ(SYSERR_RecentCount(), 1u);
    EXPECT_EQ(display.root.child_count, 1u);
    Pw_WindowDestroy(a);
    Pw_WindowDestroy(a);  // no parent any more
    EXPECT_EQ(SYSERR_RecentCount(), 2u);
    Pw_WindowMap(nullptr);
    EXPECT_EQ(SYSERR_RecentCount(), 3u);
}

TEST_F(Windows, FlushingTwoRectangles) {
    struct Case {
        Pw_Rect a, b;
        std::vector<Pw_Rect> updates;
    };
    const Case cases[] = {
        {{0, 0, 10, 10}, {5, 5, 10, 10}, {{0, 0, 15, 15}}},                  // overlapping: one bounding box
        {{0, 0, 10, 10}, {10, 0, 10, 10}, {{0, 0, 10, 10}, {10, 0, 10, 10}}}, // touching: two
        {{0, 0, 10, 10}, {50, 50, 1, 1}, {{0, 0, 10, 10}, {50, 50, 1, 1}}},
    };
    for (const Case& c : cases) {
        g_updates.clear();
        Pw_DisplayFlushRect(&display, &c.a, &c.b);
        ASSERT_EQ(g_updates.size(), c.updates.size());
        for (size_t i = 0; i < c.updates.size(); ++i) {
            EXPECT_EQ(g_updates[i].x, c.updates[i].x);
            EXPECT_EQ(g_updates[i].width, c.updates[i].width);
            EXPECT_EQ(g_updates[i].height, c.updates[i].height);
        }
    }
    g_updates.clear();
    Pw_DisplayFlushRect(&display, nullptr, nullptr);
    EXPECT_TRUE(g_updates.empty());
}

// Running out of region elements: the window's region is left empty and
// nothing is drawn there; the failure line and report 1041 say so.
TEST_F(Windows, OutOfRegionElementsLeavesTheWindowUnpainted) {
    Pw_DisplayRepaint(&display);
    Pw_Window* a = Make("a", &display.root, 10, 10, 40, 30);
    std::vector<Pw_RegionRect*> held;
    while (Pw_RegionFreeCount() > 0) held.push_back(Pw_RegionRectAlloc());
    pwtest::ClearRecords();
    Pw_Window* b = Make("b", &display.root, 20, 20, 10, 10);
    EXPECT_EQ(b->clip.count, 0);
    EXPECT_TRUE(pwtest::g_calls.empty());
    EXPECT_TRUE(GUI_DebugPrinted("Out of free regions!"));
    EXPECT_GE(SYSERR_RecentCount(), 1u);
    EXPECT_EQ(SYSERR_RecentAt(SYSERR_RecentCount() - 1)->code, 1041u);

    // A split that cannot be placed: the warning, and the window emptied.
    for (int i = 0; i < 2; ++i) Pw_RegionRectFree(held.back()), held.pop_back();
    Pw_WindowUnmap(b);
    pwtest::ClearRecords();
    GUI_DebugPrintResetForTest();
    Pw_Window* hole = Make("hole", &display.root, 20, 20, 5, 5);  // needs 1, then a's split needs 3
    EXPECT_TRUE(GUI_DebugPrinted("Out of free regions for window (%p)!"));
    EXPECT_EQ(a->clip.count, 0);
    EXPECT_EQ(Area(hole), 25);
    for (auto* e : held) Pw_RegionRectFree(e);
}

}  // namespace

}  // namespace pw_window_test

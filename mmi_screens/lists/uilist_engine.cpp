// The engine over a list context: filters, type-ahead prefix, bounds and
// repositioning, synchronous scrolling, and the asynchronous seeks, walks
// and page fills that run in slices of call-messages to the "PERS task"
// (see uilist_context.h).
#include <cctype>
#include <cstring>

#include "callproc/shutdown/cp_shutdown.h"
#include "mmi_screens/lists/uilist_context.h"
#include "system/os_defer.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_codepage.h"
#include "system/util_text.h"

namespace {
constexpr uint32_t kErrScrollOrigin = 566;
constexpr uint32_t kErrWalkOrigin = 732;
constexpr uint32_t kErrPageSize = 389;
constexpr uint32_t kErrFillItem = 2028;
constexpr uint32_t kErrMatchItem = 1375;

// Counts each run of SeekSlice for all lists together, so one long seek adds one per slice.
// Synchronous seeks leave it alone.
uint32_t g_slices = 0;

// ---- the context's provider

uint32_t Pos(UILIST_Context* c) { return c->ops->get_position(c->provider); }
void SetPos(UILIST_Context* c, uint32_t position) { c->ops->set_position(c->provider, position); }
bool Step(UILIST_Context* c, bool backward) {
    return backward ? c->ops->go_prev(c->provider) : c->ops->go_next(c->provider);
}
uint32_t Bound(const UILIST_Context* c, bool backward) { return backward ? c->first_bound : c->last_bound; }

// Settles the context at a position without a passing item.
void Settle(UILIST_Context* c, uint32_t position) {
    // Both bounds collapse onto one position and no_match makes UILIST_PassesFilters skip the
    // filter chain. A context that settles while still fresh is also marked empty from the start,
    // which lets show_when_empty offer its one item.
    c->first_bound = position;
    c->last_bound = position;
    c->no_match = 1;
    if (c->fresh != 0) {
        c->empty_from_start = 1;
        c->fresh = 0;
    }
    SetPos(c, position);
}

// A seek without a budget: false (cursor where the seek stopped) when none.
bool SeekSync(UILIST_Context* c, bool backward) {
    for (;;) {
        // The bound is tested before the step, so the item at the bound is still examined but the
        // seek does not go past it. The item under the cursor at entry is not tested: with
        // positions 1 to 9 and the cursor at 5, a forward seek looks at 6 to 9.
        if (Pos(c) == Bound(c, backward)) return false;
        if (!Step(c, backward)) return false;
        if (UILIST_PassesFilters(c)) return true;
    }
}

bool StepPassing(UILIST_Context* c, bool backward) {
    // The failed seek leaves the cursor on the item where it stopped, so the old position is put
    // back. Callers can rely on an unmoved cursor when this returns false.
    const uint32_t start = Pos(c);
    if (SeekSync(c, backward)) return true;
    SetPos(c, start);
    return false;
}

// ---- asynchronous seeks: each slice a call-message to the "PERS task"

struct Seek;
// Runs once for each started seek. The context is null when the list is gone; found is also false
// at shutdown, when the context may still be there. The callee may free the job or start its next
// seek.
typedef void SeekDone(Seek* seek, UILIST_Context* context, bool found);

// Every asynchronous job begins with its seek.
struct Seek {
    // The job keeps the handle and not a context pointer, because the list can be closed between
    // two slices; each slice looks it up again.
    UILIST_ListHandle handle;
    uint8_t backward;
    SeekDone* done;
};

// Runs one slice of a seek. No position is kept in the job: the context's cursor is the progress,
// so moving it between slices changes where the seek goes on. The job must stay allocated until
// done has been called.
void SeekSlice(uint32_t argument) {
    auto* s = OS_U32ToPtr<Seek>(argument);
    ++g_slices;
    UILIST_Context* c = UILIST_FindContext(&s->handle);
    if (c == nullptr || SIG_ShutdownInProgress()) {
        s->done(s, c, false);
        return;
    }
    const bool backward = s->backward != 0;
    for (uint32_t failures = 0;;) {
        if (Pos(c) == Bound(c, backward) || !Step(c, backward)) {
            // The callback may free the job, so nothing here touches s after it.
            s->done(s, c, false);
            return;
        }
        if (UILIST_PassesFilters(c)) {
            s->done(s, c, true);
            return;
        }
        // The budget counts failing items and starts again at zero in each slice. The cursor stays
        // on the last failing item, and the next slice steps on from there.
        if (++failures == UILIST_SLICE_FAILURES) {
            OS_RunOrDefer(SeekSlice, argument);
            return;
        }
    }
}

// The payload holds the job's address as a 32-bit number, not the job itself. It is copied out
// bytewise, so the payload needs no particular alignment.
void SeekCall(void* payload) {
    uint32_t argument = 0;
    std::memcpy(&argument, payload, sizeof argument);
    SeekSlice(argument);
}

// The caller must have set the handle already; this sets only direction and callback, so one job
// can run several seeks in turn. The job belongs to the seek until done runs.
void StartSeek(Seek* s, bool backward, SeekDone* done) {
    s->backward = backward ? 1 : 0;
    s->done = done;
    const uint32_t argument = OS_PtrToU32(s);
    void* payload = OS_AllocCallMsg(OS_TASK_PERS, SeekCall, sizeof argument);
    std::memcpy(payload, &argument, sizeof argument);
    OS_SendCallMsg(OS_TASK_PERS);
}

// ---- repositioning

enum RepoPhase : uint8_t { kFindFirst, kFindLast, kFromRemembered, kBackFromRemembered };

// Lives on the heap from RepositionEx to RepoEnd and is reused for up to four seeks, with phase
// telling RepoStep which one has just ended.
struct Repo {
    Seek seek;
    uint8_t type_ahead;
    uint8_t extension;
    uint8_t phase;
    // The cursor position before repositioning moved it. The search for the final item starts
    // here, and the context settles here if nothing passes.
    uint32_t remembered;
    UILIST_Completion* completion;
    uint32_t argument;
};

void RepoEnd(Repo* r, UILIST_Context* c, bool passing) {
    // The first reposition that ends on a passing item ends the fresh state, so a later one
    // without a match no longer counts as empty from the start.
    if (c != nullptr && passing && c->fresh != 0) {
        c->fresh = 0;
        c->empty_from_start = 0;
    }
    // Completion and argument are copied out first because the job is freed before the completion
    // runs. The completion may therefore start another reposition without this job in the way.
    UILIST_Completion* completion = r->completion;
    const uint32_t argument = r->argument;
    OS_Free(r);
    if (completion != nullptr) completion(argument, passing ? 1 : 0);
}

void RepoStep(Seek* s, UILIST_Context* c, bool found);

// From the remembered position: it passes, or the first bound for a
// type-ahead, or the nearest passing item forwards and then backwards.
void RepoFromRemembered(Repo* r, UILIST_Context* c) {
    SetPos(c, r->remembered);
    if (UILIST_PassesFilters(c)) {
        RepoEnd(r, c, true);
        return;
    }
    // The first bound was already narrowed to a passing item, so a type-ahead whose old item fails
    // jumps to the first match without another seek.
    if (r->type_ahead != 0) {
        SetPos(c, c->first_bound);
        RepoEnd(r, c, true);
        return;
    }
    r->phase = kFromRemembered;
    StartSeek(&r->seek, false, RepoStep);
}

void RepoStep(Seek* s, UILIST_Context* c, bool found) {
    // The cast works because seek is the first member of Repo; it must stay there. The same holds
    // for Walk and PageRun.
    auto* r = reinterpret_cast<Repo*>(s);
    if (c == nullptr) {
        RepoEnd(r, nullptr, false);
        return;
    }
    switch (r->phase) {
        case kFindFirst:
            if (!found) {
                Settle(c, r->remembered);
                RepoEnd(r, c, false);
                return;
            }
            // The first bound narrows to the first passing item. The last bound is then tested by
            // hand, since a seek steps before it tests. If positions are 1 to 10 and only 4 and 7
            // pass, the bounds become 4 and 7, and a remembered position of 5 ends at 7.
            c->first_bound = Pos(c);
            SetPos(c, c->last_bound);
            if (UILIST_PassesFilters(c)) {
                RepoFromRemembered(r, c);
                return;
            }
            r->phase = kFindLast;
            StartSeek(&r->seek, true, RepoStep);
            return;
        case kFindLast:
            // The first bound passes, so the backward seek finds at least it.
            if (found) c->last_bound = Pos(c);
            RepoFromRemembered(r, c);
            return;
        case kFromRemembered:
            if (found) {
                RepoEnd(r, c, true);
                return;
            }
            // The forward seek left the cursor where it stopped. Going back to the remembered
            // position first makes the backward seek find the nearest item before it.
            SetPos(c, r->remembered);
            r->phase = kBackFromRemembered;
            StartSeek(&r->seek, true, RepoStep);
            return;
        // This is the kBackFromRemembered phase. If the backward seek fails too, the context
        // settles as having no match.
        default:
            if (!found) Settle(c, r->remembered);
            RepoEnd(r, c, found);
            return;
    }
}

void RepositionEx(const UILIST_ListHandle* handle, bool type_ahead, bool extension, UILIST_Completion* completion,
                  uint32_t argument) {
    UILIST_Context* c = UILIST_FindContext(handle);
    if (c == nullptr) {
        if (completion != nullptr) completion(argument, 0);
        return;
    }
    auto* r = static_cast<Repo*>(OS_Malloc(sizeof(Repo)));
    *r = Repo{Seek{*handle, 0, nullptr}, type_ahead ? uint8_t{1} : uint8_t{0}, extension ? uint8_t{1} : uint8_t{0},
              kFindFirst, Pos(c), completion, argument};
    // An empty provider is settled before go_first and go_last, and the completion gets 0 at once.
    if (c->ops->is_empty(c->provider)) {
        Settle(c, r->remembered);
        RepoEnd(r, c, false);
        return;
    }
    // Must be cleared before the first filter test; while it is set, UILIST_PassesFilters answers
    // without asking the filters.
    c->no_match = 0;
    // For a type-ahead that extends the old prefix the narrowed bounds are kept: whatever matches
    // "abc" also matched "ab", so it lies between them. Otherwise the bounds are opened to the
    // provider's full range again.
    if (!(type_ahead && extension)) {
        c->ops->go_first(c->provider);
        c->first_bound = Pos(c);
        c->ops->go_last(c->provider);
        c->last_bound = Pos(c);
    }
    SetPos(c, c->first_bound);
    if (UILIST_PassesFilters(c)) {
        // The first item already passes, so the find-first phase is completed directly as if a
        // seek had found it. A seek would have stepped over this item untested.
        RepoStep(&r->seek, c, true);
        return;
    }
    StartSeek(&r->seek, false, RepoStep);
}

// ---- walks

struct Walk {
    Seek seek;
    // The position after the origin was applied; with stop_at_start, a wrapping walk ends when it
    // comes round to it.
    uint32_t start;
    int32_t remaining;  // signed: the direction
    // Signed like the requested count and handed to the completion, so a walk that stops early
    // reports how far it got.
    int32_t moved;
    uint8_t stop_at_start;
    UILIST_Completion* completion;
    uint32_t argument;
};

void WalkEnd(Walk* w) {
    UILIST_Completion* completion = w->completion;
    const uint32_t argument = w->argument;
    const int32_t moved = w->moved;
    OS_Free(w);
    if (completion != nullptr) completion(argument, moved);
}

void WalkNext(Walk* w);

void WalkStepped(Seek* s, UILIST_Context* c, bool found) {
    auto* w = reinterpret_cast<Walk*>(s);
    const bool backward = w->remaining < 0;
    if (c == nullptr) {
        WalkEnd(w);
        return;
    }
    if (!found) {
        // A seek also reports not found at shutdown. Without the second test a wrapping walk would
        // take that for the end of the list and carry on from the other bound.
        if (c->wrap == 0 || SIG_ShutdownInProgress()) {
            WalkEnd(w);
            return;
        }
        // Wrapping lands directly on the opposite bound, and this counts as the step; the next
        // seek starts from there.
        SetPos(c, backward ? c->last_bound : c->first_bound);
    }
    // Arriving back at the start is not counted, and the cursor steps back by one passing item.
    // With A, B, C in a wrapping list and a walk of 5 from B, it visits C and A, reaches B again,
    // returns to A and reports 2.
    if (w->stop_at_start != 0 && Pos(c) == w->start) {
        StepPassing(c, !backward);
        WalkEnd(w);
        return;
    }
    // Both counters change by one towards their goal: a walk of -3 goes to remaining -2 and moved
    // -1 after its first item.
    w->moved += backward ? -1 : 1;
    w->remaining += backward ? 1 : -1;
    WalkNext(w);
}

void WalkNext(Walk* w) {
    // A count of zero ends here without a seek, so the completion can run inside the call to
    // UILIST_WalkAsync.
    if (w->remaining == 0) {
        WalkEnd(w);
        return;
    }
    StartSeek(&w->seek, w->remaining < 0, WalkStepped);
}

// An unknown origin returns false with the cursor unmoved; reporting it is left to the callers,
// each with its own error number.
bool ApplyOrigin(UILIST_Context* c, uint32_t origin) {
    switch (origin) {
        case UILIST_ORIGIN_CURRENT: return true;
        case UILIST_ORIGIN_FIRST: SetPos(c, c->first_bound); return true;
        case UILIST_ORIGIN_LAST: SetPos(c, c->last_bound); return true;
        default: return false;
    }
}

// ---- page fills

struct PageRun {
    Seek seek;
    // The job is the caller's. Only the PageRun around it is freed here, and the completion
    // receives the job with its results.
    UILIST_PageJob* job;
};

void PageEnd(PageRun* run, UILIST_Context* c) {
    UILIST_PageJob* job = run->job;
    // Filling moves the list's own cursor, so it is put back to where it stood before the page was
    // begun.
    if (c != nullptr) SetPos(c, job->start);
    OS_Free(run);
    if (job->completion != nullptr) job->completion(job);
}

void PageFillStep(PageRun* run, UILIST_Context* c);

void PageSought(Seek* s, UILIST_Context* c, bool found) {
    auto* run = reinterpret_cast<PageRun*>(s);
    if (c == nullptr) {
        PageEnd(run, nullptr);
        return;
    }
    if (!found) {
        // Without wrapping the page stays short, and filled tells how many records count.
        if (c->wrap == 0) {
            PageEnd(run, c);
            return;
        }
        SetPos(c, c->first_bound);
    }
    // Mode 0 stops when the list comes round to its start, so no item appears twice. With three
    // passing items, a page of 5 and a start at the second, the records are 2, 3, 1 and filled
    // ends at 3.
    if (run->job->request.mode == 0 && run->job->filled != 0 && Pos(c) == run->job->start) {
        PageEnd(run, c);
        return;
    }
    PageFillStep(run, c);
}

// Writes the item under the cursor into the next free record, then ends the page or seeks the
// following item. It writes before it looks at the size, so filled must be below size on entry.
void PageFillStep(PageRun* run, UILIST_Context* c) {
    UILIST_PageJob* job = run->job;
    UILIST_PageItem& item = job->items[job->filled];
    item = UILIST_PageItem{};
    if (c->no_match != 0 && !(c->empty_from_start != 0 && c->show_when_empty != 0)) {
        PageEnd(run, c);  // the empty record is not counted
        return;
    }
    uint8_t first = 0;
    uint8_t last = 0;
    if (!c->ops->get_item(c->provider, item.text, UILIST_ITEM_TEXT_BYTES, &item.length, &item.type, &first, &last,
                          &item.value)) {
        // The provider may have written part of the record before failing, so it is cleared again.
        // It is not counted, and the page ends with the records before it.
        SYSERR_Report(kErrFillItem, SYSERR_HERE(), job->filled, c->kind);
        item = UILIST_PageItem{};
        PageEnd(run, c);
        return;
    }
    item.text[UILIST_ITEM_TEXT_BYTES - 1] = '\0';
    if (c->ops->get_item_aux != nullptr) c->ops->get_item_aux(c->provider, &item.aux);
    const uint32_t position = Pos(c);
    // A list with one passing item has both bounds at the same position, so its record carries the
    // first and the last flag together.
    item.flags = static_cast<uint8_t>((position == c->first_bound ? UILIST_ITEM_FIRST : 0) |
                                      (position == c->last_bound ? UILIST_ITEM_LAST : 0) |
                                      (c->ops->is_item_active(c->provider) ? UILIST_ITEM_ACTIVE : 0));
    ++job->filled;
    if (job->filled >= job->size) {
        PageEnd(run, c);
        return;
    }
    StartSeek(&run->seek, false, PageSought);
}

// ---- key digits of characters

// Digits of codes 0x80..0xFF by code-page family (0 Western, 1 Cyrillic,
// 2 Central European).
constexpr const char* kHighDigits[3] = {
    "17781111117161911111111118716199"
    "01111111112111111123111111614231"
    "22222222333344443666666168888987"
    "22222222333344446666666168888989",
    "33131111114156673111111111415667"
    "06641211313111141144211131314334"
    "22223333444455556666777788889999"
    "22223333444455556666777788889999",
    "11111111117178991111111111717899"
    "01151211117111191115111112715159"
    "72222522233334433666666178888987"
    "72222522233334433666666178888981",
};

// True for the lower-case ASCII letters, the ones Fold has to raise: 'a' (0x61) becomes 'A'
// (0x41). Codes from 0x80 are kept away from islower, whose answer for them depends on the locale.
bool Upper(uint8_t ch) { return ch < 0x80 && std::islower(ch) != 0; }
uint8_t Fold(uint8_t ch) { return Upper(ch) ? static_cast<uint8_t>(ch - 0x20) : ch; }
}  // namespace

extern "C" {

// ---- filters

bool UILIST_PassesFilters(UILIST_Context* c) {
    // With no_match set, the filters are not asked. Otherwise every filter must accept the item
    // under the cursor, and the first refusal ends the test. An empty chain accepts.
    if (c->no_match != 0) return c->empty_from_start != 0 && c->show_when_empty != 0;
    for (UILIST_Filter* f = c->filters; f != nullptr; f = f->next) {
        if (!f->ops->passes(f->argument)) return false;
    }
    return true;
}

bool UILIST_StepPrevPassing(UILIST_Context* c) { return StepPassing(c, true); }
bool UILIST_StepNextPassing(UILIST_Context* c) { return StepPassing(c, false); }

bool UILIST_TypeAheadMatches(void* context) {
    auto* c = static_cast<UILIST_Context*>(context);
    const uint32_t n = static_cast<uint32_t>(std::strlen(c->prefix));
    if (n == 0) return true;
    // Starts zeroed, so if get_item fails without writing, the text is empty and the length test
    // below refuses the item.
    char text[UILIST_PREFIX_MAX + 1] = {};
    uint8_t length = 0, type = 0, first = 0, last = 0;
    uint32_t value = 0;
    if (!c->ops->get_item(c->provider, text, sizeof text, &length, &type, &first, &last, &value)) {
        SYSERR_Report(kErrMatchItem, SYSERR_HERE(), c->kind, 0);
    }
    text[UILIST_PREFIX_MAX] = '\0';
    if (std::strlen(text) < n) return false;
    for (uint32_t i = 0; i < n; ++i) {
        const auto item = static_cast<uint8_t>(text[i]);
        const auto want = static_cast<uint8_t>(c->prefix[i]);
        // A nonzero mode compares characters without regard to ASCII case. Mode 0 takes the prefix
        // as key digits and converts the item's characters: "26" matches "Bob", since B gives 2
        // and o gives 6.
        if (c->prefix_mode != 0) {
            if (Fold(item) != Fold(want)) return false;
        } else if (static_cast<uint8_t>(UILIST_CharToKeyDigit(item)) != want) {
            return false;
        }
    }
    return true;
}

char UILIST_CharToKeyDigit(uint8_t ch) {
    if (ch >= 0x80) {
        uint32_t family = UTIL_GetCodePageFamily();
        // An unknown family uses the first table, which also keeps the index inside the array.
        if (family > 2) family = 0;
        return kHighDigits[family][ch - 0x80];
    }
    if (ch == ' ') return '0';
    if (ch >= '0' && ch <= '9') return static_cast<char>(ch);
    const uint8_t u = Fold(ch);
    // ASCII characters that are neither space, digit nor letter share the key 1, so '-' gives '1'.
    if (u < 'A' || u > 'Z') return '1';
    static constexpr char kLetters[] = "22233344455566677778889999";
    return kLetters[u - 'A'];
}

// There is no release function because the argument is the context itself, which the filter does
// not own.
static const UILIST_FilterOps kTypeAheadFilter = {UILIST_TypeAheadMatches, nullptr};

// Each filter is unlinked before its release runs, so the chain stays whole throughout. Afterwards
// the type-ahead filter stands alone with an empty prefix, which accepts every item. The bounds
// are not recomputed here; that takes a reposition.
void UILIST_ResetFilters(const UILIST_ListHandle* handle) {
    UILIST_Context* c = UILIST_FindContext(handle);
    if (c == nullptr) return;
    while (c->filters != nullptr) {
        UILIST_Filter* f = c->filters;
        c->filters = f->next;
        if (f->ops->release != nullptr) f->ops->release(f->argument);
        OS_Free(f);
    }
    c->prefix[0] = '\0';
    c->prefix_mode = 0;
    UILIST_AddFilter(handle, &kTypeAheadFilter, c);
}

// New filters go to the front, so the last one added is asked first. Only the ops pointer is
// stored, so the table must outlive the filter. Bounds and cursor stay as they were until the next
// reposition.
void UILIST_AddFilter(const UILIST_ListHandle* handle, const UILIST_FilterOps* ops, void* argument) {
    UILIST_Context* c = UILIST_FindContext(handle);
    if (c == nullptr) return;
    auto* f = static_cast<UILIST_Filter*>(OS_Malloc(sizeof(UILIST_Filter)));
    *f = UILIST_Filter{c->filters, argument, ops};
    c->filters = f;
}

void UILIST_Reposition(const UILIST_ListHandle* handle, UILIST_Completion* completion, uint32_t argument) {
    RepositionEx(handle, false, false, completion, argument);
}

void UILIST_ApplyTypeAhead(const UILIST_PageRequest* request, const UILIST_ListHandle* handle,
                           UILIST_Completion* completion, uint32_t argument) {
    UILIST_Context* c = UILIST_FindContext(handle);
    if (c == nullptr) {
        if (completion != nullptr) completion(argument, 0);
        return;
    }
    // The context keeps and compares at most 14 characters.
    char wanted[UILIST_PREFIX_MAX + 1] = {};
    UTIL_StrCopyBounded(wanted, request->prefix, sizeof wanted);
    const uint32_t old_length = static_cast<uint32_t>(std::strlen(c->prefix));
    // An empty request removes the prefix and repositions normally, which opens the bounds again
    // and keeps the cursor as near as possible to its item.
    if (request->prefix_length == 0) {
        if (old_length == 0) {
            if (completion != nullptr) completion(argument, 1);
            return;
        }
        c->prefix[0] = '\0';
        RepositionEx(handle, false, false, completion, argument);
        return;
    }
    const bool same_mode = (c->prefix_mode != 0) == (request->prefix_mode != 0);
    if (std::strcmp(wanted, c->prefix) == 0 && same_mode) {
        if (completion != nullptr) completion(argument, 1);
        return;
    }
    const uint32_t new_length = static_cast<uint32_t>(std::strlen(wanted));
    // Going from "26" to "263" in the same mode is an extension. Going to "2" or "25" is not,
    // since such items may lie outside the narrowed bounds.
    const bool extension = same_mode && old_length < new_length && old_length != 0 &&
                           std::strncmp(wanted, c->prefix, old_length) == 0;
    // The new prefix must be in the context before repositioning starts, because the type-ahead
    // filter reads it from there.
    UTIL_StrCopyBounded(c->prefix, wanted, sizeof c->prefix);
    c->prefix_mode = request->prefix_mode;
    RepositionEx(handle, true, extension, completion, argument);
}

// Runs to its end in the caller, with no slice budget, and returns the signed number of passing
// items moved. A count of -5 with only two passing items before the cursor and no wrapping returns
// -2. An unknown origin is reported and moves nothing.
int32_t UILIST_ScrollContext(uint32_t index, uint8_t node, uint32_t origin, int32_t count, uint8_t stop_at_start) {
    UILIST_CheckOwner(index, node);
    UILIST_Context* c = UILIST_ContextForTest(index);
    if (!ApplyOrigin(c, origin)) {
        SYSERR_Report(kErrScrollOrigin, SYSERR_HERE(), origin, 0);
        count = 0;
    }
    const uint32_t start = Pos(c);
    const bool backward = count < 0;
    int32_t moved = 0;
    while (backward ? moved > count : moved < count) {
        if (!StepPassing(c, backward)) {
            if (c->wrap == 0) break;
            SetPos(c, backward ? c->last_bound : c->first_bound);
        }
        if (stop_at_start != 0 && Pos(c) == start) {
            StepPassing(c, !backward);
            break;
        }
        moved += backward ? -1 : 1;
    }
    return moved;
}

void UILIST_WalkAsync(const UILIST_ListHandle* handle, uint32_t origin, int32_t count, uint8_t stop_at_start,
                      UILIST_Completion* completion, uint32_t argument) {
    UILIST_Context* c = UILIST_FindContext(handle);
    if (c == nullptr) {
        if (completion != nullptr) completion(argument, 0);
        return;
    }
    // The origin takes effect at once, before the first seek message, so the cursor moves even
    // when the count is zero.
    if (!ApplyOrigin(c, origin)) {
        SYSERR_Report(kErrWalkOrigin, SYSERR_HERE(), origin, 0);
        if (completion != nullptr) completion(argument, 0);
        return;
    }
    auto* w = static_cast<Walk*>(OS_Malloc(sizeof(Walk)));
    *w = Walk{Seek{*handle, 0, nullptr}, Pos(c), count, 0, stop_at_start, completion, argument};
    WalkNext(w);
}

void UILIST_FillPage(UILIST_PageJob* job) {
    job->filled = 0;
    UILIST_Context* c = UILIST_FindContext(&job->handle);
    if (c == nullptr) {
        if (job->completion != nullptr) job->completion(job);
        return;
    }
    job->start = Pos(c);
    // Mode 1 asks for the page that ends at the current item. The cursor goes back by size - 1 and
    // the size shrinks to what was found: for size 5 with two passing items before it, back is -2
    // and size becomes 3. The start was saved earlier, so PageEnd still restores the original
    // item.
    if (job->request.mode == 1 && job->size != 0) {
        if ((job->size & 0x8000) != 0) SYSERR_Report(kErrPageSize, SYSERR_HERE(), job->size, 0);
        const int32_t back = UILIST_ScrollContext(job->handle.index, job->handle.node, UILIST_ORIGIN_CURRENT,
                                                  -(static_cast<int32_t>(job->size) - 1), 1);
        job->size = static_cast<uint16_t>(1 - back);
    }
    // A page of size zero completes here, since PageFillStep would write a record before comparing
    // the size.
    if (job->size == 0) {
        if (job->completion != nullptr) job->completion(job);
        return;
    }
    auto* run = static_cast<PageRun*>(OS_Malloc(sizeof(PageRun)));
    *run = PageRun{Seek{job->handle, 0, nullptr}, job};
    PageFillStep(run, c);
}

uint32_t UILIST_SlicesForTest(void) { return g_slices; }
void UILIST_ResetSlicesForTest(void) { g_slices = 0; }

}  // extern "C"

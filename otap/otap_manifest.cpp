/*
 * Carries a received release through its installation, one persistent task at a time. A manifest
 * names the files of the release; their state on disk and a small record of slots decide the next
 * task, which is written to the state file before it starts, so a restart can resume it. Events
 * drive a table of five states, usually circling through Determining, Committing and Starting
 * until nothing is left, then Idle reports the result. The state lives unlocked in one global, so
 * calls must come from a single task.
 */
#include "otap/otap_manifest.h"

#include <cstring>

#include "otap/otap_areas.h"
#include "otap/otap_descriptor.h"
#include "otap/otap_file.h"
#include "otap/otap_log.h"
#include "otap/otap_patch.h"
#include "otap/otap_receive.h"
#include "otap/otap_send.h"
#include "otap/otap_writers.h"
#include "storage/fs_api.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kNone = OTAP_NO_SUFI;
// An ignored event is not lost: g.pending keeps a new manifest, and ActionDetermining looks at
// pending and at the files again once the running step ends.
constexpr uint8_t kIgnore = 0xFE;  // "-" in the event table
constexpr uint8_t kFatal = 0xFF;   // "X"
constexpr uint8_t kTagBytes[8] = {0x2A, 0x2F, 0x69, 0x42, 0x62, 0x62, 0x45, 0x6C};

// next = table[state][event]
constexpr uint8_t kTable[5][6] = {
    {2, 1, 4, kFatal, kFatal, kFatal},
    {kFatal, kFatal, kFatal, kFatal, 3, 0},
    {kFatal, 1, 3, 0, kFatal, kFatal},
    {kIgnore, kIgnore, 4, 2, kFatal, 0},
    {kIgnore, kIgnore, kFatal, kFatal, 2, 3},
};

// What a running apply job holds. The writers work on the file after StartApply has returned, so
// all three stay here until ApplyDone releases them.
struct Apply {
    FS_FileHandle* file;
    OTAP_FileHeader* header;
    OTAP_ComponentDescriptor* descriptor;
};

struct ImageCheck {
    uint32_t kind;
    OTAP_ImageSection sections[OTAP_IMAGE_MAX_SECTIONS];
    uint32_t count;
    uint32_t index;  // section in work
    uint32_t done;   // bytes of it summed
    uint32_t sum;
    OTAP_ImageCheckCompletion* completion;
};

// The whole scheduler state. The write request and its bytes are members because the file system
// uses them after ActionCommitting has returned.
struct Sched {
    OTAP_SchedRecord record;
    uint32_t pending;
    uint32_t slotSufi[3];
    FS_FileHandle* stateFile;
    OTAP_SchedCallback* callback;
    uint32_t inWork;
    uint8_t state;
    uint8_t previous;
    bool running;
    OTAP_ManifestEntry* entries;
    uint16_t count;
    uint16_t capacity;
    uint32_t loaded;  // manifest the entries belong to
    Apply apply;
    ImageCheck check;
    FS_Request write;
    uint8_t writeBytes[OTAP_SCHED_RECORD_BYTES];
    uint32_t writeCode;
};

Sched g = {{kNone, OTAP_TASK_NONE, kNone, {0, 0, 0}}, kNone, {kNone, kNone, kNone}, nullptr, nullptr, kNone, 0, 0,
           false, nullptr, 0, 0, kNone, {}, {}, {}, {}, 0};

// A record with no task and no argument, and with untouched slots. Task none together with an
// argument means a failed release.
OTAP_SchedRecord Fresh(uint32_t manifest) { return {manifest, OTAP_TASK_NONE, kNone, {0, 0, 0}}; }

// ---- entries

void AddEntry(uint32_t sufi, uint8_t state, uint32_t slot) {
    if (g.entries == nullptr) return;
    if (g.count == g.capacity) {
        auto* bigger = static_cast<OTAP_ManifestEntry*>(OS_Malloc((g.capacity + 2u) * sizeof(OTAP_ManifestEntry)));
        std::memcpy(bigger, g.entries, g.count * sizeof(OTAP_ManifestEntry));
        OS_Free(g.entries);
        g.entries = bigger;
        g.capacity = static_cast<uint16_t>(g.capacity + 2);
    }
    g.entries[g.count++] = OTAP_ManifestEntry{sufi, state, slot};
}

bool Exists(bool complete, uint32_t sufi) {
    char path[OTAP_PATH_BYTES];
    if (complete) {
        OTAP_CompleteFilePath(sufi, path, sizeof path);
    } else {
        OTAP_TransferFilePath(sufi, path, sizeof path);
    }
    return FS_Exists(path);
}

// State and slot of one entry from its file.
void ExamineEntry(uint32_t sufi) {
    uint8_t state = OTAP_ENTRY_MISSING;
    char path[OTAP_PATH_BYTES];
    if (Exists(true, sufi)) {
        state = OTAP_ENTRY_APPLIED;
        OTAP_CompleteFilePath(sufi, path, sizeof path);
    } else if (Exists(false, sufi)) {
        state = OTAP_ENTRY_RECEIVED;
        OTAP_TransferFilePath(sufi, path, sizeof path);
    } else {
        AddEntry(sufi, OTAP_ENTRY_MISSING, 3);
        return;
    }
    FS_FileHandle* h = nullptr;
    if (FS_Open(&h, path) != FS_RESULT_OK || h == nullptr) {
        AddEntry(sufi, OTAP_ENTRY_MISSING, 3);
        return;
    }
    uint32_t slot = 3;
    OTAP_FileHeader* header = OTAP_ParseFileHeader(h);
    if (header == nullptr) {
        state = OTAP_ENTRY_BAD;
    } else if (OTAP_FileHeaderFormat(header) == 0) {
        OTAP_ComponentDescriptor* d = OTAP_ReadComponentDescriptor(h);
        if (d == nullptr || d->area > 2) {
            state = OTAP_ENTRY_BAD;
        } else {
            slot = d->area;
        }
        if (d != nullptr) OS_Free(d);
    }
    if (header != nullptr) OTAP_FreeFileHeader(header);
    FS_Close(&h);
    // FS_Close clears the handle when it succeeds, so a remaining handle means the close failed.
    if (h != nullptr) {
        SYSERR_Report(state == OTAP_ENTRY_APPLIED ? OTAP_ERR_LOAD_CLOSE_C : OTAP_ERR_LOAD_CLOSE_T, SYSERR_HERE(), sufi,
                      0);
    }
    AddEntry(sufi, state, slot);
}

bool InLoaded(uint32_t sufi) {
    for (uint32_t i = 0; i < g.count; ++i) {
        if (g.entries[i].sufi == sufi) return true;
    }
    return false;
}

// ---- files of other releases

// Deletes every file listed under prefix for which keep() is false.
template <typename Keep>
void DeleteListed(const char* prefix, bool async, Keep keep) {
    // Names are gathered in batches of 16 and the listing is closed before the deletions start.
    // The 16 rounds bound the work to 256 files, even if a file refuses to go and is listed again.
    for (int round = 0; round < 16; ++round) {
        FS_DirIterator it;
        if (FS_ListBegin(&it, prefix) != FS_RESULT_OK) return;
        constexpr uint32_t kBatch = 16;
        char names[kBatch][FS_NAME_BYTES + 1];
        uint32_t n = 0;
        FS_DirListEntry e{};
        bool more = false;
        while (FS_ListNext(&it, &e)) {
            if (keep(e.name)) continue;
            if (n == kBatch) {
                more = true;
                break;
            }
            std::memcpy(names[n++], e.name, sizeof names[0]);
        }
        FS_ListEnd(&it);
        for (uint32_t i = 0; i < n; ++i) {
            if (async) {
                OTAP_DeleteAsync(names[i]);
            } else {
                (void)OTAP_DeleteSync(names[i]);
            }
        }
        // Queued deletions may not have happened yet, so a second listing could return the same
        // names; the asynchronous case therefore stops after one batch.
        if (!more || async) return;
    }
}

// The entries of the new manifest must be loaded before this runs, because InLoaded protects its
// received files. Names that do not parse, the manifest itself and files in transfer are kept as
// well.
void DiscardOtherFiles(uint32_t manifest) {
    // The applied files and the database backups of the previous release.
    DeleteListed("ru/b/", false, [](const char*) { return false; });
    DeleteListed("ru/c/", false, [](const char*) { return false; });
    DeleteListed("ru/t/", true, [manifest](const char* name) {
        const uint32_t sufi = OTAP_ParseTransferFileName(name);
        return sufi == kNone || sufi == manifest || InLoaded(sufi) || OTAP_IsReceiving(sufi) || OTAP_IsSending(sufi);
    });
}

// ---- the machine

void Enter(uint8_t state);

// The next state's action runs inside this call, so an action must return right after raising an
// event: state and record may have moved on.
void RaiseEvent(uint8_t event) { OTAP_SchedEvent(event); }

void ActionIdle() {
    OTAP_LogPrint(2, "Sched: Idle (for manifest %08X)", g.record.manifest);
    // Loading the entries here lets OTAP_SchedIsInManifest answer while the scheduler rests. The
    // callback gets 0 for a complete release and 1 for a failed one, and can come again for the
    // same release, since a changed file leads through Determining back to Idle.
    if (!OTAP_LoadManifest(g.record.manifest)) g.record.manifest = kNone;
    const uint8_t status = OTAP_SchedManifestStatus(g.record.manifest);
    if ((status == OTAP_MANIFEST_COMPLETE || status == OTAP_MANIFEST_FAILED) && g.callback != nullptr) {
        g.callback(status == OTAP_MANIFEST_COMPLETE ? 0 : 1);
    }
}

void ActionProcessing() {
    OTAP_LogPrint(2, "Sched: Processing manifest %08X", g.pending);
    g.record = Fresh(g.pending);
    g.pending = kNone;
    // The order matters: the manifest must be readable before a bank marker is touched, and both
    // transitions must succeed before old files are deleted. A failure leaves those files in place
    // and forgets the manifest.
    if (!OTAP_LoadManifest(g.record.manifest) || !OTAP_BankTransition(OTAP_MARKER_PFLASH, 3) ||
        !OTAP_BankTransition(OTAP_MARKER_SFLASH, 3)) {
        g.record.manifest = kNone;
        RaiseEvent(OTAP_EVENT_FAILURE);
        return;
    }
    DiscardOtherFiles(g.record.manifest);
    RaiseEvent(OTAP_EVENT_STEP_DONE);
}

void ActionDetermining() {
    OTAP_LogPrint(0, "Sched: Determining task (for manifest %08X)", g.record.manifest);
    OTAP_SchedRecord& r = g.record;
    // Picks up a manifest announced while a task was being committed or run.
    if (g.pending != kNone && g.pending != r.manifest) {
        RaiseEvent(OTAP_EVENT_NEW_MANIFEST);
        return;
    }
    // The files are examined afresh on each pass, which also covers changes whose events were
    // ignored. A record without a task but with an argument has failed, and no further task is
    // sought for it.
    if (!OTAP_LoadManifest(r.manifest) || (r.task == OTAP_TASK_NONE && r.argument != kNone)) {
        RaiseEvent(OTAP_EVENT_NOTHING_TO_DO);
        return;
    }
    RaiseEvent(OTAP_SchedDecide(&r, g.entries, g.count, OTAP_IsLoadReady(OTAP_MARKER_SFLASH),
                                OTAP_IsLoadReady(OTAP_MARKER_PFLASH), g.slotSufi));
}

void CommitDoneStep(void* /*payload*/) {
    // Without a stored record the task must not start, because a restart could not resume it.
    // Clearing the task while the argument stays makes the release read as failed.
    if (g.writeCode != FS_RESULT_OK) {
        g.record.task = OTAP_TASK_NONE;
        RaiseEvent(OTAP_EVENT_FAILURE);
        return;
    }
    RaiseEvent(g.record.task == OTAP_TASK_NONE ? OTAP_EVENT_NOTHING_TO_DO : OTAP_EVENT_TASK_DECIDED);
}

// Hands the result over by a posted call, so that the state machine continues in its own task and
// not in the one completing the write.
void CommitWritten(uint32_t code, FS_Request* /*request*/, uint32_t /*user*/) {
    g.writeCode = code;
    OS_PostCall(OS_TASK_FS_CLIENT, &CommitDoneStep);
}

void ActionCommitting() {
    OTAP_LogPrint(0, "Sched: Committing task (for manifest %08X)", g.record.manifest);
    // Both the request and the encoded bytes are reused for each commit. That works because
    // Committing is left by the completion of the write, or at once when the request cannot be
    // posted, so two writes do not overlap.
    if (g.stateFile == nullptr) SYSERR_Fatal(0, g.record.task, SYSERR_HERE());
    OTAP_SchedEncodeRecord(&g.record, g.writeBytes);
    g.write = FS_Request{};
    g.write.completion = OS_FnToU32(&CommitWritten);
    g.write.operand1 = OS_PtrToU32(g.stateFile);
    g.write.operand2 = 0;
    g.write.length = OTAP_SCHED_RECORD_BYTES;
    g.write.data = g.writeBytes;
    if (FS_PostWrite(&g.write) != FS_RESULT_OK) RaiseEvent(OTAP_EVENT_FAILURE);
}

// ---- tasks

void JobDone(bool ok) { OTAP_SchedTaskDone(ok); }

// End of an apply job, good (0) or bad. The held file, header and descriptor are released and
// g.apply is emptied before the scheduler hears of it, because StartApply refuses to begin while
// something is still held.
void ApplyDone(uint8_t result) {
    if (g.apply.file != nullptr) FS_Close(&g.apply.file);
    if (g.apply.header == nullptr) {
        SYSERR_Report(OTAP_ERR_APPLY_NO_HEADER, SYSERR_HERE(), 0, 0);
    } else {
        OTAP_FreeFileHeader(g.apply.header);
    }
    if (g.apply.descriptor == nullptr) {
        SYSERR_Report(OTAP_ERR_APPLY_NO_DESCRIPTOR, SYSERR_HERE(), 0, 0);
    } else {
        OS_Free(g.apply.descriptor);
    }
    g.apply = Apply{};
    OTAP_SchedTaskDone(result == 0);
}

void ApplyWriteDone(uint8_t result) { ApplyDone(result); }

// Returns false when the job could not start; then everything is released here and no completion
// follows. After true, ApplyDone does the releasing.
bool StartApply(uint32_t sufi) {
    if (g.apply.file != nullptr) {
        SYSERR_Report(OTAP_ERR_APPLY_FILE_HELD, SYSERR_HERE(), sufi, 0);
        return false;
    }
    if (g.apply.header != nullptr || g.apply.descriptor != nullptr) {
        SYSERR_Report(OTAP_ERR_APPLY_HEADER_HELD, SYSERR_HERE(), sufi, 0);
        return false;
    }
    char path[OTAP_PATH_BYTES];
    OTAP_TransferFilePath(sufi, path, sizeof path);
    if (FS_Open(&g.apply.file, path) != FS_RESULT_OK || g.apply.file == nullptr) {
        SYSERR_Report(OTAP_ERR_APPLY_OPEN, SYSERR_HERE(), sufi, 0);
        g.apply = Apply{};
        return false;
    }
    uint32_t report = 0;
    g.apply.header = OTAP_ParseFileHeader(g.apply.file);
    if (g.apply.header == nullptr) {
        report = OTAP_ERR_APPLY_HEADER;
    } else if (OTAP_FileHeaderFormat(g.apply.header) != 0) {
        report = OTAP_ERR_APPLY_FORMAT;
    } else if ((g.apply.descriptor = OTAP_ReadComponentDescriptor(g.apply.file)) == nullptr) {
        report = OTAP_ERR_APPLY_DESCRIPTOR;
    } else if (g.apply.descriptor->encoding > 2) {
        report = OTAP_ERR_APPLY_ENCODING;
    }
    // One cleanup serves the four failures above. A later step can fail with earlier ones done, so
    // header and descriptor are tested one by one.
    if (report != 0) {
        SYSERR_Report(report, SYSERR_HERE(), sufi, 0);
        FS_Close(&g.apply.file);
        if (g.apply.header != nullptr) OTAP_FreeFileHeader(g.apply.header);
        if (g.apply.descriptor != nullptr) OS_Free(g.apply.descriptor);
        g.apply = Apply{};
        return false;
    }
    const OTAP_ComponentDescriptor* d = g.apply.descriptor;
    FS_Seek(g.apply.file, d->payloadPosition);
    // Encoding 2 is a patch, 0 a raw image and 1 a compressed one; higher values were refused
    // above. The two image writers share one request form.
    if (d->encoding == 2) {
        const OTAP_PatchRequest r{g.apply.file, d->area, d->offset, &ApplyDone};
        OTAP_PostApplyPatch(&r);
    } else {
        OTAP_WriteRequest r{};
        r.file = g.apply.file;
        r.kind = d->area;
        r.base = d->offset;
        r.completion = &ApplyWriteDone;
        if (d->encoding == 0) {
            OTAP_PostWriteRawImage(&r);
        } else {
            OTAP_PostWriteCompressedImage(&r);
        }
    }
    return true;
}

// True means the job runs and reports through its completion; false means it did not start, and
// ActionStarting records the failure itself.
bool StartTask(uint32_t task, uint32_t argument) {
    switch (task) {
        case OTAP_TASK_ERASE_SFLASH: return OTAP_EraseJobResume(OTAP_MARKER_SFLASH, &JobDone);
        case OTAP_TASK_ERASE_PFLASH: return OTAP_EraseJobResume(OTAP_MARKER_PFLASH, &JobDone);
        case OTAP_TASK_APPLY: return StartApply(argument);
        case OTAP_TASK_RETIRE: return OTAP_CompleteFile(argument, 7, &JobDone);
        case OTAP_TASK_COPY_AREA2: return OTAP_CopyJobResume(2, &JobDone);
        case OTAP_TASK_COPY_AREA1: return OTAP_CopyJobResume(1, &JobDone);
        default: OTAP_ImageCheckStart(task - OTAP_TASK_CHECK_AREA0, &JobDone); return true;
    }
}

void ActionStarting() {
    OTAP_SchedRecord& r = g.record;
    OTAP_LogPrint(2, "Sched: SUFI %08X{T%d} Start", r.argument, static_cast<int>(r.task));
    // The task number may come from the state file, so it is checked before use. An unknown one
    // ends as a stored failure.
    if (r.task > OTAP_TASK_CHECK_AREA2) {
        r.task = OTAP_TASK_NONE;
        RaiseEvent(OTAP_EVENT_FAILURE);
        return;
    }
    // One task at a time: OTAP_SchedTaskDone must have cleared inWork before the next start. It is
    // set before StartTask, so a job that finishes early still finds it set.
    if (g.inWork != kNone) SYSERR_Fatal(g.inWork, r.task, SYSERR_HERE());
    const uint32_t before = g.inWork;
    g.inWork = r.argument;
    if (!StartTask(r.task, r.argument)) {
        g.inWork = before;
        OTAP_SchedTaskDone(false);
    }
}

// The state changes before its action runs, so an event raised inside the action is looked up in
// the new row.
void Enter(uint8_t state) {
    g.previous = g.state;
    g.state = state;
    switch (state) {
        case OTAP_SCHED_IDLE: ActionIdle(); break;
        case OTAP_SCHED_PROCESSING: ActionProcessing(); break;
        case OTAP_SCHED_DETERMINING: ActionDetermining(); break;
        case OTAP_SCHED_COMMITTING: ActionCommitting(); break;
        default: ActionStarting(); break;
    }
}

// ---- image check

uint32_t Word(const uint8_t* b, uint32_t index) { return be::Get32(b + 4 * index); }

void ImageStep(void* /*payload*/);

void ImageFinish(bool ok) {
    OTAP_ImageCheckCompletion* done = g.check.completion;
    // Cleared before the call, so a check started from within the completion keeps its own
    // callback.
    g.check.completion = nullptr;
    if (done != nullptr) done(ok);
}

void ImageHeaderStep(void* /*payload*/) {
    uint8_t header[OTAP_IMAGE_HEADER_BYTES];
    const uint32_t kind = g.check.kind;
    if (!OTAP_FlashRead(1, kind, OTAP_ImageHeaderOffset(kind), header, sizeof header) ||
        !OTAP_ImageCheckHeader(kind, header, g.check.sections, &g.check.count)) {
        OTAP_LogPrint(2, "Image check of area %u failed: header", static_cast<unsigned>(kind));
        ImageFinish(false);
        return;
    }
    g.check.index = 0;
    g.check.done = 0;
    // A table without sections leaves sections[0] unfilled, hence the 0; ImageStep then finishes
    // at once.
    g.check.sum = g.check.count == 0 ? 0 : g.check.sections[0].check;
    OS_PostCall(OS_TASK_FS_CLIENT, &ImageStep);
}

// Sums at most 128 bytes per call and posts itself again, so other work of the task gets its turn
// during a long image.
void ImageStep(void* /*payload*/) {
    ImageCheck& c = g.check;
    if (c.index == c.count) {
        ImageFinish(true);
        return;
    }
    const OTAP_ImageSection& s = c.sections[c.index];
    const uint32_t bytes = s.words * 4;
    const uint32_t left = bytes - c.done;
    const uint32_t n = left < 128 ? left : 128;
    uint8_t b[128];
    if (n != 0 && !OTAP_FlashRead(1, c.kind, s.start - OTAP_AreaAddress(c.kind) + c.done, b, n)) {
        ImageFinish(false);
        return;
    }
    // The sum starts from the section's check value and must end at 0xFFFFFFFF, with overflow
    // wrapping. For the two words 1 and 2 the check value is therefore 0xFFFFFFFC.
    for (uint32_t i = 0; i < n; i += 4) c.sum += be::Get32(b + i);
    c.done += n;
    if (c.done == bytes) {
        if (c.sum != 0xFFFFFFFF) {
            OTAP_LogPrint(2, "Image check of area %u failed: section %u", static_cast<unsigned>(c.kind),
                          static_cast<unsigned>(c.index));
            ImageFinish(false);
            return;
        }
        ++c.index;
        c.done = 0;
        if (c.index < c.count) c.sum = c.sections[c.index].check;
    }
    OS_PostCall(OS_TASK_FS_CLIENT, &ImageStep);
}

}  // namespace

extern "C" {

// ---- record

OTAP_SchedRecord OTAP_SchedDecodeRecord(const uint8_t* b) {
    return {be::Get32(b), be::Get32(b + 4), be::Get32(b + 8), {be::Get32(b + 12), be::Get32(b + 16), be::Get32(b + 20)}};
}

// Six big-endian words, 24 bytes: manifest, task, argument and three slots. OTAP_SchedDecodeRecord
// reads the same layout, so both must change together.
void OTAP_SchedEncodeRecord(const OTAP_SchedRecord* r, uint8_t* b) {
    be::Put32(b, r->manifest);
    be::Put32(b + 4, r->task);
    be::Put32(b + 8, r->argument);
    for (uint32_t k = 0; k < 3; ++k) be::Put32(b + 12 + 4 * k, r->slot[k]);
}

uint8_t OTAP_SchedDecide(OTAP_SchedRecord* record, const OTAP_ManifestEntry* entries, uint32_t count,
                         bool sflashLoadReady, bool pflashLoadReady, uint32_t* slotSufi) {
    OTAP_SchedRecord& r = *record;
    uint32_t task = OTAP_TASK_NONE;
    uint32_t argument = kNone;
    bool decided = false;
    slotSufi[0] = slotSufi[1] = slotSufi[2] = kNone;
    bool allPresent = true;
    for (uint32_t i = 0; i < count && !decided; ++i) {
        const OTAP_ManifestEntry& e = entries[i];
        // With several received files for one slot the last one listed wins. It is applied and
        // retired first, and the next pass finds the one before it.
        if (e.state == OTAP_ENTRY_RECEIVED && e.slot <= 2) slotSufi[e.slot] = e.sufi;
        if (e.state == OTAP_ENTRY_MISSING) allPresent = false;
        if (e.state == OTAP_ENTRY_BAD) {
            // The release fails: the argument names the bad file when no
            // task left one, so that the status reads failed rather than
            // in progress for ever.
            argument = r.argument != kNone ? r.argument : e.sufi;
            decided = true;
        }
    }
    // A received file puts its slot to apply. Once nothing is left to apply and no file is
    // missing, apply turns into check; while files are missing it waits. A blocked slot ends the
    // release with the argument it has.
    for (uint32_t k = 0; k < 3 && !decided; ++k) {
        if (r.slot[k] == OTAP_SLOT_BLOCKED) {
            argument = r.argument;
            decided = true;
        } else if (slotSufi[k] != kNone) {
            r.slot[k] = OTAP_SLOT_APPLY;
        } else if (allPresent && r.slot[k] == OTAP_SLOT_APPLY) {
            r.slot[k] = OTAP_SLOT_CHECK;
        }
    }
    // Once no file is missing, an untouched slot needs a decision. A release with one file for
    // area 1 gives slots nothing, apply, copy. Its tasks are then: erase P-Flash if it is not
    // ready, apply, retire, copy area 2, check area 2, check area 1.
    if (!decided && allPresent) {
        if (r.slot[0] == OTAP_SLOT_UNTOUCHED) r.slot[0] = OTAP_SLOT_NOTHING;
        if (r.slot[1] == OTAP_SLOT_UNTOUCHED && r.slot[2] == OTAP_SLOT_UNTOUCHED) {
            r.slot[1] = r.slot[2] = OTAP_SLOT_NOTHING;
        } else {
            // Both halves of the P-Flash pair are always switched together.
            auto busy = [](uint32_t s) { return s == OTAP_SLOT_APPLY || s == OTAP_SLOT_CHECK; };
            if (r.slot[1] == OTAP_SLOT_UNTOUCHED && busy(r.slot[2])) r.slot[1] = OTAP_SLOT_COPY;
            if (r.slot[2] == OTAP_SLOT_UNTOUCHED && busy(r.slot[1])) r.slot[2] = OTAP_SLOT_COPY;
        }
    }
    if (!decided) {
        const uint32_t m = r.manifest;
        // Follow-up steps come before new work. Without them an applied file, still in the
        // transfer directory, would be applied again, and a copied area, whose slot still says
        // copy, would be copied again.
        if (r.task == OTAP_TASK_APPLY) {
            task = OTAP_TASK_RETIRE;
            argument = r.argument;
        } else if (r.task == OTAP_TASK_COPY_AREA1) {
            task = OTAP_TASK_CHECK_AREA1;
            argument = m;
        } else if (r.task == OTAP_TASK_COPY_AREA2) {
            task = OTAP_TASK_CHECK_AREA2;
            argument = m;
        } else if (!sflashLoadReady && r.slot[0] == OTAP_SLOT_APPLY) {
            task = OTAP_TASK_ERASE_SFLASH;
            argument = m;
        } else if (!pflashLoadReady && (r.slot[1] == OTAP_SLOT_APPLY || r.slot[2] == OTAP_SLOT_APPLY)) {
            task = OTAP_TASK_ERASE_PFLASH;
            argument = m;
        } else if (r.slot[0] == OTAP_SLOT_APPLY && slotSufi[0] != kNone) {
            task = OTAP_TASK_APPLY;
            argument = slotSufi[0];
        } else if (r.slot[1] == OTAP_SLOT_APPLY && slotSufi[1] != kNone) {
            task = OTAP_TASK_APPLY;
            argument = slotSufi[1];
        } else if (r.slot[2] == OTAP_SLOT_APPLY && slotSufi[2] != kNone) {
            task = OTAP_TASK_APPLY;
            argument = slotSufi[2];
        } else if (r.slot[1] == OTAP_SLOT_COPY) {
            task = OTAP_TASK_COPY_AREA1;
            argument = m;
        } else if (r.slot[2] == OTAP_SLOT_COPY) {
            task = OTAP_TASK_COPY_AREA2;
            argument = m;
        } else if (r.slot[0] == OTAP_SLOT_CHECK) {
            task = OTAP_TASK_CHECK_AREA0;
            argument = m;
        } else if (r.slot[1] == OTAP_SLOT_CHECK) {
            task = OTAP_TASK_CHECK_AREA1;
            argument = m;
        } else if (r.slot[2] == OTAP_SLOT_CHECK) {
            task = OTAP_TASK_CHECK_AREA2;
            argument = m;
        }
    }
    // With no task before and none now there is nothing to commit. After the last real task the
    // result is still "decided", so the cleared task is written first and the next pass ends here.
    if (r.task == OTAP_TASK_NONE && r.argument == kNone && task == OTAP_TASK_NONE && argument == kNone) {
        return OTAP_EVENT_NOTHING_TO_DO;
    }
    r.task = task;
    r.argument = argument;
    return OTAP_EVENT_TASK_DECIDED;
}

// ---- interfaces

void OTAP_SchedEvent(uint8_t event) {
    // Events outside the table's range, or arriving while stopped, are dropped. A combination
    // marked fatal stops the system, for instance a step done in Idle.
    if (!g.running || event > OTAP_EVENT_FAILURE) return;
    const uint8_t next = kTable[g.state][event];
    if (next == kIgnore) return;
    if (next == kFatal) SYSERR_Fatal(g.state, event, SYSERR_HERE());
    Enter(next);
}

void OTAP_SchedStart(OTAP_SchedCallback* callback) {
    char path[OTAP_PATH_BYTES];
    OTAP_StateFilePath("task", path, sizeof path);
    if (g.stateFile == nullptr && OTAP_OpenOrCreateSync(&g.stateFile, path) != FS_RESULT_OK) {
        g.stateFile = nullptr;
        SYSERR_Report(OTAP_ERR_SCHED_STATE_OPEN, SYSERR_HERE(), 0, 0);
        return;
    }
    uint8_t b[OTAP_SCHED_RECORD_BYTES];
    // A new or short state file gives a fresh record.
    if (FS_Size(g.stateFile) >= sizeof b && FS_Read(g.stateFile, 0, sizeof b, b) == FS_RESULT_OK) {
        g.record = OTAP_SchedDecodeRecord(b);
    } else {
        g.record = Fresh(kNone);
    }
    if (g.entries == nullptr) {
        g.entries = static_cast<OTAP_ManifestEntry*>(OS_Malloc(2 * sizeof(OTAP_ManifestEntry)));
        g.capacity = 2;
        g.count = 0;
        g.loaded = kNone;
    }
    g.callback = callback;
    if (!g.running) {
        g.state = OTAP_SCHED_IDLE;
        // Runs while running is still false, so the status reads unknown and the callback is not
        // called for a release that ended before the restart.
        ActionIdle();
        g.running = true;
    }
    // Resumes the task stored before the restart. An apply cut short by a power loss starts again
    // with the same file.
    if (g.record.task != OTAP_TASK_NONE) OTAP_SchedEvent(OTAP_EVENT_TASK_DECIDED);
}

void OTAP_SchedStop(void) {
    if (g.entries == nullptr) {
        SYSERR_Report(OTAP_ERR_SCHED_NO_ENTRIES, SYSERR_HERE(), 0, 0);
    } else {
        OS_Free(g.entries);
        g.entries = nullptr;
        g.count = g.capacity = 0;
        g.loaded = kNone;
    }
    // The close clears the handle on success, so the second test detects a failed one.
    if (g.stateFile != nullptr) FS_Close(&g.stateFile);
    if (g.stateFile != nullptr) SYSERR_Report(OTAP_ERR_SCHED_STATE_OPEN_AT_STOP, SYSERR_HERE(), 0, 0);
    g.running = false;
}

// Call after OTAP_SchedStop, since the file is open while the scheduler runs.
void OTAP_SchedDeleteState(void) {
    if (g.stateFile != nullptr) SYSERR_Report(OTAP_ERR_SCHED_STATE_OPEN_AT_DELETE, SYSERR_HERE(), 0, 0);
    char path[OTAP_PATH_BYTES];
    OTAP_StateFilePath("task", path, sizeof path);
    (void)OTAP_DeleteSync(path);
}

void OTAP_SchedOnManifest(bool isNewManifest, uint32_t sufi) {
    if (!g.running) return;
    if (isNewManifest) {
        if (sufi != g.record.manifest) {
            // Kept even when the event is ignored during a commit or a task; the next pass through
            // Determining finds it. Announcing the current manifest again merely has its files
            // examined anew.
            g.pending = sufi;
            OTAP_SchedEvent(OTAP_EVENT_NEW_MANIFEST);
        } else {
            OTAP_SchedEvent(OTAP_EVENT_FILES_CHANGED);
        }
    } else if (InLoaded(sufi)) {
        OTAP_SchedEvent(OTAP_EVENT_FILES_CHANGED);
    }
}

bool OTAP_SchedIsInManifest(uint32_t sufi) { return g.running && InLoaded(sufi); }

uint8_t OTAP_SchedManifestStatus(uint32_t sufi) {
    if (!g.running) return OTAP_MANIFEST_UNKNOWN;
    // A waiting manifest already reads as in progress before it replaces the current record.
    if (sufi == g.pending) return OTAP_MANIFEST_IN_PROGRESS;
    const OTAP_SchedRecord& r = g.record;
    if (sufi != r.manifest) return OTAP_MANIFEST_UNKNOWN;
    if (r.task != OTAP_TASK_NONE) return OTAP_MANIFEST_IN_PROGRESS;
    if (r.argument != kNone) return OTAP_MANIFEST_FAILED;
    uint8_t status = OTAP_MANIFEST_COMPLETE;
    // Complete needs each of the three slots to be either without work or checked; a blocked one
    // fails the release at once.
    for (uint32_t k = 0; k < 3; ++k) {
        if (r.slot[k] == OTAP_SLOT_BLOCKED) return OTAP_MANIFEST_FAILED;
        if (r.slot[k] != OTAP_SLOT_NOTHING && r.slot[k] != OTAP_SLOT_CHECKED) status = OTAP_MANIFEST_IN_PROGRESS;
    }
    return status;
}

bool OTAP_LoadManifest(uint32_t sufi) {
    // The list is emptied first, so after a failure no SUFI counts as part of a manifest.
    g.count = 0;
    g.loaded = kNone;
    if (sufi == kNone || g.entries == nullptr) return false;
    char path[OTAP_PATH_BYTES];
    OTAP_TransferFilePath(sufi, path, sizeof path);
    FS_FileHandle* h = nullptr;
    if (FS_Open(&h, path) != FS_RESULT_OK || h == nullptr) return false;
    OTAP_FileHeader* header = OTAP_ParseFileHeader(h);
    OTAP_Descriptor* d = nullptr;
    if (header != nullptr && OTAP_FileHeaderFormat(header) == 2) d = OTAP_ReadDescriptor(h);
    if (header != nullptr) OTAP_FreeFileHeader(header);
    // The manifest is closed before its entries are examined, as ExamineEntry opens files of its
    // own. The descriptor is a separate structure and stays valid until it is freed below.
    FS_Close(&h);
    if (d == nullptr) return false;
    for (const OTAP_DescriptorItem* item = d->items; item != nullptr; item = item->next) ExamineEntry(item->type);
    OTAP_FreeDescriptor(d);
    g.loaded = sufi;
    return true;
}

void OTAP_SchedTaskDone(bool ok) {
    if (!g.running) {
        SYSERR_Report(OTAP_ERR_SCHED_NOT_RUNNING, SYSERR_HERE(), 0, 0);
        return;
    }
    OTAP_SchedRecord& r = g.record;
    // Cleared before the event, because the event can lead on to the next task.
    g.inWork = kNone;
    if (!ok) {
        OTAP_LogPrint(2, "Sched: SUFI %08X{T%d} Failed", r.argument, static_cast<int>(r.task));
        // The argument stays and marks the release as failed. The event has this record written,
        // after which Determining finds nothing to do and Idle reports 1.
        r.task = OTAP_TASK_NONE;
        OTAP_SchedEvent(OTAP_EVENT_FAILURE);
        return;
    }
    OTAP_LogPrint(2, "Sched: SUFI %08X{T%d} Done", r.argument, static_cast<int>(r.task));
    switch (r.task) {
        case OTAP_TASK_ERASE_SFLASH:
            // The result is verified because the next decision depends on it: an erase that left
            // the area not ready would be chosen again without end, and a file not moved by the
            // retire task would be applied again.
            if (!OTAP_IsLoadReady(OTAP_MARKER_SFLASH)) SYSERR_Fatal(r.manifest, r.task, SYSERR_HERE());
            break;
        case OTAP_TASK_ERASE_PFLASH:
            if (!OTAP_IsLoadReady(OTAP_MARKER_PFLASH)) SYSERR_Fatal(r.manifest, r.task, SYSERR_HERE());
            break;
        case OTAP_TASK_RETIRE:
            if (!Exists(true, r.argument) || Exists(false, r.argument)) SYSERR_Fatal(r.argument, r.task, SYSERR_HERE());
            break;
        case OTAP_TASK_CHECK_AREA0:
        case OTAP_TASK_CHECK_AREA1:
        case OTAP_TASK_CHECK_AREA2: r.slot[r.task - OTAP_TASK_CHECK_AREA0] = OTAP_SLOT_CHECKED; break;
        default: break;
    }
    OTAP_SchedEvent(OTAP_EVENT_STEP_DONE);
}

uint32_t OTAP_ImageHeaderOffset(uint32_t kind) { return kind == 0 ? OTAP_StoreAreaLimit(0) : 0; }

// Fills sections and count from an image header and makes sure that each section lies within its
// area. On failure count may already include the sections accepted so far.
bool OTAP_ImageCheckHeader(uint32_t kind, const uint8_t* header, OTAP_ImageSection* sections, uint32_t* count) {
    *count = 0;
    if (std::memcmp(header, kTagBytes, sizeof kTagBytes) != 0) return false;
    // The tag text fills whole words up to its terminator; the word after
    // the first word holding a zero byte addresses the section table.
    uint32_t w = 0;
    for (;; ++w) {
        // A text whose terminator is byte 13 ends in word 3, so word 4 holds the table's address.
        if (w == 11) return false;
        const uint8_t* p = header + 4 * w;
        if (p[0] == 0 || p[1] == 0 || p[2] == 0 || p[3] == 0) break;
    }
    const uint32_t base = OTAP_AreaAddress(kind);
    const uint32_t size = OTAP_AreaSize(kind);
    // Turns the address into a word index within the header; 64 bytes past the header's start is
    // index 16. An address before the header wraps to a huge number and fails the limit below.
    const uint32_t table = (Word(header, w + 1) - base - OTAP_ImageHeaderOffset(kind)) / 4;
    if (table > 47) return false;
    for (uint32_t i = 0;; ++i) {
        const uint32_t words = Word(header, table + 3 * i);
        if (words == 0) break;
        if (i == OTAP_IMAGE_MAX_SECTIONS) return false;
        const uint32_t start = Word(header, table + 3 * i + 1);
        if (start < base || start - base > size) return false;
        // Compared in 64 bits, since 0x40000000 words times 4 would wrap to 0. A section may end
        // exactly at the area's end.
        if (uint64_t{words} * 4 > uint64_t{size} - (start - base)) return false;
        sections[i] = OTAP_ImageSection{words, start, Word(header, table + 3 * i + 2)};
        *count = i + 1;
    }
    return true;
}

// The check's state is a single global, so a second start would overwrite one in progress. The
// completion comes later from a posted step.
void OTAP_ImageCheckStart(uint32_t kind, OTAP_ImageCheckCompletion* completion) {
    g.check = ImageCheck{};
    g.check.kind = kind;
    g.check.completion = completion;
    OS_PostCall(OS_TASK_FS_CLIENT, &ImageHeaderStep);
}

OTAP_SchedRecord OTAP_SchedGetRecord(void) { return g.record; }
uint8_t OTAP_SchedState(void) { return g.state; }
bool OTAP_SchedRunning(void) { return g.running; }
uint32_t OTAP_SchedEntryCount(void) { return g.count; }
// The pointer goes into the live list and is stale after the next load or growth; null past the
// end.
const OTAP_ManifestEntry* OTAP_SchedEntryAt(uint32_t index) { return index < g.count ? &g.entries[index] : nullptr; }

// Frees the entry list but closes no file, so the scheduler must be stopped first.
void OTAP_SchedResetForTest(void) {
    if (g.entries != nullptr) OS_Free(g.entries);
    g = Sched{Fresh(kNone), kNone, {kNone, kNone, kNone}, nullptr, nullptr, kNone, 0, 0, false, nullptr, 0, 0,
              kNone, {}, {}, {}, {}, 0};
}

}  // extern "C"

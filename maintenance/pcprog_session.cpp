// The programming session commands: the database update session that the
// programming protocol fills ("b", "w", "ws", "cs", "cre", "i", "e", "a")
// and the voice-annunciation slot commands.
//
// The stream decoder and the copy engine stage one write at a time in the
// update session; the session's completion (in the "DATABASE task") posts an
// event to the "FS_CLIENT task", where the next value is taken. A
// generation number in every event lets an abort forget the steps still on
// their way.
#include "maintenance/pcprog_session.h"

#include <cstring>

#include "maintenance/pcprog.h"
#include "radio_hw/dsp_link.h"
#include "radio_hw/dsp_va_store.h"
#include "signalling/stun/sig_stun.h"
#include "storage/db_image.h"
#include "storage/db_update.h"
#include "storage/nv_store.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

// Fills a database update session either from a bit stream that arrives in blocks or by copying
// from the open database. Decode and Copy walk the same record cursor and stage one write at a
// time; OnStepEvent moves on and calls the engine again until the block is used up or the range
// ends, and then releases the deferred answer. A begin must come first, then writes or copies,
// then an end or an abort. The slot commands keep their own state in va, but defer their answers
// in the same way.
constexpr uint16_t kNoSlot = 0xFFFF;
// Field widths of the schema records (selector 1: table definition,
// selector 2: field-group definition).
constexpr uint8_t kSchemaWidths[3][6] = {{0}, {8, 16, 16, 8, 8, 0}, {8, 8, 8, 8, 16, 8}};
constexpr uint32_t kSchemaFields[3] = {0, 5, 6};
// Layouts above these two limits are refused with an error code before they reach the update
// session.
constexpr uint32_t kMaxEntryBits = 4095;
constexpr uint32_t kMaxGroups = 63;

// kWaiting means that a step is staged and its event goes on; kExhausted that the block is used up
// and the command can be answered; kDone that decoding or copying ended with a code.
enum class Run : uint8_t { kWaiting, kExhausted, kDone };
// The code belongs to kDone. Within the copy engine alone, kExhausted with code 1 means "nothing
// staged, carry on", and Copy consumes it.
struct Outcome {
    Run run;
    uint32_t code;
};
constexpr Outcome kWaiting{Run::kWaiting, 0};
constexpr Outcome kExhausted{Run::kExhausted, 0};

struct Session {
    PCPROG_RecordCursor* cursor;  // the protocol's cursor the session works on
    // Null when no session is open. The cursor holds the same pointer, and the write commands
    // require both to be set.
    DB_UpdateSession* update;
    DB_Version* object;  // the session's database object (the update's contents)
    uint32_t db;
    bool busy;  // a begin is on its way
    // Answers to an "e" command wait until this falls to 0: one for the database commit and, where
    // settings are reset, one for their storage.
    uint32_t pending_commits;
    bool seen_i;
    uint32_t generation;
    bool step_pending;     // a staged step has not reported back
    bool advance_pending;  // the range advances once the step is done
    bool committing;
    // Table and group definitions depend on this flag. It is set when the first definition clears
    // the image, and it lasts until the next begin.
    bool formatted;  // the session's image is being laid out from scratch
    // Set with the first write; from then on a new layout is refused, as it would discard what was
    // written.
    bool written;
    bool settings_in_flight;
    NV_ChangeRecord settings_record;
    // the stream decoder
    uint8_t block[PCPROG_INPUT_BYTES];
    uint32_t block_length;
    uint32_t byte_pos;
    // Up to 31 bits can be held when another byte is fetched for a 32-bit value, which makes 39,
    // so 32 bits would not do.
    uint64_t acc;  // bits taken from the block, not yet used
    uint32_t acc_bits;
    // The sixth place serves two ends: for a group definition it is the number of fields, for a
    // table definition, which has five fields, it marks a table that waits for the image to be
    // cleared.
    uint32_t record[6];  // the schema record being read
    // Group definitions do not carry their first field; it follows from the sizes of the groups
    // before.
    uint32_t schema_next_first;
    // the copy engine
    bool copy;
    bool has_bitmap;
    uint8_t bitmap[256];
    uint32_t bitmap_length;
    // The source position of a copy. PCPROG_AdvanceRange moves it in step with the cursor, which
    // holds the destination.
    uint32_t src_table, src_entry, src_field, src_first_field;
    uint32_t src_length;
    uint32_t next_table;
    bool defining;
    uint32_t copy_table, group_counter, group_count, field_start;
};
Session g{};

// State of the slot command under way. A slot of kNoSlot means that none is open, and a stream
// then ends with zero bytes.
struct Slots {
    uint16_t slot = kNoSlot;
    bool play_all = false;
    bool finish = false;
    uint8_t data[PCPROG_INPUT_BYTES] = {};
    uint32_t count = 0;
    uint32_t written = 0;
    bool read_waiting = false;
};
Slots va{};

// The store lives in the DSP: without its link every slot query would stop
// the radio, so a slot command is refused (30) and the count is 0.
bool StoreReachable(void) { return DSP_LinkReady(); }


// For states that the calling code has already ruled out; it does not return, so callers need no
// error path behind it.
[[noreturn]] void Stop(uint32_t code, uint32_t info, uint32_t caller) { SYSERR_Fatal(code, info, caller); }

PCPROG_RecordCursor* Cursor() { return g.cursor; }
DB_ParamId Id(const PCPROG_RecordCursor* c) { return DB_MakeId(g.db, c->table, c->field); }

// ---------------------------------------------------------------- events

struct StepEvent {
    uint32_t generation;
    uint32_t code;
};

void OnStepEvent(void* payload);
void OnSlotEvent(void* payload);

// The update session's step completion ("DATABASE task").
void StepDone(uint32_t generation, uint32_t code) {
    auto* e = static_cast<StepEvent*>(OS_AllocCallMsg(OS_TASK_FS_CLIENT, &OnStepEvent, sizeof(StepEvent)));
    e->generation = generation;
    e->code = code;
    OS_SendCallMsg(OS_TASK_FS_CLIENT);
}

void SettingsEvent(void*);
void SettingsDurable(NV_ChangeRecord*, uint32_t) { OS_PostCall(OS_TASK_FS_CLIENT, &SettingsEvent); }

// The slot store's callback (any task, at times inside the call that
// started the operation): only posts.
void SlotCallback(const uint32_t* result) {
    auto* p = static_cast<uint32_t*>(OS_AllocCallMsg(OS_TASK_FS_CLIENT, &OnSlotEvent, sizeof(uint32_t)));
    *p = *result;
    OS_SendCallMsg(OS_TASK_FS_CLIENT);
}

// Releases a deferred answer with its outcome.
void Release(const Outcome& o) {
    switch (o.run) {
        case Run::kWaiting: return;
        case Run::kExhausted: PCPROG_Complete(); return;
        case Run::kDone:
            PCPROG_SetResult(o.code);
            PCPROG_Complete();
            return;
    }
}

// The answer of a handler that ran the decoder or the copy engine itself.
uint32_t Answer(const Outcome& o) {
    switch (o.run) {
        case Run::kWaiting: return PCPROG_LATER;
        case Run::kExhausted: return PCPROG_OK;
        case Run::kDone: return o.code;
    }
    return PCPROG_OK;
}

// Ends decoding and copying with a code.
Outcome Done(uint32_t code) {
    // With the cursor finished, a further block without a new start is counted as surplus data.
    if (PCPROG_RecordCursor* c = Cursor()) c->finished = true;
    g.copy = false;
    g.src_field = 0;
    g.defining = false;
    // Left-over bytes and bits are thrown away, so they cannot run into the next transfer.
    g.block_length = g.byte_pos = 0;
    g.acc = 0;
    g.acc_bits = 0;
    return Outcome{Run::kDone, code};
}

// Called ahead of each database call, so a step counts as on its way from the moment it is staged.
void StartStep() {
    g.step_pending = true;
}

// ---------------------------------------------------------------- the range

uint32_t LoadDescriptor(PCPROG_RecordCursor* c) {
    c->element = 0;
    c->prefix_done = false;
    if (c->table <= 2) {
        // Only the two schema record kinds are streams (the information
        // list of table 0 is not written).
        if (c->table == 0 || c->field >= kSchemaFields[c->table]) return PCPROG_ERR_NO_SERIAL;
        c->width = kSchemaWidths[c->table][c->field];
        c->prefix_bytes = 0;
        // A schema field is a single value without a length prefix, so its prefix counts as done.
        c->max_count = 1;
        c->used = 1;
        c->prefix_done = true;
        return PCPROG_OK;
    }
    // An absent field carries nothing on the stream (as the "r" read packs
    // it); the used length of a present one comes with the stream.
    DB_FieldInfo info{};
    // With no session object the field is passed on as not found.
    const uint32_t r = g.object == nullptr ? 1 : DB_GetFieldInfo(g.object, c->table, c->field, &info);
    return PCPROG_CursorTakeField(c, r, &info);
}

// ---------------------------------------------------------------- stream decoder

// Takes width bits from the low end of the stream; false when the block
// runs out first (the bits taken stay for the next block).
bool Take(uint32_t width, uint32_t* value) {
    while (g.acc_bits < width && g.byte_pos < g.block_length) {
        g.acc |= uint64_t{g.block[g.byte_pos++]} << g.acc_bits;
        g.acc_bits += 8;
    }
    // Nothing is removed on failure. When the next block arrives, the same call finds these bits
    // and completes the value.
    if (g.acc_bits < width) return false;
    const uint64_t mask = width >= 32 ? 0xFFFFFFFFull : (uint64_t{1} << width) - 1;
    *value = static_cast<uint32_t>(g.acc & mask);
    // Shifting a 64-bit value by 64 is undefined in C++, so that width is handled apart.
    g.acc = width >= 64 ? 0 : g.acc >> width;
    g.acc_bits -= width;
    return true;
}

// A table definition: lays the session's image out from scratch first.
Outcome StageTable() {
    const uint32_t table = g.record[0];
    DB_TableLayout layout{};
    layout.entry_bits = static_cast<uint16_t>(g.record[1]);
    layout.entry_count = static_cast<uint16_t>(g.record[2]);
    layout.table_bytes = static_cast<uint8_t>(g.record[3]);
    layout.field_count = static_cast<uint8_t>(g.record[4]);
    if (g.record[1] > kMaxEntryBits || g.record[3] > kMaxGroups) return Done(PCPROG_ERR_NOT_AVAILABLE);
    // A definition with groups but a field count of 0 takes the count from the same table of the
    // open database; if there is none, it stays 0.
    if (layout.field_count == 0 && layout.table_bytes != 0) {
        DB_TableInfo base{};
        PCPROG_RecordCursor* c = Cursor();
        if (c != nullptr && c->version != nullptr && DB_GetTableInfo(c->version, table, &base)) {
            layout.field_count = base.field_count;
        }
    }
    if (!g.formatted) {
        // A layout starts before anything is written into the session.
        if (g.written) return Done(PCPROG_ERR_NOT_AVAILABLE);
        g.formatted = true;
        g.written = true;
        // The cursor must stay on this record, because its table has yet to be created.
        g.advance_pending = false;
        // The table follows once the image is empty: the record is kept.
        StartStep();
        DB_FormatImage(g.update, DB_GetHighestTable(g.object));
        g.record[5] = 1;  // marks the table as still to stage
        return kWaiting;
    }
    // Numbers 0 to 2 are the schema's own and cannot be defined.
    if (table < 3 || table > DB_GetHighestTable(g.object)) return Done(PCPROG_ERR_NOT_AVAILABLE);
    g.record[5] = 0;
    // A new table's groups start counting at field 0 again.
    g.schema_next_first = 0;
    // The step's event moves the cursor past the last field, which brings it to the first field of
    // the next definition.
    g.advance_pending = true;
    StartStep();
    DB_CreateTable(g.update, table, &layout);
    return kWaiting;
}

// Whether a field group can be defined in the session's table: the checks
// the update session would otherwise stop the radio on.
bool GroupFits(uint32_t table, uint32_t group, uint32_t first, uint32_t size, const DB_FieldLayout& layout) {
    DB_TableInfo info{};
    // The group number must be below the table's group count, and a length prefix must be able to
    // express the largest count: one byte allows up to 255.
    bool ok = table > 2 && DB_GetTableInfo(g.object, table, &info) && group < info.table_bytes && layout.width >= 1 &&
              layout.width <= 32 && layout.prefix_bytes <= 3 && layout.max_count <= 255 &&
              (layout.prefix_bytes == 0 || layout.max_count < (1u << (8 * layout.prefix_bytes))) &&
              first + size <= info.field_count;
    uint64_t start = 0;
    if (ok && first > 0) {
        DB_ParamLocation before{};
        // The new group begins where the field before it ends, so that field must already have its
        // place; groups are therefore defined in ascending order.
        ok = DB_LocateParam(g.object, DB_MakeId(g.db, table, first - 1), &before) == 0 &&
             DB_FieldBitOffset(before.descriptor) != DB_FIELD_OFFSET_ABSENT;
        if (ok) {
            const uint32_t d = before.descriptor;
            start = DB_FieldBitOffset(d) + 8ull * DB_FieldPrefixBytes(d) + uint64_t{DB_FieldWidth(d)} * DB_FieldMaxCount(d);
        }
    }
    // Bits for one field: width 4, a one-byte prefix and up to 10 elements give 8 + 40 = 48. Three
    // such fields starting at bit 16 need an entry of at least 160 bits.
    const uint64_t bits = 8ull * layout.prefix_bytes + uint64_t{layout.width} * layout.max_count;
    return ok && start + bits * size <= info.entry_bits;
}

// A field-group definition of a table the session holds.
Outcome StageGroup() {
    const uint32_t table = g.record[0];
    const uint32_t group = g.record[1];
    DB_FieldLayout layout{};
    layout.width = static_cast<uint8_t>(g.record[2]);
    layout.prefix_bytes = static_cast<uint8_t>(g.record[3]);
    layout.max_count = static_cast<uint16_t>(g.record[4]);
    const uint32_t size = g.record[5];
    // Group 0 starts at field 0 and a later group where the last one ended, so the definitions
    // must arrive in group order.
    const uint32_t first = group == 0 ? 0 : g.schema_next_first;
    if (!g.formatted || !GroupFits(table, group, first, size, layout)) return Done(PCPROG_ERR_NOT_AVAILABLE);
    // Moved on before the step completes; the next definition is not decoded until its event
    // arrives.
    g.schema_next_first = first + size;
    g.advance_pending = true;
    StartStep();
    DB_DefineFields(g.update, table, group, first, size, &layout);
    return kWaiting;
}

// Loops over work that stages nothing, and returns as soon as a step is staged, the block runs out
// or the range ends. All progress lives in the cursor and the accumulator, so a later call
// continues in the middle of a value.
Outcome Decode() {
    PCPROG_RecordCursor* c = Cursor();
    for (;;) {
        if (c->finished) {
            // Up to 7 bits may remain as padding to a full byte. Anything from 8 bits on is data
            // the range has no place for.
            const uint32_t left = g.acc_bits + 8 * (g.block_length - g.byte_pos);
            return Done(left >= 8 ? PCPROG_ERR_SURPLUS : PCPROG_OK);
        }
        // After the step that cleared the image, the waiting table comes before any further bits
        // are read.
        if (c->table <= 2 && g.formatted && g.record[5] == 1 && c->table == 1) return StageTable();
        if (!c->prefix_done) {
            // Without a prefix the stream carries the full number of elements.
            if (c->prefix_bytes == 0) {
                c->used = c->max_count;
                c->prefix_done = true;
                continue;
            }
            uint32_t n = 0;
            if (!Take(8u * c->prefix_bytes, &n)) return kExhausted;
            // A length beyond the field would be written past it.
            if (n > c->max_count) return Done(PCPROG_ERR_SURPLUS);
            c->used = n;
            c->prefix_done = true;
            g.written = true;
            StartStep();
            // The length is a step of its own. No advance is asked for, so decoding resumes at
            // element 0 of the same field; a length of 0 passes straight on to the next field.
            DB_WriteParamLength(g.update, Id(c), c->record, n);
            return kWaiting;
        }
        if (c->element < c->used) {
            uint32_t v = 0;
            if (!Take(c->width, &v)) return kExhausted;
            if (c->table <= 2) {
                // Schema values are only collected; the definition is staged when its last field
                // has arrived.
                g.record[c->field] = v;
                if (c->field == c->last_field) {
                    if (c->table == 1) {
                        g.record[5] = 0;
                        return StageTable();
                    }
                    return StageGroup();
                }
            } else {
                g.written = true;
                // The cursor moves when the write has completed, not before, so that it names the
                // value on its way until then.
                g.advance_pending = true;
                StartStep();
                DB_WriteParam(g.update, Id(c), c->record, c->element, v);
                return kWaiting;
            }
        }
        // Reached without a write: for a schema field that is not the last, or for a field with no
        // elements left.
        const uint32_t r = PCPROG_AdvanceRange(c);
        if (r != PCPROG_OK) return Done(r);
    }
}

// ---------------------------------------------------------------- copy engine

bool SourceUsable(DB_Version* current) {
    DB_TableInfo info{};
    DB_FieldInfo field{};
    return DB_GetTableInfo(current, g.src_table, &info) && g.src_entry < info.entry_count &&
           DB_GetFieldInfo(current, g.src_table, g.src_field, &field) == 0;
}

// Copies at most one length or one value per call, and works on the destination the cursor points
// at.
Outcome CopyValueStep(DB_Version* current) {
    PCPROG_RecordCursor* c = Cursor();
    if (!c->prefix_done) {
        if (!SourceUsable(current)) return Done(PCPROG_ERR_RANGE);
        const uint32_t length = DB_GetParamLength(current, DB_MakeId(g.db, g.src_table, g.src_field), g.src_entry);
        // The source may be shorter than the destination field, but not longer.
        if (length > c->max_count) return Done(PCPROG_ERR_SURPLUS);
        g.src_length = length;
        c->prefix_done = true;
        if (c->prefix_bytes != 0) {
            c->used = length;
            g.written = true;
            StartStep();
            DB_WriteParamLength(g.update, Id(c), c->record, length);
            return kWaiting;
        }
        // A destination without a length prefix cannot express a shorter value, so the source must
        // fill it completely.
        if (length < c->max_count) return Done(PCPROG_ERR_SOURCE_SHORT);
        c->used = c->max_count;
    }
    if (c->element >= c->used) {
        const uint32_t r = PCPROG_AdvanceRange(c);
        // Nothing was staged for a field with no elements; code 1 makes Copy go round again.
        return r != PCPROG_OK ? Done(r) : Outcome{Run::kExhausted, 1};  // go on
    }
    if (c->element >= g.src_length || !SourceUsable(current)) return Done(PCPROG_ERR_RANGE);
    const uint32_t v =
        DB_ReadParam(current, DB_MakeId(g.db, g.src_table, g.src_field), g.src_entry, c->element, 32, 0, 0);
    // The destination is noted before the range moves. Unlike the decoder, the copy moves on
    // before the write completes and so leaves advance_pending alone.
    const DB_ParamId id = Id(c);
    const uint32_t entry = c->record;
    const uint32_t element = c->element;
    const uint32_t r = PCPROG_AdvanceRange(c);
    if (r != PCPROG_OK) return Done(r);
    g.written = true;
    StartStep();
    DB_WriteParam(g.update, id, entry, element, v);
    return kWaiting;
}

// Defines one group per step and, when none is left, selects the new table's whole range for the
// values.
Outcome CopyDefinitionStep(DB_Version* current, PCPROG_RecordCursor* c) {
    while (g.group_counter < g.group_count) {
        const uint32_t group = g.group_counter++;
        const uint32_t size = DB_GetElementByte(current, g.copy_table, group);
        const uint32_t first = g.field_start;
        // The group's size is its number of fields. Sizes 2, 0 and 3 give fields 0 to 1, nothing,
        // and fields 2 to 4.
        g.field_start += size;
        if (size == 0) continue;
        // The group's first field supplies the layout for all of its fields.
        DB_FieldInfo info{};
        const uint32_t r = DB_GetFieldInfo(current, g.copy_table, first, &info);
        if (r != 0) Stop(r, g.copy_table, SYSERR_HERE());
        const DB_FieldLayout layout{info.width, info.prefix_bytes, info.max_count};
        // A group list that disagrees with the fields cannot be laid out.
        if (!GroupFits(g.copy_table, group, first, size, layout)) return Done(PCPROG_ERR_NOT_AVAILABLE);
        StartStep();
        DB_DefineFields(g.update, g.copy_table, group, first, size, &layout);
        return kWaiting;
    }
    // Every group is there: the values follow.
    g.defining = false;
    if (PCPROG_SelectRange(g.copy_table, c) != PCPROG_OK) Stop(0, g.copy_table, SYSERR_HERE());
    // The values go to the same entry and field numbers as in the source, so both positions start
    // alike.
    g.src_table = g.copy_table;
    g.src_entry = c->first_record;
    g.src_field = g.src_first_field = c->first_field;
    // Leaves the source position as it is, because the copy flag is set.
    if (PCPROG_StartRange(c) != PCPROG_OK) Stop(0, g.copy_table, SYSERR_HERE());
    return Outcome{Run::kExhausted, 1};
}

// Passes over tables that the open database lacks, that lie above the session's highest number,
// that the session already has, or that the bitmap names.
Outcome CopyNextTable(DB_Version* current) {
    const uint32_t highest = DB_GetHighestTable(current);
    const uint32_t mine = DB_GetHighestTable(g.object);
    while (g.next_table <= highest) {
        // Counted up at once, so the next call resumes behind this table.
        const uint32_t t = g.next_table++;
        DB_TableInfo info{};
        if (!DB_GetTableInfo(current, t, &info)) continue;
        if (t > mine) continue;
        DB_TableInfo have{};
        if (DB_GetTableInfo(g.object, t, &have)) continue;
        // A set bit leaves the table out: table 10 is bit 2 of byte 1. Tables beyond the end of
        // the bitmap are not left out.
        if (t / 8 < g.bitmap_length && ((g.bitmap[t / 8] >> (t % 8)) & 1) != 0) continue;
        // Only an image laid out from scratch takes new tables.
        if (!g.formatted || info.entry_bits > kMaxEntryBits || info.table_bytes > kMaxGroups) {
            return Done(PCPROG_ERR_NOT_AVAILABLE);
        }
        const DB_TableLayout layout{info.entry_bits, info.entry_count, info.table_bytes, info.field_count};
        g.copy_table = t;
        g.group_counter = 0;
        g.field_start = 0;
        // Zero groups are possible; the definition step then goes directly to the values.
        g.group_count = info.table_bytes;
        g.defining = true;
        StartStep();
        DB_CreateTable(g.update, t, &layout);
        return kWaiting;
    }
    return Done(PCPROG_OK);
}

Outcome Copy() {
    PCPROG_RecordCursor* c = Cursor();
    DB_Version* current = c == nullptr ? nullptr : c->version;
    if (g.update == nullptr || current == nullptr || g.object == nullptr) Stop(0, 0, SYSERR_HERE());
    for (;;) {
        Outcome o{};
        // The order of these tests is the order of the work: values of the selected range first,
        // then the remaining groups of a new table, then the next table. A plain range copy has no
        // bitmap and ends with its range.
        if (!c->finished) {
            o = CopyValueStep(current);
        } else if (!g.has_bitmap) {
            return Done(PCPROG_OK);
        } else if (g.defining) {
            o = CopyDefinitionStep(current, c);
        } else {
            o = CopyNextTable(current);
        }
        if (o.run == Run::kExhausted && o.code == 1) continue;
        return o;
    }
}

// ---------------------------------------------------------------- session events

void CommitDone(void) {
    if (g.pending_commits == 0) {
        SYSERR_Report(PCPROG_REPORT_COMMIT_COUNT, SYSERR_HERE(), 0, 0);
        return;
    }
    // The command is answered when the last of the expected completions has come, in whatever
    // order they arrive.
    if (--g.pending_commits != 0) return;
    g.committing = false;
    // Gives up the cursor's reference to the database version it had open, so a later command
    // opens one anew.
    if (PCPROG_RecordCursor* c = Cursor()) DB_ReleaseRef(&c->version);
    PCPROG_Complete();
}

void SettingsEvent(void*) {
    g.settings_in_flight = false;
    CommitDone();
}

void OnStepEvent(void* payload) {
    StepEvent e{};
    std::memcpy(&e, payload, sizeof e);
    if (e.generation != g.generation) return;  // a step of an aborted session
    g.step_pending = false;
    // During a commit the session's completion stands for the commit itself, not for a staged
    // write.
    if (g.committing) {
        CommitDone();
        return;
    }
    if (Cursor() == nullptr || g.update == nullptr) return;
    // A failed step ends the transfer; the cursor does not move on to the next value.
    if (e.code != 0) {
        g.advance_pending = false;
        Release(Done(PCPROG_ERR_NO_SESSION_TO_END));
        return;
    }
    // The value is written now, so the cursor may leave it. The length and clearing steps do not
    // ask for this.
    if (g.advance_pending) {
        g.advance_pending = false;
        const uint32_t r = PCPROG_AdvanceRange(Cursor());
        if (r != PCPROG_OK) {
            Release(Done(r));
            return;
        }
    }
    // A block that arrived while the step was on its way is picked up here.
    Release(g.copy ? Copy() : Decode());
}

// Aborts the update session (steps on their way are waited for and their
// events forgotten).
void DropUpdate(void) {
    // Raised first, so events already queued for the old session no longer match.
    ++g.generation;
    if (g.update != nullptr) {
        if (g.step_pending) {
            DB_UpdateCompletion* fn = nullptr;
            uint32_t arg = 0;
            DB_SaveUpdateCompletion(g.update, &fn, &arg);
        }
        DB_AbortUpdate(&g.update);
    }
    g.update = nullptr;
    // The cursor's copy of the pointer goes too, as the write commands test both.
    if (g.cursor != nullptr) g.cursor->update = nullptr;
    g.object = nullptr;
    g.step_pending = false;
    g.advance_pending = false;
    g.committing = false;
    g.copy = false;
    g.defining = false;
    g.has_bitmap = false;
    g.block_length = g.byte_pos = 0;
    g.acc = 0;
    g.acc_bits = 0;
}

uint32_t SlotResult(uint32_t code);

void BeginDone(void* payload) {
    uint32_t generation = 0;
    std::memcpy(&generation, payload, sizeof generation);
    // Cleared before the generation is compared, so a begin that was aborted does not block the
    // next one.
    g.busy = false;
    if (generation != g.generation) return;  // aborted meanwhile
    DB_UpdateSession* s = nullptr;
    if (DB_BeginUpdate(g.db, &s, 1) != 0 || s == nullptr) {
        PCPROG_SetResult(PCPROG_ERR_NO_SESSION_TO_END);
        PCPROG_Complete();
        return;
    }
    // Set before the session can be given a step, so the completions carry the current generation.
    DB_SetUpdateCompletion(s, &StepDone, g.generation);
    g.update = s;
    g.cursor->update = s;
    g.object = DB_UpdateObject(s);
    g.seen_i = false;
    g.formatted = false;
    g.written = false;
    // If the store has slots, a read is started on it as well, and the answer waits for its event;
    // otherwise the begin is answered here.
    if (StoreReachable() && IOAPAS_VA_GetSlotCount() != 0) {
        const uint32_t r = SlotResult(IOAPAS_VA_StartRead(&SlotCallback));
        if (r != PCPROG_LATER) {
            PCPROG_SetResult(r);
            PCPROG_Complete();
        }
        return;
    }
    PCPROG_Complete();
}

// A null table keeps the range the cursor already has. A first block starts the range and the bit
// stream afresh; a later one continues them, so a value may be split between two blocks.
uint32_t WriteCommon(PCPROG_RecordCursor* c, const uint32_t* table, const uint8_t* data, uint32_t count,
                     bool first) {
    if (g.update == nullptr || c->update == nullptr) return PCPROG_ERR_NO_SESSION;
    g.cursor = c;
    if (first) {
        g.acc = 0;
        g.acc_bits = 0;
        g.advance_pending = false;
        g.copy = false;
        g.record[5] = 0;
        if (table != nullptr) {
            const uint32_t r = PCPROG_SelectRange(*table, c);
            if (r != PCPROG_OK) return r;
        }
        const uint32_t r = PCPROG_StartRange(c);
        if (r != PCPROG_OK) return r;
    }
    // The rest of the earlier block is lost when it is overwritten; this is reported, and the new
    // block is still taken.
    if (g.byte_pos < g.block_length || g.step_pending) {
        SYSERR_Report(PCPROG_REPORT_BLOCK_REPLACED, SYSERR_HERE(), g.block_length - g.byte_pos, count);
    }
    if (count > sizeof g.block) count = sizeof g.block;
    std::memcpy(g.block, data, count);
    g.block_length = count;
    g.byte_pos = 0;
    // Only one step may be on its way, so decoding waits for it.
    if (g.step_pending) return PCPROG_LATER;  // the step's event runs the decoder
    return Answer(Decode());
}

// ---------------------------------------------------------------- slots

uint32_t SlotResult(uint32_t code) {
    switch (code) {
        case IOAPAS_VA_SUCCESS: return PCPROG_LATER;
        case IOAPAS_VA_ERROR_DATA_OVER_RUN: return PCPROG_ERR_VA_OVERRUN;
        case IOAPAS_VA_ERROR_INVALID_SLOT_NUM: return PCPROG_ERR_VA_SLOT;
        case IOAPAS_VA_ERROR_BUSY:
        case IOAPAS_VA_ERROR_PROGRAMMING_TRANSATION_NOT_ACTIVE:
        case IOAPAS_VA_ERROR_CREATE_TIMER:
        case IOAPAS_VA_ERROR_NOT_PROGRAMMING:
        case IOAPAS_VA_ERROR_NOT_READING:
        case IOAPAS_VA_ERROR_NO_STORAGE_AVAILABLE: return PCPROG_ERR_VA_FAILED;
        case IOAPAS_VA_ERROR_READ_COMPLETE: return PCPROG_LATER;  // the rest of the slot streams now
        default: return PCPROG_OK;
    }
}

// Ends the slot command and forgets the slot. A result must be set beforehand, as the prompt goes
// out from here.
void SlotEnd(void) {
    va.play_all = false;
    va.slot = kNoSlot;
    PCPROG_Complete();
}

// Writes what is pending of a "vaw" block: 16 while the store has no room,
// 0 when all is written, else the error.
uint32_t ContinueSlotWrite(void) {
    if (va.written < va.count) {
        // The store may take fewer bytes than offered; written remembers how far it got.
        va.written += IOAPAS_VA_WriteData(va.slot, va.data + va.written, va.count - va.written);
        if (va.written < va.count) {
            // Success means that a later room event calls this function again for the rest.
            const uint32_t r = IOAPAS_VA_CheckWriteSpace(va.slot, va.count - va.written);
            if (r != IOAPAS_VA_SUCCESS) {
                va.slot = kNoSlot;
                return SlotResult(r);
            }
            return PCPROG_LATER;
        }
    }
    va.count = va.written = 0;
    // The slot is closed only when all its data has been handed over.
    if (va.finish) {
        const uint32_t r = IOAPAS_VA_EndSlotWrite(va.slot);
        va.slot = kNoSlot;
        va.finish = false;
        if (r != IOAPAS_VA_SUCCESS) return SlotResult(r);
        return PCPROG_LATER;  // the store reports the slot programmed
    }
    return PCPROG_OK;
}

void OnSlotEvent(void* payload) {
    uint32_t code = 0;
    std::memcpy(&code, payload, sizeof code);
    switch (code) {
        case IOAPAS_VA_CB_PLAYED:
            // With 3 slots, the end of slot 0 starts 1 and then 2; number 3 is out of range and
            // ends the command. A slot that cannot be started ends it with that error.
            if (va.play_all && va.slot != kNoSlot) {
                ++va.slot;
                if (va.slot < IOAPAS_VA_GetSlotCount()) {
                    const uint32_t r = SlotResult(IOAPAS_VA_PlaySlot(va.slot, &SlotCallback));
                    if (r == PCPROG_LATER) return;
                    PCPROG_SetResult(r);
                }
            }
            SlotEnd();
            return;
        case IOAPAS_VA_CB_MODE_OK:
        case IOAPAS_VA_CB_PROGRAMMED:
        case IOAPAS_VA_CB_CHECK_OK: SlotEnd(); return;
        case IOAPAS_VA_CB_ROOM: {
            const uint32_t r = ContinueSlotWrite();
            if (r == PCPROG_LATER) return;
            PCPROG_SetResult(r);
            // The slot is kept, so that the next "vaw" block can continue it; SlotEnd would forget
            // it.
            PCPROG_Complete();
            return;
        }
        case IOAPAS_VA_CB_CHECK_BAD:
            PCPROG_SetResult(PCPROG_ERR_VA_CHECK);
            SlotEnd();
            return;
        case IOAPAS_VA_CB_DATA:
        case IOAPAS_VA_CB_READ_END:
            // Data events are of interest only if a stream ran dry. The flag is cleared first,
            // because PCPROG_StreamNext may run dry again and set it anew.
            if (va.read_waiting) {
                va.read_waiting = false;
                PCPROG_StreamNext();
            }
            return;
        case IOAPAS_VA_CB_READ_REFUSED:
            PCPROG_SetResult(PCPROG_ERR_VA_READ_REFUSED);
            SlotEnd();
            return;
        case IOAPAS_VA_CB_PROGRAM_REFUSED:
            PCPROG_SetResult(PCPROG_ERR_VA_PROGRAM_REFUSED);
            SlotEnd();
            return;
        case IOAPAS_VA_CB_MODE_DIFFERS:
        case IOAPAS_VA_CB_TIMEOUT:
        case IOAPAS_VA_CB_OVERRUN:
        case IOAPAS_VA_CB_UNEXPECTED:
            PCPROG_SetResult(PCPROG_ERR_VA_FAILED);
            SlotEnd();
            return;
        default: return;
    }
}

uint32_t OpenSlot(uint16_t slot, bool alternative) {
    if (!StoreReachable()) return PCPROG_ERR_VA_FAILED;
    // A wait left over from an earlier read must not start a stream for this one.
    va.read_waiting = false;
    const uint32_t r = SlotResult(alternative ? IOAPAS_VA_OpenSlotReadAlt(slot, &SlotCallback)
                                              : IOAPAS_VA_OpenSlotRead(slot, &SlotCallback));
    va.slot = r == PCPROG_LATER ? slot : kNoSlot;
    return r;
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- update session

uint32_t PCPROG_BeginUpdate(PCPROG_RecordCursor* cursor) {
    if (g.busy) Stop(0, g.db, SYSERR_CALLER());
    g.object = nullptr;
    g.busy = true;
    g.cursor = cursor;
    // Raises the generation, so the number posted below must be read afterwards; otherwise
    // BeginDone would take its own begin for an aborted one.
    DropUpdate();
    DB_ReleaseRef(&cursor->version);
    g.db = cursor->database;
    auto* p = static_cast<uint32_t*>(OS_AllocCallMsg(OS_TASK_FS_CLIENT, &BeginDone, sizeof(uint32_t)));
    *p = g.generation;
    OS_SendCallMsg(OS_TASK_FS_CLIENT);
    return PCPROG_LATER;
}

uint32_t PCPROG_EndUpdate(PCPROG_RecordCursor* cursor) {
    if (g.update == nullptr || cursor->update == nullptr) return PCPROG_ERR_NO_SESSION_TO_END;
    g.cursor = cursor;
    // Nothing may be on its way when the image is checked and committed.
    if (g.step_pending || DB_SessionIsUsable(g.update) == 0) return PCPROG_ERR_NO_SESSION_TO_END;
    // Both checks run before anything is committed. On a failure the session stays open, so the
    // tool can correct it or abort.
    if (!DB_CheckStructure(g.object)) return PCPROG_ERR_CHECK_FAILED;
    if (!DB_PassesValidityTests(g.object, g.db)) return PCPROG_ERR_CHECK_FAILED_LAST;
    if (g.pending_commits != 0) SYSERR_Report(PCPROG_REPORT_COMMIT_PENDING, SYSERR_HERE(), g.pending_commits, 0);
    g.pending_commits = 1;
    // For database 2 the commit also resets the flagged settings, unless extended texts are on, or
    // the write lock is set and no "i" command was given.
    if (g.db == 2 && !(PCPROG_IsWriteLocked() && !g.seen_i) && PCPROG_GetModeBit() == 0) {
        ++g.pending_commits;
        if (!NV_Begin()) Stop(0, g.db, SYSERR_HERE());
        NV_ResetFlaggedItems();
        // There is one record for the settings commit, and it cannot be listed twice while the
        // earlier one is outstanding. The count then goes back from 2 to 1.
        if (g.settings_in_flight) {
            // The previous commit's record is still listed: this one rides along.
            --g.pending_commits;
            NV_Commit(nullptr);
        } else {
            g.settings_in_flight = true;
            g.settings_record.argument = 0;
            g.settings_record.function = &SettingsDurable;
            NV_Commit(&g.settings_record);
        }
        PCPROG_SetWriteLock(false);
        SIG_FlashStunRecordSet(false);
    }
    g.object = nullptr;
    // Set before the commit, so its completion is counted by CommitDone and not taken for a
    // written value.
    g.committing = true;
    g.step_pending = true;
    // Further writes are answered with "no update session" from here on.
    cursor->update = nullptr;
    DB_CommitUpdate(&g.update, nullptr, 0);
    return PCPROG_LATER;
}

uint32_t PCPROG_AbortUpdate(PCPROG_RecordCursor* cursor) {
    g.object = nullptr;
    if (g.cursor == nullptr) g.cursor = cursor;
    DropUpdate();
    // The cursor given may be a different one from the session's, which DropUpdate has already
    // cleared.
    cursor->update = nullptr;
    DB_ReleaseRef(&cursor->version);
    return PCPROG_OK;
}

uint32_t PCPROG_SessionCommand(PCPROG_RecordCursor* cursor, uint8_t a, uint8_t, uint16_t) {
    if (g.update == nullptr || cursor->update == nullptr) return PCPROG_ERR_NO_SESSION;
    // Noted for PCPROG_EndUpdate, where it lets the settings reset happen in spite of the write
    // lock.
    g.seen_i = true;
    DB_SessionSelectTable(g.update, a);
    return PCPROG_OK;
}

uint32_t PCPROG_WriteBlock(PCPROG_RecordCursor* cursor, uint32_t table, const uint8_t* data, uint32_t count,
                           bool first) {
    return WriteCommon(cursor, &table, data, count, first);
}

// Works on the range already set in the cursor, for instance one narrowed beforehand by "x".
uint32_t PCPROG_WriteBlockContinue(PCPROG_RecordCursor* cursor, const uint8_t* data, uint32_t count, bool first) {
    return WriteCommon(cursor, nullptr, data, count, first);
}

// Runs a copy that PCPROG_StartRangeCopy or PCPROG_StartTableCopy has set up; without an open
// session and an open database it stops the radio.
uint32_t PCPROG_RecordWriter(PCPROG_RecordCursor* cursor) {
    g.cursor = cursor;
    return Answer(Copy());
}

// ---------------------------------------------------------------- range

uint32_t PCPROG_SelectRange(uint32_t selector, PCPROG_RecordCursor* c) {
    c->finished = false;
    c->first_record = 0;
    c->first_field = 0;
    c->last_record = 0;
    if (selector == 1 || selector == 2) {
        c->table = selector;
        c->last_field = kSchemaFields[selector] - 1;
        return PCPROG_OK;
    }
    DB_TableInfo info{};
    if (selector < 3 || g.object == nullptr || !DB_GetTableInfo(g.object, selector, &info)) {
        c->finished = true;
        return PCPROG_ERR_NOT_AVAILABLE;
    }
    c->table = selector;
    // An empty table would wrap below 0, so its bounds stay 0 and the range is marked finished.
    c->last_record = info.entry_count == 0 ? 0 : info.entry_count - 1u;
    c->last_field = info.field_count == 0 ? 0 : info.field_count - 1u;
    if (info.entry_count == 0 || info.field_count == 0) c->finished = true;
    return PCPROG_OK;
}

uint32_t PCPROG_StartRange(PCPROG_RecordCursor* c) {
    // A copy has set its source before it comes here; any other start clears what an earlier copy
    // left.
    if (!g.copy) {
        g.has_bitmap = false;
        g.bitmap_length = 0;
        g.src_table = g.src_entry = g.src_field = g.src_first_field = 0;
    }
    if (c->finished) return PCPROG_OK;
    if (c->table > 2) {
        // The range ("x" narrows it against the current database) must lie
        // within the session's table.
        DB_TableInfo info{};
        if (g.object == nullptr || !DB_GetTableInfo(g.object, c->table, &info)) return PCPROG_ERR_NO_SERIAL;
        // The bounds are inclusive, so a last record equal to the entry count is already one too
        // many.
        if (c->last_record >= info.entry_count || c->last_field >= info.field_count) return PCPROG_ERR_RANGE;
    }
    c->record = c->first_record;
    c->field = c->first_field;
    return LoadDescriptor(c);
}

// Moves by element, then field, then record. With fields 1 to 2 and records 0 to 1, the order is
// 0/1, 0/2, 1/1, 1/2, and then the range is finished.
uint32_t PCPROG_AdvanceRange(PCPROG_RecordCursor* c) {
    if (c->finished) {
        SYSERR_Report(PCPROG_REPORT_ADVANCE_FINISHED, SYSERR_HERE(), c->table, 0);
        return PCPROG_OK;
    }
    ++c->element;
    // Also leaves a field of length 0 behind: the element becomes 1, which is not below 0.
    if (c->element < c->used) return PCPROG_OK;
    if (c->field < c->last_field) {
        ++c->field;
        if (g.copy) ++g.src_field;
    } else {
        c->field = c->first_field;
        if (c->table > 2) {
            if (c->record >= c->last_record) {
                c->finished = true;
                return PCPROG_OK;
            }
            ++c->record;
            if (g.copy) {
                ++g.src_entry;
                // The source returns to its own first field, which may differ from the
                // destination's.
                g.src_field = g.src_first_field;
            }
        }
        // Schema records follow one another until the data ends.
    }
    return LoadDescriptor(c);
}

uint32_t PCPROG_StartRangeCopy(PCPROG_RecordCursor* c, uint32_t table, uint32_t entry, uint32_t field) {
    if (PCPROG_IsWriteLocked()) return PCPROG_ERR_LOCKED;
    // The source is the database as it stands, opened here if the cursor holds no version; the
    // session's image is the destination.
    if (c->version == nullptr) c->version = DB_OpenInstance(c->database, 0);
    if (c->version == nullptr) return PCPROG_ERR_RANGE;
    if (g.update == nullptr || c->update == nullptr) return PCPROG_ERR_NO_SESSION;
    g.cursor = c;
    // Must be set before PCPROG_StartRange, which would otherwise clear the source position.
    g.copy = true;
    g.has_bitmap = false;
    g.bitmap_length = 0;
    g.src_table = table;
    g.src_entry = entry;
    g.src_field = g.src_first_field = field;
    const uint32_t r = PCPROG_StartRange(c);
    if (r != PCPROG_OK) {
        g.copy = false;
        return r;
    }
    return PCPROG_RecordWriter(c);
}

uint32_t PCPROG_StartTableCopy(PCPROG_RecordCursor* c, const uint8_t* bitmap, uint32_t length) {
    if (PCPROG_IsWriteLocked()) return PCPROG_ERR_LOCKED;
    if (g.update == nullptr || c->update == nullptr) return PCPROG_ERR_NO_SESSION;
    if (c->version == nullptr) c->version = DB_OpenInstance(c->database, 0);
    // Without an existing database there is nothing to take over, which is not an error.
    if (c->version == nullptr) return PCPROG_OK;
    g.cursor = c;
    g.copy = true;
    g.has_bitmap = true;
    if (length > sizeof g.bitmap) length = sizeof g.bitmap;
    if (length != 0) std::memcpy(g.bitmap, bitmap, length);
    g.bitmap_length = length;
    g.next_table = 2;
    g.defining = false;
    c->table = 0;
    // A finished cursor makes Copy begin with the search for a table instead of values.
    c->finished = true;
    return PCPROG_RecordWriter(c);
}

// ---------------------------------------------------------------- slots

uint32_t PCPROG_VaPlayAll(void) {
    if (!StoreReachable()) return PCPROG_ERR_VA_FAILED;
    va.play_all = true;
    va.slot = 0;
    const uint32_t r = SlotResult(IOAPAS_VA_PlaySlot(0, &SlotCallback));
    // Nothing was started, so no event will come to clear the state.
    if (r != PCPROG_LATER) {
        va.play_all = false;
        va.slot = kNoSlot;
    }
    return r;
}

uint32_t PCPROG_VaPlay(uint16_t slot) {
    if (!StoreReachable()) return PCPROG_ERR_VA_FAILED;
    va.play_all = false;
    va.slot = slot;
    const uint32_t r = SlotResult(IOAPAS_VA_PlaySlot(slot, &SlotCallback));
    if (r != PCPROG_LATER) va.slot = kNoSlot;
    return r;
}

uint32_t PCPROG_VaRead(uint16_t slot) { return OpenSlot(slot, false); }
uint32_t PCPROG_VaReadAlt(uint16_t slot) { return OpenSlot(slot, true); }

uint32_t PCPROG_VaOperation3(uint16_t slot) {
    if (!StoreReachable()) return PCPROG_ERR_VA_FAILED;
    va.slot = slot;
    const uint32_t r = SlotResult(IOAPAS_VA_CheckSlot(slot, &SlotCallback));
    if (r != PCPROG_LATER) va.slot = kNoSlot;
    return r;
}

uint32_t PCPROG_VaStart(uint32_t) {
    if (!StoreReachable()) return PCPROG_ERR_VA_FAILED;
    return SlotResult(IOAPAS_VA_StartProgramming(&SlotCallback));
}

// Gives 0 without the DSP link, as if the store had no slots.
uint16_t PCPROG_VaCount(void) { return StoreReachable() ? IOAPAS_VA_GetSlotCount() : 0; }

uint32_t PCPROG_VaWriteBlock(uint16_t slot, const uint8_t* data, uint32_t count, bool first) {
    if (!StoreReachable()) return PCPROG_ERR_VA_FAILED;
    if (first) {
        va.finish = false;
        va.slot = slot;
        // The slot is opened with its first block; later blocks go to the slot kept in va, not to
        // the number passed in.
        const uint32_t r = IOAPAS_VA_BeginSlotWrite(slot, nullptr, 0, &SlotCallback);
        if (r != IOAPAS_VA_SUCCESS) {
            va.slot = kNoSlot;
            return SlotResult(r);
        }
    }
    uint32_t room = 0;
    const uint32_t r = IOAPAS_VA_GetWriteSpace(va.slot, &room);
    if (r != IOAPAS_VA_SUCCESS) {
        va.slot = kNoSlot;
        return SlotResult(r);
    }
    if (count > sizeof va.data) count = sizeof va.data;
    std::memcpy(va.data, data, count);
    va.count = count;
    va.written = 0;
    // If the block does not fit at once, none of it is written yet; the room event starts the
    // writing, and the answer waits.
    if (room < count) {
        const uint32_t c = IOAPAS_VA_CheckWriteSpace(va.slot, count);
        if (c != IOAPAS_VA_SUCCESS) {
            va.slot = kNoSlot;
            return SlotResult(c);
        }
        return PCPROG_LATER;
    }
    return ContinueSlotWrite();
}

uint32_t PCPROG_VaFinish(uint16_t slot) {
    if (!StoreReachable()) return PCPROG_ERR_VA_FAILED;
    // The flag tells ContinueSlotWrite to close the slot as soon as nothing is pending.
    va.finish = true;
    va.slot = slot;
    if (va.written < va.count) return PCPROG_LATER;  // the pending write ends the slot
    return ContinueSlotWrite();
}

uint32_t PCPROG_VaStreamBlock(uint8_t* buffer, uint32_t limit, uint32_t, uint32_t, uint32_t* count) {
    *count = 0;
    // Zero bytes with PCPROG_OK is what PCPROG_StreamNext takes for the end of the stream.
    if (va.slot == kNoSlot || !StoreReachable()) return PCPROG_OK;
    uint32_t held = 0;
    const uint32_t r = IOAPAS_VA_GetReadCount(va.slot, &held);
    // Even after the store has reported the read complete, buffered bytes are fetched until a read
    // yields none.
    if (r == IOAPAS_VA_ERROR_READ_COMPLETE || (r == IOAPAS_VA_SUCCESS && held != 0)) {
        *count = IOAPAS_VA_ReadData(va.slot, buffer, held < limit ? held : limit);
        if (*count == 0) va.slot = kNoSlot;  // read to the end
        return PCPROG_OK;
    }
    if (r != IOAPAS_VA_SUCCESS) {
        va.slot = kNoSlot;
        return SlotResult(r);
    }
    // Nothing buffered yet: the store's data event streams the block.
    va.read_waiting = true;
    // The waiting flag is already set at this point, so the data event finds it however soon it
    // comes.
    const uint32_t q = IOAPAS_VA_RequestRead(va.slot, limit);
    // A read that is already complete counts as accepted here; the wait stays in place for the
    // store's event.
    if (q != IOAPAS_VA_SUCCESS && q != IOAPAS_VA_ERROR_READ_COMPLETE) {
        va.read_waiting = false;
        va.slot = kNoSlot;
        return SlotResult(q);
    }
    return PCPROG_LATER;
}

// ---------------------------------------------------------------- tests

bool PCPROG_SessionBusy(void) { return g.busy || g.step_pending || g.committing; }

void PCPROG_SessionResetForTest(void) {
    g = Session{};
    va = Slots{};
}

}  // extern "C"

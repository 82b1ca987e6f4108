// The serial programming commands: database and table selection, bit-packed
// table reads, the radio information records, table CRCs, the key store,
// the port speed, and the hand-over of update-session and slot work.
#include <cstdio>
#include <cstring>

#include "drivers/hal_keystore.h"
#include "drivers/hal_board.h"
#include "drivers/hal_tasks.h"
#include "maintenance/pcprog.h"
#include "maintenance/pcprog_session.h"
#include "net/portmgr.h"
#include "storage/db_image.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_callafter.h"
#include "system/os_identity.h"
#include "system/syserr.h"
#include "system/util_crc.h"

namespace {

// Field counts of tables 0, 1 and 2, indexed by table number, so the table must be checked to be
// at most 2 first. For tables 1 and 2 they must agree with the cases in AddListValue: 5 gives
// fields 0 to 4, 6 gives fields 0 to 5.
constexpr uint32_t kPseudoFields[3] = {9, 5, 6};
constexpr uint32_t kProgrammingStatusItem = 23;
constexpr uint32_t kCrcBlock = 520;

uint32_t g_pending_baud_code = 0;
// PORTMGR_NO_PORT means that no speed change is pending.
uint32_t g_pending_baud_port = PORTMGR_NO_PORT;

// Runs from the timer that CommandBaud starts. The port is kept as a number and tested against
// PORTMGR_PORTS, so a port that was not found posts nothing; clearing it afterwards makes a
// further run do nothing.
void ApplyBaud(void) {
    if (g_pending_baud_port < PORTMGR_PORTS) {
        PORTMGR_PostSetBaudCode(g_pending_baud_port, PCPROG_FUNCTION, g_pending_baud_code, nullptr);
    }
    g_pending_baud_port = PORTMGR_NO_PORT;
}

// Both results start as PORTMGR_NO_PORT, so a search that fills in nothing counts as "not port 1".
bool FirstProgrammingPortIsOne(void) {
    uint32_t first = PORTMGR_NO_PORT, second = PORTMGR_NO_PORT;
    PORTMGR_FindPortsByFunction(PCPROG_FUNCTION, &first, &second);
    return first == 1;
}

// ---------------------------------------------------------------- bit packer

uint64_t Acc(const PCPROG_RecordCursor* c) { return uint64_t{c->acc_high} << 32 | c->acc_low; }
// Splits the 64-bit value into the two halves the cursor keeps; Acc joins them again.
void SetAcc(PCPROG_RecordCursor* c, uint64_t v) {
    c->acc_low = static_cast<uint32_t>(v);
    c->acc_high = static_cast<uint32_t>(v >> 32);
}
// Puts the value above the bits already waiting, so the first value packed takes the lowest bits.
// With 3 bits waiting that hold 5, packing 2 in 2 bits gives 5 + (2 << 3) = 21 and 5 bits.
// PCPROG_ReadTableBits drains the accumulator below 8 bits before it asks for a value, so a 32-bit
// value makes at most 39 bits and fits.
void Pack(PCPROG_RecordCursor* c, uint32_t value, uint32_t width) {
    if (width == 0) return;
    const uint64_t mask = width >= 32 ? 0xFFFFFFFFull : (uint64_t{1} << width) - 1;
    SetAcc(c, Acc(c) | ((value & mask) << c->bits));
    c->bits += width;
}

// The real-table field at the cursor: its descriptor and used length. An
// absent field carries nothing.
uint32_t LoadField(PCPROG_RecordCursor* c) {
    c->element = 0;
    c->prefix_done = false;
    // Tables 0 to 2 are made up by this code and have no field descriptor to load.
    if (c->table <= 2) return PCPROG_OK;
    // The database object was dropped under the walk ("a", "d", "p", a
    // session begun or committed): the table is not there to read.
    if (c->version == nullptr) return PCPROG_ERR_NOT_AVAILABLE;
    DB_FieldInfo info{};
    const uint32_t r = DB_GetFieldInfo(c->version, c->table, c->field, &info);
    const uint32_t code = PCPROG_CursorTakeField(c, r, &info);
    // An absent field comes back as PCPROG_OK with r still nonzero: its used length stays 0 and
    // the database is not asked for one.
    if (code != PCPROG_OK || r != 0) return code;
    // A field with a prefix varies in length, so its element count is asked for this record;
    // without a prefix it has max_count elements in every record.
    c->used = info.prefix_bytes != 0
                  ? DB_GetParamLength(c->version, DB_MakeId(c->database, c->table, c->field), c->record)
                  : info.max_count;
    return PCPROG_OK;
}

// The next table of the database for the table and field lists (from
// table 3 up); false after the last.
bool NextListedTable(PCPROG_RecordCursor* c, uint32_t* table) {
    // Without a database object the list simply ends, which the callers treat as a finished walk
    // and not as an error.
    return c->version != nullptr && DB_NextListEntry(c->version, table);
}

// Moves to the next field of the range, then the next record.
uint32_t Advance(PCPROG_RecordCursor* c) {
    // Fields run fastest. Records 0 to 1 with fields 1 to 2 are visited as (0,1), (0,2), (1,1),
    // (1,2), and then the cursor is marked finished.
    if (c->field < c->last_field) {
        ++c->field;
    } else {
        c->field = c->first_field;
        if (c->record >= c->last_record) {
            c->finished = true;
            return PCPROG_OK;
        }
        ++c->record;
    }
    return LoadField(c);
}

// Adds the next value of a real table; false when the range is done.
uint32_t AddRealValue(PCPROG_RecordCursor* c, bool* added) {
    *added = false;
    // Each call packs at most one value: first the prefix, then one element per call, and the
    // cursor moves on once the elements are used up. An absent field has its prefix done and no
    // elements, so it falls straight through to Advance.
    while (!c->finished) {
        if (!c->prefix_done) {
            c->prefix_done = true;
            // The prefix carries the element count. With no prefix bytes the width is 0 and
            // nothing is packed, yet the step still counts as added, so the caller comes back for
            // the elements instead of ending the table.
            Pack(c, c->used, 8u * c->prefix_bytes);
            *added = true;
            return PCPROG_OK;
        }
        if (c->element < c->used) {
            // The blocks of a stream are filled in separate calls, so the object can have been
            // dropped since the field was loaded.
            if (c->version == nullptr) return PCPROG_ERR_NOT_AVAILABLE;
            const uint32_t v = DB_ReadParam(c->version, DB_MakeId(c->database, c->table, c->field), c->record,
                                            c->element, c->width, 0, 0);
            ++c->element;
            Pack(c, v, c->width);
            *added = true;
            return PCPROG_OK;
        }
        const uint32_t r = Advance(c);
        if (r != PCPROG_OK) return r;
    }
    return PCPROG_OK;
}

// Table 1: per database table {table 8, entry size 16, entries 16, table
// bytes 8, fields 8}. Table 2: per field {table 8, field 8, width 8, prefix
// bytes 8, element count 16, fields in the group 8}: one group per field.
uint32_t AddListValue(PCPROG_RecordCursor* c, bool* added) {
    *added = false;
    // For the lists the cursor fields change their roles: record is the listed table's number,
    // field is the column within the row, and element is, for table 2, the field of the listed
    // table. A whole row is 56 bits in either list, thus 7 bytes.
    while (!c->finished) {
        // Record 0 means that no table has been listed yet; PCPROG_PrepareRead leaves it so. The
        // search starts from 2 to pass over the made-up tables.
        if (c->record == 0) {
            uint32_t t = 2;
            if (!NextListedTable(c, &t)) {
                c->finished = true;
                return PCPROG_OK;
            }
            c->record = t;
            c->element = 0;  // table 2: the field of the listed table
            c->field = c->first_field;
        }
        DB_TableInfo info{};
        if (!DB_GetTableInfo(c->version, c->record, &info)) return PCPROG_ERR_NO_SERIAL;
        // All fields of this table are listed, or it has none, in which case it is passed over
        // without output.
        if (c->table == 2 && c->element >= info.field_count) {
            uint32_t t = c->record;
            if (!NextListedTable(c, &t)) {
                c->finished = true;
                return PCPROG_OK;
            }
            c->record = t;
            c->element = 0;
            c->field = c->first_field;
            continue;
        }
        // The row is complete. Table 2 goes on to the next field of the same table, table 1 to the
        // next table. Nothing has been packed yet, so the loop continues rather than returning,
        // which the caller would take for the end of the data.
        if (c->field > c->last_field) {
            c->field = c->first_field;
            if (c->table == 2) {
                ++c->element;
                continue;
            }
            uint32_t t = c->record;
            if (!NextListedTable(c, &t)) {
                c->finished = true;
                return PCPROG_OK;
            }
            c->record = t;
            continue;
        }
        // The column moves on before it is packed, so the end of the row is noticed at the next
        // call.
        const uint32_t f = c->field++;
        if (c->table == 1) {
            switch (f) {
                case 0: Pack(c, c->record, 8); break;
                case 1: Pack(c, info.entry_bits, 16); break;
                case 2: Pack(c, info.entry_count, 16); break;
                case 3: Pack(c, info.table_bytes, 8); break;
                default: Pack(c, info.field_count, 8); break;
            }
        } else {
            DB_FieldInfo fi{};
            // Only columns 2 to 4 need the descriptor. If it cannot be had, as for an absent
            // field, they go out as zeros, so the row keeps its length and the following rows stay
            // aligned.
            if (f >= 2 && f <= 4 && DB_GetFieldInfo(c->version, c->record, c->element, &fi) != 0) fi = DB_FieldInfo{};
            switch (f) {
                case 0: Pack(c, c->record, 8); break;
                case 1: Pack(c, c->element, 8); break;
                case 2: Pack(c, fi.width, 8); break;
                case 3: Pack(c, fi.prefix_bytes, 8); break;
                case 4: Pack(c, fi.max_count, 16); break;
                default: Pack(c, 1, 8); break;
            }
        }
        *added = true;
        return PCPROG_OK;
    }
    return PCPROG_OK;
}

// With the write lock set, only a few tables can still be read: 0, 1, 34, the identity table named
// by the database's descriptor row, and in database 1 also 99 and 212. Table 2 is refused, and so
// is every other table. The "r", "rs" and "c" commands all pass through here.
bool LockAllowsRead(const PCPROG_RecordCursor* c, uint32_t table) {
    if (!PCPROG_IsWriteLocked()) return true;
    if (table == 0 || table == 1 || table == 34) return true;
    const DB_DescriptorRow* row = DB_GetDescriptorRow(c->database);
    if (row != nullptr && table == row->identity_table) return true;
    return c->database == 1 && (table == 99 || table == 212);
}

// Copies without a terminating zero. Text longer than the limit is reported and cut, not refused,
// so the result is PCPROG_OK either way.
uint32_t Text(uint8_t* out, uint32_t limit, uint32_t* count, const char* text, uint32_t length) {
    if (length > limit) {
        SYSERR_Report(PCPROG_REPORT_INFO_TOO_LARGE, 0, length, limit);
        length = limit;
    }
    std::memcpy(out, text, length);
    *count = length;
    return PCPROG_OK;
}
// For zero-terminated text only; binary records must give their length, since a zero byte would
// end them early.
uint32_t Text(uint8_t* out, uint32_t limit, uint32_t* count, const char* text) {
    return Text(out, limit, count, text, static_cast<uint32_t>(std::strlen(text)));
}

// Byte i of the payload, where byte 0 is the command code. An argument that was not sent reads as
// 0.
uint8_t P(const PCPROG_Session* s, uint32_t i) { return i < s->payload_length ? s->input[i] : 0; }
// Two bytes, high byte first: 01 2C is 300.
uint16_t P16(const PCPROG_Session* s, uint32_t i) { return be::Get16(&s->input[i]); }

// "r" selects the table and starts at its beginning; "rs" passes select as false and goes on from
// where the cursor stands. The lock is tested first, so a refused read leaves the cursor
// untouched.
uint32_t StreamTable(PCPROG_Session* s, uint32_t table, bool select) {
    PCPROG_RecordCursor* c = &s->cursor;
    if (!LockAllowsRead(c, table)) return PCPROG_ERR_LOCKED;
    if (select) {
        const uint32_t r = PCPROG_SelectTable(table, c);
        if (r != PCPROG_OK) return r;
        // Must follow the selection, whose range and finished flag it uses to place the cursor.
        const uint32_t p = PCPROG_PrepareRead(c);
        if (p != PCPROG_OK) return p;
    } else if (table > 2 && !c->finished && c->version == nullptr) {
        // "rs" after the database object was dropped ("a", "d", "p", "b",
        // a commit): the prepared range has nothing left to read from.
        return PCPROG_ERR_NOT_AVAILABLE;
    }
    // Only starts the stream; the data is fetched block by block through PCPROG_FillStreamBlock,
    // with one prefix byte per block.
    return PCPROG_StartStreaming(1);
}

uint32_t CommandCrc(PCPROG_Session* s) {
    // The length without the code: 1 is the table alone and asks for its CRC, 5 adds a 32-bit CRC
    // to compare with. In the second form a mismatch ends in an error and no CRC is sent.
    const uint32_t n = s->payload_length - 1;
    if (n != 1 && n != 5) return PCPROG_ERR_LENGTH;
    uint8_t crc[4];
    uint32_t count = 0;
    const uint32_t r = PCPROG_TableCrc(&s->cursor, P(s, 1), n == 5 ? be::Get32(&s->input[2]) : 0, crc, sizeof crc,
                                       &count, n == 5);
    if (r != PCPROG_OK) return r;
    if (count != 4) SYSERR_Report(PCPROG_REPORT_CRC_LENGTH, 0, count, 0);
    PCPROG_SendAnswer(s, PCPROG_ANSWER_DATA, count, crc);
    return PCPROG_OK;
}

uint32_t CommandBaud(PCPROG_Session* s) {
    uint8_t v[4] = {P(s, 1), P(s, 2), P(s, 3), P(s, 4)};
    // The top bit of the first byte tells that no checksum is to be verified. It is not part of
    // the rate and must be cleared before the comparison: 80 00 4B 00 becomes 00 00 4B 00, which
    // is 19200.
    if (v[0] & 0x80) {
        v[0] &= 0x7F;
    } else {
        const uint32_t r = PCPROG_CheckChecksum(s);
        if (r != PCPROG_OK) return r;
    }
    uint32_t code = 0;
    switch (be::Get32(v)) {
        case 19200: code = PORT_BAUD_19200; break;
        case 28800: code = PORT_BAUD_28800; break;
        case 115200: code = PORT_BAUD_115200; break;
        case 460800: code = PORT_BAUD_460800; break;
        default: return PCPROG_ERR_RANGE;
    }
    // The highest rate is not offered when the first programming port is port 1.
    if (code == PORT_BAUD_460800 && FirstProgrammingPortIsOne()) return PCPROG_ERR_RANGE;
    // The prompt goes out at the old rate; the port changes 50 ms later.
    PCPROG_SendPrompt(s);
    // Code and port must be in place before the timer is started, because ApplyBaud takes both
    // from these variables.
    g_pending_baud_code = code;
    g_pending_baud_port = PORTMGR_FindPortByObject(s->port);
    OS_CallAfterMs(PCPROG_BAUD_DELAY_MS, &ApplyBaud);
    return PCPROG_OK;
}

uint32_t CommandStoreKey(PCPROG_Session* s) {
    // Over an external port this command is answered as if it did not exist.
    if (!s->internal_link) return PCPROG_ERR_UNKNOWN;
    // The fixed part is 7 bytes: the code, one byte, a 32-bit value and the data length m at byte
    // 6. With m = 16 the payload must be exactly 23 bytes.
    if (s->payload_length < 7) return PCPROG_ERR_LENGTH;
    const uint32_t m = P(s, 6);
    // An entry holds at most 72 data bytes: a longer one stores nothing.
    if (s->payload_length != m + 7 || m > HAL_KEYSTORE_DATA_BYTES) return PCPROG_ERR_LENGTH;
    if (!HAL_KeyStoreSet(P(s, 1), be::Get32(&s->input[2]), &s->input[7], m)) return PCPROG_ERR_STORE;
    return PCPROG_OK;
}

// The header is the code, the target, the sequence byte and the count, and the data follows it.
// "w" has a one-byte table (4 in all), "ws" has no target (3), and "vaw" has a two-byte slot (5).
uint32_t CommandWrite(PCPROG_Session* s, uint32_t header) {
    bool first = false;
    // The block must be accepted before the prompt goes out, since the prompt tells the tool that
    // it may go on.
    const uint32_t r = PCPROG_CheckBlockSequence(s, header, &first);
    if (r != PCPROG_OK) return r;
    s->write_command = true;
    // The tool may send the next block while this one is written.
    PCPROG_SendPrompt(s);
    const uint32_t count = s->input[header - 1];
    const uint8_t* data = &s->input[header];
    switch (s->input[0]) {
        case PCPROG_CMD_WRITE: return PCPROG_WriteBlock(&s->cursor, P(s, 1), data, count, first);
        case PCPROG_CMD_WRITE_MORE: return PCPROG_WriteBlockContinue(&s->cursor, data, count, first);
        default: return PCPROG_VaWriteBlock(P16(s, 1), data, count, first);
    }
}

// "cs": source table, entry and field; the destination is the range "x" narrowed.
uint32_t CommandCopyRange(PCPROG_Session* s) {
    // The source entry is the 16-bit value in bytes 2 and 3; the destination comes from the range
    // held in the cursor, not from this command.
    return PCPROG_StartRangeCopy(&s->cursor, P(s, 1), P16(s, 2), P(s, 4));
}

// "cre": the count byte, then that many bytes of the bitmap of tables not to copy.
uint32_t CommandCopyTables(PCPROG_Session* s) {
    // The code and the count byte make up the 2: a 4-byte bitmap needs a payload of 6 bytes.
    if (s->payload_length != static_cast<uint32_t>(P(s, 1)) + 2) return PCPROG_ERR_LENGTH;
    return PCPROG_StartTableCopy(&s->cursor, &s->input[2], P(s, 1));
}

uint32_t CommandSlotRead(PCPROG_Session* s, bool alternative) {
    // A line of the wrong length reads no slot but still ends as a success; only the "var" form
    // reports it.
    if (s->payload_length != 3) {
        if (!alternative) SYSERR_Report(PCPROG_REPORT_READ_SLOT, 0, s->payload_length, 0);
        return PCPROG_OK;
    }
    const uint16_t slot = P16(s, 1);
    const uint32_t r = alternative ? PCPROG_VaReadAlt(slot) : PCPROG_VaRead(slot);
    // Only PCPROG_LATER means that slot data will follow. Any other result, success included, ends
    // the command without a stream.
    if (r != PCPROG_LATER) return r;
    // Makes PCPROG_FillStreamBlock take the data from the slot instead of the table cursor, so it
    // is set before the stream starts. Slot blocks carry two prefix bytes.
    s->slot_streaming = true;
    s->stream_slot = slot;
    return PCPROG_StartStreaming(2);
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- cursor

uint32_t PCPROG_CursorTakeField(PCPROG_RecordCursor* c, uint32_t result, const DB_FieldInfo* info) {
    // Cleared before the result is looked at, so neither an absent field nor a failure leaves the
    // previous field's elements to be emitted.
    c->used = 0;
    if (result == DB_ERR_FIELD_ABSENT) {
        c->width = 0;
        c->prefix_bytes = 0;
        c->max_count = 0;
        c->prefix_done = true;
        return PCPROG_OK;
    }
    if (result != 0) return PCPROG_ERR_NO_SERIAL;
    c->width = info->width;
    c->prefix_bytes = info->prefix_bytes;
    c->max_count = info->max_count;
    return PCPROG_OK;
}

// The cursor starts finished, so an "rs" before any table is selected gives an empty stream. The
// assignment forgets the version pointer without releasing it; a cursor that holds a reference
// needs PCPROG_CursorRelease first.
void PCPROG_CursorInit(PCPROG_RecordCursor* c) {
    *c = PCPROG_RecordCursor{};
    c->database = 1;
    c->finished = true;
}

// Gives up the database object but keeps the table and range. The walks check version for null to
// notice this, and the next selection opens an object again.
void PCPROG_CursorRelease(PCPROG_RecordCursor* c) {
    DB_ReleaseRef(&c->version);
}

// Makes the whole table the current range: 10 entries of 4 fields give records 0 to 9 and fields 0
// to 3. It does not place the cursor; PCPROG_PrepareRead does that afterwards.
uint32_t PCPROG_SelectTable(uint32_t table, PCPROG_RecordCursor* c) {
    c->finished = false;
    c->table = table;
    c->first_field = 0;
    c->first_record = 0;
    // An object already open is kept, so the tables read one after another come from the same one
    // until it is released.
    if (c->version == nullptr) c->version = DB_OpenInstance(c->database, 0);
    if (table > 2) {
        DB_TableInfo info{};
        if (c->version == nullptr || !DB_GetTableInfo(c->version, table, &info)) {
            // SelectTable has already changed the table number; marking the walk finished keeps a
            // later "rs" from reading a table that does not exist.
            c->finished = true;
            return PCPROG_ERR_NOT_AVAILABLE;
        }
        // The zero test keeps the unsigned subtraction from wrapping to a huge last record.
        c->last_record = info.entry_count == 0 ? 0 : info.entry_count - 1u;
        c->last_field = info.field_count == 0 ? 0 : info.field_count - 1u;
        // An empty table is a valid selection that yields no data, not an error.
        if (info.entry_count == 0 || info.field_count == 0) c->finished = true;
        return PCPROG_OK;
    }
    c->last_record = 0;
    c->last_field = kPseudoFields[table] - 1;
    // Table 0 can be read without a database object. The lists cannot: they come out empty rather
    // than failing.
    if (table != 0 && c->version == nullptr) c->finished = true;
    return PCPROG_OK;
}

uint32_t PCPROG_SetRange(PCPROG_RecordCursor* c, uint32_t table, uint32_t first_record, uint32_t last_record,
                         uint32_t first_field, uint32_t last_field) {
    // The made-up tables have no records to narrow.
    if (table <= 2) return PCPROG_ERR_RANGE;
    // The range is checked against the table before the cursor changes: a
    // refused range leaves the current table and position as they were.
    if (c->version == nullptr) c->version = DB_OpenInstance(c->database, 0);
    DB_TableInfo info{};
    if (c->version == nullptr || !DB_GetTableInfo(c->version, table, &info)) return PCPROG_ERR_RANGE;
    const uint32_t records = info.entry_count == 0 ? 0 : info.entry_count - 1u;
    const uint32_t fields = info.field_count == 0 ? 0 : info.field_count - 1u;
    // Both ends are inclusive. For 10 entries the last record may be 9 but not 10. An empty table
    // accepts only 0 to 0 and stays finished.
    if (first_record > last_record || last_record > records || first_field > last_field || last_field > fields) {
        return PCPROG_ERR_RANGE;
    }
    // The selection sets the full range, so the narrower one has to be stored after it.
    if (PCPROG_SelectTable(table, c) != PCPROG_OK) return PCPROG_ERR_RANGE;
    c->first_record = first_record;
    c->last_record = last_record;
    c->first_field = first_field;
    c->last_field = last_field;
    // A read ("rs") continues from the start of the new range, not from the
    // record and field another table's walk left in the cursor.
    if (!c->write_mode) return PCPROG_PrepareRead(c);
    return PCPROG_OK;
}

// Places the cursor at the start of the selected range and loads the first field. In write mode
// the bit packer is left alone. A finished cursor is not moved, so no field of an empty or missing
// table is looked up.
uint32_t PCPROG_PrepareRead(PCPROG_RecordCursor* c) {
    if (!c->write_mode) {
        c->acc_low = c->acc_high = 0;
        c->bits = 0;
        c->element = 0;
        c->info_index = 0;
    }
    if (c->finished) return PCPROG_OK;
    c->field = c->first_field;
    // For the lists, 0 stands for "no table yet" and makes AddListValue look for the first one.
    c->record = c->table <= 2 ? 0 : c->first_record;
    return LoadField(c);
}

// Alternates between taking whole bytes from the accumulator, low bits first, and adding the next
// value. A 3-bit 5 followed by a 7-bit 100 makes 805 (0x325): 25 goes out, then 03 as the padded
// last byte. Bits left over when the limit is reached stay in the cursor, so the next call
// continues without a gap. A count of 0 means that the range is done.
uint32_t PCPROG_ReadTableBits(PCPROG_RecordCursor* c, uint32_t limit, uint8_t* out, uint32_t* count) {
    *count = 0;
    for (;;) {
        uint64_t acc = Acc(c);
        while (c->bits >= 8 && *count < limit) {
            out[(*count)++] = static_cast<uint8_t>(acc);
            acc >>= 8;
            c->bits -= 8;
        }
        SetAcc(c, acc);
        // Tested before a value is added, so a full block takes nothing more from the table, and
        // the last partial byte below always has room.
        if (*count >= limit) return PCPROG_OK;
        bool added = false;
        const uint32_t r = c->table <= 2 ? AddListValue(c, &added) : AddRealValue(c, &added);
        if (r != PCPROG_OK) return r;
        if (!added) {
            // Data exhausted: the last partial byte.
            if (c->bits > 0) {
                out[(*count)++] = static_cast<uint8_t>(Acc(c));
                // Emptied so that the next call returns a count of 0, which ends the stream.
                SetAcc(c, 0);
                c->bits = 0;
            }
            return PCPROG_OK;
        }
    }
}

// Fills one record of table 0; some are text and some raw bytes. Any index past 12 gives
// PCPROG_ERR_NOT_AVAILABLE, which the stream and the CRC both use as the end of the table.
uint32_t PCPROG_ReadInfoRecord(uint32_t index, uint32_t database, uint32_t limit, uint8_t* out, uint32_t* count) {
    char text[96];
    *count = 0;
    switch (index) {
        case 0: return Text(out, limit, count, OS_GetBoardInfo());
        case 1:
            std::snprintf(text, sizeof text, "D        _%s", OS_GetFirmwareText());
            return Text(out, limit, count, text);
        case 2:
            // Each number is padded to at least four digits: 7 and 12 give "0007,0012".
            std::snprintf(text, sizeof text, "%04u,%04u", static_cast<unsigned>(DB_GetDescriptorHalfword(database)),
                          static_cast<unsigned>(DB_GetDescriptorHalfword(0)));
            return Text(out, limit, count, text);
        case 3: {
            char b[4];
            // Sent as four raw bytes, high byte first. The length is passed explicitly because any
            // of them may be zero.
            be::Put32(reinterpret_cast<uint8_t*>(b), DB_GetImageCapacity(database));
            return Text(out, limit, count, b, 4);
        }
        case 4: HAL_GetHardwareIdText(text, sizeof text); return Text(out, limit, count, text);
        case 5: {
            uint32_t serial = 0;
            // A serial number that cannot be read is sent as "0", so the record is still present
            // and the later ones keep their places.
            if (!DB_GetRadioSerialNumber(&serial)) serial = 0;
            std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(serial));
            return Text(out, limit, count, text);
        }
        case 6: return Text(out, limit, count, FirstProgrammingPortIsOne() ? "0202006F" : "020200EF");
        case 7: DB_ReadText(database, sizeof text, text); return Text(out, limit, count, text);
        case 8: DB_GetProductText(database, sizeof text, text); return Text(out, limit, count, text);
        case 9: {
            char identity[OS_IDENTITY_TEXT_BYTES + 1] = {};
            if (!OS_GetIdentityText(identity)) return Text(out, limit, count, "NULLDATE", 8);
            return Text(out, limit, count, identity, static_cast<uint32_t>(strnlen(identity, 8)));
        }
        case 10:
            std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(DB_ReadDescriptorWord(database)));
            return Text(out, limit, count, text);
        case 11: {
            // Cleared beforehand because the result of the read is not looked at; bytes it does
            // not fill go out as zeros.
            uint8_t digest[DB_DIGEST_BYTES] = {};
            DB_ReadImageDigest(database, sizeof digest, digest);
            return Text(out, limit, count, reinterpret_cast<const char*>(digest), DB_DIGEST_BYTES);
        }
        case 12: {
            uint8_t status = 0;
            if (!NV_ReadItem(kProgrammingStatusItem, &status, 1)) status = 0;
            // The status goes out as the low byte of a two-byte value, and as 0 when the item
            // cannot be read.
            const char b[2] = {0, static_cast<char>(status)};
            return Text(out, limit, count, b, 2);
        }
        default: return PCPROG_ERR_NOT_AVAILABLE;
    }
}

// Computes the CRC over the same bytes that a read of the table delivers, including the padding of
// the last byte. It uses the session's own cursor: the selected table and range are replaced, and
// a real table is left finished, so an "rs" afterwards has nothing more to send.
uint32_t PCPROG_TableCrc(PCPROG_RecordCursor* c, uint32_t table, uint32_t expected, uint8_t* out, uint32_t limit,
                         uint32_t* count, bool check) {
    *count = 0;
    if (!LockAllowsRead(c, table)) return PCPROG_ERR_LOCKED;
    uint32_t r = PCPROG_SelectTable(table, c);
    if (r == PCPROG_OK) r = PCPROG_PrepareRead(c);
    if (r != PCPROG_OK) return r;
    uint8_t block[kCrcBlock];
    uint32_t crc = 0;
    for (uint32_t index = 0;; ++index) {
        uint32_t n = 0;
        if (table == 0) {
            // The first index without a record ends the walk; this is the normal way out for table
            // 0.
            if (PCPROG_ReadInfoRecord(index, c->database, sizeof block, block, &n) != PCPROG_OK) break;
        } else {
            r = PCPROG_ReadTableBits(c, sizeof block, block, &n);
            if (r != PCPROG_OK) return r;
            if (n == 0) break;
        }
        // The CRC is carried from block to block: 1000 bytes are taken as 520 and then 480.
        crc = UTIL_Crc32Update(block, n, crc);
    }
    // On a mismatch the count stays 0, so the caller learns the result only from the error code.
    if (check && crc != expected) return PCPROG_ERR_CRC;
    if (limit < 4) return PCPROG_OK;
    be::Put32(out, crc);
    *count = 4;
    return PCPROG_OK;
}

uint32_t PCPROG_FillStreamBlock(PCPROG_Session* s, uint8_t* out, uint32_t limit, uint32_t* count) {
    *count = 0;
    if (s->slot_streaming) {
        return PCPROG_VaStreamBlock(out, limit, s->stream_prefix, s->stream_counter, count);
    }
    PCPROG_RecordCursor* c = &s->cursor;
    if (c->table == 0) {
        if (c->finished) return PCPROG_OK;
        // One information record makes one block, cut to the limit if it is longer. The index
        // moves on with each block, and the error after the last record is turned into a count of
        // 0, the normal end of the stream.
        const uint32_t r = PCPROG_ReadInfoRecord(c->info_index++, c->database, limit, out, count);
        if (r != PCPROG_OK) {
            c->finished = true;
            *count = 0;
        }
        return PCPROG_OK;
    }
    return PCPROG_ReadTableBits(c, limit, out, count);
}

bool PCPROG_AllowedUnauthenticated(const PCPROG_Session* s) {
    // Before authentication the tool can identify the radio, choose the platform and database, and
    // answer the challenge. Every code not named here is refused.
    switch (s->input[0]) {
        case PCPROG_CMD_PLATFORM:
        case PCPROG_CMD_LIST_DEVICE:
        case PCPROG_CMD_DATABASE:
        case PCPROG_CMD_AUTH:
        case PCPROG_CMD_LIST_PORTS: return true;
        // Only table 0, the radio information. The length is tested because the table byte must
        // really have been sent.
        case PCPROG_CMD_READ: return s->payload_length >= 2 && s->input[1] == 0;
        default: return false;
    }
}

// ---------------------------------------------------------------- commands

uint32_t PCPROG_Execute(PCPROG_Session* s) {
    // The result is 0, an error code, or PCPROG_LATER when a stream or another part finishes the
    // command. Arguments are taken from the payload by position, counted from the code at 0.
    PCPROG_RecordCursor* c = &s->cursor;
    switch (s->input[0]) {
        case PCPROG_CMD_BEGIN: return PCPROG_BeginUpdate(c);
        case PCPROG_CMD_END: return PCPROG_EndUpdate(c);
        case PCPROG_CMD_ABORT:
            // The update ends before the read object is released; the next selection then opens
            // the database afresh.
            PCPROG_AbortUpdate(c);
            PCPROG_CursorRelease(c);
            return PCPROG_OK;
        case PCPROG_CMD_SESSION: return PCPROG_SessionCommand(c, P(s, 1), P(s, 2), P16(s, 3));
        case PCPROG_CMD_LIST: {
            // The whole command is refused under the write lock, although table 1 itself stays
            // readable with "r".
            if (PCPROG_IsWriteLocked()) return PCPROG_ERR_LOCKED;
            const uint32_t r = PCPROG_SelectTable(1, c);
            if (r != PCPROG_OK) {
                SYSERR_Report(PCPROG_REPORT_LIST_TABLES, 0, r, 0);
                return r;
            }
            // Keeps only column 0, the table number, so the answer is one byte per table. It has
            // to come after the selection, which sets all five columns.
            c->last_field = 0;
            const uint32_t p = PCPROG_PrepareRead(c);
            if (p != PCPROG_OK) return p;
            return PCPROG_StartStreaming(0);
        }
        case PCPROG_CMD_READ: return StreamTable(s, P(s, 1), true);
        case PCPROG_CMD_READ_MORE: return StreamTable(s, c->table, false);
        case PCPROG_CMD_RANGE:
            // The table is byte 1, the first and last record are the 16-bit values at 2 and 4, and
            // the first and last field are bytes 6 and 7.
            return PCPROG_SetRange(c, P(s, 1), P16(s, 2), P16(s, 4), P(s, 6), P(s, 7));
        case PCPROG_CMD_WRITE: return CommandWrite(s, 4);
        case PCPROG_CMD_WRITE_MORE: return CommandWrite(s, 3);
        case PCPROG_CMD_VA_WRITE: return CommandWrite(s, 5);
        case PCPROG_CMD_COPY_RANGE: return CommandCopyRange(s);
        case PCPROG_CMD_COPY_TABLES: return CommandCopyTables(s);
        case PCPROG_CMD_PLATFORM: {
            // An open update is given up whether or not the platform matches. Platform 0 matches
            // any radio, but only over the internal link.
            PCPROG_AbortUpdate(c);
            const uint8_t platform = P(s, 1);
            if (platform == static_cast<uint8_t>(HAL_GetPlatformId()) || (platform == 0 && s->internal_link)) {
                return PCPROG_OK;
            }
            return PCPROG_ERR_PLATFORM;
        }
        case PCPROG_CMD_DATABASE: {
            const uint8_t db = P(s, 1);
            // Tested first, so a refused number leaves the update and the current database as they
            // were.
            if (db > 3) return PCPROG_ERR_DATABASE;
            PCPROG_AbortUpdate(c);
            PCPROG_CursorRelease(c);
            c->database = db;
            // The selected table belonged to the old database, so "rs" must not continue it; a new
            // selection is needed.
            c->finished = true;
            return PCPROG_OK;
        }
        case PCPROG_CMD_LIST_DEVICE: {
            const uint8_t a[6] = {0x00, 0x04, static_cast<uint8_t>(HAL_GetPlatformId()), 0xFF, 0x00, 0xFF};
            PCPROG_SendAnswer(s, PCPROG_ANSWER_DATA_CHECKED, sizeof a, a);
            return PCPROG_OK;
        }
        case PCPROG_CMD_LIST_PORTS: {
            const uint8_t a[6] = {0x00, 0x04, 0x00, 0x01, 0x02, 0x03};
            PCPROG_SendAnswer(s, PCPROG_ANSWER_DATA_CHECKED, sizeof a, a);
            return PCPROG_OK;
        }
        case PCPROG_CMD_TEXTS: PCPROG_SetExtendedTexts(true); return PCPROG_OK;
        case PCPROG_CMD_AUTH: return PCPROG_CheckResponse(&s->input[1], s->payload_length - 1);
        case PCPROG_CMD_STORE_KEY: return CommandStoreKey(s);
        case PCPROG_CMD_BAUD: return CommandBaud(s);
        case PCPROG_CMD_CRC: return CommandCrc(s);
        case PCPROG_CMD_VA_PLAY:
            // Without an argument all slots are played. One byte is a short slot number, which is
            // also reported; otherwise the slot is a 16-bit value.
            if (s->payload_length == 1) return PCPROG_VaPlayAll();
            if (s->payload_length == 2) {
                SYSERR_Report(PCPROG_REPORT_PLAY_SLOT, 0, P(s, 1), 0);
                return PCPROG_VaPlay(P(s, 1));
            }
            return PCPROG_VaPlay(P16(s, 1));
        case PCPROG_CMD_VA_READ_ALT: return CommandSlotRead(s, true);
        case PCPROG_CMD_VA_READ: return CommandSlotRead(s, false);
        case PCPROG_CMD_VA_OP3:
            // A wrong length is reported, but the command ends as a success without doing
            // anything.
            if (s->payload_length != 3) {
                SYSERR_Report(PCPROG_REPORT_SLOT_OP, 0, s->payload_length, 0);
                return PCPROG_OK;
            }
            return PCPROG_VaOperation3(P16(s, 1));
        case PCPROG_CMD_VA_COUNT: {
            uint8_t a[2];
            be::Put16(a, PCPROG_VaCount());
            PCPROG_SendAnswer(s, PCPROG_ANSWER_DATA_CHECKED, sizeof a, a);
            return PCPROG_OK;
        }
        case PCPROG_CMD_VA_START: return PCPROG_VaStart(1);
        case PCPROG_CMD_VA_FINISH: return PCPROG_VaFinish(P16(s, 1));
        default: return PCPROG_ERR_UNKNOWN;
    }
}

}  // extern "C"

// Configuration databases: the image format, loading and reads by parameter id.
//
// The radio's configuration lives in four database images, each the whole
// content of one object class of the flash file system (classes 0 to 3):
// database 0 the factory RF tuning and calibration data, 1 the radio
// configuration, 2 the user-interface texts and options, 3 identity data.
// Every module reads configuration synchronously through 24-bit parameter ids
// (database << 16 | table << 8 | field).
//
// Image layout. The image is a stream of 16-bit units, each unit most
// significant byte first; values wider than 16 bits are stored least
// significant unit first. Byte b of the image lies in page b / 512 of the
// class; pages without data read as 0xFF.
//   bytes 0-1   checksum: sum of (unit + 1) over every unit of every page up
//               to the class's page limit except this one (mod 65536)
//   bytes 2-3   image format, 4
//   bytes 4-5   highest table number N (0..255)
//   bytes 6-7   0; bytes 8-11 not used
//   12 + 4t     u32 slot of table t: 0xFFFFFFFF absent, else header offset/2-1
// A table: an 8-byte header (entry count, field count, G table-level bytes,
// descriptor offset, entry size in bits), G bytes, the entries (a bit stream
// rounded up to 32 bits), then one 32-bit field descriptor per field. Bit k
// of a table's bit stream (which starts just after the header) is bit k % 16
// of unit k / 16.
//
// Versions. Images are read through versions of the database's object class
// (a version stays readable while a reference is held). Where the versions
// come from is a seam (DB_ClassAccess): the flash file system's classes in
// the radio, memory images in tests and host tools (storage/db_memimage.h).
// Reads: any task (the loaded versions change under the scheduler lock);
// loading runs in the "DATABASE task" init and in update commits.
#pragma once

#include <array>
#include <cstdint>

#include "system/os_ptr32.h"

using DB_ParamId = uint32_t;

inline constexpr uint32_t DB_COUNT = 4;
inline constexpr uint32_t DB_PAGE_BYTES = 512;
inline constexpr uint16_t DB_IMAGE_FORMAT = 4;
inline constexpr uint32_t DB_SLOT_ABSENT = 0xFFFFFFFF;
inline constexpr uint32_t DB_FIELD_OFFSET_ABSENT = 0xFFFF;
inline constexpr uint32_t DB_FIELD_TABLE = 0xFF;  // field number naming the table itself
inline constexpr uint32_t DB_DIGEST_BYTES = 16;

// Lookup codes (fatal-stop codes of reads; DB_GetFieldInfo adds 10000).
inline constexpr uint32_t DB_ERR_TABLE_RANGE = 754;   // table number above N
inline constexpr uint32_t DB_ERR_TABLE_ABSENT = 760;  // slot 0xFFFFFFFF
inline constexpr uint32_t DB_ERR_FIELD_RANGE = 778;   // field not below the field count
inline constexpr uint32_t DB_ERR_FIELD_ABSENT = 1315;
// A table or field whose bytes would lie beyond the class, or a field wider
// than 32 bits or ending beyond its entry: the image is damaged.
inline constexpr uint32_t DB_ERR_DAMAGED = 790;
inline constexpr uint32_t DB_ERR_LOOKUP_BASE = 10000;

constexpr DB_ParamId DB_MakeId(uint32_t db, uint32_t table, uint32_t field) {
    return (db & 0xFF) << 16 | (table & 0xFF) << 8 | (field & 0xFF);
}
constexpr uint32_t DB_IdDatabase(DB_ParamId id) { return (id >> 16) & 0xFF; }
constexpr uint32_t DB_IdTable(DB_ParamId id) { return (id >> 8) & 0xFF; }
constexpr uint32_t DB_IdField(DB_ParamId id) { return id & 0xFF; }

// DB_FieldDescriptor: bits 0-5 element width, 6-13 maximum element count,
// 14-15 length-prefix bytes, 16-31 bit offset within the entry (0xFFFF absent).
constexpr uint32_t DB_FieldWidth(uint32_t d) { return d & 0x3F; }
constexpr uint32_t DB_FieldMaxCount(uint32_t d) { return (d >> 6) & 0xFF; }
constexpr uint32_t DB_FieldPrefixBytes(uint32_t d) { return (d >> 14) & 0x3; }
constexpr uint32_t DB_FieldBitOffset(uint32_t d) { return d >> 16; }
constexpr uint32_t DB_MakeFieldDescriptor(uint32_t width, uint32_t max_count, uint32_t prefix_bytes,
                                          uint32_t bit_offset) {
    return bit_offset << 16 | (prefix_bytes & 3) << 14 | (max_count & 0xFF) << 6 | (width & 0x3F);
}

// DB_TableHeader, a 64-bit value: bits 0-7 field count, 8-23 entry count,
// 24-29 G, 30-31 0, 32-51 descriptor offset from the header in units, 52-63
// entry size in bits.
struct DB_TableHeader {
    uint8_t field_count;
    uint16_t entry_count;
    uint8_t table_bytes;         // G
    uint32_t descriptor_units;   // offset of the descriptors from the header
    uint16_t entry_bits;
};
constexpr DB_TableHeader DB_DecodeTableHeader(uint64_t v) {
    return DB_TableHeader{static_cast<uint8_t>(v & 0xFF), static_cast<uint16_t>((v >> 8) & 0xFFFF),
                          static_cast<uint8_t>((v >> 24) & 0x3F), static_cast<uint32_t>((v >> 32) & 0xFFFFF),
                          static_cast<uint16_t>((v >> 52) & 0xFFF)};
}
constexpr uint64_t DB_EncodeTableHeader(const DB_TableHeader& h) {
    return uint64_t{h.field_count} | uint64_t{h.entry_count} << 8 | uint64_t{h.table_bytes & 0x3Fu} << 24 |
           uint64_t{h.descriptor_units & 0xFFFFFu} << 32 | uint64_t{h.entry_bits & 0xFFFu} << 52;
}

// ---------------------------------------------------------------- descriptor rows

inline constexpr char DB_PRODUCT_TEXT[] = "QX4700 DMR portable";
inline constexpr uint8_t DB_IDENTITY_TABLE[DB_COUNT] = {47, 39, 39, 4};
inline constexpr uint16_t DB_LAYOUT_VERSION[DB_COUNT] = {12, 340, 340, 1};
// Schema digests: database 0 has its own; databases 1, 2 and 3 share one.
// They are derived from the layouts (`codeplug schema` prints them); a
// layout change needs new values here, which the codeplug test checks.
inline constexpr std::array<uint8_t, DB_DIGEST_BYTES> DB_DIGEST_FACTORY = {
    0x84, 0xF7, 0x3D, 0x29, 0xCE, 0x83, 0xFC, 0xFC, 0x9C, 0x85, 0x63, 0xAC, 0x2F, 0xEB, 0x6F, 0x3B};
inline constexpr std::array<uint8_t, DB_DIGEST_BYTES> DB_DIGEST_CONFIG = {
    0x5E, 0x59, 0x52, 0x36, 0x09, 0xE9, 0xB8, 0x09, 0xD3, 0xE9, 0x05, 0xE8, 0x72, 0x2F, 0x6A, 0x13};

// One constant row per database: what a usable image must carry.
struct DB_DescriptorRow {
    OS_Ptr32<const char> product_text;  // "" = any product passes
    uint16_t layout_version;
    uint8_t digest[DB_DIGEST_BYTES];
    uint8_t identity_table;
    uint8_t unused;
    uint32_t pair_count;
    OS_Ptr32<const uint8_t> pairs;      // (table, kind) byte pairs sorted by table
};
static_assert(sizeof(DB_DescriptorRow) == 32);

// Table-level information and field information.
struct DB_FieldInfo {
    uint8_t width;
    uint8_t prefix_bytes;
    uint8_t max_count;
};
struct DB_TableInfo {
    uint16_t entry_bits;
    uint16_t entry_count;
    uint8_t table_bytes;
    uint8_t field_count;
};

// ---------------------------------------------------------------- the class seam

// A version of a database's object class (owned by whatever provides them).
struct DB_Version;

// Where versions come from. Every function is called from the reading task;
// add_ref is called with the scheduler locked.
struct DB_ClassAccess {
    // The class's latest version with one reference for the caller, or null
    // when the class cannot be acquired.
    DB_Version* (*acquire)(uint32_t db);
    // Drops one reference.
    void (*release)(DB_Version* v);
    // Adds one reference.
    void (*add_ref)(DB_Version* v);
    // Copies length bytes of page `page` from offset (offset + length <= 512,
    // page below the class's page limit); a page without data reads 0xFF.
    void (*read)(DB_Version* v, uint32_t page, uint32_t offset, uint32_t length, uint8_t* out);
    uint32_t (*page_limit)(uint32_t db);
    uint32_t (*class_of)(DB_Version* v);
    uint32_t (*sequence)(DB_Version* v);  // change sequence
};

extern "C" {

// Installs the version source (null: none; every database reads as absent).
void DB_SetClassAccess(const DB_ClassAccess* access);
// The over-the-air programming check of whether the databases may be used;
// until it is installed the answer is yes.
void DB_SetUseAllowedCheck(bool (*check)(void));

// ---- start-up

// Clears the instances and the released flag; enables the databases when the
// use check allows; unless defer is set, opens and loads each database whose
// row names a product text (all four).
void DB_LoadAll(uint32_t defer);
// The class's latest version with a reference for the caller (the loaded one
// when it is the latest), or null: databases not enabled, class not
// acquirable, header check failed or, with check, a validity test failed.
DB_Version* DB_OpenInstance(uint32_t db, uint32_t check);
// Drops the caller's reference and clears the pointer; null is ignored.
void DB_ReleaseRef(DB_Version** ref);
// Makes v (with a reference of the caller, handed over) the loaded version of
// its database; the previous one is released. Null unloads.
void DB_InstallVersion(uint32_t db, DB_Version* v);
void DB_SetReleased(void);
bool DB_IsReleased(void);
bool DB_IsEnabled(void);
// Tests: the module's RAM as a start finds it (no version source or use
// check, nothing loaded, neither enabled nor released); the versions of an
// earlier run are forgotten, not released. The host runs several starts in
// one process.
void DB_ImageResetForTest(void);
bool DB_IsLoaded(uint32_t db);
bool DB_AllLoaded(void);
// A counter that moves whenever any database's loaded version is installed,
// replaced or unloaded (a loaded version's content never changes in place:
// an update session writes a new version and installs it). A reader may keep
// values read through the loaded instances as long as the counter is where
// it was when it read them.
uint32_t DB_LoadedChangeCount(void);

// ---- image checks (also used by update sessions)

// Header check: format 4, checksum right, N not 0. Gives N.
bool DB_CheckHeader(DB_Version* v, uint32_t* highest_table);
// The checksum of the version's pages (the value bytes 0-1 must hold).
uint16_t DB_ComputeChecksum(DB_Version* v);
// Every table of the image (slot, header, data and descriptors) lies in the
// class, and every present field is 1 to 32 bits wide and ends within its
// entry. Reads of an image that passes never leave the class.
bool DB_CheckStructure(DB_Version* v);
// The structure check and the three validity tests against database db's row.
bool DB_PassesValidityTests(DB_Version* v, uint32_t db);

// ---- reads (handle null = the loaded instance of the id's database; a
// handle of another class is ignored)

uint32_t DB_ReadParam(DB_Version* handle, DB_ParamId id, uint32_t entry, uint32_t element, uint32_t width,
                      uint32_t sign_extend, uint32_t after_release);
uint32_t DB_ReadArray(DB_Version* handle, DB_ParamId id, uint32_t entry, uint32_t max_count, uint32_t mode,
                      void* buffer, uint32_t after_release);
uint32_t DB_ReadBytes(DB_Version* handle, DB_ParamId id, uint32_t entry, uint32_t max_count, uint32_t mode,
                      uint8_t* buffer, uint32_t after_release);
uint32_t DB_ReadParamIfLoaded(DB_ParamId id, uint32_t entry, uint32_t max_count, uint8_t* buffer,
                              uint32_t* count);
uint8_t DB_GetParamLength(DB_Version* handle, DB_ParamId id, uint32_t entry);
uint32_t DB_GetElementCount(DB_Version* handle, DB_ParamId id);
uint16_t DB_GetEntryCount(DB_Version* handle, DB_ParamId id);
bool DB_ParamExists(DB_Version* version, DB_ParamId id, uint32_t entry);
uint32_t DB_GetFieldInfo(DB_Version* version, uint32_t table, uint32_t field, DB_FieldInfo* info);
bool DB_GetTableInfo(DB_Version* version, uint32_t table, DB_TableInfo* info);
uint8_t DB_GetElementByte(DB_Version* version, uint32_t table, uint32_t index);
uint32_t DB_GetHighestTable(DB_Version* version);
bool DB_NextListEntry(DB_Version* version, uint32_t* table);
bool DB_FindKeyRange(DB_Version* handle, DB_ParamId id, uint32_t key, uint16_t* first, uint16_t* end);
bool DB_FindKeyRange2(DB_Version* handle, DB_ParamId id, const uint8_t* key, uint32_t key_length,
                      uint32_t length_first, uint16_t* first, uint16_t* end);

// ---- identity and descriptor rows

uint32_t DB_ReadText(uint32_t db, uint32_t size, char* buffer);
uint32_t DB_ReadDescriptorWord(uint32_t db);
uint32_t DB_ReadImageDigest(uint32_t db, uint32_t size, uint8_t* buffer);
uint32_t DB_ReadIdentityBytes(DB_Version* version, uint8_t* buffer, uint32_t size);
uint16_t DB_GetDescriptorHalfword(uint32_t db);
uint32_t DB_GetProductText(uint32_t db, uint32_t size, char* buffer);
uint32_t DB_GetExpectedDigest(uint32_t db, uint32_t size, uint8_t* buffer);
const DB_DescriptorRow* DB_GetDescriptorRow(uint32_t db);
uint32_t DB_GetTableKind(uint32_t db, uint32_t table);
uint32_t DB_GetImageCapacity(uint32_t db);
bool DB_GetRadioSerialNumber(uint32_t* out);

// ---- update sessions

// Where a parameter lies in a version: the table's header offset and header
// and (unless the field is 0xFF) the field's descriptor.
struct DB_ParamLocation {
    uint32_t header_offset;
    DB_TableHeader header;
    uint32_t descriptor;
};
// Names the open version of database db's update session (null: none) and
// its highest table number: lookups in that version use a cache of their
// own that starts from this number instead of the image's header.
void DB_SetSessionVersion(uint32_t db, DB_Version* version, uint32_t highest_table);
// The change sequence of database db's loaded version; false when none.
bool DB_LoadedSequence(uint32_t db, uint32_t* sequence);
// Looks table and field of id up in version: 0, or a lookup code.
uint32_t DB_LocateParam(DB_Version* version, DB_ParamId id, DB_ParamLocation* out);

// Diagnostics and tests: reads made from versions so far, and the number of
// lookups that were answered from an instance's lookup cache.
uint32_t DB_ImageReadCount(void);
uint32_t DB_CacheHitCount(void);
}

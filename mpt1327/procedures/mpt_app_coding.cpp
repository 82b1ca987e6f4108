// Application data coding: position, status and list messages of the
// trunked application. Every bit field is written with MPT_PutBits into a
// window of the caller's buffer; fields are read back with a local reader.
#include "mpt1327/procedures/mpt_app_coding.h"

#include <cstring>

#include "mpt1327/procedures/mpt_short_data.h"
#include "system/os_heap.h"
#include "system/os_ptr32.h"
#include "system/os_time.h"
#include "system/syserr.h"
#include "trunked_app/trkapp_binding.h"
#include "trunking/core/trk_network.h"

namespace {

constexpr uint8_t kShortPositionHeader = 0x10;
constexpr uint8_t kKindPosition = 2;
constexpr uint8_t kKindPositionCourse = 7;
constexpr uint8_t kKindNoPosition = 3;
constexpr uint8_t kLongStatusHeader = 0x11;
constexpr uint8_t kStatusHeader = 0x12;
constexpr uint32_t kDataKindLocation = 6;
constexpr uint32_t kDataKindList = 8;
constexpr uint8_t kFixValid = 1;
constexpr uint32_t kMaxListEntries = 6;

// Set by the first type-2 status report whose snapshot has data; never
// cleared (the age of a fix means nothing before one was seen).
bool g_position_seen = false;

// The snapshot used by a type-2 report when the application gives none.
GPS_Position EmptySnapshot() {
    GPS_Position p{};
    p.fix_state = GPS_FIX_NO_DATA;
    return p;
}

// Writes a field of up to 16 bits at an absolute bit position of a buffer
// through MPT_PutBits, moving the 48-bit window to the field's byte.
void Put(uint8_t* buffer, uint32_t position, uint32_t width, uint32_t value) {
    const uint32_t byte = (position - 1) / 8;
    MPT_PutBits(static_cast<uint16_t>(value), buffer + byte, position - byte * 8, width);
}

// A field of up to 24 bits, in two writes (high part first).
void Put24(uint8_t* buffer, uint32_t position, uint32_t width, uint32_t value) {
    if (width <= 16) {
        Put(buffer, position, width, value);
        return;
    }
    const uint32_t low = 16;
    Put(buffer, position, width - low, value >> low);
    Put(buffer, position + width - low, low, value & 0xFFFF);
}

uint32_t Get(const uint8_t* buffer, uint32_t position, uint32_t width) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < width; ++i) {
        const uint32_t bit = position - 1 + i;
        v = (v << 1) | ((buffer[bit / 8] >> (7 - bit % 8)) & 1u);
    }
    return v;
}

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t Be32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
void PutBe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
void PutBe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Status block offsets.
constexpr size_t kOffSignal = 0;
constexpr size_t kOffWordA = 2;
constexpr size_t kOffWordB = 4;
constexpr size_t kOffWordC = 6;
constexpr size_t kOffTime = 8;  // second, minute, hour, day, month, year
constexpr size_t kOffD = 32;

MPT_StatusBlock BlockOf(const TRKAPP_StatusReport* report) {
    MPT_StatusBlock b{};
    if (report != nullptr) MPT_DecodeStatusBlock(report->block, &b);
    return b;
}

uint32_t SignalClass(uint8_t signal) {
    if (signal < 10) return 0;
    const uint32_t c = (signal - 9u) / 2;
    return c > 15 ? 15 : c;
}

TRK_AddressParts OwnAddressParts() { return TRK_UnpackAddress(TRK_GetOwnAddress()); }

// 1/100000 degree from degrees, minutes and 1/10000 minutes.
uint32_t HundredThousandths(uint32_t degrees, uint32_t minutes, uint32_t fraction) {
    return degrees * 100000u + (minutes * 10000u) / 6 + fraction / 6;
}

uint32_t AgeClass(const GPS_Position& p) {
    if (!g_position_seen) return 3;
    const uint32_t age = static_cast<uint32_t>(OS_GetTimeMs()) - static_cast<uint32_t>(p.fix_time_ms);
    if (age <= 2000) return 0;
    if (age <= 10000) return 1;
    if (age <= 100000) return 2;
    return 3;
}

// Type 2: the long position and status report (176 bits).
uint32_t PutLongReport(uint8_t* d, const TRKAPP_StatusReport* report) {
    const GPS_Position p = report != nullptr ? report->position : EmptySnapshot();
    const MPT_StatusBlock block = BlockOf(report);
    if (p.fix_state != GPS_FIX_NO_DATA) g_position_seen = true;
    const uint32_t lat = HundredThousandths(p.lat_degrees, p.lat_minutes, p.lat_minute_fraction);
    const uint32_t lon = HundredThousandths(p.lon_degrees, p.lon_minutes, p.lon_minute_fraction);
    const uint32_t v = p.variation_degrees >= 0 ? 10u * static_cast<uint32_t>(p.variation_degrees) + p.variation_tenths : 0;
    uint32_t altitude = 0;
    if (p.altitude_m > 8191) altitude = 8191;
    else if (p.altitude_m > 0) altitude = static_cast<uint32_t>(p.altitude_m);
    uint32_t speed = 0;
    if (p.speed_knots >= 255) speed = 255;
    else if (p.speed_knots > 0) speed = static_cast<uint32_t>(p.speed_knots);

    Put(d, 1, 8, kLongStatusHeader);
    Put(d, 17, 5, p.utc_hour);
    Put(d, 22, 6, p.utc_minute);
    Put(d, 28, 6, p.utc_second);
    Put(d, 35, 5, p.year & 0x1F);
    Put(d, 40, 4, p.month);
    Put(d, 44, 5, p.day);
    Put(d, 49, 1, (lon >> 24) & 1);
    Put(d, 51, 2, AgeClass(p));
    Put(d, 53, 1, p.fix_state == GPS_FIX_NO_DATA ? 1 : 0);
    Put(d, 54, 1, p.lon_hemisphere == GPS_HEMISPHERE_WEST ? 1 : 0);
    Put(d, 55, 1, p.lat_hemisphere == GPS_HEMISPHERE_SOUTH ? 1 : 0);
    Put(d, 56, 9, static_cast<uint16_t>(p.course_degrees));
    Put24(d, 65, 24, lat & 0xFFFFFF);
    Put24(d, 89, 24, lon & 0xFFFFFF);
    Put(d, 113, 8, speed);
    Put(d, 121, 4, SignalClass(block.signal));
    Put(d, 125, 4, p.satellites > 15 ? 15 : p.satellites);
    Put(d, 145, 1, p.variation_direction == GPS_HEMISPHERE_WEST ? 1 : 0);
    Put(d, 146, 2, (v >> 8) & 3);
    Put(d, 148, 13, altitude);
    Put(d, 161, 8, block.wordA & 0xFF);
    Put(d, 169, 8, v & 0xFF);
    return 176;
}

// Types 3 and 4: the status report (144 bits).
uint32_t PutStatus(uint8_t* d, const TRKAPP_StatusReport* report) {
    const MPT_StatusBlock b = BlockOf(report);
    Put(d, 1, 8, kStatusHeader);
    Put(d, 9, 8, b.wordA & 0xFF);
    Put(d, 17, 5, b.hour);
    Put(d, 22, 6, b.minute);
    Put(d, 28, 6, b.second);
    Put(d, 35, 5, (b.year - 4u) % 32u);
    Put(d, 40, 4, b.month + 1u);
    Put(d, 44, 5, b.dayOfMonth);
    Put(d, 49, 3, b.d[3] & 7);
    Put(d, 53, 12, b.wordB & 0xFFF);
    Put(d, 65, 4, SignalClass(b.signal));
    Put(d, 97, 4, b.d[0] & 0xF);
    Put(d, 101, 4, b.d[1] & 0xF);
    Put(d, 105, 8, b.d[2]);
    Put(d, 117, 12, b.wordC & 0xFFF);
    return 144;
}

void SetLength(MPT_AppDataRecord* record, uint32_t bits) {
    record->length = static_cast<uint16_t>(bits / 8 + (bits % 8 != 0 ? 1 : 0));
    record->validBits = static_cast<uint8_t>(bits % 8 == 0 ? 8 : bits % 8);
}

// Entries of the address-list codes: 23 bits {type, prefix, ident} each.
void DecodeEntryList(const uint8_t* d, uint32_t count, uint32_t typeOffset,
                     TRKAPP_AddressList* list) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = 20 + 23 * i;
        TRKAPP_AddressListEntry& e = list->entries[i];
        e.type = static_cast<uint8_t>(Get(d, at, 3) + typeOffset);
        e.address = TRK_PackAddress({TRK_ADDRESS_FORMAT_MPT1327,
                                     static_cast<uint16_t>(Get(d, at + 3, 7)),
                                     static_cast<uint16_t>(Get(d, at + 10, 13))});
    }
    list->count = static_cast<uint8_t>(count);
}

// ---- the application's forms of the two tables

MPT_AppDataRecord RecordOf(const void* image) {
    MPT_AppDataRecord record{};
    MPT_ReadAppDataRecord(static_cast<const uint8_t*>(image), &record);
    return record;
}

// The address answer as the application reads it: {mode, format, value}.
void PutAddressAnswer(const MPT_LocationAddress& a, uint8_t* out12) {
    const uint32_t words[3] = {a.flag, a.address.format, a.address.value};
    std::memcpy(out12, words, sizeof words);
}

uint32_t AppClassifyLocationMessage(const void* bytes, uint32_t type, uint32_t withAddress) {
    if (bytes == nullptr) return 4;
    return MPT_ClassifyLocationMessage(static_cast<const uint8_t*>(bytes), type, withAddress);
}

uint32_t AppClassifyDataRecord(const void* image) {
    if (image == nullptr) return 4;
    const MPT_AppDataRecord record = RecordOf(image);
    return MPT_ClassifyDataRecord(&record);
}

void AppGetRecordAddress(const void* image, uint8_t* out12) {
    MPT_LocationAddress a{};
    if (image != nullptr) {
        const MPT_AppDataRecord record = RecordOf(image);
        MPT_GetRecordAddress(&record, &a);
    }
    PutAddressAnswer(a, out12);
}

void AppGetHeaderAddress(const void* bytes, uint8_t* out12) {
    MPT_LocationAddress a{};
    if (bytes != nullptr) MPT_GetHeaderAddress(static_cast<const uint8_t*>(bytes), &a);
    PutAddressAnswer(a, out12);
}

// The report (or none) encoded into the application's 184-byte data block;
// the report kind is the application's, not the coding's.
void AppEncodeStatusReport(const void* report, void* block, uint32_t type, uint32_t) {
    if (block == nullptr) return;
    MPT_AppDataRecord record{};
    MPT_EncodeStatusReport(static_cast<const TRKAPP_StatusReport*>(report), &record, type);
    MPT_WriteAppDataRecord(&record, static_cast<uint8_t*>(block));
}

// The report's position snapshot (its first bytes) into a heap buffer.
uint32_t AppEncodeLocationPayload(const void* report, const void*, void** out, uint32_t courseAndSpeed,
                                  uint32_t withAddress) {
    uint8_t* buffer = nullptr;
    const uint32_t n = MPT_EncodeLocationPayload(static_cast<const GPS_Position*>(report), 0, &buffer,
                                                 courseAndSpeed, withAddress);
    if (out != nullptr) *out = buffer;
    return n;
}

// A received list message (the 32-bit address of its data record's image)
// into the application's address list.
uint32_t AppDecodeListMessage(uint32_t image, uint8_t* out396) {
    TRKAPP_AddressList list{};
    uint32_t done = 0;
    if (image == 0) {
        done = MPT_DecodeListMessage(nullptr, &list);
    } else {
        const MPT_AppDataRecord record = RecordOf(OS_U32ToPtr<const uint8_t>(image));
        done = MPT_DecodeListMessage(&record, &list);
    }
    if (done != 0) std::memcpy(out396, &list, sizeof list);
    return done;
}

// The application's address list into a list message's data block.
uint32_t AppEncodeListMessage(const void* list, uint8_t* out184) {
    MPT_AppDataRecord record{};
    uint32_t done = 0;
    if (list == nullptr) {
        done = MPT_EncodeListMessage(nullptr, &record);
    } else {
        TRKAPP_AddressList copy;
        std::memcpy(&copy, list, sizeof copy);
        done = MPT_EncodeListMessage(&copy, &record);
    }
    if (done != 0) MPT_WriteAppDataRecord(&record, out184);
    return done;
}

uint32_t AppDataOpConstant(uint32_t) { return MPT_DataOpConstant(); }

}  // namespace

extern "C" {

const TRKAPP_StatusReportOps MPT_AppStatusReportOps = {
    &AppClassifyLocationMessage, &AppClassifyDataRecord,   &AppGetRecordAddress,      &AppGetHeaderAddress,
    &AppEncodeStatusReport,      &AppEncodeLocationPayload, nullptr,
};

const TRKAPP_ReportDataOps MPT_AppReportDataOps = {
    &AppDecodeListMessage, &AppEncodeListMessage, nullptr, &AppDataOpConstant, 0,
};

const MPT_LocationOpsTable MPT_LocationOps = {
    &MPT_ClassifyLocationMessage, &MPT_ClassifyDataRecord, &MPT_GetRecordAddress,
    &MPT_GetHeaderAddress,        &MPT_EncodeStatusReport, &MPT_EncodeLocationPayload,
    nullptr,
};

const MPT_ListOpsTable MPT_ListOps = {
    &MPT_DecodeListMessage, &MPT_EncodeListMessage, nullptr, &MPT_DataOpConstant, nullptr,
};

void MPT_PutBits(uint16_t value, uint8_t* destination, uint32_t position, uint32_t width) {
    if (destination == nullptr) {
        SYSERR_Report(MPT_ERR_PUTBITS_NO_DESTINATION, SYSERR_CALLER(), position, width);
        return;
    }
    if (position > 48 || position + width > 49) {
        SYSERR_Report(MPT_ERR_PUTBITS_RANGE, SYSERR_CALLER(), position, width);
        return;
    }
    // The source is one byte for fields up to 8 bits.
    const uint32_t source = width <= 8 ? (value & 0xFFu) : value;
    for (uint32_t i = 0; i < width; ++i) {
        const uint32_t from = width - 1 - i;  // source bit, right-aligned
        const uint32_t bit = from < 16 ? (source >> from) & 1u : 0;
        const uint32_t at = position - 1 + i;
        const uint8_t mask = static_cast<uint8_t>(0x80u >> (at % 8));
        if (bit != 0) destination[at / 8] |= mask;
        else destination[at / 8] &= static_cast<uint8_t>(~mask);
    }
}

void MPT_DecodeStatusBlock(const uint8_t* image, MPT_StatusBlock* out) {
    out->signal = image[kOffSignal];
    out->wordA = Be16(image + kOffWordA);
    out->wordB = Be16(image + kOffWordB);
    out->wordC = Be16(image + kOffWordC);
    out->second = Be32(image + kOffTime);
    out->minute = Be32(image + kOffTime + 4);
    out->hour = Be32(image + kOffTime + 8);
    out->dayOfMonth = Be32(image + kOffTime + 12);
    out->month = Be32(image + kOffTime + 16);
    out->year = Be32(image + kOffTime + 20);
    for (size_t i = 0; i < 4; ++i) out->d[i] = image[kOffD + i];
}

void MPT_EncodeStatusBlock(const MPT_StatusBlock* block, uint8_t* image) {
    std::memset(image, 0, MPT_STATUS_BLOCK_BYTES);
    image[kOffSignal] = block->signal;
    PutBe16(image + kOffWordA, block->wordA);
    PutBe16(image + kOffWordB, block->wordB);
    PutBe16(image + kOffWordC, block->wordC);
    PutBe32(image + kOffTime, block->second);
    PutBe32(image + kOffTime + 4, block->minute);
    PutBe32(image + kOffTime + 8, block->hour);
    PutBe32(image + kOffTime + 12, block->dayOfMonth);
    PutBe32(image + kOffTime + 16, block->month);
    PutBe32(image + kOffTime + 20, block->year);
    for (size_t i = 0; i < 4; ++i) image[kOffD + i] = block->d[i];
}

bool MPT_IsLocationRequestHeader(const uint8_t* bytes) {
    return (bytes[0] == 0x10 || bytes[0] == 0x30) && (bytes[1] == 1 || bytes[1] == 6);
}

uint32_t MPT_ClassifyLocationMessage(const uint8_t* bytes, uint32_t type, uint32_t withAddress) {
    if (!MPT_IsLocationRequestHeader(bytes)) {
        return type == 6 && bytes[0] == 0 && bytes[1] == 5 ? 3 : 4;
    }
    const uint32_t request = bytes[1] == 6 ? 2 : 1;
    if (withAddress != 0) {
        if (bytes[0] != 0x30 || type != 5) return 0;
        const TRK_AddressParts own = OwnAddressParts();
        const uint32_t ident = bytes[4] * 256u + bytes[3];
        return bytes[2] == own.high && ident == own.low ? request : 0;
    }
    return bytes[0] == 0x10 && type == 2 ? request : 0;
}

bool MPT_IsRecordLocationMessage(const MPT_AppDataRecord* record) {
    const uint8_t* d = record->data;
    return d[0] == 2 && d[1] == 0x10 && (d[2] == 1 || d[2] == 6);
}

bool MPT_IsRecordKind5Message(const MPT_AppDataRecord* record) {
    const uint8_t* d = record->data;
    return d[0] == 6 && d[1] == 0 && d[2] == 5;
}

uint32_t MPT_ClassifyDataRecord(const MPT_AppDataRecord* record) {
    if (record->kind != kDataKindLocation) return 4;
    if (MPT_IsRecordLocationMessage(record)) return record->data[2] == 6 ? 2 : 1;
    if (MPT_IsRecordKind5Message(record)) return 3;
    return 4;
}

void MPT_GetHeaderAddress(const uint8_t* bytes, MPT_LocationAddress* out) {
    out->flag = bytes[2] == 1 ? 1 : 0;
    out->address = TRK_PackAddress({TRK_ADDRESS_FORMAT_MPT1327, bytes[3],
                                    static_cast<uint16_t>(bytes[4] | (bytes[5] << 8))});
}

void MPT_GetRecordAddress(const MPT_AppDataRecord* record, MPT_LocationAddress* out) {
    // The payload carries the same fields one byte later.
    MPT_GetHeaderAddress(record->data + 1, out);
}

uint32_t MPT_PutShortPosition(uint8_t* buffer, const GPS_Position* snapshot) {
    const bool sound =
        snapshot != nullptr && snapshot->silent == 0 && snapshot->field_error == 0;
    if (!sound || snapshot->fix_state != kFixValid) {
        Put(buffer, 9, 8, kKindNoPosition);
        Put(buffer, 17, 8, sound ? 1 : 2);
        return 24;
    }
    const GPS_Position& p = *snapshot;
    Put(buffer, 17, 1, 0);
    Put(buffer, 18, 1, 1);
    Put(buffer, 19, 1, p.lat_hemisphere == GPS_HEMISPHERE_SOUTH ? 1 : 0);
    Put(buffer, 20, 7, p.lat_degrees);
    Put(buffer, 27, 6, p.lat_minutes);
    Put(buffer, 33, 10, p.lat_minute_fraction / 10u);
    Put(buffer, 43, 1, p.lon_hemisphere == GPS_HEMISPHERE_WEST ? 1 : 0);
    Put(buffer, 44, 8, p.lon_degrees);
    Put(buffer, 52, 6, p.lon_minutes);
    Put(buffer, 58, 10, p.lon_minute_fraction / 10u);
    if (buffer[1] != kKindPositionCourse) {
        Put(buffer, 68, 5, 0);
        return 72;
    }
    const int32_t kmh = (static_cast<int32_t>(p.speed_knots) * 1852) / 1000;
    Put(buffer, 68, 9, static_cast<uint16_t>(p.course_degrees));
    Put(buffer, 77, 8, static_cast<uint32_t>(kmh) & 0xFF);
    Put(buffer, 85, 4, 0);
    return 88;
}

uint32_t MPT_EncodeLocationPayload(const GPS_Position* snapshot, uint32_t /*unused*/,
                                   uint8_t** out, uint32_t courseAndSpeed,
                                   uint32_t withAddress) {
    const uint8_t kind = courseAndSpeed != 0 ? kKindPositionCourse : kKindPosition;
    TRK_PackedAddress own{};
    if (withAddress != 0) {
        // Only a prefix/ident address fits the three address bytes.
        own = TRK_GetOwnAddress();
        if (own.format != TRK_ADDRESS_FORMAT_MPT1327) SYSERR_Fatal(0, own.format, SYSERR_CALLER());
    }
    const uint32_t size = withAddress != 0 ? 14 : 11;
    auto* buffer = static_cast<uint8_t*>(OS_Malloc(size));
    std::memset(buffer, 0, size);
    buffer[0] = kShortPositionHeader;
    buffer[1] = kind;
    uint32_t bits = MPT_PutShortPosition(buffer, snapshot);
    if (withAddress != 0) {
        const TRK_AddressParts parts = TRK_UnpackAddress(own);
        std::memmove(buffer + 5, buffer + 2, 9);
        Put(buffer, 17, 8, parts.high & 0x7F);
        Put(buffer, 25, 8, parts.low & 0xFF);
        Put(buffer, 33, 8, (parts.low >> 8) & 0x1F);
        bits += 24;
    }
    *out = buffer;
    return bits == 0 ? 0 : (bits - 1) / 8 + 1;
}

void MPT_EncodeStatusReport(const TRKAPP_StatusReport* report, MPT_AppDataRecord* record,
                            uint32_t type) {
    std::memset(record->data, 0, sizeof record->data);
    uint32_t bits = 0;
    if (type <= 1) {
        Put(record->data, 9, 8, kShortPositionHeader);
        Put(record->data, 17, 8, type == 0 ? kKindPosition : kKindPositionCourse);
        bits = MPT_PutShortPosition(record->data + 1,
                                    report != nullptr ? &report->position : nullptr) +
               8;
        Put(record->data, 1, 8, bits / 8);
    } else if (type == 2) {
        bits = PutLongReport(record->data, report);
    } else if (type <= 4) {
        bits = PutStatus(record->data, report);
    }
    record->kind = kDataKindLocation;
    record->length = static_cast<uint16_t>(bits / 8);
    record->validBits = 8;
}

uint32_t MPT_EncodeListMessage(const TRKAPP_AddressList* list, MPT_AppDataRecord* record) {
    if (list == nullptr) {
        SYSERR_Report(MPT_ERR_LIST_NO_LIST, SYSERR_CALLER(), 0, 0);
        return 0;
    }
    if (record == nullptr) {
        SYSERR_Report(MPT_ERR_LIST_NO_RECORD, SYSERR_CALLER(), 0, 0);
        return 0;
    }
    std::memset(record->data, 0, sizeof record->data);
    record->kind = kDataKindList;
    uint8_t* d = record->data;
    switch (list->kind) {
        case 0:
        case 2: {
            const uint32_t n = list->count > kMaxListEntries ? kMaxListEntries : list->count;
            uint32_t code = list->kind == 0 ? 2 : 4;
            if (list->entries[0].type > 7) code += 32;
            Put(d, 1, 8, 23 * n + 11);
            Put(d, 9, 6, code);
            Put(d, 15, 1, list->kind == 0 && list->flag != 0 ? 1 : 0);
            Put(d, 16, 3, n);
            Put(d, 19, 1, 0);
            for (uint32_t i = 0; i < n; ++i) {
                const TRKAPP_AddressListEntry& e = list->entries[i];
                const TRK_AddressParts a = TRK_UnpackAddress(e.address);
                const uint32_t at = 20 + 23 * i;
                Put(d, at, 3, e.type & 7);
                Put(d, at + 3, 7, a.high & 0x7F);
                Put(d, at + 10, 13, a.low & 0x1FFF);
            }
            SetLength(record, 23 * n + 19);
            return 1;
        }
        case 1: {
            uint32_t n = list->count > kMaxListEntries ? kMaxListEntries : list->count;
            uint32_t e = list->offset == 255 ? 0 : list->offset;
            if (e > 15) e = 15;
            // Offsets of 8 and above leave no room at all.
            if (n + e > 8) n = e >= 8 ? 0 : 8 - e;
            Put(d, 1, 8, 14);
            Put(d, 9, 6, e > 7 ? 35 : 3);
            Put(d, 15, 1, 0);
            Put(d, 16, 3, n);
            Put(d, 19, 1, 0);
            Put(d, 20, 3, e & 7);
            record->length = 3;
            record->validBits = 6;
            return 1;
        }
        case 4: {
            record->kind = kDataKindLocation;
            const uint32_t n = list->count < 2 ? list->count : 2;
            for (uint32_t i = 0; i < n; ++i) {
                const TRK_AddressParts a = TRK_UnpackAddress(list->entries[i].address);
                Put(d, 1 + 24 * i, 8, a.high);
                Put(d, 9 + 24 * i, 8, a.low >> 8);
                Put(d, 17 + 24 * i, 8, a.low & 0xFF);
            }
            record->length = 6;
            record->validBits = 8;
            return 1;
        }
        default:
            SYSERR_Report(MPT_ERR_LIST_KIND, SYSERR_CALLER(), list->kind, 0);
            return 0;
    }
}

uint32_t MPT_DecodeListMessage(const MPT_AppDataRecord* record, TRKAPP_AddressList* list) {
    if (record == nullptr) {
        SYSERR_Report(MPT_ERR_DECODE_NO_RECORD, SYSERR_CALLER(), 0, 0);
        return 0;
    }
    if (list == nullptr) {
        SYSERR_Report(MPT_ERR_DECODE_NO_RESULT, SYSERR_CALLER(), 0, 0);
        return 0;
    }
    std::memset(list, 0, sizeof *list);
    const uint8_t* d = record->data;
    const uint32_t code = d[1] >> 2;
    uint32_t count = Get(d, 16, 3);
    if (code != 1 && count == 7) count = 6;
    switch (code) {
        case 1: {
            list->kind = 0;
            list->flag = static_cast<uint8_t>(Get(d, 15, 1));
            const uint16_t prefix = OwnAddressParts().high;
            for (uint32_t i = 0; i < count; ++i) {
                const uint32_t at = 19 + 20 * i;
                TRKAPP_AddressListEntry& e = list->entries[i];
                e.type = static_cast<uint8_t>(Get(d, at, 4));
                const uint32_t ident = 1000 * Get(d, at + 4, 4) + 100 * Get(d, at + 8, 4) +
                                       10 * Get(d, at + 12, 4) + Get(d, at + 16, 4);
                e.address = TRK_PackAddress(
                    {TRK_ADDRESS_FORMAT_MPT1327, prefix, static_cast<uint16_t>(ident)});
            }
            list->count = static_cast<uint8_t>(count);
            return 1;
        }
        case 2:
        case 34:
            list->kind = 0;
            list->flag = static_cast<uint8_t>(Get(d, 15, 1));
            DecodeEntryList(d, count, code == 2 ? 0 : 8, list);
            return 1;
        case 4:
        case 36:
            list->kind = 2;
            DecodeEntryList(d, count, 8, list);
            return 1;
        case 3:
        case 35: {
            list->kind = 1;
            uint32_t offset = Get(d, 20, 3);
            if (count + offset > 8) count = 8 - offset;
            if (code == 35) offset += 8;
            list->count = static_cast<uint8_t>(count);
            list->offset = static_cast<uint8_t>(offset);
            return 1;
        }
        default:
            SYSERR_Report(MPT_ERR_DECODE_CODE, SYSERR_CALLER(), code, 0);
            return 0;
    }
}

uint32_t MPT_DataOpConstant(void) { return 16; }

void MPT_ResetAppCodingForTest(void) { g_position_seen = false; }

}  // extern "C"

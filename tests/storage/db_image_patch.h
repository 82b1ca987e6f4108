// Damage done to database images on purpose: the table directory, table
// headers and field descriptors of an image rewritten in place, and the
// checksum made right again so that only the structure is wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "storage/db_image.h"
#include "tools/codeplug/db_image_builder.h"

namespace dbpatch {

using Bytes = std::vector<uint8_t>;

// A value of `units` 16-bit units at byte `at`, least significant unit first.
inline uint64_t GetWide(const Bytes& b, size_t at, uint32_t units) {
    uint64_t v = 0;
    for (uint32_t k = 0; k < units; ++k) {
        v |= uint64_t{static_cast<uint16_t>(b.at(at + 2 * k) << 8 | b.at(at + 2 * k + 1))} << (16 * k);
    }
    return v;
}
inline void SetWide(Bytes& b, size_t at, uint64_t v, uint32_t units) {
    for (uint32_t k = 0; k < units; ++k) codeplug::ImageBuilder::Put16(b, at + 2 * k, static_cast<uint16_t>(v >> (16 * k)));
}

inline size_t SlotAt(uint32_t table) { return 12 + 4 * table; }
inline void SetSlot(Bytes& b, uint32_t table, uint32_t slot) { SetWide(b, SlotAt(table), slot, 2); }
inline size_t HeaderAt(const Bytes& b, uint32_t table) { return 2 * (GetWide(b, SlotAt(table), 2) + 1); }
inline DB_TableHeader HeaderOf(const Bytes& b, uint32_t table) {
    return DB_DecodeTableHeader(GetWide(b, HeaderAt(b, table), 4));
}
inline void SetHeader(Bytes& b, uint32_t table, const DB_TableHeader& h) {
    SetWide(b, HeaderAt(b, table), DB_EncodeTableHeader(h), 4);
}
inline size_t DescriptorAt(const Bytes& b, uint32_t table, uint32_t field) {
    return HeaderAt(b, table) + 2 * HeaderOf(b, table).descriptor_units + 4 * field;
}
inline void SetDescriptor(Bytes& b, uint32_t table, uint32_t field, uint32_t width, uint32_t max_count,
                          uint32_t prefix_bytes, uint32_t bit_offset) {
    SetWide(b, DescriptorAt(b, table, field), DB_MakeFieldDescriptor(width, max_count, prefix_bytes, bit_offset), 2);
}
// The checksum of the image as it now is (pages after its bytes hold no data).
inline void Resum(Bytes& b) { codeplug::ImageBuilder::Put16(b, 0, codeplug::ImageBuilder::Checksum(b)); }

}  // namespace dbpatch

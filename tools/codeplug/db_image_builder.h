// Host library: builds configuration database images from a table of fields.
//
// The image layout is the firmware's (storage/db_image.h): 16-bit units most
// significant byte first, wider values least significant unit first, bit
// fields packed from the least significant bit of each unit. Tables are laid
// out the way the firmware's image formatter lays them out: the first at
// 4 x N + 16, each next one at the next even offset, never starting within
// the last 8 bytes of a page.
//
// Usage:
//   codeplug::ImageBuilder b(1);                  // database 1
//   auto& t = b.AddTable(0x05, 10, {{16, 1}, {8, 20, 1}});  // fields 0, 1
//   t.Set(0, 3, 0, 0x1234);                       // field 0, entry 3
//   t.SetBytes(1, 3, "text");                     // field 1, prefixed
//   b.AddIdentity();                              // the row's identity table
//   std::vector<uint8_t> image = b.Build();
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "storage/db_image.h"

namespace codeplug {

// One field of a table. Bit offsets are assigned in field order (each field
// takes 8 x prefix + width x max_count bits) unless bit_offset is given.
struct FieldSpec {
    uint32_t width = 8;
    uint32_t max_count = 1;
    uint32_t prefix_bytes = 0;
    int32_t bit_offset = -1;  // -1: next free bit
    bool absent = false;      // descriptor offset 0xFFFF, no space taken
};

class TableBuilder {
public:
    TableBuilder(uint32_t number, uint32_t entries, std::vector<FieldSpec> fields, uint32_t entry_bits,
                 uint32_t table_bytes)
        : number_(number), entries_(entries), fields_(std::move(fields)), table_bytes_(table_bytes, 0) {
        uint32_t next = 0;
        uint32_t end = 0;
        for (const FieldSpec& f : fields_) {
            if (f.width < 1 || f.width > 32 || f.max_count > 255 || f.prefix_bytes > 3) {
                throw std::invalid_argument("field layout");
            }
            if (f.absent) {
                offsets_.push_back(DB_FIELD_OFFSET_ABSENT);
                continue;
            }
            const uint32_t at = f.bit_offset >= 0 ? static_cast<uint32_t>(f.bit_offset) : next;
            offsets_.push_back(at);
            next = at + 8 * f.prefix_bytes + f.width * f.max_count;
            end = std::max(end, next);
        }
        entry_bits_ = entry_bits != 0 ? entry_bits : end;
        if (entry_bits_ > 4095 || end > entry_bits_ || table_bytes > 63 || entries > 0xFFFF) {
            throw std::invalid_argument("table layout");
        }
        const uint64_t bits = uint64_t{entry_bits_} * entries_;
        entry_area_bytes_ = static_cast<uint32_t>((bits + 31) / 32 * 4);
        bits_.assign(entry_area_bytes_ / 2, 0);
    }

    uint32_t number() const { return number_; }
    uint32_t entries() const { return entries_; }
    uint32_t entry_bits() const { return entry_bits_; }
    const std::vector<FieldSpec>& fields() const { return fields_; }
    uint32_t FieldOffset(uint32_t field) const { return offsets_.at(field); }

    // Element `element` of field `field` in entry `entry`.
    TableBuilder& Set(uint32_t field, uint32_t entry, uint32_t element, uint32_t value) {
        const FieldSpec& f = Field(field, entry);
        if (element >= f.max_count) throw std::out_of_range("element");
        PutBits(ElementPos(field, entry, element), f.width, value);
        return *this;
    }
    // Every element of a field from a list (the prefix, when there is one,
    // becomes the list's length).
    TableBuilder& SetArray(uint32_t field, uint32_t entry, const std::vector<uint32_t>& values) {
        const FieldSpec& f = Field(field, entry);
        if (values.size() > f.max_count) throw std::out_of_range("count");
        if (f.prefix_bytes != 0) SetCount(field, entry, static_cast<uint32_t>(values.size()));
        for (size_t i = 0; i < values.size(); ++i) Set(field, entry, static_cast<uint32_t>(i), values[i]);
        return *this;
    }
    TableBuilder& SetBytes(uint32_t field, uint32_t entry, std::string_view text) {
        std::vector<uint32_t> v;
        for (char c : text) v.push_back(static_cast<uint8_t>(c));
        return SetArray(field, entry, v);
    }
    // The length prefix of a prefixed field (any value that fits the prefix).
    TableBuilder& SetCount(uint32_t field, uint32_t entry, uint32_t count) {
        const FieldSpec& f = Field(field, entry);
        if (f.prefix_bytes == 0) throw std::logic_error("no prefix");
        PutBits(FieldPos(field, entry), 8 * f.prefix_bytes, count);
        return *this;
    }
    TableBuilder& SetTableByte(uint32_t index, uint8_t value) {
        table_bytes_.at(index) = value;
        return *this;
    }

    // Bit position of an element within the table's bit stream (which
    // starts right after the 8-byte header).
    uint64_t FieldPos(uint32_t field, uint32_t entry) const {
        return 8ull * table_bytes_.size() + uint64_t{entry_bits_} * entry + offsets_.at(field);
    }
    uint64_t ElementPos(uint32_t field, uint32_t entry, uint32_t element) const {
        const FieldSpec& f = fields_.at(field);
        return FieldPos(field, entry) + 8ull * f.prefix_bytes + uint64_t{f.width} * element;
    }

    // Bytes of the table: header, table-level bytes, entries, descriptors.
    std::vector<uint8_t> Serialise() const {
        std::vector<uint16_t> units;
        const uint32_t g = static_cast<uint32_t>(table_bytes_.size());
        // Table-level bytes and entries share one bit stream; lay the bytes
        // in first, then the entry bits shifted by 8 x G.
        const uint64_t stream_bits = 8ull * g + 8ull * entry_area_bytes_;
        std::vector<uint16_t> stream((stream_bits + 15) / 16, 0);
        auto put = [&](uint64_t pos, uint32_t width, uint32_t value) {
            for (uint32_t k = 0; k < width; ++k) {
                const uint64_t p = pos + k;
                if ((value >> k) & 1u) stream[p / 16] |= static_cast<uint16_t>(1u << (p % 16));
            }
        };
        for (uint32_t k = 0; k < g; ++k) put(8ull * k, 8, table_bytes_[k]);
        for (size_t u = 0; u < bits_.size(); ++u) put(8ull * g + 16ull * u, 16, bits_[u]);
        const uint32_t data_bytes = static_cast<uint32_t>((stream_bits + 7) / 8);
        const uint32_t descriptor_offset = 8 + ((data_bytes + 1) & ~1u);
        DB_TableHeader h{};
        h.field_count = static_cast<uint8_t>(fields_.size());
        h.entry_count = static_cast<uint16_t>(entries_);
        h.table_bytes = static_cast<uint8_t>(g);
        h.descriptor_units = descriptor_offset / 2;
        h.entry_bits = static_cast<uint16_t>(entry_bits_);
        std::vector<uint8_t> out;
        PutWide(out, DB_EncodeTableHeader(h), 4);
        for (uint16_t u : stream) {
            out.push_back(static_cast<uint8_t>(u >> 8));
            out.push_back(static_cast<uint8_t>(u));
        }
        out.resize(descriptor_offset, 0);
        for (size_t f = 0; f < fields_.size(); ++f) {
            const FieldSpec& s = fields_[f];
            PutWide(out, DB_MakeFieldDescriptor(s.width, s.max_count, s.prefix_bytes, offsets_[f]), 2);
        }
        return out;
    }

    // Writes `units` 16-bit units of value, least significant unit first.
    static void PutWide(std::vector<uint8_t>& out, uint64_t value, uint32_t units) {
        for (uint32_t k = 0; k < units; ++k) {
            const auto u = static_cast<uint16_t>(value >> (16 * k));
            out.push_back(static_cast<uint8_t>(u >> 8));
            out.push_back(static_cast<uint8_t>(u));
        }
    }

private:
    const FieldSpec& Field(uint32_t field, uint32_t entry) const {
        if (field >= fields_.size() || entry >= entries_) throw std::out_of_range("field or entry");
        if (fields_[field].absent) throw std::logic_error("absent field");
        return fields_[field];
    }
    // Bits of the entry area (positions relative to the table's bit stream).
    void PutBits(uint64_t pos, uint32_t width, uint32_t value) {
        const uint64_t base = 8ull * table_bytes_.size();
        for (uint32_t k = 0; k < width; ++k) {
            const uint64_t p = pos + k - base;
            uint16_t& u = bits_.at(p / 16);
            const auto bit = static_cast<uint16_t>(1u << (p % 16));
            if ((value >> k) & 1u) u |= bit; else u &= static_cast<uint16_t>(~bit);
        }
    }

    uint32_t number_;
    uint32_t entries_;
    std::vector<FieldSpec> fields_;
    std::vector<uint32_t> offsets_;
    std::vector<uint8_t> table_bytes_;
    uint32_t entry_bits_ = 0;
    uint32_t entry_area_bytes_ = 0;
    std::vector<uint16_t> bits_;  // entry area, unit by unit
};

class ImageBuilder {
public:
    explicit ImageBuilder(uint32_t db) : db_(db) {}

    uint32_t db() const { return db_; }

    TableBuilder& AddTable(uint32_t number, uint32_t entries, std::vector<FieldSpec> fields,
                           uint32_t entry_bits = 0, uint32_t table_bytes = 0) {
        if (number > 255) throw std::invalid_argument("table number");
        auto [it, fresh] = tables_.try_emplace(number, number, entries, std::move(fields), entry_bits, table_bytes);
        if (!fresh) throw std::logic_error("table exists");
        return it->second;
    }
    TableBuilder& Table(uint32_t number) { return tables_.at(number); }

    // The identity table of the database's row, entry 0: field 0 the layout
    // version (16 bits), field 1 the product text (prefix 1, up to 40
    // bytes), field 2 the digest (16 bytes), field 3 further bytes (prefix 1,
    // up to 32). Pass with_digest = false for an image without field 2.
    TableBuilder& AddIdentity(bool with_digest = true) {
        const DB_DescriptorRow* row = DB_GetDescriptorRow(db_);
        std::vector<FieldSpec> f = {{16, 1, 0}, {8, 40, 1}, {8, 16, 0}, {8, 32, 1}};
        if (!with_digest) f[2].absent = true;
        TableBuilder& t = AddTable(row->identity_table, 1, f);
        t.Set(0, 0, 0, row->layout_version);
        t.SetBytes(1, 0, static_cast<const char*>(row->product_text));
        if (with_digest) {
            for (uint32_t k = 0; k < DB_DIGEST_BYTES; ++k) t.Set(2, 0, k, row->digest[k]);
        }
        return t;
    }

    // Highest table number written into the header (default: the largest
    // table number added; at least 1).
    void SetHighestTable(uint32_t n) { highest_ = static_cast<int32_t>(n); }

    // The image bytes with the checksum of a class whose remaining pages
    // carry no data.
    std::vector<uint8_t> Build() const {
        uint32_t n = 1;
        for (const auto& [number, t] : tables_) n = std::max(n, number);
        if (highest_ >= 0) n = static_cast<uint32_t>(highest_);
        std::vector<uint8_t> image(12 + 4 * (n + 1), 0);
        Put16(image, 2, DB_IMAGE_FORMAT);
        Put16(image, 4, static_cast<uint16_t>(n));
        for (uint32_t t = 0; t <= n; ++t) PutSlot(image, t, DB_SLOT_ABSENT);
        uint32_t next = 4 * n + 16;
        for (const auto& [number, t] : tables_) {
            if (number > n) continue;
            next = (next + 1) & ~1u;
            if (next % DB_PAGE_BYTES > DB_PAGE_BYTES - 8) next = (next / DB_PAGE_BYTES + 1) * DB_PAGE_BYTES;
            const std::vector<uint8_t> bytes = t.Serialise();
            if (image.size() < next) image.resize(next, 0xFF);
            image.resize(next);
            image.insert(image.end(), bytes.begin(), bytes.end());
            PutSlot(image, number, next / 2 - 1);
            next += static_cast<uint32_t>(bytes.size());
        }
        if (image.size() % 2 != 0) image.push_back(0xFF);
        Put16(image, 0, Checksum(image));
        return image;
    }

    // The checksum of an image whose pages after its bytes carry no data
    // (such pages add nothing: 0xFFFF + 1 is 0 modulo 65536).
    static uint16_t Checksum(const std::vector<uint8_t>& image) {
        uint32_t sum = 0;
        for (size_t k = 2; k + 1 < image.size(); k += 2) sum += static_cast<uint32_t>(image[k] << 8 | image[k + 1]) + 1;
        return static_cast<uint16_t>(sum);
    }
    static void Put16(std::vector<uint8_t>& image, size_t at, uint16_t v) {
        image.at(at) = static_cast<uint8_t>(v >> 8);
        image.at(at + 1) = static_cast<uint8_t>(v);
    }

private:
    static void PutSlot(std::vector<uint8_t>& image, uint32_t table, uint32_t slot) {
        Put16(image, 12 + 4 * table, static_cast<uint16_t>(slot));
        Put16(image, 14 + 4 * table, static_cast<uint16_t>(slot >> 16));
    }

    uint32_t db_;
    std::map<uint32_t, TableBuilder> tables_;
    int32_t highest_ = -1;
};

}  // namespace codeplug

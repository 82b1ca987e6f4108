// Database-1 images for the list-provider tests, written as cells: a value
// or a text per (parameter id, entry); each table gets the fields up to the
// highest one named (32-bit values, texts of up to 35 bytes with a length
// prefix) and as many entries as its highest entry needs unless given.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/codeplug/db_image_builder.h"

namespace listtest {

class Db1Cells {
public:
    Db1Cells& Set(uint32_t id, uint32_t entry, uint32_t value) {
        values_[id][entry] = value;
        Touch(id, entry);
        return *this;
    }
    Db1Cells& Text(uint32_t id, uint32_t entry, const std::string& text) {
        texts_[id][entry] = text;
        Touch(id, entry);
        return *this;
    }
    // An array of up to 8 bytes with a length prefix.
    Db1Cells& Array(uint32_t id, uint32_t entry, const std::vector<uint32_t>& values) {
        arrays_[id][entry] = values;
        layouts_[id] = codeplug::FieldSpec{8, 8, 1};
        Touch(id, entry);
        return *this;
    }
    // A field's layout other than one 32-bit value (bits, values).
    Db1Cells& Layout(uint32_t id, uint32_t bits, uint32_t count) {
        layouts_[id] = codeplug::FieldSpec{bits, count};
        fields_[id >> 8 & 0xFF].insert(id & 0xFF);
        return *this;
    }
    // A table's entry count (table number 0x00..0xFF).
    Db1Cells& Entries(uint32_t table, uint32_t n) {
        counts_[table] = n;
        fields_[table];
        return *this;
    }
    // A ring of chain entries of table 0x49: names, type and referenced record.
    Db1Cells& Ring(const std::vector<uint32_t>& entries, uint32_t type, const std::vector<uint32_t>& records) {
        for (size_t i = 0; i < entries.size(); ++i) {
            const uint32_t e = entries[i];
            Set(0x014901, e, type);
            Set(0x014902, e, entries[(i + 1) % entries.size()]);
            Set(0x014903, e, entries[(i + entries.size() - 1) % entries.size()]);
            Set(0x014904, e, i < records.size() ? records[i] : 0);
        }
        return *this;
    }

    std::vector<uint8_t> Build() const {
        codeplug::ImageBuilder b(1);
        b.AddIdentity();
        for (const auto& [table, fields] : fields_) {
            const uint32_t top = fields.empty() ? 0 : *fields.rbegin();
            std::vector<codeplug::FieldSpec> specs(top + 1, codeplug::FieldSpec{1, 1});
            for (uint32_t f : fields) {
                const uint32_t id = 0x010000 | table << 8 | f;
                specs[f] = texts_.count(id) != 0 ? codeplug::FieldSpec{8, 35, 1} : codeplug::FieldSpec{32, 1};
                if (layouts_.count(id) != 0) specs[f] = layouts_.at(id);
            }
            const auto c = counts_.find(table);
            const uint32_t n = c != counts_.end() ? c->second : (used_.count(table) != 0 ? used_.at(table) + 1 : 0);
            auto& t = b.AddTable(table, n, specs);
            for (const auto& [id, cells] : values_) {
                if ((id >> 8 & 0xFF) != table) continue;
                for (const auto& [entry, v] : cells) {
                    if (entry < n) t.Set(id & 0xFF, entry, 0, v);
                }
            }
            for (const auto& [id, cells] : arrays_) {
                if ((id >> 8 & 0xFF) != table) continue;
                for (const auto& [entry, v] : cells) {
                    if (entry < n) t.SetArray(id & 0xFF, entry, v);
                }
            }
            for (const auto& [id, cells] : texts_) {
                if ((id >> 8 & 0xFF) != table) continue;
                for (const auto& [entry, s] : cells) {
                    if (entry < n) t.SetBytes(id & 0xFF, entry, s);
                }
            }
        }
        return b.Build();
    }

private:
    void Touch(uint32_t id, uint32_t entry) {
        const uint32_t table = id >> 8 & 0xFF;
        fields_[table].insert(id & 0xFF);
        uint32_t& top = used_[table];
        if (entry > top) top = entry;
    }

    std::map<uint32_t, std::map<uint32_t, uint32_t>> values_;
    std::map<uint32_t, std::map<uint32_t, std::string>> texts_;
    std::map<uint32_t, std::set<uint32_t>> fields_;
    std::map<uint32_t, uint32_t> used_;
    std::map<uint32_t, uint32_t> counts_;
    std::map<uint32_t, codeplug::FieldSpec> layouts_;
    std::map<uint32_t, std::map<uint32_t, std::vector<uint32_t>>> arrays_;
};

}  // namespace listtest

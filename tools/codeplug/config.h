// Host library: configuration texts and the values of the four databases.
//
// The text format is described in tools/codeplug/FORMAT.md. A Config holds,
// for every table of the schema, its entry count and the element values of
// the fields that are not 0 (raw bits of each element's width); a prefixed
// field's values are its whole current content.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/codeplug/schema.h"

namespace codeplug {

struct TableValues {
    uint32_t entries = 1;
    // (field, entry) -> elements.
    std::map<std::pair<uint32_t, uint32_t>, std::vector<uint32_t>> cells;
    bool operator==(const TableValues&) const = default;
};

struct Config {
    std::array<std::map<uint32_t, TableValues>, kDatabases> tables;  // by table number

    const std::vector<uint32_t>* Cell(uint32_t id, uint32_t entry) const;
    uint32_t Entries(uint32_t db, uint32_t table) const;
    bool operator==(const Config&) const = default;
};

// "0x01EC00": a parameter id as the texts and messages write it.
std::string IdText(uint32_t id);

// Parses a configuration text against the schema. On any error out is left
// empty and errors holds one message per fault, each naming the line and
// the parameter ("line 12: 0x01EC00: value 300 does not fit 8 bits").
bool ParseConfig(std::string_view text, const Schema& schema, Config& out, std::vector<std::string>& errors);

// The canonical text of a configuration: every table whose entry count is
// not what its values imply, every value that is not 0, in id order; the
// identity fields the tool fills in are left out when they hold their
// automatic values.
std::string FormatConfig(const Config& config, const Schema& schema);

// Sets the identity fields (layout version, product text, schema digest) of
// each database to what the firmware requires, unless the text gave them.
void FillIdentity(Config& config, const Schema& schema);

}  // namespace codeplug

// Host library: the rules a configuration must keep so that the radio's
// readers neither stop nor misbehave (key order of tables searched by key
// range, required values, links, paired tables, entry-count limits), kept
// in schema/rules.tsv and compiled into the programs.
//
// Each rule is one line: kind, arguments, note. Kinds and arguments:
//   sorted        TABLE FIRST KEY [KEY ...]   entries FIRST.. ascend by the key tuple
//   range         ID MIN MAX                  every element within MIN..MAX
//   oneof         ID V1 V2 ...                every element one of the values
//   noneof        ID V1 V2 ...                no element one of the values
//   chain         FIRST NEXT COUNT [avoid V]  from each entry's FIRST, COUNT steps along
//                                             NEXT reach entries of the table (never V)
//   elements      ID MIN [MAX]                a prefixed field holds MIN..MAX elements (MAX: MIN)
//   same-count    ID ID [ID ...]              the fields hold equally many elements
//   entries       TABLE MIN [MAX]             the table's entry count within MIN..MAX
//   same-entries  TABLE TABLE [TABLE ...]     equal entry counts
//   index         ID TABLE [NONE]             every element names an entry of TABLE (NONE: no link)
//   nondecreasing ID                          elements of each entry do not decrease
//   ring          NEXT [PREV] [free V]        every entry on a closed ring of NEXT links
//                                             (PREV, when given, links back); with
//                                             "free V" an entry whose NEXT is V is free
//   span          FIRST COUNT TABLE           each entry's FIRST + COUNT entries lie in TABLE
//                                             (FIRST and COUNT fields of one table; COUNT 0
//                                             names nothing)
//   range-by      ID KEY V=MIN..MAX ... [*=MIN..MAX]
//                                             each entry's ID within the bounds that its KEY
//                                             (a field of the same table) selects: the first
//                                             V equal to it, else *; no bounds: unchecked
// Any rule may end with "if ID=VALUE": it applies only when element 0 of
// entry 0 of that id holds VALUE. An ID may carry an entry ("0x012218[0]")
// that restricts the rule to it. TABLE is 0xDDTT, ID 0xDDTTFF.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/codeplug/config.h"
#include "tools/codeplug/schema.h"

namespace codeplug {

struct ParamRef {
    uint32_t id = 0;
    int64_t entry = -1;  // -1: every entry
};

struct Rule {
    uint32_t line = 0;
    std::string kind;
    std::string text;               // kind and arguments, for messages
    std::vector<ParamRef> params;   // ids in argument order
    std::vector<uint32_t> tables;   // 0xDDTT in argument order
    std::vector<int64_t> numbers;   // numbers in argument order
    bool conditional = false;
    uint32_t if_id = 0;
    int64_t if_value = 0;
};

// Parses the rules text against the schema (ids and tables must exist).
bool LoadRules(std::string_view tsv, const Schema& schema, std::vector<Rule>& out, std::string& error);
const std::vector<Rule>& BuiltInRules();
std::string_view EmbeddedRulesText();

// One message per broken rule: "broken rule (rules.tsv line 12: sorted
// 0x0120 0 0x012000): entry 5 sorts before entry 4".
std::vector<std::string> CheckRules(const Config& config, const Schema& schema, const std::vector<Rule>& rules);

// Parses a text and checks it against the built-in rules: what the
// programs accept as a configuration.
bool CompileConfig(std::string_view text, Config& out, std::vector<std::string>& errors);

}  // namespace codeplug

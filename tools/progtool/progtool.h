// progtool: the host side of the radio's serial programming protocol. It
// frames commands (text or binary), parses the radio's answers up to the
// prompt, and decodes the bit-packed table streams. Host code: the whole
// standard library; it shares no code with the firmware.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace progtool {

using Bytes = std::vector<uint8_t>;

inline constexpr uint8_t kCr = 0x0D;
inline constexpr uint8_t kDle = 0x10;
inline constexpr uint8_t kPrompt = 0x3E;
inline constexpr uint8_t kBreak = 0x5E;

// One answer frame as the radio sent it.
struct Frame {
    uint8_t code = 0;  // 160..164
    Bytes data;        // without the code and checksum
    uint32_t error = 0;
    std::string text;  // error text or challenge
    bool checksum_ok = true;
};

// The answer to one command: its frames, then the prompt.
struct Answer {
    std::vector<Frame> frames;
    bool prompt = false;
    uint32_t Error() const {
        for (const Frame& f : frames) {
            if (f.code == 162 || f.code == 163) return f.error;
        }
        return 0;
    }
};

// The command line of a command (code and name), payload bytes after the
// code; CR ended, escaped as the radio reads it.
Bytes EncodeCommand(const std::string& name, uint8_t code, const Bytes& payload, bool binary);

// Collects answer bytes; Feed returns true once the prompt came.
class AnswerParser {
public:
    explicit AnswerParser(bool binary) : binary_(binary) {}
    bool Feed(uint8_t b);
    const Answer& answer() const { return answer_; }
    void Reset() {
        answer_ = Answer{};
        current_.clear();
        escape_ = false;
    }

private:
    void EndFrame();
    bool binary_;
    Answer answer_;
    Bytes current_;
    bool escape_ = false;
};

// Reads values of the given widths least significant bit first.
class BitReader {
public:
    explicit BitReader(const Bytes& data) : data_(data) {}
    bool Read(uint32_t width, uint32_t* value);
    size_t BitsLeft() const { return data_.size() * 8 - pos_; }

private:
    const Bytes& data_;
    size_t pos_ = 0;
};

uint8_t Checksum(const Bytes& bytes, uint8_t start = 0);

// The data of a streamed answer: each 161 block's prefix bytes, counter and
// length stripped, the blocks joined (a length beyond the block is cut).
Bytes StreamData(const Answer& a, size_t prefix);

// Pseudo-table 1: one entry per table of the selected database.
struct TableEntry {
    uint32_t table = 0, entry_bits = 0, entries = 0, table_bytes = 0, fields = 0;
};
// Pseudo-table 2: one entry per field of every table.
struct FieldEntry {
    uint32_t table = 0, field = 0, width = 0, prefix = 0, count = 0, group = 0;
};
std::vector<TableEntry> DecodeTables(const Bytes& stream);
std::vector<FieldEntry> DecodeFields(const Bytes& stream);

// The elements of one table: [record][field index in layout] -> elements.
using TableValues = std::vector<std::vector<std::vector<uint32_t>>>;

// Decodes a table's stream (per record and field: the length prefix, then
// each element at the field's width, least significant bit first). False
// when the stream ends early or the layout or a length prefix is not one a
// table can have (width 0 or above 32, prefix above 4 bytes, a length above
// the field's count).
bool DecodeTable(const Bytes& stream, const TableEntry& table, const std::vector<FieldEntry>& layout,
                 TableValues* out);

// Packs values least significant bit first (the "w" stream, as "r" reads).
class BitWriter {
public:
    void Write(uint32_t width, uint32_t value);
    Bytes Take();

private:
    Bytes out_;
    uint64_t acc_ = 0;
    uint32_t bits_ = 0;
};

// The stream of a table's values, per record and field: the length prefix
// (when the field has one), then each element at the field's width; a field
// without prefix always carries its whole count (missing elements 0).
Bytes EncodeTable(const std::vector<FieldEntry>& layout, const TableValues& values);

// Reads the configuration text of one table of database db (its table line
// and assignments, FORMAT.md; numbers, or a quoted text for a field of
// 8-bit elements as the codeplug tool takes it) into values: every field not
// assigned is 0 (a prefixed field: length 0). False with a message naming
// the line for anything else: another table, an unknown field, an entry
// beyond the table, a value wider than its field or negative (values are a
// field's bits as dump writes them), too many elements, an entry count other
// than the table's.
bool ParseTableText(const std::string& text, uint32_t db, const TableEntry& table,
                    const std::vector<FieldEntry>& layout, TableValues* values, std::string* error);

// The "w" command lines of a stream: blocks of at most 255 data bytes, each
// {table, sequence, count, data, checksum}, sequence 0 first, then 1..127
// and 1 again.
std::vector<Bytes> WriteBlocks(uint32_t table, const Bytes& stream);

// What an error code the radio answers (162/163 frames) means.
const char* ErrorMeaning(uint32_t code);

// True when the configuration text assigns a field (a line other than
// blanks, comments and "table" lines).
bool TextAssigns(const std::string& text);

// The configuration text (tools/codeplug/FORMAT.md) of one table of
// database db: its entry count line, then every field of every record that
// is not all 0, trailing zero elements of fields without prefix left out;
// an 8-bit field of printable characters as a quoted text, as the codeplug
// tool writes it.
std::string TableText(uint32_t db, const TableEntry& table, const std::vector<FieldEntry>& layout,
                      const TableValues& values);

}  // namespace progtool

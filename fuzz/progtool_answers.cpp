// progtool's side of the serial programming protocol over any bytes from
// the radio: the answer parser (binary or text frames, DLE escapes, the
// prompt), the stream blocks joined, the table and field lists, and one
// table decoded with a layout from the input and written as text.
//
// Input: a set-up byte (bit 0: binary answers; bit 1: streamed blocks carry
// one prefix byte before the counter), the table's entry count (u16), a
// field count byte (at most 8) and per field its width, prefix bytes and
// count (u16); the rest arrives as the radio's answer.
// Findings: a prompt reported before the prompt byte came, a frame whose
// data exceeds the bytes received, a decoded value wider than its field, a
// record count other than the table's after a successful decode.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "tools/progtool/progtool.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return -1;
    fuzz::Input in(data, size);
    const uint8_t setup = in.U8();
    progtool::TableEntry table{};
    table.table = 0x4F;
    table.entries = in.U16();
    const uint32_t nfields = in.U8() % 9;
    std::vector<progtool::FieldEntry> layout;
    for (uint32_t i = 0; i < nfields; ++i) {
        progtool::FieldEntry f{};
        f.table = table.table;
        f.field = i;
        f.width = in.U8();
        f.prefix = in.U8();
        f.count = in.U16();
        layout.push_back(f);
    }
    table.fields = nfields;

    progtool::AnswerParser parser((setup & 1) != 0);
    const size_t answer_bytes = in.left();
    const uint8_t* bytes = in.rest();
    bool prompt = false;
    for (size_t i = 0; i < answer_bytes && !prompt; ++i) {
        prompt = parser.Feed(bytes[i]);
        if (prompt && bytes[i] != progtool::kPrompt) fuzz::Finding("prompt reported for another byte");
    }
    const progtool::Answer& answer = parser.answer();
    if (answer.prompt != prompt) fuzz::Finding("prompt flag differs from Feed's result");
    size_t held = 0;
    for (const progtool::Frame& f : answer.frames) held += f.data.size();
    if (held > answer_bytes) fuzz::Finding("frames hold more data than was received");
    (void)answer.Error();

    const progtool::Bytes stream = progtool::StreamData(answer, (setup & 2) != 0 ? 1 : 0);
    if (stream.size() > held) fuzz::Finding("stream longer than its frames");
    (void)progtool::DecodeTables(stream);
    (void)progtool::DecodeFields(stream);

    progtool::TableValues values;
    if (progtool::DecodeTable(stream, table, layout, &values)) {
        if (values.size() != table.entries) fuzz::Finding("decoded record count differs from the table's");
        for (const auto& record : values) {
            for (size_t i = 0; i < record.size(); ++i) {
                const uint32_t width = layout[i].width;
                if (record[i].size() > layout[i].count) fuzz::Finding("more elements than the field's count");
                for (uint32_t v : record[i]) {
                    if (width < 32 && (v >> width) != 0) fuzz::Finding("value wider than its field");
                }
            }
        }
        (void)progtool::TableText(1, table, layout, values);
    }
    return 0;
}

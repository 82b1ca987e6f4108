// Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/:
// inputs taken from the built-in configuration texts and their database
// images, a formatted error log and its RAM ring, boot-argument blocks,
// volumes, and the reproducers of known faults (repro-fault-N-*), crafted
// here so that they can be rebuilt. With a radio-sim data folder as second
// argument, its flash file adds a volume seed and an error-log seed.
//
//   fuzz_seeds CORPUS_DIR [RADIO_SIM_DATA_DIR]
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <cyg/kernel/kapi.h>

#include "errlog_support.h"
#include "mpt1327/procedures/mpt_app_coding.h"
#include "mpt1327/procedures/mpt_short_data.h"
#include "mpt1327/procedures/mpt_txqueue.h"
#include "mpt1327/stack/mpt_common.h"
#include "mpt1327/stack/mpt_kinds.h"
#include "mpt1327/stack/mpt_personality.h"
#include "board_run.h"
#include "tests/system/os_spine_support.h"
#include "trunked_db.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_ops.h"
#include "trunking/core/trk_state.h"
#include "plat/board.h"
#include "platform/board/dsp_model.h"
#include "storage/db_image.h"
#include "storage/db_memimage.h"
#include "storage/nv_items.h"
#include "system/os_identity.h"
#include "signalling/codeword/sig_codeword.h"
#include "sim/factory_image.h"
#include "system/util_rle.h"
#include "dmr/l2/dmr_formats.h"
#include "dmr_tier3/pdu/t3_pdu.h"
#include "net/dialup_l2link.h"
#include "tools/codeplug/codeplug.h"

namespace {

using Bytes = std::vector<uint8_t>;
std::string g_dir;

void Write(const std::string& target, const std::string& name, const Bytes& bytes) {
    const std::string dir = g_dir + "/" + target;
    std::filesystem::create_directories(dir);
    std::ofstream out(dir + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
void Write(const std::string& target, const std::string& name, std::string_view text) {
    Write(target, name, Bytes(text.begin(), text.end()));
}
void PutLe32(Bytes& b, size_t at, uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4, 0);
    std::memcpy(&b[at], &v, 4);  // the host's order, as the RAM holds it
}
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---- test console command lines: selector byte (a typed number's index,
// 0xFF: the line alone), then the text

void ConsoleParseSeeds() {
    const struct {
        const char* name;
        uint8_t selector;
        std::string_view text;
    } seeds[] = {
        {"none", 0xFF, "93"},
        {"star", 0xFF, "*12"},
        {"hex-number", 0xFF, "400 0x1F"},
        {"keyword", 0xFF, "520 full_stun"},
        {"keywords", 0xFF, "322 T13 H 100 200"},
        {"bytes", 0xFF, "344 A0FF01"},
        {"prefixed", 0xFF, "10 1 12345678ABCD"},
        {"two-numbers-word", 0xFF, "502 20 150 word"},
        {"text-any", 0xFF, "740 any text at all"},
        {"command-line", 0xFF, "590 fs ls /"},
        {"first-typed", 0, "3"},
    };
    for (const auto& seed : seeds) {
        Bytes b{seed.selector};
        b.insert(b.end(), seed.text.begin(), seed.text.end());
        Write("console_parse", seed.name, b);
    }
}

// ---- the console's own-line commands (590, 591, 595): records of a kind
// byte (modulo 3), a length byte and the line

void ConsoleFileCommandSeeds() {
    const struct {
        const char* name;
        std::vector<std::pair<uint8_t, std::string_view>> lines;
    } seeds[] = {
        {"volume", {{0, ""}, {0, "eraseOnMount"}, {0, "bogus"}}},
        {"files", {{1, "ls"}, {1, "cat err/1"}, {1, "cat nv/1 b"}, {1, "rm nothing"}, {1, ""}}},
        {"logging",
         {{2, "status"}, {2, "setclientautostart 7 D"}, {2, "setclientautostart 99 E"}, {2, "setclientautostart 1"},
          {2, "ls"}, {2, "cat SMLOG/x"}, {2, "rm foo"}, {2, "autostarton"}}},
    };
    for (const auto& seed : seeds) {
        Bytes b;
        for (const auto& [kind, text] : seed.lines) {
            b.push_back(kind);
            b.push_back(static_cast<uint8_t>(text.size()));
            b.insert(b.end(), text.begin(), text.end());
        }
        Write("cctm_file_commands", seed.name, b);
    }
}

// ---- run-length coding and texts

void RleAndTextSeeds() {
    Bytes display(1024, 0);
    for (size_t i = 0; i < display.size(); ++i) display[i] = (i / 37) % 3 == 0 ? 0xFF : static_cast<uint8_t>(i);
    Bytes coded(UTIL_RleMaxCompressedSize(1024));
    coded.resize(UTIL_RleCompress(display.data(), coded.data(), 1024));
    Bytes seed{0x04, 0x00};  // room 1024
    seed.insert(seed.end(), coded.begin(), coded.end());
    Write("rle", "display", seed);
    Write("rle", "long-run", Bytes{0x00, 0x80, 0x00, 0x00, 0xFF, 0xFF, 0x07, 0x00, 0x01});
    Write("rle", "cut-short", Bytes{0x00, 0x10, 0x07, 0x07, 0x81});

    const std::string utf8 = "Kan\xC3\xA4l 1 \xD0\x9A\xD0\xB0\xD0\xBD\xD0\xB0\xD0\xBB \xE2\x82\xAC \xF0\x9F\x93\xBB";
    Write("text_encoding", "utf8-to-page", std::string("\x00\x04\x02\x01\x00", 5) + utf8);
    Write("text_encoding", "utf8-to-utf16", std::string("\x01\x04\x03\x01\x00", 5) + utf8);
    Write("text_encoding", "utf16-surrogates",
          Bytes{0x02, 0x03, 0x04, 0x00, 0x40, 0xD8, 0x3D, 0xDC, 0xFB, 0x00, 0x41, 0xDC, 0x00});
    Write("text_encoding", "digits", Bytes{0x00, 0x00, 0x01, 0x00, 0x20, 0x01, 0x02, 0x0B, 0x0C, 0x0E, 0x0F});
    Write("text_encoding", "page-cyrillic", Bytes{0x01, 0x02, 0x04, 0x00, 0x40, 0xC0, 0xE0, 0x98, 0x7F, 0x41});
}

// ---- received codewords: settings byte, then 8-byte codewords

void CodewordSeeds() {
    auto put = [](Bytes& b, std::initializer_list<uint8_t> info, uint64_t errors) {
        uint8_t cw[8] = {};
        std::copy(info.begin(), info.end(), cw);
        const uint16_t field = SIG_CodewordCheckBits(cw);
        cw[6] = static_cast<uint8_t>(field >> 8);
        cw[7] = static_cast<uint8_t>(field);
        for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(cw[i] ^ (errors >> (56 - 8 * i))));
    };
    Bytes control{0x03};  // control channel, its filter on
    put(control, {0x00, 0x12, 0x34, 0x56, 0xAA, 0xAA}, 0);
    put(control, {0x80, 0x00, 0x04, 0x64, 0x00, 0x00}, 1ull << 40);          // one bit
    put(control, {0x97, 0x00, 0x04, 0x70, 0x00, 0x00}, 3ull << 20);          // two adjacent bits
    Write("codeword", "control", control);
    Bytes traffic{0x04};  // traffic channel, its filter on
    put(traffic, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}, 0);
    put(traffic, {0x80, 0xFF, 0x04, 0x68, 0x7A, 0xAA}, (1ull << 63) | 1);   // separated pair
    put(traffic, {0x80, 0x00, 0x06, 0x94, 0x00, 0x00}, 1);                   // parity bit
    Write("codeword", "traffic", traffic);
    Write("codeword", "zero", Bytes(9, 0));
}

// ---- received MPT1327 data: settings byte, then 8-byte codewords

using Info = std::array<uint8_t, 6>;

void SetInfoBits(Info& f, uint32_t position, uint32_t width, uint64_t value) {
    uint64_t v = 0;
    for (uint8_t b : f) v = v << 8 | b;
    const uint32_t shift = 49u - position - width;
    const uint64_t mask = ((1ull << width) - 1) << shift;
    v = (v & ~mask) | (value << shift & mask);
    for (int i = 0; i < 6; ++i) f[static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (40 - 8 * i));
}
uint64_t InfoBits(const Info& f, uint32_t position, uint32_t width) {
    uint64_t v = 0;
    for (uint8_t b : f) v = v << 8 | b;
    return v >> (49u - position - width) & ((1ull << width) - 1);
}

struct CwField {
    uint8_t position;
    uint8_t width;
    uint64_t value;
};
// A codeword of a kind-table row with its fields set.
Info MptCodeword(uint32_t row, std::initializer_list<CwField> fields) {
    Info f{};
    for (int i = 0; i < 6; ++i) f[static_cast<size_t>(i)] = MPT_CodewordDescriptors[row].match.pattern[i];
    for (const CwField& x : fields) SetInfoBits(f, x.position, x.width, x.value);
    return f;
}
// Appends the codeword with its check field (broken: one that fails it;
// computed: 0, which the target replaces by the right one).
void PutCodeword(Bytes& b, const Info& f, bool broken = false, bool computed = false) {
    uint8_t cw[8] = {};
    std::copy(f.begin(), f.end(), cw);
    const uint16_t field = computed ? 0 : SIG_CodewordCheckBits(cw);
    cw[6] = static_cast<uint8_t>(field >> 8);
    cw[7] = static_cast<uint8_t>(field);
    if (broken) {
        cw[1] ^= 0x81;
        cw[3] ^= 0x24;
        cw[5] ^= 0x42;
    }
    b.insert(b.end(), cw, cw + 8);
}

// The radio's own short data encoder makes the messages (its first segment,
// or every segment of a long one) that come back as another radio's: each
// HEAD then addressed to this radio (1/2001) from 1/345. The encoder runs
// on a kernel boot with the trunked configuration's MPT1327 network.
std::vector<MPT_AppDataRecord> g_records;
std::vector<std::vector<Info>> g_encoded;

void EncodeRecords() {
    TRK_ForgetNetworkForTest();
    TRK_StateResetForTest();
    MPT_ForgetPersonalityForTest();
    TRK_LoadNetworkRecord(1);
    TRK_SetServiceKind(TRK_PROTOCOL_MPT1327);
    MPT_LoadPersonality(1);
    TRK_SetOnControlChannel(1);
    for (const MPT_AppDataRecord& r : g_records) {
        MPT_CommonState = MPT_Common{};
        MPT_CommonState.requestPrefix = 1;
        MPT_CommonState.calledIdent = 777;
        MPT_ResetTxQueue();
        MPT_ResetShortData();
        MPT_EncodeDataMessage(&r);
        std::vector<Info> out;
        for (uint8_t field = 4, n = 0; n < 8; field = static_cast<uint8_t>((field + 1) & 7), ++n) {
            MPT_SetDecodedU8(MPT_D_SLOTS, field);
            (void)MPT_SendDataMessage();
            Info f{};
            while (MPT_UnqueueCodeword(f.data()) != 0) {
                if (InfoBits(f, 1, 1) == 1 && InfoBits(f, 25, 2) == 3) {
                    SetInfoBits(f, 2, 7, 1);
                    SetInfoBits(f, 9, 13, 2001);
                    SetInfoBits(f, 36, 13, 345);
                }
                out.push_back(f);
            }
            if (MPT_ShortDataAllSent() != 0) break;
        }
        g_encoded.push_back(out);
    }
}

MPT_AppDataRecord AppRecord(uint32_t kind, const Bytes& data, uint8_t validBits = 8) {
    MPT_AppDataRecord r{};
    r.kind = kind;
    std::copy(data.begin(), data.end(), r.data);
    r.length = static_cast<uint16_t>(data.size());
    r.validBits = validBits;
    return r;
}

void MptDataSeeds() {
    // Short data: console tracing on, the trace length limit 1000.
    struct Named {
        const char* name;
        MPT_AppDataRecord record;
    };
    Bytes longData(60);
    for (size_t i = 0; i < longData.size(); ++i) longData[i] = static_cast<uint8_t>(i * 37 + 11);
    const Named named[] = {
        {"short-typed-octets", AppRecord(6, {0xA5, 0x5A, 0xFF}, 4)},
        {"short-untyped-octets", AppRecord(0, {0xA5, 0x5A, 0xFF})},
        {"short-digits", AppRecord(1, {9, 8, 7, 6})},
        {"short-5-bit-text", AppRecord(2, {'H', 'E', 'L', 'L', 'O', 1, 2, 3, 31})},
        {"short-7-bit-text", AppRecord(3, {'h', 'e', 'l', 'l', 'o', '!'})},
        {"short-status-report", AppRecord(8, {0x10, 3, 1})},
        {"short-long-octets", AppRecord(6, longData)},
    };
    fuzz::LoadTrunkedConfiguration();
    for (const Named& n : named) g_records.push_back(n.record);
    spine::ClearCrash();
    fuzz::g_board_body = &EncodeRecords;
    (void)spine::Boot(
        [] {
            spine::BareStart();
            fuzz::StartBodyThread("seeds");
        },
        60 * 1000);
    if (g_encoded.size() != g_records.size()) {
        std::cerr << "fuzz_seeds: the short data encoder did not run\n";
        std::exit(1);
    }
    for (size_t i = 0; i < g_encoded.size(); ++i) {
        Bytes seed{0x0A};
        for (const Info& f : g_encoded[i]) PutCodeword(seed, f);
        Write("mpt_data", named[i].name, seed);
    }
    Bytes broken{0x0A};  // a data codeword of the HEAD message fails its check
    for (size_t k = 0; k < g_encoded[0].size(); ++k) PutCodeword(broken, g_encoded[0][k], k == 1);
    Write("mpt_data", "short-bad-data-codeword", broken);
    Bytes computed{0x0A};  // the long message with check fields of 0
    for (const Info& f : g_encoded.back()) PutCodeword(computed, f, false, true);
    Write("mpt_data", "short-long-octets-computed-checks", computed);

    // Standard data: the receiver of an individual data call (its data
    // address 2001 & 0x3FF), tracing on, the limit 1000, 60 ms a codeword.
    constexpr uint16_t address = 2001 & 0x3FF;
    auto sithn = [](uint16_t a, uint8_t alt, uint8_t lastBits, uint8_t count, uint8_t answer = 0) {
        return MptCodeword(28, {{2, 10, a}, {12, 10, 1}, {35, 1, alt}, {36, 6, lastBits}, {42, 6, count},
                                {48, 1, answer}});
    };
    auto data = [](uint64_t v) { return MptCodeword(29, {{2, 47, v}}); };
    auto message = [&](Bytes& seed, uint8_t alt, uint8_t count, uint8_t lastBits, size_t brokenAt = 99,
                       uint16_t to = 2001 & 0x3FF) {  // the data address above
        PutCodeword(seed, sithn(to, alt, lastBits, count));
        for (uint8_t k = 0; k < count; ++k) {
            PutCodeword(seed, data(0x5A5A5A5A5A5Aull * (k + 1) & ((1ull << 47) - 1)), k == brokenAt);
        }
    };
    Bytes whole{0x4B};
    message(whole, 1, 3, 20);
    message(whole, 1, 3, 20);  // the repeat: answered again, not delivered twice
    message(whole, 0, 1, 47);
    Write("mpt_data", "standard-messages", whole);
    Bytes selective{0x4B};
    message(selective, 1, 4, 8, 2);
    PutCodeword(selective, sithn(address, 1, 8, 1));  // the codeword the SACKDN asked for
    PutCodeword(selective, data(0x123456789ABull));
    Write("mpt_data", "standard-selective-repeat", selective);
    Bytes group{0x5B};  // a call to the group 500: no answers
    message(group, 1, 2, 47, 99, 500);
    Write("mpt_data", "standard-group", group);
    Bytes large{0x4B};
    message(large, 1, 19, 47);
    message(large, 0, 25, 47);  // more than a message holds
    Write("mpt_data", "standard-too-large", large);
    Bytes answers{0x4B};  // the other radio's answers to a radio that sent nothing
    PutCodeword(answers, MptCodeword(30, {{2, 10, address}, {45, 4, 8}}));
    PutCodeword(answers, MptCodeword(31, {{2, 10, address}, {30, 19, 0x50000}}));
    Write("mpt_data", "standard-answers", answers);
    Bytes computed2{0x4B};  // a message and its selective repeat with check fields of 0
    PutCodeword(computed2, sithn(address, 1, 30, 3), false, true);
    PutCodeword(computed2, data(0x111111111111ull), false, true);
    PutCodeword(computed2, data(0x222222222222ull), true);
    PutCodeword(computed2, data(0x333333333333ull), false, true);
    PutCodeword(computed2, sithn(address, 1, 30, 1), false, true);
    PutCodeword(computed2, data(0x222222222222ull), false, true);
    Write("mpt_data", "standard-computed-checks", computed2);
}

// ---- the codeword interface's peer blocks: settings byte, then records
// (a length byte and a block, or 0 and a pause of ticks)

void PaiSeeds() {
    using Item = std::vector<uint8_t>;
    auto codeword = [](uint8_t first, uint8_t n) {
        Item it{first, n, 0x12, 0x34, 0x56, static_cast<uint8_t>(0x70 + n), 0, 0};
        const uint16_t check = SIG_CodewordCheckBits(it.data());
        it[6] = static_cast<uint8_t>(check >> 8);
        it[7] = static_cast<uint8_t>(check);
        return it;
    };
    auto address = [&](uint8_t n) { return codeword(0x80, n); };
    auto data = [&](uint8_t n) { return codeword(0x40, n); };
    const Item sync_item{0x80, 0xEE, 0, 0, 0, 0, 0xC4, 0xD7};  // check field = the control-channel sync word
    constexpr uint16_t kChannel = 0x123;
    constexpr uint8_t kOnAir = 0x88, kInsert = 0x20;
    auto stream = [&](const std::vector<Item>& items, uint8_t index = 0, uint8_t last = 0, uint8_t extra = 0) {
        Bytes b{2, static_cast<uint8_t>((kChannel >> 8 & 3) | extra), static_cast<uint8_t>(kChannel & 0xFF),
                static_cast<uint8_t>(items.size() | index << 4 | last << 6)};
        for (const Item& it : items) b.insert(b.end(), it.begin(), it.end());
        return b;
    };
    auto segment = [&](uint8_t flags, uint8_t level, const std::vector<Item>& items, uint16_t sync = 0,
                       uint8_t index = 0, uint8_t last = 0, uint8_t mark = 0) {
        Bytes b{3, static_cast<uint8_t>((kChannel >> 8 & 3) | flags), static_cast<uint8_t>(kChannel & 0xFF), level,
                static_cast<uint8_t>(items.size() | index << 4 | last << 6), mark, 0, 0, 0, 0,
                static_cast<uint8_t>(sync >> 8), static_cast<uint8_t>(sync)};
        for (const Item& it : items) b.insert(b.end(), it.begin(), it.end());
        return b;
    };
    auto input = [](uint8_t settings, std::initializer_list<Bytes> blocks) {
        Bytes in{settings};
        for (const Bytes& b : blocks) {
            if (b.size() == 2 && b[0] == 0) {  // a pause
                in.insert(in.end(), b.begin(), b.end());
                continue;
            }
            in.push_back(static_cast<uint8_t>(b.size()));
            in.insert(in.end(), b.begin(), b.end());
        }
        return in;
    };
    auto pause = [](uint8_t ticks) { return Bytes{0, static_cast<uint8_t>(ticks - 1)}; };
    const std::vector<Item> cycle = {sync_item, address(1), data(2), data(3)};
    std::vector<Item> thirteen(13, data(4));
    thirteen[0] = sync_item;
    const std::vector<Item> two(2, data(5)), fifteen(15, data(4));
    // Tuned to 0x123, searching for the control-channel word (0x05) or the
    // traffic and data words (0x09).
    Write("pai_blocks", "stream", input(0x05, {stream(cycle), segment(kInsert | kOnAir, 40, {}), pause(10)}));
    Write("pai_blocks", "insert",
          input(0x05, {stream(cycle), segment(kInsert | kOnAir, 40, {}), pause(2),
                       segment(kInsert | kOnAir, 40, {data(8), data(9)}), pause(4),
                       segment(kInsert | kOnAir, 40, {data(7)}, 0, 0, 0, 1), pause(3)}));
    Write("pai_blocks", "traffic",
          input(0x09, {segment(kOnAir, 0x80 | 5, {data(1), address(2)}, 0x3B28), pause(3),
                       segment(kOnAir, 30, {data(6)}, 0xB1E6), pause(2)}));
    Write("pai_blocks", "two-segments",
          input(0x05, {stream(thirteen, 0, 1), stream(two, 1, 1), segment(kInsert | kOnAir, 40, {}), pause(16),
                       stream({}, 0, 0, 0x04)}));
    // Refused: reported, what is held stays.
    Write("pai_blocks", "bad-one-item-stream", input(0x05, {stream(cycle), stream({data(1)}), pause(2)}));
    Write("pai_blocks", "bad-second-segment-too-long", input(0x05, {stream(thirteen, 0, 1), stream(fifteen, 1, 1)}));
    Write("pai_blocks", "bad-later-segment-first", input(0x05, {stream(cycle, 1, 1), pause(1)}));
    Write("pai_blocks", "bad-short", input(0x05, {Bytes{2, 1, 0x23, 3, 0x80, 1, 2}, Bytes{3, 1, 0x23}}));
    Write("pai_blocks", "bad-fifth-traffic",
          input(0x09, {segment(kOnAir, 30, {data(1)}, 0x3B28), segment(kOnAir, 30, {data(1)}, 0x3B28),
                       segment(kOnAir, 30, {data(1)}, 0x3B28), segment(kOnAir, 30, {data(1)}, 0x3B28),
                       segment(kOnAir, 30, {data(1)}, 0x3B28), pause(2)}));
    Write("pai_blocks", "bad-insert-without-block",
          input(0x05, {stream(cycle), segment(kInsert | kOnAir, 30, {data(1)}, 0, 1, 1), pause(2)}));
}

// ---- FFSK words: settings byte, buffer size, received words

void FfskSeeds() {
    auto block = [](Bytes& b, uint16_t sync, std::initializer_list<uint16_t> words, bool check) {
        std::vector<uint16_t> counted(words);
        if (check) counted.push_back(SIG_CheckWordCrc15(counted.data(), static_cast<uint16_t>(counted.size())));
        for (uint16_t w : {uint16_t{0xAAAA}, sync}) {
            b.push_back(static_cast<uint8_t>(w >> 8));
            b.push_back(static_cast<uint8_t>(w));
        }
        for (uint16_t w : counted) {
            b.push_back(static_cast<uint8_t>(w >> 8));
            b.push_back(static_cast<uint8_t>(w));
        }
    };
    Bytes plain{0x10, 40};  // link mode 4, 40 words
    block(plain, 0x3B28, {8, 0x7300, 0x4142, 0x4344, 0x4546}, true);
    block(plain, 0x3B28, {2, 0x7302}, true);
    Write("ffsk_blocks", "blocks", plain);
    Bytes small{0x03, 6};  // second sync on, receive mute, a 6-word buffer
    block(small, 0x0000, {46, 1, 2, 3, 4, 5, 6, 7, 8}, false);
    block(small, 0x3B28, {47, 1}, false);
    Write("ffsk_blocks", "small-buffer", small);
}

// ---- the tagged configuration block: the factory's, its first half and
// an erased start

void TaggedBlockSeeds() {
    const Bytes factory = sim::TaggedBlockImage();
    Write("tagged_block", "factory", factory);
    Write("tagged_block", "erased", Bytes(64, 0xFF));
    Write("tagged_block", "cut", Bytes(factory.begin(), factory.begin() + factory.size() / 2));
}

// ---- the boot loader's argument block (as the boot-argument test lays it)

Bytes BootBlock(const std::vector<std::string>& args) {
    Bytes ram(0x208, 0);
    PutLe32(ram, 0, static_cast<uint32_t>(args.size()));
    PutLe32(ram, 4, 0x4000000C);
    PutLe32(ram, 8, 0x40000038);
    uint32_t pos = 0x3C;
    for (size_t i = 0; i < args.size(); ++i) {
        PutLe32(ram, 0x0C + 4 * i, 0x40000000 + pos);
        std::memcpy(&ram[pos], args[i].c_str(), args[i].size() + 1);
        pos += static_cast<uint32_t>(args[i].size()) + 1;
    }
    ram[0x204] = 1;
    return ram;
}

void BootArgSeeds() {
    Write("bootargs", "b-form", BootBlock({"QXBLB001", "Sx-", "1", "P", "xA", "", "", "FS"}));
    Write("bootargs", "plain-form", BootBlock({"QXBL", "mN3A1"}));
    Write("bootargs", "power-on", BootBlock({"QXBL", "H"}));
    // An argument array at the end of the address space.
    Write("bootargs", "repro-fault-4-array-pointer", Bytes{0x01, 0x00, 0x00, 0x00, 0xFC, 0xFF, 0xFF, 0xFF});
}

// ---- the error log

constexpr uint32_t kLogRecordArea = 20 + 1028;

// A log written by the log itself: formatted, a text, reports.
Bytes LogWithRecords(uint32_t shift, uint32_t count) {
    fuzz::SetLogRegion(shift, count, nullptr, 0);
    alignas(8) static uint8_t area[kLogRecordArea];
    std::memset(area, 0, sizeof area);
    SYSERR_ResetForTest();
    SYSERR_LogSetFlash(fuzz::LogFlash());
    SYSERR_LogInit(area, sizeof area, 1);
    fuzz::PumpLog();
    SYSERR_SetClockReference(0, 5000000, 1765000000);
    SYSERR_LogText("channel \"7\" \\ tuned");
    for (uint32_t i = 0; i < 3; ++i) {
        const SYSERR_EarlyReport report{0x100 + i, 0x40012345, i, 0xFFFFFFFF, 1000000ull * i};
        SYSERR_LogAppendReport(&report, nullptr, 0);
    }
    fuzz::PumpLog();
    SYSERR_LogResetForTest();
    SYSERR_LogSetFlash(nullptr);
    return fuzz::g_log.bytes;
}

uint8_t Geometry(uint32_t shift, uint32_t count) {
    const uint32_t code = shift == 6 ? 0 : shift == 8 ? 1 : shift == 10 ? 2 : 3;
    return static_cast<uint8_t>(code | (count - 1) << 2);
}

// Header, then text records up to `at`, then a version record of length 37
// starting there (its end beyond a region that ends 4 bytes after it).
Bytes VersionRecordAtTheEnd(uint32_t shift, uint32_t count) {
    const uint32_t sector = 1u << shift;
    const uint32_t region = sector * count;
    const uint32_t at = region - 4;
    Bytes b(region, 0xFF);
    const uint8_t header[8] = {1, 8, 0, 0, 0x83, 0x50, 0x13, 0xA3};
    std::memcpy(b.data(), header, 8);
    uint32_t pos = 8;
    while (pos < at) {
        uint32_t len = std::min<uint32_t>(255, at - pos);
        if (at - pos - len != 0 && at - pos - len < 4) len -= 4;  // leave room for a whole record
        // A record never starts on a sector's last byte: end one byte early
        // when the next would, and that byte stays erased.
        if ((pos + len) % sector == sector - 1 && pos + len != at) len -= 1;
        b[pos] = 4;
        b[pos + 1] = static_cast<uint8_t>(len);
        b[pos + 2] = b[pos + 3] = 0;
        std::memset(&b[pos + 4], 'x', len - 4);
        pos += len;
        if (pos % sector == sector - 1) ++pos;
    }
    if (pos != at) {
        std::cerr << "fuzz_seeds: version record placement\n";
        std::exit(1);
    }
    b[at] = 2;
    b[at + 1] = 37;
    b[at + 2] = b[at + 3] = 0;
    return b;
}

void ErrorLogSeeds() {
    for (const auto& [shift, count] : {std::pair<uint32_t, uint32_t>{8, 2}, {13, 4}}) {
        Bytes seed{Geometry(shift, count)};
        const Bytes log = LogWithRecords(shift, count);
        // The log's bytes up to the last that is not erased.
        size_t end = log.size();
        while (end > 0 && log[end - 1] == 0xFF) --end;
        seed.insert(seed.end(), log.begin(), log.begin() + static_cast<long>(end));
        Write("errlog_flash", "records-" + std::to_string(1u << shift) + "x" + std::to_string(count), seed);
        Bytes repro{Geometry(shift, count)};
        const Bytes region = VersionRecordAtTheEnd(shift, count);
        repro.insert(repro.end(), region.begin(), region.end());
        Write("errlog_flash", "repro-fault-1-version-record-at-region-end-" + std::to_string(1u << shift) + "x" +
                                  std::to_string(count),
              repro);
    }
    Write("errlog_flash", "blank", Bytes{Geometry(10, 4)});
    {
        // A version record, then a text record whose length runs past the
        // end of a 192-byte region (the start-up walk stops there; the
        // rendering reads the record).
        Bytes b{Geometry(6, 3), 1, 8, 0, 0, 0x83, 0x50, 0x13, 0xA3, 2, 23, 0, 0, 0xFF, 0xFF};
        const std::string version = std::string(SYSERR_VERSION_PREFIX) + "x";
        b.insert(b.end(), version.begin(), version.end());
        b.resize(1 + 8 + 23, 0);
        const uint8_t text[] = {4, 255, 0, 0, 'a', 'b'};
        b.insert(b.end(), text, text + sizeof text);
        Write("errlog_flash", "repro-fault-1-record-past-region-end-rendered", b);
    }

    // The RAM area: records waiting in the ring after a warm restart.
    fuzz::SetLogRegion(10, 4, nullptr, 0);
    alignas(8) static uint8_t area[kLogRecordArea];
    std::memset(area, 0, sizeof area);
    SYSERR_ResetForTest();
    SYSERR_LogSetFlash(fuzz::LogFlash());
    SYSERR_LogInit(area, sizeof area, 1);
    fuzz::PumpLog();
    const uint32_t end = SYSERR_LogGetRam()->flash_position;  // after the version record
    fuzz::g_log.queue.clear();  // the flushes below never complete: their records wait
    SYSERR_LogText("waiting");
    const SYSERR_EarlyReport report{0x200, 0x40054321, 7, 8, 2000000};
    SYSERR_LogAppendReport(&report, nullptr, 0);
    SYSERR_LogGetRam()->busy = 0;  // as after a restart that cut no flush off
    SYSERR_LogResetForTest();
    SYSERR_LogSetFlash(nullptr);
    Write("errlog_ram", "waiting-records", Bytes(area, area + sizeof area));

    // A waiting tag-8 record whose length byte is 0.
    Bytes ram(kLogRecordArea, 0);
    SYSERR_LogRam head{};
    head.flash_position = end;
    head.read_count = 0;
    head.write_count = 28;
    head.formatted = 1;
    head.ring_size = kLogRecordArea - sizeof head;
    std::memcpy(ram.data(), &head, sizeof head);
    ram[sizeof head] = SYSERR_TAG_ERROR;
    ram[sizeof head + 1] = 0;
    Write("errlog_ram", "repro-fault-3-tag-8-length-0", ram);
}

// ---- database images

uint64_t GetWide(const Bytes& b, size_t at, uint32_t units) {
    uint64_t v = 0;
    for (uint32_t k = 0; k < units; ++k) v |= uint64_t{static_cast<uint16_t>(b[at + 2 * k] << 8 | b[at + 2 * k + 1])} << (16 * k);
    return v;
}
void PutWide(Bytes& b, size_t at, uint32_t units, uint64_t v) {
    for (uint32_t k = 0; k < units; ++k) {
        const auto u = static_cast<uint16_t>(v >> (16 * k));
        b[at + 2 * k] = static_cast<uint8_t>(u >> 8);
        b[at + 2 * k + 1] = static_cast<uint8_t>(u);
    }
}
void FixChecksum(Bytes& b) {
    uint32_t sum = 0;
    for (size_t k = 2; k + 1 < b.size(); k += 2) sum += (uint32_t{b[k]} << 8 | b[k + 1]) + 1;
    if (b.size() % 2 != 0) sum += (uint32_t{b.back()} << 8 | 0xFF) + 1;
    PutWide(b, 0, 1, sum & 0xFFFF);
}
size_t HeaderOffset(const Bytes& b, uint32_t table) { return 2 * (GetWide(b, 12 + 4 * table, 2) + 1); }

Bytes DbSeed(uint32_t db, const Bytes& image) {
    Bytes seed{static_cast<uint8_t>(0x80 | db)};  // the stored checksum counts
    seed.insert(seed.end(), image.begin(), image.end());
    return seed;
}

void DatabaseSeeds(const codeplug::Images& images) {
    for (uint32_t db = 0; db < 4; ++db) Write("db_image", "default-db" + std::to_string(db), DbSeed(db, images[db]));
    // Database 3: table 3 (the serial number) besides its identity table.
    const Bytes& base = images[3];
    const size_t h = HeaderOffset(base, 3);
    const DB_TableHeader header = DB_DecodeTableHeader(GetWide(base, h, 4));
    {
        Bytes b = base;
        const size_t d = h + 2 * header.descriptor_units;  // field 0's descriptor
        const uint32_t desc = static_cast<uint32_t>(GetWide(b, d, 2));
        PutWide(b, d, 2, (desc & ~0x3Fu) | 40);  // 40-bit elements
        FixChecksum(b);
        Write("db_image", "repro-fault-5-field-width-40", DbSeed(3, b));
    }
    {
        Bytes b = base;
        PutWide(b, 12 + 4 * 3, 2, DB_MEM_PAGE_LIMIT[3] * DB_PAGE_BYTES / 2 - 1);  // header at the class end
        FixChecksum(b);
        Write("db_image", "repro-fault-5-slot-at-class-end", DbSeed(3, b));
        PutWide(b, 12 + 4 * 3, 2, 0x7FFFFFF0);
        FixChecksum(b);
        Write("db_image", "repro-fault-5-slot-far-beyond", DbSeed(3, b));
    }
    {
        Bytes b = base;
        DB_TableHeader big = header;
        big.entry_count = 0xFFFF;
        big.entry_bits = 4095;
        PutWide(b, h, 4, DB_EncodeTableHeader(big));
        FixChecksum(b);
        Write("db_image", "repro-fault-5-entries-beyond-class", DbSeed(3, b));
    }
}

// ---- volumes: patches over a base (see volume.cpp)

constexpr uint32_t kFsBase = 0x060000;
constexpr uint32_t kFsBytes = 48 * 65536;

void AppendPatch(Bytes& seed, uint32_t offset, const uint8_t* bytes, uint32_t length) {
    for (const uint32_t v : {offset >> 24, offset >> 16, offset >> 8, offset, length >> 8, length}) {
        seed.push_back(static_cast<uint8_t>(v));
    }
    seed.insert(seed.end(), bytes, bytes + length);
}

// The file system region of a flash file as patches over an erased flash.
Bytes VolumeFromFlash(const Bytes& nor) {
    Bytes seed{0x00};
    uint32_t a = 0;
    while (a < kFsBytes) {
        if (nor[kFsBase + a] == 0xFF) {
            ++a;
            continue;
        }
        uint32_t e = a;
        // A run ends at 16 erased bytes in a row (or at 65535 bytes).
        uint32_t erased = 0;
        while (e < kFsBytes && e - a < 65535 && erased < 16) {
            erased = nor[kFsBase + e] == 0xFF ? erased + 1 : 0;
            ++e;
        }
        e -= erased;
        AppendPatch(seed, a, &nor[kFsBase + a], e - a);
        a = e;
    }
    return seed;
}

void VolumeSeeds(const std::string& data_dir) {
    Write("volume", "erased", Bytes{0x00});
    Write("volume", "default-databases", Bytes{0x01});
    // A block header cleared and a page header torn in the default volume.
    Bytes damaged{0x01};
    const uint8_t zero[4] = {0, 0, 0, 0};
    const uint8_t torn[4] = {0x0F, 0xF8, 0xC0, 0x00};
    AppendPatch(damaged, 65536 * 1, zero, 4);
    AppendPatch(damaged, 4 + 516 * 3, torn, 4);
    Write("volume", "damaged-headers", damaged);
    if (data_dir.empty()) return;
    const Bytes nor = ReadFile(data_dir + "/nor.bin");
    if (nor.size() < 0x400000) {
        std::cerr << "fuzz_seeds: no flash file in " << data_dir << "\n";
        std::exit(1);
    }
    Write("volume", "radio-sim-data", VolumeFromFlash(nor));
    Bytes log{Geometry(13, 4)};
    log.insert(log.end(), nor.begin() + 0x8000, nor.begin() + 0x10000);
    while (log.size() > 1 && log.back() == 0xFF) log.pop_back();
    Write("errlog_flash", "radio-sim-data", log);
}

// ---- the settings file

// The file with the items first .. first + count - 1 set (a byte pattern
// from the item), a header never straddling a page (the page's rest is
// padding, outside the checksum); `damage` adds one to the checksum.
Bytes SettingsFile(uint32_t first, uint32_t count, const std::string& firmware, bool damage) {
    Bytes f{0, 0, 0, 43};
    uint32_t sum = 43;
    auto put = [&f, &sum](uint8_t b) {
        f.push_back(b);
        sum += b;
    };
    for (uint32_t i = 0; i < 31; ++i) put(i < firmware.size() ? static_cast<uint8_t>(firmware[i]) : 0);
    auto header = [&](uint32_t id, uint32_t size) {
        if (512 - f.size() % 512 < 6) f.resize(f.size() + 512 - f.size() % 512, 0xFF);
        for (int i = 0; i < 4; ++i) put(static_cast<uint8_t>(id >> (24 - 8 * i)));
        put(static_cast<uint8_t>(size >> 8));
        put(static_cast<uint8_t>(size));
    };
    for (uint32_t i = first; i < first + count && i < NV_ITEM_COUNT; ++i) {
        const NV_ItemDescriptor* d = NV_GetItemDescriptor(i);
        header(d->id, d->size);
        for (uint32_t k = 0; k < d->size; ++k) put(static_cast<uint8_t>(i * 13 + k));
    }
    header(0xFFFFFFFF, 0);
    if (damage) ++sum;
    f[0] = static_cast<uint8_t>(sum >> 8);
    f[1] = static_cast<uint8_t>(sum);
    return f;
}

// ---- blocks from the DSP

// Each frame as the DSP model chunks it, each block sent (control 0), then a
// wait of one tick with the tasks' calls run.
Bytes DspSteps(const std::vector<Bytes>& frames) {
    Bytes steps;
    for (const Bytes& f : frames) {
        for (const Bytes& chunk : plat::DspModel::Chunks(f)) {
            steps.push_back(0x00);
            Bytes block = chunk;
            block.resize(32, 0);
            steps.insert(steps.end(), block.begin(), block.end());
        }
        steps.push_back(0x81);
    }
    return steps;
}

// A message frame: type 3, a word 0, the id, the payload length, the payload.
Bytes DspMessage(uint16_t id, const Bytes& payload) {
    Bytes f{0, 3, 0, 0, static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id),
            static_cast<uint8_t>(payload.size() >> 8), static_cast<uint8_t>(payload.size())};
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

void DspSeeds() {
    Write("dsp_frames", "messages",
          DspSteps({DspMessage(60, Bytes(10, 0xAA)), DspMessage(11, Bytes{1, 2}), DspMessage(8, Bytes{0xAB, 0}),
                    DspMessage(19, Bytes{3, 4})}));
    Bytes every;
    for (uint16_t id = 0; id < 94; ++id) {
        const Bytes one = DspSteps({DspMessage(id, Bytes(2 + id % 7 * 2, static_cast<uint8_t>(id)))});
        every.insert(every.end(), one.begin(), one.end());
        if (every.size() > 33 * 60) break;
    }
    Write("dsp_frames", "ids", every);
    Bytes ids2;
    for (uint16_t id = 47; id < 94; ++id) {
        const Bytes one = DspSteps({DspMessage(id, Bytes(4, static_cast<uint8_t>(id * 3)))});
        ids2.insert(ids2.end(), one.begin(), one.end());
        if (ids2.size() > 33 * 60) break;
    }
    Write("dsp_frames", "ids-high", ids2);
    Write("dsp_frames", "long-payload", DspSteps({DspMessage(60, Bytes(120, 0x55))}));
    // A reply frame no request waited for once answered the next request.
    Write("dsp_frames", "repro-fault-6-unsolicited-reply",
          DspSteps({Bytes{0, 1, 0, 0, 0, 0}, DspMessage(60, Bytes(10, 1))}));
    Write("dsp_frames", "bad-lengths", DspSteps({DspMessage(94, Bytes{}), Bytes{0, 3, 0, 0, 0, 60, 0, 10, 1, 2}}));
}

// ---- bytes on a serial line

// Settings (baud choice, mode, XON, XOFF), then `text` arriving in pieces of
// at most 32 with a wait of w ms after each, then a read of everything.
Bytes UartSteps(uint8_t mode, const std::string& text, uint8_t wait_ms) {
    Bytes b{0, mode, 0x11, 0x13};
    for (size_t at = 0; at < text.size(); at += 32) {
        const size_t n = std::min<size_t>(32, text.size() - at);
        b.push_back(static_cast<uint8_t>((n - 1) << 3 | 0));
        b.insert(b.end(), text.begin() + static_cast<long>(at), text.begin() + static_cast<long>(at + n));
        if (wait_ms != 0) b.push_back(static_cast<uint8_t>(wait_ms << 3 | 2));
    }
    b.push_back(7);
    return b;
}

void UartSeeds() {
    Write("uart_rx", "plain", UartSteps(0, "hello, a line of text\r\n", 0));
    Write("uart_rx", "xonxoff", UartSteps(1, "ab\x13" "cd\x11" "ef", 2));
    Write("uart_rx", "fill-ring", UartSteps(0, std::string(700, 'x'), 20));
    // XOFF at 344 waiting, then reads of 9 bytes until XON.
    Bytes level = UartSteps(1, std::string(345, 'y'), 20);
    level.pop_back();
    for (int i = 0; i < 4; ++i) level.push_back(1 << 3 | 1);
    level.push_back(31 << 3 | 3);  // a write
    level.push_back(7);
    Write("uart_rx", "xoff-level", level);
    // A notification at 40 bytes, a flush and a change of mode mid-stream.
    Bytes mixed{1, 0, 0x11, 0x13, 2 << 3 | 5};
    const std::string text(50, 'z');
    mixed.push_back(31 << 3);
    mixed.insert(mixed.end(), text.begin(), text.begin() + 32);
    mixed.push_back(10 << 3 | 2);
    mixed.push_back(4);
    mixed.push_back(6);
    mixed.push_back(1 | 0x13 << 1);
    mixed.push_back(0x11);
    mixed.push_back(17 << 3);
    mixed.insert(mixed.end(), text.begin(), text.begin() + 18);
    mixed.push_back(7);
    Write("uart_rx", "mixed", mixed);
}

// ---- journal files

// Type index byte, then `slots` records of record_size bytes (first byte the
// flags of an ordinary record of the lap's parity, then a count), laps
// beyond the first overwriting from slot 0; then the end marker.
Bytes JournalFile(uint8_t type_index, uint32_t record_size, uint32_t slots_per_lap, uint32_t records) {
    Bytes file;
    for (uint32_t i = 0; i < records; ++i) {
        const uint32_t slot = i % slots_per_lap;
        const uint8_t flags = (i / slots_per_lap) % 2 ? 0x3F : 0x1F;
        if (file.size() < (slot + 1) * record_size) file.resize((slot + 1) * record_size, 0xFF);
        file[slot * record_size] = flags;
        for (uint32_t k = 1; k < record_size; ++k) file[slot * record_size + k] = static_cast<uint8_t>(i + k);
    }
    if (records < slots_per_lap) file.push_back(0xFF);
    Bytes seed{type_index};
    seed.insert(seed.end(), file.begin(), file.end());
    return seed;
}

void JournalSeeds() {
    Write("smlog_scan", "empty", Bytes{0});
    Write("smlog_scan", "three-records", JournalFile(0, 20, 2022, 3));
    Write("smlog_scan", "second-lap", JournalFile(0, 20, 2022, 2022 + 5));
    Bytes torn = JournalFile(2, 21, 2023, 40);
    torn[1 + 39 * 21] = 0x5F;  // the newest record's flags torn
    Write("smlog_scan", "torn-newest", torn);
    Bytes odd = JournalFile(4, 23, 2003, 10);
    odd.resize(odd.size() - 5);
    Write("smlog_scan", "cut-short", odd);
    Write("smlog_scan", "qos-records", JournalFile(1, 67, 2002, 30));
}

void SettingsSeeds() {
    Write("nv_settings", "empty", Bytes{});
    Write("nv_settings", "few-items", SettingsFile(0, 8, "QX4700_1.2.3.45", false));
    Write("nv_settings", "every-item", SettingsFile(0, NV_ITEM_COUNT, "QX4700_1.2.3.45", false));
    Write("nv_settings", "other-firmware", SettingsFile(20, 30, "QX4700_0.9", false));
    Write("nv_settings", "bad-checksum", SettingsFile(0, 8, "QX4700_1.2.3.45", true));
}

}  // namespace


// Received DMR bursts: each sealed by the firmware's own burst sealing (a
// valid burst of its type), one voice LC header with a byte in error, and a
// data terminator.
void DmrBurstSeeds() {
    const struct {
        const char* name;
        uint32_t type;
        uint8_t modes;
    } kinds[] = {
        {"pi-header", DMR_L2_BURST_PI, 0},    {"voice-lc", DMR_L2_BURST_LC, 1},
        {"terminator", DMR_L2_BURST_TC, 2},   {"csbk", DMR_L2_BURST_CK, 0},
        {"data-header", DMR_L2_BURST_DH, 4},  {"embedded-lc", DMR_L2_BURST_ES, 8},
        {"idle", DMR_L2_BURST_ID, 0},         {"usbd", DMR_L2_BURST_US, 0},
    };
    for (const auto& k : kinds) {
        DMR_L2Burst b{};
        b.type = k.type;
        for (uint32_t i = 0; i < 12; ++i) b.payload[i] = static_cast<uint8_t>(0x11 * (i + 1));
        DMR_L2SealBurst(&b);
        Bytes seed{static_cast<uint8_t>(k.type), k.modes};
        seed.insert(seed.end(), b.payload, b.payload + DMR_L2_BURST_BYTES);
        Write("dmr_bursts", k.name, seed);
        if (k.type == DMR_L2_BURST_LC) {
            seed[2 + 4] ^= 0x5A;
            Write("dmr_bursts", "voice-lc-one-byte-wrong", seed);
        }
    }
    DMR_DataTerminatorFields t{};
    t.destination = 0x123456;
    t.source = 0x654321;
    t.fullMessage = true;
    t.sendSequence = 5;
    uint8_t word[12] = {};
    DMR_BuildDataTerminator(word, &t);
    Bytes seed{static_cast<uint8_t>(DMR_L2_BURST_TC), 2};
    seed.insert(seed.end(), word, word + 12);
    seed.resize(2 + DMR_L2_BURST_BYTES);
    Write("dmr_bursts", "data-terminator", seed);
}

// Received layer 2 (dmr_l2_rx): bursts and link records as the target reads
// them, among them both reproducers of a received length beyond its room: a
// confirmed block whose serial number lies past its message's block count,
// and a link data record whose length byte exceeds the 24 data bytes it
// holds.
void DmrL2RxSeeds() {
    using Block = std::array<uint8_t, 12>;
    auto burst = [](Bytes& seed, uint32_t type, const Block& bytes) {
        seed.push_back(0);  // a burst on channel word 0x4001
        seed.push_back(static_cast<uint8_t>(type));
        seed.insert(seed.end(), bytes.begin(), bytes.end());
        seed.resize(seed.size() + DMR_L2_BURST_BYTES - 12, 0);
    };
    auto pause = [](Bytes& seed, uint8_t ticks) { seed.push_back(static_cast<uint8_t>(3 | ticks << 2)); };
    auto record = [](Bytes& seed, uint8_t kind, const Bytes& body) {
        seed.push_back(2);
        seed.push_back(kind);
        seed.insert(seed.end(), body.begin(), body.end());
    };

    // Multi-block control of three blocks, whole and with a wrong last CRC.
    std::array<Block, 3> mbc{};
    uint16_t crc = DMR_BLOCK_CRC_START;
    for (size_t i = 0; i < mbc.size(); ++i) {
        for (size_t k = 0; k < 12; ++k) mbc[i][k] = static_cast<uint8_t>(0x20 + 11 * i + k);
        mbc[i][0] = static_cast<uint8_t>(i + 1 == mbc.size() ? mbc[i][0] | 0x80 : mbc[i][0] & 0x7F);
    }
    DMR_HeaderSeal(mbc[0].data(), DMR_MASK_MBC_HEADER);
    crc = DMR_BlockCrcUpdate(mbc[1].data(), 12, crc);
    DMR_BlockCrcSealLast(mbc[2].data(), crc);
    for (bool wrong : {false, true}) {
        Bytes seed{0};
        burst(seed, DMR_L2_BURST_MH, mbc[0]);
        burst(seed, DMR_L2_BURST_MC, mbc[1]);
        Block last = mbc[2];
        if (wrong) last[11] ^= 1;
        burst(seed, DMR_L2_BURST_MC, last);
        pause(seed, 4);
        Write("dmr_l2_rx", wrong ? "mbc-wrong-last-crc" : "mbc-three-blocks", seed);
    }

    // A voice LC header and a preamble CSBK with the wake-up slot taken.
    {
        Bytes seed{4};
        Block lc{0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x20};
        DMR_RsEncode1209(lc.data(), DMR_RS_MASK_VOICE_LC);
        burst(seed, DMR_L2_BURST_LC, lc);
        Block preamble{0xBD, 0x00, 0x80, 0x03, 0x00, 0x00, 0x10, 0x00, 0x00, 0x20};
        DMR_HeaderSeal(preamble.data(), DMR_MASK_CSBK);
        burst(seed, DMR_L2_BURST_CK, preamble);
        Block csbk{0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x20};
        DMR_HeaderSeal(csbk.data(), DMR_MASK_CSBK);
        burst(seed, DMR_L2_BURST_CK, csbk);
        Write("dmr_l2_rx", "wakeup-lc-header-and-preamble", seed);
    }

    // A confirmed rate-1/2 message announced with 3 blocks whose second
    // block carries serial number 20, then the terminator's wait runs out.
    {
        DMR_DataHeaderFields h{};
        h.dpf = DMR_DPF_CONFIRMED;
        h.group = true;
        h.responseRequested = true;
        h.sap = DMR_SAP_IP;
        h.destination = 0x000001;
        h.source = 0x123456;
        h.blocksToFollow = 3;
        h.fullMessage = true;
        Block header{};
        DMR_BuildDataHeader(header.data(), &h);
        for (uint8_t serial : {uint8_t{20}, uint8_t{127}}) {
            Bytes seed{2};
            burst(seed, DMR_L2_BURST_DH, header);
            const uint8_t serials[3] = {0, serial, 2};
            for (uint8_t n : serials) {
                Block block{};
                for (size_t k = 2; k < 12; ++k) block[k] = static_cast<uint8_t>(0x40 + n + k);
                DMR_ConfirmedBlockSeal(block.data(), DMR_RATE_HALF, n);
                burst(seed, DMR_L2_BURST_D2, block);
            }
            pause(seed, 31);
            pause(seed, 31);
            Write("dmr_l2_rx", "confirmed-block-serial-" + std::to_string(serial) + "-of-3", seed);
        }
    }

    // Link data records: 25 bytes as 24 and 1, and one whose length byte
    // says 30.
    auto data_record = [](uint8_t more, uint8_t length) {
        Bytes body(33, 0);
        body[0] = 0x40;  // channel word 0x4001
        body[1] = 0x01;
        body[2] = 6;  // link type: IP
        body[3] = 2;  // rate 1
        body[4] = more;
        for (size_t k = 8; k < 32; ++k) body[k] = static_cast<uint8_t>(0x60 + k);
        body[32] = length;
        return body;
    };
    {
        Bytes seed{0};
        record(seed, DIALUP_L2_DATA, data_record(1, 24));
        record(seed, DIALUP_L2_DATA, data_record(0, 1));
        record(seed, DIALUP_L2_STATUS, Bytes{0x40, 0x01, 0x04, 0x00, 0x00, 0x50});
        pause(seed, 12);
        Write("dmr_l2_rx", "link-data-24-and-1", seed);
    }
    {
        Bytes seed{0};
        record(seed, DIALUP_L2_DATA, data_record(0, 30));
        Write("dmr_l2_rx", "link-data-length-30", seed);
    }
}

// Received datagrams (dmr_datagrams): a full UDP/IPv4 datagram, compressed
// ones with a port identifier, with extended ports and through the port
// map, and the two reproducers of a header longer than its datagram: a full
// header of length nibble 15 in 40 bytes and a compressed header with both
// port identifiers 0 (9 bytes of header) in 7 bytes.
void DmrDatagramSeeds() {
    // settings, port map {4000, 99, 4001, 100}, group octet 225, individual octet 12
    auto head = [](uint8_t settings) {
        return Bytes{settings, 0x0F, 0xA0, 99, 0x0F, 0xA1, 100, 0xE1, 0x0C};
    };
    Bytes full = head(0x00);
    const Bytes ip = {0x45, 0x80, 0x00, 0x20, 0x00, 0x07, 0x00, 0x00, 0x0F, 0x11, 0x00, 0x00,
                      0x0D, 0x00, 0x00, 0x42, 0x0C, 0x00, 0x00, 0x01, 0x13, 0x98, 0x13, 0x98,
                      0x00, 0x0C, 0x00, 0x00, 'p', 'i', 'n', 'g'};
    full.insert(full.end(), ip.begin(), ip.end());
    Write("dmr_datagrams", "full", full);
    Bytes compressed = head(0x01);
    const Bytes c = {0x00, 0x07, 0x00, 0x01, 0x01, 'p', 'i', 'n', 'g'};
    compressed.insert(compressed.end(), c.begin(), c.end());
    Write("dmr_datagrams", "compressed-identifier", compressed);
    Bytes extended = head(0x01 | 0x0C);  // split after 3 bytes
    const Bytes e = {0x00, 0x07, 0x02, 0x00, 0x00, 0x13, 0x98, 0x13, 0x98, 'p', 'i', 'n', 'g'};
    extended.insert(extended.end(), e.begin(), e.end());
    Write("dmr_datagrams", "compressed-extended-ports", extended);
    Bytes mapped = head(0x03);
    const Bytes m = {0x00, 0x07, 0x00, 100, 100, 'p', 'i', 'n', 'g'};
    mapped.insert(mapped.end(), m.begin(), m.end());
    Write("dmr_datagrams", "compressed-port-map", mapped);
    Bytes nibble = head(0x00);
    nibble.push_back(0x4F);
    nibble.resize(nibble.size() + 39, 0x11);
    Write("dmr_datagrams", "full-header-beyond-datagram", nibble);
    Bytes shortc = head(0x01);
    shortc.resize(shortc.size() + 7, 0);
    Write("dmr_datagrams", "compressed-header-beyond-datagram", shortc);
}

// Tier III status messages (t3_status): u16 length, then the payload: an
// address list of three, a header only, an 8-bit and a 16-bit text, and a
// list whose length does not fall on an address.
void T3StatusSeeds() {
    Write("t3_status", "list", Bytes{0x00, 0x0A, 0xC0, 0x00, 0x10, 0x01, 0x00, 0x10, 0x02, 0xFF, 0xFF, 0xFE});
    Write("t3_status", "header", Bytes{0x00, 0x01, 0xE1});
    Write("t3_status", "text", Bytes{0x00, 0x0A, 0x70, 0x00, 0x01, 0x00, 0x20, 'h', 'e', 'l', 'l', 'o'});
    Write("t3_status", "wide-text", Bytes{0x00, 0x09, 0xF1, 0x00, 0x01, 0x00, 0x28, 0x00, 'o', 0x00, 'k'});
    Write("t3_status", "list-cut", Bytes{0x00, 0x05, 0x40, 0x00, 0x10, 0x01, 0x00});
}

// The conventional DMR services (dmr_services_rx): items as the target
// reads them. CSBKs to this radio built by the message encoders (call
// alert, check, function, acknowledgement), each served signalling request
// type with a text, the three kinds of data message, deliveries to every
// service slot the services take, and layer-2 session events.
void DmrServicesSeeds() {
    auto u24 = [](Bytes& seed, uint32_t v) {
        seed.push_back(static_cast<uint8_t>(v >> 16));
        seed.push_back(static_cast<uint8_t>(v >> 8));
        seed.push_back(static_cast<uint8_t>(v));
    };
    auto wait = [](Bytes& seed, uint8_t ticks) { seed.push_back(static_cast<uint8_t>(5 | ticks << 3)); };
    auto csbk = [&u24](Bytes& seed, uint32_t id, void* fields, uint32_t source, bool via_slots) {
        uint8_t buffer[64] = {};
        const T3_PduDescriptor* d = T3_FindPduDescriptor(id);
        if (d != nullptr && d->encode != nullptr) d->encode(fields, buffer);
        seed.push_back(static_cast<uint8_t>(0x80 | (via_slots ? 0x40 : 0)));  // to this radio
        seed.insert(seed.end(), buffer, buffer + 12);
        u24(seed, source);
    };
    auto request = [&u24](Bytes& seed, uint8_t type, uint8_t flags, const std::string& text) {
        seed.push_back(3);
        seed.insert(seed.end(), {type, 0x21, 2, 0});
        u24(seed, 300);
        seed.insert(seed.end(), {0x00, 0x05, flags, static_cast<uint8_t>(text.size())});
        seed.insert(seed.end(), text.begin(), text.end());
    };
    auto delivery = [&u24](Bytes& seed, uint8_t slot, uint8_t flags, const Bytes& bytes, const Bytes& context) {
        seed.push_back(static_cast<uint8_t>(0x81 | (context.empty() ? 0x40 : 0)));
        seed.push_back(slot);
        seed.push_back(flags);
        u24(seed, 55);
        seed.push_back(static_cast<uint8_t>(bytes.size()));
        seed.insert(seed.end(), bytes.begin(), bytes.end());
        seed.insert(seed.end(), context.begin(), context.end());
    };
    auto data = [&u24](Bytes& seed, uint8_t kind, uint8_t flags, const Bytes& block, uint16_t length,
                       const Bytes& payload, uint32_t destination, uint8_t group, uint8_t confirm) {
        seed.push_back(4);
        seed.insert(seed.end(), {kind, flags, static_cast<uint8_t>(block.size())});
        seed.insert(seed.end(), block.begin(), block.end());
        seed.push_back(static_cast<uint8_t>(length >> 8));
        seed.push_back(static_cast<uint8_t>(length));
        seed.push_back(static_cast<uint8_t>(payload.size()));
        seed.insert(seed.end(), payload.begin(), payload.end());
        u24(seed, destination);
        seed.insert(seed.end(), {group, confirm, 0, 0x42});
    };
    constexpr uint32_t kOwn = 100, kPeer = 55;

    Write("dmr_services_rx", "session-only", Bytes{0});
    Write("dmr_services_rx", "session-only-repeater", Bytes{1});
    {
        Bytes seed{0};
        T3_CallAlertFields alert{};
        alert.target = kOwn;
        alert.source = kPeer;
        csbk(seed, T3_MSG_CALL_ALERT, &alert, kPeer, false);
        wait(seed, 20);
        T3_CheckFields check{};
        check.code = 1;
        check.firstAddress = kPeer;
        check.secondAddress = kOwn;
        csbk(seed, T3_MSG_CHECK, &check, kPeer, true);
        wait(seed, 20);
        T3_FunctionFields function{};
        function.code = 127;
        function.target = kOwn;
        function.source = kPeer;
        csbk(seed, T3_MSG_FUNCTION, &function, kPeer, false);
        wait(seed, 31);
        Write("dmr_services_rx", "csbk-alert-check-function", seed);
    }
    {
        // A call alert sent, acknowledged by the peer.
        Bytes seed{0};
        request(seed, 2, 2, "55");
        wait(seed, 4);
        T3_AckFields ack{};
        ack.flag = 1;
        ack.code = 0x1F;
        ack.target = kOwn;
        ack.source = kPeer;
        csbk(seed, T3_MSG_ACK, &ack, kPeer, false);
        wait(seed, 31);
        Write("dmr_services_rx", "alert-request-acknowledged", seed);
    }
    for (uint8_t type = 0; type < 6; ++type) {
        Bytes seed{0};
        request(seed, type, static_cast<uint8_t>(type == 3 ? 1 : 2), "12");
        for (int i = 0; i < 4; ++i) wait(seed, 31);
        Write("dmr_services_rx", "request-type-" + std::to_string(type), seed);
    }
    {
        Bytes seed{2};  // packet data served
        data(seed, 2, 2, {}, 0, {0x00, 0x05}, kPeer, 0, 1);  // a status
        for (int i = 0; i < 4; ++i) wait(seed, 31);
        Bytes block(13, 0);
        block[1] = 0x01;
        for (int i = 0; i < 8; ++i) block[5 + i] = static_cast<uint8_t>('1' + i);
        block.insert(block.end(), {'h', 'e', 'l', 'l', 'o'});
        data(seed, 0, 3, block, 0, {}, kPeer, 0, 0);  // short data
        for (int i = 0; i < 4; ++i) wait(seed, 31);
        const Bytes payload = {'p', 'i', 'n', 'g', ' ', 'p', 'o', 'n', 'g'};
        data(seed, 4, 2, {}, static_cast<uint16_t>(payload.size()), payload, kPeer, 0, 1);  // a datagram
        for (int i = 0; i < 6; ++i) wait(seed, 31);
        Write("dmr_services_rx", "data-status-short-packet", seed);
    }
    {
        Bytes seed{6};  // packet data served, status data passed on
        const Bytes context = {1, 1, 2, 0x00, 0x07, 8};
        delivery(seed, 0, 0, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}, context);  // slot 17
        delivery(seed, 1, 0, {0x00, 0x01, '1', '2', '3', '4', '5', '6', '7', '8', 'h', 'i'}, context);  // slot 8
        delivery(seed, 2, 0, {0x00, 0x07}, context);                                                  // slot 9
        const Bytes udp = {0x00, 0x07, 0x00, 0x01, 0x01, 'p', 'i', 'n', 'g'};
        delivery(seed, 3, 0, udp, context);                         // slot 6
        delivery(seed, 4, 0, {0x01, 0x22, 0, 0, 0}, {});            // slot 10: an activity update
        delivery(seed, 5, 0, {}, {});                               // slot 11
        delivery(seed, 6, 0, {0, 0, 0, 0, 0, 0x64, 0, 0, 0x37}, {});  // slot 13
        delivery(seed, 7, 0, {}, {});                               // slot 19
        wait(seed, 31);
        Write("dmr_services_rx", "deliveries-every-slot", seed);
    }
    {
        Bytes seed{1};
        for (uint16_t bits : {0x0040, 0x0010, 0x0800, 0x0400, 0x2000, 0x4000}) {
            seed.insert(seed.end(), {2, static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits), 0xFB, 0x1E});
            wait(seed, 10);
        }
        Write("dmr_services_rx", "layer2-events", seed);
    }
    // Layer 2 reports its session stopped while the services' session runs:
    // the service modules are left running (the call-alert answer timer
    // stays on the heap after the session's stop).
    Write("dmr_services_rx", "repro-fault-1-stopped-event-while-running", Bytes{0, 2, 0x00, 0x01, 0, 0});
    // The session stops on a repeater channel while the wake-up sequence
    // ahead of a data message runs: the message's payload held for after
    // the wake-up stays on the heap (short data, and a datagram to the
    // default group).
    {
        Bytes seed{3};  // a repeater channel, packet data served
        Bytes block = {0x00, 0x01, 0x00, 0x00, 0x00};
        for (char c : std::string_view("12345678hello")) block.push_back(static_cast<uint8_t>(c));
        data(seed, 0, 3, block, 0, {}, kPeer, 0, 0);
        Write("dmr_services_rx", "repro-fault-2-stop-during-wakeup-short-data", seed);
    }
    {
        Bytes seed{3};
        data(seed, 4, 0, {}, 4, {'p', 'i', 'n', 'g'}, 0, 0, 0);
        Write("dmr_services_rx", "repro-fault-2-stop-during-wakeup-group-datagram", seed);
    }
    // The session stops on a repeater channel while the wake-up sequence
    // ahead of the radio's own voice runs: the voice LC stayed on the heap.
    Write("dmr_services_rx", "repro-fault-3-stop-during-voice-wakeup", Bytes{1, 0x87});
    // The transmit key pressed and released at once, twice, then pressed:
    // the MAC's "voice ended" of the first transmission reached the data
    // link after it had gone idle.
    Write("dmr_services_rx", "repro-fault-4-quick-key-presses", Bytes{0, 0xFF, 0x27, 0x55, 0xFF, 0x7F, 0xFF});
    // The same presses with time passing: the second release came while the
    // first transmission's terminator was out, ended that request with the
    // terminator unanswered, and the data link, left waiting for a burst,
    // stopped the radio on the next transmission's voice end.
    {
        Bytes seed{0, 0xFF, 0x27, 0x55, 0xFF, 0x7F};
        seed.insert(seed.end(), 17, 0x65);
        seed.push_back(0xFF);
        Write("dmr_services_rx", "repro-fault-5-second-stop-while-ending", seed);
    }
    // Voice: a peer's group call to the default group (LC header, embedded
    // LC, terminator, the reception's end), then the radio's own talkback
    // (key pressed, time, released); an individual call to this radio with
    // a privacy header ahead of it.
    auto lc = [](Bytes& seed, uint32_t kind, bool end, const Bytes& bytes) {
        seed.push_back(static_cast<uint8_t>(6 | (end ? 0x80 : 0)));
        seed.push_back(static_cast<uint8_t>(kind));
        seed.push_back(static_cast<uint8_t>(bytes.size()));
        seed.insert(seed.end(), bytes.begin(), bytes.end());
    };
    // A voice LC: FLCO, FID 0, service options 0, destination, source.
    auto voice_lc = [&u24](uint8_t flco, uint32_t destination, uint32_t source) {
        Bytes b{flco, 0, 0};
        u24(b, destination);
        u24(b, source);
        return b;
    };
    constexpr uint32_t kGroup = 200;
    {
        Bytes seed{0};
        const Bytes group_call = voice_lc(0, kGroup, kPeer);
        lc(seed, 1, false, group_call);
        wait(seed, 10);
        lc(seed, 3, false, group_call);
        wait(seed, 10);
        lc(seed, 2, true, group_call);
        lc(seed, 4, true, {});
        wait(seed, 5);
        seed.push_back(0x87);  // the key pressed: talkback to the group
        for (int i = 0; i < 4; ++i) wait(seed, 31);
        seed.push_back(0x07);  // released
        for (int i = 0; i < 4; ++i) wait(seed, 31);
        Write("dmr_services_rx", "voice-group-call-and-talkback", seed);
    }
    {
        Bytes seed{0};
        // Individual, key type 1, FID 0x10, key id 7, IV, to this radio.
        Bytes pi{0x01, 0x10, 7, 0x12, 0x34, 0x56, 0x78};
        u24(pi, kOwn);
        lc(seed, 0, false, pi);
        const Bytes call = voice_lc(3, kOwn, kPeer);
        lc(seed, 1, false, call);
        wait(seed, 10);
        lc(seed, 2, true, call);
        wait(seed, 31);
        Write("dmr_services_rx", "voice-individual-call-with-privacy-header", seed);
    }
}

// ---- UBX answers of the GPS receiver into the aiding store: records
// {class, id, u16 length (big-endian), payload}.

void GpsUbxSeeds() {
    auto record = [](Bytes& out, uint8_t cls, uint8_t id, const Bytes& payload) {
        out.push_back(cls);
        out.push_back(id);
        out.push_back(static_cast<uint8_t>(payload.size() >> 8));
        out.push_back(static_cast<uint8_t>(payload.size()));
        out.insert(out.end(), payload.begin(), payload.end());
    };
    auto words = [](uint32_t sv, uint32_t second, uint32_t count) {
        Bytes p;
        for (uint32_t v : {sv, second}) {
            for (int k = 0; k < 4; ++k) p.push_back(static_cast<uint8_t>(v >> (8 * k)));
        }
        for (uint32_t i = 0; i < count; ++i) {
            for (int k = 0; k < 4; ++k) p.push_back(static_cast<uint8_t>((sv * 1000 + i) >> (8 * k)));
        }
        return p;
    };
    Bytes poll;  // a whole poll's answers: ephemerides, HUI, almanacs
    for (uint32_t sv = 1; sv <= 32; ++sv) record(poll, 0x0B, 0x31, sv % 4 == 0 ? words(sv, 0, 0) : words(sv, 0x1000 + sv, 24));
    Bytes hui(72);
    for (size_t i = 0; i < hui.size(); ++i) hui[i] = static_cast<uint8_t>(i * 7);
    record(poll, 0x0B, 0x02, hui);
    for (uint32_t sv = 1; sv <= 32; ++sv) record(poll, 0x0B, 0x30, sv % 5 == 0 ? words(sv, 0, 0) : words(sv, 2400, 8));
    Write("gps_ubx", "poll-answers", poll);
    Bytes edges;  // satellites outside 1..32, lengths one short and one long
    record(edges, 0x0B, 0x31, words(0, 7, 24));
    record(edges, 0x0B, 0x31, words(33, 7, 24));
    record(edges, 0x0B, 0x30, words(0xFFFFFFFF, 7, 8));
    Bytes shortAlm = words(3, 7, 8);
    shortAlm.pop_back();
    record(edges, 0x0B, 0x30, shortAlm);
    Bytes longHui(73, 0x5A);
    record(edges, 0x0B, 0x02, longHui);
    Write("gps_ubx", "edge-lengths-and-satellites", edges);
    Bytes other;  // MON-HW, ACK and an empty frame are framed only
    Bytes monhw(60, 0);
    monhw[20] = 3;
    record(other, 0x0A, 0x09, monhw);
    record(other, 0x05, 0x01, Bytes{0x06, 0x3E});
    record(other, 0x06, 0x24, Bytes{});
    Write("gps_ubx", "other-frames", other);
}

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: fuzz_seeds CORPUS_DIR [RADIO_SIM_DATA_DIR]\n";
        return 2;
    }
    g_dir = argv[1];
    fuzz::InstallFatalStopHook();
    RleAndTextSeeds();
    GpsUbxSeeds();
    CodewordSeeds();
    MptDataSeeds();
    DmrBurstSeeds();
    DmrL2RxSeeds();
    DmrDatagramSeeds();
    DmrServicesSeeds();
    ConsoleParseSeeds();
    ConsoleFileCommandSeeds();
    T3StatusSeeds();
    PaiSeeds();
    FfskSeeds();
    TaggedBlockSeeds();
    BootArgSeeds();
    ErrorLogSeeds();

    const std::string_view texts[] = {codeplug::EmbeddedDefaultConfig(), codeplug::EmbeddedTrunkedConfig()};
    for (const char* t : {"codeplug_text", "codeplug_images"}) {
        Write(t, "default.cfg", texts[0]);
        Write(t, "trunked.cfg", texts[1]);
    }
    Write("codeplug_text", "small", std::string_view("# a comment\n0x01EC00 = 3\ntable 0x0104 entries 0\n"));
    codeplug::Config config;
    std::vector<std::string> errors;
    codeplug::Images images;
    std::string error;
    if (!codeplug::CompileConfig(texts[0], config, errors) || !codeplug::BuildImages(config, images, error)) {
        std::cerr << "fuzz_seeds: the default images: " << error << "\n";
        return 1;
    }
    DatabaseSeeds(images);
    SettingsSeeds();
    DspSeeds();
    UartSeeds();
    JournalSeeds();
    VolumeSeeds(argc == 3 ? argv[2] : "");
    return 0;
}

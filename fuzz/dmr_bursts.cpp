// Received DMR bursts: the checks and parsers of the burst formats on any
// bytes.
//
// Input: a type byte (its value modulo 17 is the burst type), a mask byte
// (bit 0-1: the Reed-Solomon mask, none, voice LC or terminator; bits 2-3:
// the data rate), then the burst's 28 payload bytes (a shorter input is
// padded with zeros); the whole input is also run through the message
// CRC-32. The burst check must not read or write past the burst; a
// Reed-Solomon word it accepts must be a codeword that differs from the
// received one in at most one byte; a parsed data terminator's send
// sequence fits its 3 bits; nothing stops the radio.
#include <array>
#include <cstdint>
#include <cstring>

#include "dmr/l2/dmr_formats.h"
#include "fuzz_support.h"

namespace {

constexpr uint32_t kRsMasks[4] = {0, DMR_RS_MASK_VOICE_LC, DMR_RS_MASK_TERMINATOR, 0};

void CheckReedSolomon(const uint8_t* received, uint32_t mask) {
    std::array<uint8_t, 12> word{};
    std::memcpy(word.data(), received, 12);
    const uint32_t result = DMR_RsDecode1209(word.data(), mask);
    // The received word with its mask removed, as the decoder sees it.
    std::array<uint8_t, 12> plain{};
    std::memcpy(plain.data(), received, 12);
    plain[9] ^= static_cast<uint8_t>(mask >> 16);
    plain[10] ^= static_cast<uint8_t>(mask >> 8);
    plain[11] ^= static_cast<uint8_t>(mask);
    int changed = 0;
    for (size_t i = 0; i < 12; ++i) changed += word[i] != plain[i] ? 1 : 0;
    if (result == 0) {
        if (changed != 0) fuzz::Finding("a refused word was changed");
        return;
    }
    if (result != 1) fuzz::Finding("decoder result out of range");
    if (changed > 1) fuzz::Finding("a correction changed more than one byte");
    std::array<uint8_t, 12> again = word;
    DMR_RsEncode1209(again.data(), 0);
    if (again != word) fuzz::Finding("an accepted word is no codeword");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return -1;
    fuzz::Input in(data, size);
    const uint8_t type = in.U8();
    const uint8_t modes = in.U8();
    std::array<uint8_t, DMR_L2_BURST_BYTES> bytes{};
    for (uint8_t& b : bytes) b = in.U8();

    CheckReedSolomon(bytes.data(), kRsMasks[modes & 3]);

    // Exactly the burst record: a read or write past it is caught.
    auto* burst = new DMR_L2Burst{};
    burst->type = type % 17u;
    std::memcpy(burst->payload, bytes.data(), bytes.size());
    DMR_L2CheckBurst(burst);
    delete burst;

    std::array<uint8_t, 12> header{};
    std::memcpy(header.data(), bytes.data(), 12);
    DMR_ResponseHeaderFields response{};
    DMR_ParseResponseHeader(header.data(), &response);
    DMR_UdtAppendedBlocks(header.data());
    DMR_MbcBlockIsLast(header.data());
    if (DMR_IsDataTerminator(header.data(), (modes & 0x10) != 0)) {
        DMR_DataTerminatorFields fields{};
        DMR_ParseDataTerminator(header.data(), &fields);
        if (fields.sendSequence > 7) fuzz::Finding("send sequence past its 3 bits");
    }
    std::array<uint8_t, 10> lc{};
    std::memcpy(lc.data(), bytes.data(), 10);
    DMR_EmbeddedLcValid(lc.data());
    std::array<uint8_t, 5> short_lc{};
    DMR_ShortLcReceive(bytes.data(), short_lc.data());
    DMR_ReverseChannelValid(bytes.data());

    const uint32_t rate = (modes >> 2) & 3;
    if (rate <= DMR_RATE_ONE) {
        // A confirmed block of the rate: its payload and the two bytes of
        // serial and CRC-9, exactly.
        const uint32_t n = DMR_BlockPayloadBytes(rate, true) + 2;
        if (n <= bytes.size()) {
            auto* block = new uint8_t[n];
            std::memcpy(block, bytes.data(), n);
            uint8_t serial = 0;
            DMR_ConfirmedBlockValid(block, rate, &serial);
            delete[] block;
        }
    }
    uint8_t crc[4];
    DMR_MessageCrc32Put(crc, DMR_MessageCrc32Update(data, static_cast<uint32_t>(size), 0xFFFFFFFF));
    return 0;
}

// Typed parameter lists: texts, tokens, bytes, flavour checks, and the
// continuations that answer long texts and string lists in parts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "drivers/driver_support.h"
#include "system/os_heap.h"
#include "system/os_ptr32.h"
#include "system/sidata.h"
#include "system/sidata_text_values.h"

namespace sidata_test {

namespace {

// Checks how a parameter list, which holds one flavour of data at a time, takes in texts, tokens,
// numbers and bytes, and what happens at its limits. The test bodies run inside drvtest::OnBoard,
// and its result tells afterwards whether the run met a fatal stop. Where a stop is expected, the
// last call must not return, so an ADD_FAILURE stands behind it. The reply tests fill one reused
// reply body part by part, while a state object outside the body carries the progress.
TEST(Sidata, SetStringFitsAt340AndCutsAt341) {
    const auto r = drvtest::OnBoard([] {
        for (size_t chars : {340u, 341u, 0u}) {
            SCOPED_TRACE(chars);
            sidata_ParamList l;
            const std::string text(chars, 'q');
            // A starting value that no case expects, so a length left unwritten shows up even for
            // the empty text.
            uint32_t length = 99;
            EXPECT_EQ(sidata_SetString(&l, text.c_str(), &length), chars <= 340 ? 1u : 0u);
            EXPECT_EQ(length, chars <= 340 ? chars : 340u);
            EXPECT_EQ(std::string(sidata_GetString(&l)), text.substr(0, 340));
            EXPECT_EQ(l.flavour, sidata_FLAVOUR_STRING);
        }
        sidata_ParamList l;
        // The return value is the full formatted length, 400, not what was kept. Formatting keeps
        // 339 characters, one fewer than SetString does.
        EXPECT_EQ(sidata_FormatString(&l, "%s", std::string(400, 'f').c_str()), 400);
        EXPECT_EQ(std::strlen(sidata_GetString(&l)), 339u);
        // AppendString cuts at 340; AppendChar then refuses.
        sidata_AppendString(&l, "xyz");
        // From 339 characters only the "x" of "xyz" still fits.
        EXPECT_EQ(std::strlen(sidata_GetString(&l)), 340u);
        // The result is the reverse of SetString's: 1 means the character was refused, 0 that it
        // was added.
        EXPECT_EQ(sidata_AppendChar(&l, 'z'), 1u);
        EXPECT_EQ(std::strlen(sidata_GetString(&l)), 340u);
        sidata_SetStringOrFail(&l, "ab");
        EXPECT_EQ(sidata_AppendChar(&l, 'c'), 0u);
        EXPECT_STREQ(sidata_GetString(&l), "abc");
    });
    EXPECT_FALSE(r.fatal);
}

TEST(Sidata, SetStringOrFailStopsOnACutText) {
    const auto r = drvtest::OnBoard([] {
        sidata_ParamList l;
        // One character over the limit, where plain SetString would cut the text and return 0.
        sidata_SetStringOrFail(&l, std::string(341, 'x').c_str());
        ADD_FAILURE() << "no stop";
    });
    EXPECT_TRUE(r.fatal);
}

// The tokens are those expected in the list even when the result is 0, since a failed call still
// keeps what it took in before the limit.
struct TokenCase {
    std::string text;
    uint32_t result;
    std::vector<std::string> tokens;
};

TEST(Sidata, CommandLineTokens) {
    std::string many;
    std::vector<std::string> first64;
    // 65 tokens of two characters make 130, well below the text limit, so only the token count can
    // make this case fail.
    for (int i = 0; i < 65; ++i) {
        many += "t ";
        if (i < 64) first64.push_back("t");
    }
    // Spaces and tabs both separate, and runs of them yield no empty tokens. Unlike SetString,
    // which returns 0 at 341 characters, the command line reports failure only from 342.
    const std::vector<TokenCase> cases = {
        {"  a\tb  c ", 1, {"a", "b", "c"}},
        {"", 1, {}},
        {" \t ", 1, {}},
        {many, 0, first64},  // a 65th token fails
        {std::string(341, 'w'), 1, {std::string(340, 'w')}},  // 341 still succeeds, one lost
        {std::string(342, 'w'), 0, {std::string(340, 'w')}},
    };
    const auto r = drvtest::OnBoard([&cases] {
        for (const TokenCase& c : cases) {
            SCOPED_TRACE(c.text.substr(0, 20));
            sidata_ParamList l;
            EXPECT_EQ(sidata_SetCommandLine(&l, c.text.c_str()), c.result);
            // A wrong count ends the body here, before the loop compares arguments that may not
            // exist.
            ASSERT_EQ(sidata_GetArgCount(&l), c.tokens.size());
            for (uint32_t i = 0; i < c.tokens.size(); ++i) EXPECT_EQ(sidata_GetArg(&l, i), c.tokens[i]);
            EXPECT_EQ(sidata_GetArg(&l, static_cast<uint32_t>(c.tokens.size())), nullptr);
        }
        // A copied list yields the same tokens from its own text.
        sidata_ParamList a;
        sidata_SetCommandLine(&a, "fs ls /x");
        sidata_ParamList b;
        std::memcpy(&b, &a, sizeof b);
        // Wiping the source exposes any token that still refers to the first list instead of the
        // copy.
        std::memset(&a, 0, sizeof a);
        ASSERT_EQ(sidata_GetArgCount(&b), 3u);
        EXPECT_STREQ(sidata_GetArg(&b, 2), "/x");
        EXPECT_GE(sidata_GetArg(&b, 2), reinterpret_cast<const char*>(&b));
        EXPECT_LT(sidata_GetArg(&b, 2), reinterpret_cast<const char*>(&b + 1));
        // Keywords: exact and case-sensitive; -1 without tokens.
        static const char* const kWords[] = {"ls", "FS", "fs", nullptr};
        // The first token decides: "ls" is also a token of this list and stands first in the
        // table, yet the answer is 2, the index of "fs".
        EXPECT_EQ(sidata_MatchKeyword(&b, kWords), 2);
        sidata_SetCommandLine(&b, "Fs");
        EXPECT_EQ(sidata_MatchKeyword(&b, kWords), -1);
        sidata_SetCommandLine(&b, "");
        EXPECT_EQ(sidata_MatchKeyword(&b, kWords), -1);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(Sidata, InitEmptiesEachFlavour) {
    const auto r = drvtest::OnBoard([] {
        sidata_ParamList l;
        // Garbage in the whole list proves that the values read below come from Init and not from
        // memory that happened to be zero.
        std::memset(&l, 0x55, sizeof l);
        sidata_Init(&l, sidata_FLAVOUR_INT_16S_WITH_PREFIX);
        EXPECT_EQ(sidata_GetPrefix(&l), -1);
        EXPECT_EQ(sidata_GetValueCount(&l), 0u);
        EXPECT_EQ(sidata_GetValueFree(&l), 32u);
        sidata_SetPrefix(&l, 20);
        sidata_AddValue(&l, -2);
        EXPECT_EQ(sidata_GetValue(&l, 0), -2);
        // One value uses one of the 32 places; the prefix takes none.
        EXPECT_EQ(sidata_GetValueFree(&l), 31u);
        // The list is reused with the old prefix and value still in it, so Init must replace them
        // with the new flavour's defaults.
        sidata_Init(&l, sidata_FLAVOUR_STRING_WITH_TWO_INT_16S);
        EXPECT_EQ(sidata_GetFirst(&l), -1);
        EXPECT_EQ(sidata_GetSecond(&l), -1);
        sidata_SetFirst(&l, 4);
        sidata_SetSecond(&l, 5);
        sidata_SetText(&l, "word", 4);
        // Read back after SetText, to show that storing the text leaves both numbers alone.
        EXPECT_EQ(sidata_GetFirst(&l), 4);
        EXPECT_EQ(sidata_GetSecond(&l), 5);
        EXPECT_STREQ(sidata_GetText(&l), "word");
        sidata_Init(&l, sidata_FLAVOUR_COMMAND_LINE);
        EXPECT_EQ(sidata_GetArgCount(&l), 0u);
        // A flavour above 8 is reported and stored.
        const unsigned before = drvtest::ReportsOf(sidata_ERR_BAD_FLAVOUR, 9);
        sidata_Init(&l, 9);
        EXPECT_EQ(sidata_GetFlavour(&l), 9u);
        // Compared with a count taken beforehand, so that only the report from this Init matters.
        EXPECT_EQ(drvtest::ReportsOf(sidata_ERR_BAD_FLAVOUR, 9), before + 1);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(Sidata, BytesAndFlavourMismatch) {
    const auto r = drvtest::OnBoard([] {
        sidata_ParamList l;
        sidata_Init(&l, sidata_FLAVOUR_INT_8U);
        // Each byte holds its own index, so reading byte 127 below also proves that the last place
        // was filled.
        for (uint32_t i = 0; i < sidata_BYTES_MAX; ++i) EXPECT_EQ(sidata_AddByte(&l, static_cast<uint8_t>(i)), 1u);
        EXPECT_EQ(sidata_AddByte(&l, 1), 0u);  // full
        EXPECT_EQ(sidata_GetByteCount(&l), 128u);
        EXPECT_EQ(sidata_GetBytesCount(&l), 128u);
        EXPECT_EQ(sidata_GetByte(&l, 127), 127);
        // Another flavour's accessor reports and carries on with the bytes.
        const unsigned before = drvtest::ReportsOf(sidata_ERR_FLAVOUR, sidata_FLAVOUR_INT_8U);
        // The call returns the byte count, 128, unconverted, and the report carries the flavour
        // the list really has.
        EXPECT_EQ(sidata_GetInt32sCount(&l), 128u);
        EXPECT_EQ(drvtest::ReportsOf(sidata_ERR_FLAVOUR, sidata_FLAVOUR_INT_8U), before + 1);
        // The list is still full from the loop above; where AddByte returned 0, this variant stops
        // with sidata_ERR_FULL.
        sidata_AddByteOrFail(&l, 1);
        ADD_FAILURE() << "no stop";
    });
    EXPECT_TRUE(r.fatal);
    EXPECT_EQ(r.code, sidata_ERR_FULL);
}

TEST(Sidata, IndexPastTheLayoutTraps) {
    const auto r = drvtest::OnBoard([] {
        sidata_ParamList l;
        sidata_Init(&l, sidata_FLAVOUR_INT_32S);
        (void)sidata_GetInt32s(&l, sidata_INTS_MAX);
        ADD_FAILURE() << "no stop";
    });
    EXPECT_TRUE(r.fatal);
    EXPECT_EQ(r.code, sidata_FATAL_LAYOUT);
}

TEST(SidataReplies, LongTextInPartsOf340) {
    const auto r = drvtest::OnBoard([] {
        // 690 letters and a terminator. The text must come from OS_Malloc because the state's last
        // field, 1, hands it over to be released after the final part.
        auto* text = static_cast<char*>(OS_Malloc(691));
        for (int i = 0; i < 690; ++i) text[i] = static_cast<char>('a' + i % 26);
        text[690] = 0;
        SICCTM_LongText state{text, 0, 690, 1};
        std::vector<size_t> lengths;
        std::vector<uint8_t> finals;
        std::string joined;
        SICCTM_ReplyBody body;
        SICCTM_InitReplyBody(&body, 3);
        SICCTM_ContinueLongText(&body, OS_PtrToU32(&state));
        // Three parts are expected (340 + 340 + 10 = 690); the bound of five ends the loop if the
        // continuation never finishes.
        for (int part = 0; part < 5; ++part) {
            lengths.push_back(std::strlen(body.results.text));
            finals.push_back(body.final_part);
            joined += body.results.text;
            if (!body.continuation) break;
            // Both values are copied out before the body is initialised again for the next part.
            SICCTM_Continuation* next = body.continuation.get();
            const uint32_t data = body.continuation_data;
            SICCTM_InitReplyBody(&body, 3);
            next(&body, data);
        }
        EXPECT_EQ(lengths, (std::vector<size_t>{340, 340, 10}));
        EXPECT_EQ(finals, (std::vector<uint8_t>{0, 0, 1}));
        EXPECT_EQ(joined.size(), 690u);
        EXPECT_EQ(state.text, nullptr);  // the owned text was released
        // An offset beyond the text is a fatal stop.
        SICCTM_LongText bad{"abc", 4, 3, 0};
        // Offset 4 is past length 3. The last field is 0 here because a literal must not be
        // released.
        SICCTM_ContinueLongText(&body, OS_PtrToU32(&bad));
        ADD_FAILURE() << "no stop";
    });
    EXPECT_TRUE(r.fatal);
    EXPECT_EQ(r.code, SICCTM_FATAL_LONG_TEXT_OFFSET);
}

TEST(SidataReplies, StringListPartsEndInACarriageReturn) {
    static const char* const kTexts[] = {"one", "two", "three"};
    const auto r = drvtest::OnBoard([] {
        SICCTM_StringList list{kTexts, 0, 3};
        std::vector<std::string> parts;
        std::vector<uint8_t> finals;
        SICCTM_ReplyBody body;
        SICCTM_InitReplyBody(&body, 3);
        SICCTM_ContinueStringList(&body, OS_PtrToU32(&list));
        for (int part = 0; part < 5; ++part) {
            parts.push_back(body.results.text);
            finals.push_back(body.final_part);
            if (!body.continuation) break;
            SICCTM_InitReplyBody(&body, 3);
            // Called directly with the same list, whose stored index moves on by one text per
            // call; body.continuation only tells whether more follows.
            SICCTM_ContinueStringList(&body, OS_PtrToU32(&list));
        }
        // Each text gets a part of its own, although all three would fit into one.
        EXPECT_EQ(parts, (std::vector<std::string>{"one\r", "two\r", "three\r"}));
        EXPECT_EQ(finals, (std::vector<uint8_t>{0, 0, 1}));
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace sidata_test

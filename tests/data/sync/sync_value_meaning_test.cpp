// Whether a text holds another side's change when the base it was made over is kept as a digest
// (a text far larger than a base keeps whole): the same answer as with the whole base, where
// the two sides' changes lie apart.

#include "data/sync/row_bases.h"
#include "data/sync/sync_value_meaning.h"

#include <gtest/gtest.h>

#include <string>

namespace corvanta {
namespace {

const std::string kKey = "canonical_markdown";

// A text of distinct words, larger than a base keeps whole.
std::string largeBase()
{
    std::string out;
    for (int i = 0; out.size() < std::size_t(kBaseValueBytes) + 4096; ++i)
        out += "word" + std::to_string(i) + ' ';
    return out;
}

std::string inserted(std::string text, std::size_t at, const std::string& what)
{
    return text.insert(at, what);
}

std::size_t commonPrefix(const std::string& a, const std::string& b)
{
    std::size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n])
        ++n;
    return n;
}

struct HoldsCase {
    const char* name;
    // The change of one side over the base, and the other side's text.
    std::string (*changed)(const std::string& base);
    std::string (*other)(const std::string& base, const std::string& changed);
    bool holds;
};

const HoldsCase kHoldsCases[] = {
    {"AppendedThenAppendedTo", [](const std::string& b) { return b + " mine"; },
        [](const std::string&, const std::string& c) { return c + " theirs"; }, true},
    {"InsertedInTheMiddleThenAppendedTo", [](const std::string& b) { return inserted(b, b.size() / 2, " mine"); },
        [](const std::string&, const std::string& c) { return c + " theirs"; }, true},
    {"InsertedInTheMiddleThenInsertedAtTheStart",
        [](const std::string& b) { return inserted(b, b.size() / 2, " mine"); },
        [](const std::string&, const std::string& c) { return "theirs " + c; }, true},
    {"ChangedAtTheStartThenAppendedTo", [](const std::string& b) { return "Mine: " + b.substr(3); },
        [](const std::string&, const std::string& c) { return c + " theirs"; }, true},
    {"CutInTheMiddleThenAppendedTo",
        [](const std::string& b) { return b.substr(0, b.size() / 2) + b.substr(b.size() / 2 + 100); },
        [](const std::string&, const std::string& c) { return c + " theirs"; }, true},
    // Written inside the change, or as a replacement: not with the change in view.
    {"AppendedThenTheAppendRewritten", [](const std::string& b) { return b + " mine"; },
        [](const std::string&, const std::string& c) { return c.substr(0, c.size() - 4) + "yours"; }, false},
    {"InsertedThenInsertedIntoIt", [](const std::string& b) { return inserted(b, b.size() / 2, " mine and more"); },
        [](const std::string&, const std::string& c) { return inserted(c, c.size() / 2, "theirs "); }, false},
    {"CutThenWrittenWhereItWas",
        [](const std::string& b) { return b.substr(0, b.size() / 2) + b.substr(b.size() / 2 + 100); },
        [](const std::string& b, const std::string& c) { return inserted(c, commonPrefix(b, c), "theirs"); }, false},
    {"AppendedThenSetBack", [](const std::string& b) { return b + " mine"; },
        [](const std::string&, const std::string& c) { return c.substr(0, c.size() - 5); }, false},
};

void PrintTo(const HoldsCase& c, std::ostream* os)
{
    *os << c.name;
}

class LargeBaseDigest : public ::testing::TestWithParam<HoldsCase> {};

TEST_P(LargeBaseDigest, TellsAChangeHeldAsTheWholeBaseDoes)
{
    const HoldsCase& c = GetParam();
    const std::string base = largeBase();
    const std::string changed = c.changed(base);
    const std::string other = c.other(base, changed);
    const Json digest = syncValueDigest(kKey, Json(base));
    ASSERT_TRUE(isSyncValueDigest(digest));

    EXPECT_EQ(syncValueHoldsChange(kKey, Json(base), Json(changed), Json(other)), c.holds) << "whole base";
    EXPECT_EQ(syncValueHoldsChange(kKey, digest, Json(changed), Json(other)), c.holds) << "base as its digest";
    // The digest still means the base, and nothing else.
    EXPECT_TRUE(sameSyncValueMeaning(kKey, digest, Json(base)));
    EXPECT_FALSE(sameSyncValueMeaning(kKey, digest, Json(changed)));
    EXPECT_EQ(syncTextDigest(kKey, base), digest);
}

INSTANTIATE_TEST_SUITE_P(Cases, LargeBaseDigest, ::testing::ValuesIn(kHoldsCases),
    [](const ::testing::TestParamInfo<HoldsCase>& info) { return std::string(info.param.name); });

// Two values that differ in form may mean the same: a stamp in another form, spaces around a
// text the repositories trim, a number written otherwise. Texts meant as they are differ in
// any byte.
TEST(SyncValueMeaning, FormsOfOneMeaningAreTheSameAndOtherTextsDiffer)
{
    struct Case {
        const char* key;
        Json a;
        Json b;
        bool same;
    };
    const std::string large(20000, 'x');
    const Case cases[] = {
        {"title", "Plan", "  Plan ", true},
        {"title", "Plan", "Plan\u00a0", true},
        {"title", "\u00e9t\u00e9", "\u00e9t\u00e9 ", true},
        {"title", "Plan", "plan", false},
        {"title", "   ", nullptr, true},
        {"project_id", "p-1", " p-1", true},
        {"canonical_markdown", "Plan", " Plan", false},
        {"canonical_markdown", "", nullptr, true},
        {"canonical_markdown", large + "a", large + "b", false},
        {"canonical_markdown", large, large, true},
        {"updated_at", "2026-03-01T10:00:00.000Z", "2026-03-01T11:00:00+01:00", true},
        {"updated_at", "2026-03-01T10:00:00.000Z", "2026-03-01T10:00:01.000Z", false},
        {"content_type", nullptr, "general_post", true},
        {"content_type", "thread", "general_post", false},
        {"tone", 1, 1.0, true},
        {"tone", 1, "1", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sameSyncValueMeaning(c.key, c.a, c.b), c.same) << c.key << ": " << c.a.dump() << " / " << c.b.dump();
        EXPECT_EQ(sameSyncValueMeaning(c.key, c.b, c.a), c.same) << c.key << ": " << c.b.dump() << " / " << c.a.dump();
    }
}

// A text's digest is worked out in one pass over its words for a text meant as it is, and step
// by step for one that may need trimming: where neither differs, nor may the digests, at any
// length around a word's end or an anchor's, or what earlier files keep would stop matching.
TEST(SyncValueMeaning, OnePassDigestOfATextIsTheStepByStepOne)
{
    const std::string words = largeBase() + largeBase() + largeBase();
    for (const std::size_t size : {1, 6, 7, 8, 9, 15, 16, 17, 1023, 1024, 1025, 16391, 40960, 40967, 45001}) {
        // No space at either end, so the trimmed key means the same bytes.
        std::string text = words.substr(words.size() - size);
        text.front() = 'a';
        text.back() = 'z';
        EXPECT_EQ(syncValueDigest(kKey, Json(text)), syncValueDigest("title", Json(text))) << size;
        EXPECT_EQ(syncTextDigest(kKey, text), syncValueDigest("title", Json(text))) << size;
    }
}

} // namespace
} // namespace corvanta

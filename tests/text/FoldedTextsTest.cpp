// Searching many folded texts at once gives what a find in each text gives.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/text/FoldedTexts.h"

namespace {

std::vector<uint32_t> expected(const std::vector<std::string> &texts, std::string_view part) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < texts.size(); ++i)
        if (std::string_view(texts[i]).find(part) != std::string_view::npos) out.push_back(static_cast<uint32_t>(i));
    return out;
}

std::vector<uint32_t> found(const vdz::text::FoldedTexts &texts, std::string_view part) {
    std::vector<uint32_t> places(texts.size());
    places.resize(texts.find(part, places.data()));
    return places;
}

vdz::text::FoldedTexts block(const std::vector<std::string> &texts) {
    vdz::text::FoldedTexts out;
    for (const auto &t : texts) out.add(t);
    return out;
}

// A part may be found only whole inside one text: neither across the end of one text into
// the next nor into what lies past the last one.
TEST(FoldedTexts, APartIsFoundOnlyInsideOneText) {
    const std::vector<std::string> texts = {"ab", "cd", "", "abc", "a", std::string("x\0y", 3), "a"};
    const auto all = block(texts);
    struct Case {
        std::string part;
        std::vector<uint32_t> places;
    } cases[] = {
        {"bc", {3}},
        {"bcd", {}},                     // "ab" then "cd"
        {"ab", {0, 3}},
        {"a", {0, 3, 4, 6}},
        {"c", {1, 3}},
        {"ca", {}},                      // "abc" then "a"
        {std::string("a\0", 2), {}},     // the last text, then the zeros after it
        {std::string("\0", 1), {5}},
        {std::string("x\0y", 3), {5}},
        {"abcd", {}},
        {"", {0, 1, 2, 3, 4, 5, 6}},
    };
    for (const auto &c : cases) EXPECT_EQ(found(all, c.part), c.places) << '"' << c.part << '"';
    EXPECT_EQ(all.at(3), "abc");
    EXPECT_EQ(all.at(2), "");
}

// Random texts of a few letters, so that parts nearly match everywhere, of every length up
// to several hundred bytes (past one read of marks), with bytes of multi-byte characters;
// parts are cut from the texts, also across two of them, and are up to 20 bytes long (past
// the bytes that marks are made from).
TEST(FoldedTexts, FindsWhatFindInEachTextFinds) {
    std::mt19937 random(7);
    const std::string letters[] = {"a", "b", "e", " ", "\xC3\xA9", "\xC3\x9F", "1"};
    auto text = [&](size_t length) {
        std::string t;
        while (t.size() < length) t += letters[random() % std::size(letters)];
        return t;
    };
    std::vector<std::string> texts;
    for (size_t i = 0; i < 3000; ++i) {
        size_t kind = random() % 20;
        texts.push_back(text(kind == 0 ? 0 : kind == 1 ? 50 + random() % 400 : 1 + random() % 30));
    }
    const auto all = block(texts);
    ASSERT_EQ(all.size(), texts.size());
    std::string joined;
    for (const auto &t : texts) joined += t;
    size_t compared = 0;
    for (size_t round = 0; round < 400; ++round) {
        size_t length = 1 + round % 20;
        std::string part = joined.substr(random() % (joined.size() - length), length);
        auto want = expected(texts, part);
        ASSERT_EQ(found(all, part), want) << '"' << part << '"';
        compared += !want.empty();
    }
    EXPECT_GT(compared, 200u) << "most parts should be found somewhere";
}

TEST(FoldedTexts, ClearedTextsAreSearchedAfresh) {
    vdz::text::FoldedTexts texts = block({"meyer", "smith"});
    EXPECT_EQ(found(texts, "mi"), std::vector<uint32_t>{1});
    texts.clear();
    EXPECT_EQ(texts.size(), 0u);
    EXPECT_TRUE(found(texts, "mi").empty());
    texts.add("mila");
    EXPECT_EQ(found(texts, "mi"), std::vector<uint32_t>{0});
    EXPECT_TRUE(found(texts, "smith").empty());
}

}  // namespace

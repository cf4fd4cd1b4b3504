// The shipped layouts against the shipped strings tables: every text a layout shows (window
// titles, labels, button titles, popup items, column titles, tab labels, placeholders) has an
// entry in the default table of every language the bundle has, so that a text added to a
// layout cannot stay in English in one of them unnoticed.
#include <fstream>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/bundle/Bundle.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

void collectTexts(const json &node, std::set<std::string> &texts) {
    if (node.is_object()) {
        for (auto it = node.begin(); it != node.end(); ++it) {
            const std::string &key = it.key();
            if ((key == "title" || key == "text" || key == "label" || key == "placeholder") && it->is_string()) {
                if (!it->get<std::string>().empty()) texts.insert(it->get<std::string>());
            } else if (key == "items" && it->is_array()) {
                for (const auto &item : *it) {
                    if (item.is_string()) texts.insert(item.get<std::string>());
                    else if (item.is_object() && item.contains("title")) texts.insert(item["title"].get<std::string>());
                }
            } else {
                collectTexts(*it, texts);
            }
        }
    } else if (node.is_array()) {
        for (const auto &child : node) collectTexts(child, texts);
    }
}

TEST(ShippedTexts, EveryTextOfEveryLayoutIsInEveryLanguagesTable) {
    const fs::path resources = vdz::test::buildDir() / "VuruzoDoz.plugin/Contents/Resources";
    auto bundle = vdz::bundle::Bundle::open(vdz::test::buildDir() / "VuruzoDoz.plugin");
    ASSERT_TRUE(bundle);
    std::set<std::string> texts;
    for (const auto &entry : fs::directory_iterator(resources / "Layouts")) {
        std::ifstream in(entry.path());
        collectTexts(json::parse(in), texts);
    }
    // The search fields' placeholder once slipped through; it must be among what is checked.
    ASSERT_TRUE(texts.count("Search"));
    std::vector<std::string> languages;
    for (const auto &entry : fs::directory_iterator(resources))
        if (entry.path().extension() == ".lproj") languages.push_back(entry.path().stem().string());
    ASSERT_GE(languages.size(), 2u);
    const std::string missing = "\x01 missing";
    for (const auto &language : languages) {
        bundle->setPreferredLanguages({language});
        for (const auto &text : texts)
            EXPECT_NE(bundle->localizedStringForKey_value_table(text, missing, std::nullopt), missing) << language << ": " << text;
    }
}

}  // namespace

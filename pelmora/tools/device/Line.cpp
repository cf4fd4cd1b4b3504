/*
 * Turns a line file into a table from number to list of answers, and looks up what a given call
 * gets. load() refuses the whole file at the first bad entry, so a Line it returns has at least
 * one answer for each number in it, which answer() relies on. No calls are counted here: the
 * caller says which one it is.
 */
#include "pelmora/tools/device/Line.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace pelmora::device {

const char *answerName(Answer a) {
    switch (a) {
    case Answer::Answer: return "answer";
    case Answer::Busy: return "busy";
    case Answer::NoAnswer: return "no-answer";
    case Answer::Failure: return "failure";
    }
    return "answer";
}

std::optional<Line> Line::load(const std::string &path, std::string *why) {
    std::ifstream in(path, std::ios::binary);
    // The comma sets the reason and then returns nothing; `why` is written unchecked, so it must
    // not be null.
    if (!in) return *why = "cannot read the line file " + path, std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    auto j = nlohmann::json::parse(text.str(), nullptr, false);
    if (!j.is_object()) return *why = path + ": not a JSON object of numbers to answers", std::nullopt;
    Line line;
    for (auto it = j.begin(); it != j.end(); ++it) {
        const std::string number = nlohmann::json(it.key()).dump();
        // An empty list would make size() - 1 in answer() wrap around and index past the end.
        if (!it->is_array() || it->empty()) return *why = path + ": " + number + " needs a list of answers", std::nullopt;
        std::vector<Answer> answers;
        for (const auto &a : *it) {
            std::string word = a.is_string() ? a.get<std::string>() : "";
            if (word == "answer") answers.push_back(Answer::Answer);
            else if (word == "busy") answers.push_back(Answer::Busy);
            else if (word == "no-answer") answers.push_back(Answer::NoAnswer);
            else if (word == "failure") answers.push_back(Answer::Failure);
            else
                return *why = path + ": " + number + ": " + a.dump() + " is none of answer, busy, no-answer, failure",
                       std::nullopt;
        }
        line.answers_[it.key()] = std::move(answers);
    }
    return line;
}

Answer Line::answer(const std::string &number, size_t call) const {
    auto it = answers_.find(number);
    if (it == answers_.end()) it = answers_.find("*");
    if (it == answers_.end()) return Answer::Answer;
    // With busy, busy, answer, call 1 gets index 1, busy, and call 5 gets min(5, 2), the last one,
    // answer.
    return it->second[std::min(call, it->second.size() - 1)];
}

}  // namespace pelmora::device

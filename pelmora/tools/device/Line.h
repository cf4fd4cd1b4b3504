#pragma once
// The device's telephone line, emulated: how each number answers its calls in turn. A line
// file is a JSON object from a number (or "*", any other number) to the answers its calls
// get, one per call, the last one repeating:
//
//   {"0301 5550": ["busy", "busy", "answer"], "0301 5551": ["failure"], "*": ["answer"]}
//
// Without a file, or for a number it does not name and without "*", every call is answered.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pelmora::device {

enum class Answer { Answer, Busy, NoAnswer, Failure };

const char *answerName(Answer a);

class Line {
public:
    Line() = default;
    // Reads a line file; nothing with `why` set when it is not one.
    static std::optional<Line> load(const std::string &path, std::string *why);

    // What the `call`-th call (from 0) to `number` gets.
    Answer answer(const std::string &number, size_t call) const;

private:
    std::map<std::string, std::vector<Answer>> answers_;
};

}  // namespace pelmora::device

#include "CommandLine.h"

#include <algorithm>

namespace {

bool Separates(char16_t c)
{
    return c <= u' ';
}

} // namespace

std::vector<std::u16string> SplitCommandLine(std::u16string_view line)
{
    std::vector<std::u16string> words;
    std::size_t i = 0;
    const std::size_t n = line.size();
    // A NUL ends the line, as it ends the system's own string.
    const std::size_t end = std::min(n, line.find(u'\0'));
    for (;;) {
        // Separators and empty "" before the word.
        for (;;) {
            while (i < end && Separates(line[i]))
                ++i;
            if (i + 1 < end && line[i] == u'"' && line[i + 1] == u'"')
                i += 2;
            else
                break;
        }
        std::u16string word;
        while (i < end && !Separates(line[i])) {
            if (line[i] == u'"') {
                ++i;
                while (i < end && line[i] != u'"')
                    word += line[i++];
                if (i < end)
                    ++i; // the closing quote
            } else {
                word += line[i++];
            }
        }
        // Only a lone quote at the end of the line gives an empty word: the line is over.
        if (word.empty())
            return words;
        words.push_back(std::move(word));
    }
}

std::vector<FileName> CountedArguments(std::vector<FileName> given)
{
    std::erase_if(given, [](const FileName& argument) { return argument.empty(); });
    return given;
}

#pragma once

// The ANSI code page that the text library under test converts with, and expectations that
// depend on it.

#include <optional>
#include <string>

// Its Windows number (1252, 65001, 932...); 0 when the tests do not know it.
unsigned AnsiCodePageUnderTest();

// The bytes that a text gives in each code page that the tests run under.
struct InCodePages {
    std::string cp1252;
    std::string utf8;
    std::string cp932;
};

// The bytes for the code page under test; none when the tests do not know it.
std::optional<std::string> ForCodePageUnderTest(const InCodePages& bytes);

#pragma once

#include <string>
#include <string_view>
#include <vector>

// Small text helpers that several layers share.
namespace pelmora::text {

// A program's standard output as lines: decoded as UTF-8 (invalid
// sequences replaced), split at line feeds, a carriage return before each
// removed.
std::vector<std::string> output_lines(std::string_view out);

// `text` without white space at either end.
std::string trimmed(std::string_view text);

// Splits at runs of white space; no empty pieces.
std::vector<std::string> split_whitespace(std::string_view text);

// One or more ASCII digits after an optional "+", fitting `Unsigned`.
template <class Unsigned>
bool parse_decimal(std::string_view text, Unsigned& value);

}  // namespace pelmora::text

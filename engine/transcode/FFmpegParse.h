// Value conversions of the option handlers.
#pragma once

#include <cstdint>
#include <string>

namespace ffe {

// Whole-text decimal conversions; any other text raises FFmpegException
// naming the value ("'abc' is not a valid integer value").
int StrToInt(const std::string& text);
int64_t StrToInt64(const std::string& text);
double StrToFloat(const std::string& text);
// Lenient forms: the default for a text that is not a number.
int StrToIntDef(const std::string& text, int def);
double StrToFloatDef(const std::string& text, double def);

// An option flag: True unless the value is exactly "0".
inline bool FlagValue(const std::string& value) { return value != "0"; }

// Leading spaces and control characters removed from both ends.
std::string Trim(const std::string& text);
std::string LowerCase(const std::string& text);
bool SameText(const std::string& a, const std::string& b);

// The leading integer of text at pos, as strtol with base 0 reads it; pos
// moves past it. False (pos unchanged) when no digits are there or the number
// does not fit an int.
bool ReadLeadingInt(const std::string& text, size_t& pos, int& value);
// The leading decimal number of text at pos, as strtod reads it.
bool ReadLeadingFloat(const std::string& text, size_t& pos, double& value);

} // namespace ffe

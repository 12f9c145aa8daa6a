/*
 * Turns option text into numbers and offers the small text helpers that go with it. The strict
 * conversions share one whole-text parser and differ in what they do on failure: one group throws,
 * the other returns a default. The two leading-number readers instead consume a prefix and advance
 * a position, so a caller can walk through a list of numbers.
 */
#include "transcode/FFmpegParse.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "support/FFmpegException.h"

namespace ffe {

namespace {

// On false, value may already hold a parsed prefix ("5x" leaves 5), so callers must ignore it.
template <typename T> bool ParseWhole(const std::string& text, T& value) {
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+')
        ++first;
    // from_chars takes no plus sign, so one is skipped above. This test then refuses "+-5", which
    // would otherwise read as -5.
    if (first == last || *first == '+' || (*first == '-' && first != text.data()))
        return false;
    auto [end, ec] = std::from_chars(first, last, value);
    return ec == std::errc() && end == last;
}

bool ParseWholeFloat(const std::string& text, double& value) {
    if (!ParseWhole(text, value))
        return false;
    // from_chars also accepts "inf" and "nan"; neither is a usable option value.
    return std::isfinite(value);
}

[[noreturn]] void ConversionError(const std::string& text, const char* kind) {
    throw FFmpegException("'" + text + "' is not a valid " + kind + " value");
}

} // namespace

// Decimal only: "0x10" throws here, while ReadLeadingInt reads it as 16.
int StrToInt(const std::string& text) {
    int value = 0;
    if (!ParseWhole(text, value))
        ConversionError(text, "integer");
    return value;
}

int64_t StrToInt64(const std::string& text) {
    int64_t value = 0;
    if (!ParseWhole(text, value))
        ConversionError(text, "integer");
    return value;
}

double StrToFloat(const std::string& text) {
    double value = 0;
    if (!ParseWholeFloat(text, value))
        ConversionError(text, "floating point");
    return value;
}

int StrToIntDef(const std::string& text, int def) {
    int value = 0;
    return ParseWhole(text, value) ? value : def;
}

double StrToFloatDef(const std::string& text, double def) {
    double value = 0;
    return ParseWholeFloat(text, value) ? value : def;
}

std::string Trim(const std::string& text) {
    // The unsigned parameter keeps bytes above 127, as in UTF-8 text, from counting as negative
    // and being trimmed.
    auto isSpace = [](unsigned char c) { return c <= ' '; };
    size_t first = 0, last = text.size();
    while (first < last && isSpace(text[first]))
        ++first;
    while (last > first && isSpace(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

std::string LowerCase(const std::string& text) {
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

bool SameText(const std::string& a, const std::string& b) { return LowerCase(a) == LowerCase(b); }

// Example: "0x10,5" at pos 0 gives 16 and moves pos to 4, onto the comma.
bool ReadLeadingInt(const std::string& text, size_t& pos, int& value) {
    if (pos >= text.size())
        return false;
    const char* start = text.c_str() + pos;
    char* end = nullptr;
    // strtol does not clear errno on success, so an old ERANGE would look like an overflow.
    errno = 0;
    const long number = std::strtol(start, &end, 0);
    if (end == start || errno == ERANGE || number < INT32_MIN || number > INT32_MAX)
        return false;
    value = static_cast<int>(number);
    pos += static_cast<size_t>(end - start);
    return true;
}

// pos must not exceed the text size. "1.5:2" at 0 gives 1.5 and pos 3.
bool ReadLeadingFloat(const std::string& text, size_t& pos, double& value) {
    // Not strtod: the host may have switched the numeric locale.
    size_t at = pos;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    if (at < text.size() && text[at] == '+' && ++at < text.size() && text[at] == '-')
        return false;
    const char* first = text.data() + at;
    const char* last = text.data() + text.size();
    double number = 0;
    auto [end, ec] = std::from_chars(first, last, number);
    if (ec != std::errc() || !std::isfinite(number))
        return false;
    value = number;
    pos = static_cast<size_t>(end - text.data());
    return true;
}

} // namespace ffe

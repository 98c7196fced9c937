// UTF-8 text by code points. Invalid bytes decode as U+FFFD, one per
// maximal ill-formed subsequence, as the Unicode standard recommends.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pelbo::utf8 {

constexpr char32_t REPLACEMENT = 0xFFFD;

std::u32string decode(std::string_view s);
std::string encode(std::u32string_view cps);
void append(std::string& out, char32_t cp);

bool is_valid(std::string_view s);
// The text with every invalid sequence replaced by U+FFFD.
std::string sanitize(std::string_view s);

// Number of code points.
size_t length(std::string_view s);
// Code points [start, start + count), clamped to the text.
std::string substr(std::string_view s, size_t start, size_t count = std::string::npos);

// UTF-16, for the Windows backends; lone surrogates become U+FFFD.
std::u16string to_utf16(std::string_view s);
std::string from_utf16(std::u16string_view s);

}  // namespace pelbo::utf8

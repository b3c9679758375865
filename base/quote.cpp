/*
 * Wraps text between two marks in a new string, leaving quotes inside it unescaped.
 */
#include "base/quote.h"

namespace tapestrel {

namespace {

std::string enclosed(std::string_view open, std::string_view text, std::string_view close) {
    std::string out;
    out.reserve(open.size() + text.size() + close.size());
    out.append(open).append(text).append(close);
    return out;
}

}  // namespace

// In UTF-8 each curly mark takes three bytes, so a 4-byte name yields 10.
std::string curly_quoted(std::string_view text) { return enclosed("“", text, "”"); }

std::string plain_quoted(std::string_view text) { return enclosed("\"", text, "\""); }

}  // namespace tapestrel

// Every registered language code (ISO 639-2, 639-3 and 639-5), made at build time into two
// sorted runs of fixed-width codes; and the codes the registry writes in place of others.
#pragma once

#include <cstddef>

namespace bindery::convert {

extern const char two_letter_languages[];
extern const char three_letter_languages[];

// A code, and the one written in its place.
struct CodePair {
    const char* code;
    const char* written;
};

// The three-letter codes of languages that have a two-letter one: {"ger", "de"}.
extern const CodePair shorter_languages[];
extern const size_t shorter_language_count;
// Codes withdrawn from the registry, with the registered one that replaced each: {"iw", "he"}.
extern const CodePair withdrawn_languages[];
extern const size_t withdrawn_language_count;

}  // namespace bindery::convert

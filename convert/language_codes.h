// Every registered language code (ISO 639-2, 639-3 and 639-5), made at build time into two
// sorted runs of fixed-width codes.
#pragma once

namespace bindery::convert {

extern const char two_letter_languages[];
extern const char three_letter_languages[];

}  // namespace bindery::convert

#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace bindery::convert {

// The byte offset of the first sequence that is not valid UTF-8, or nothing when all is valid.
std::optional<qsizetype> first_invalid_utf8(QByteArrayView bytes);

// The text without leading and trailing white space (tab to carriage return, U+001C to
// U+001F, space, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000). The text must be valid UTF-8.
QByteArrayView trim_title(QByteArrayView text);

}  // namespace bindery::convert

// The parser's path of the repair: the markup made ready for the parser, parsed, and its
// tree written back as XHTML.
#pragma once

#include "content_properties.h"
#include "parser_input.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <string_view>

namespace bindery::epub {

// `html` (valid UTF-8, without the characters a book does not hold) made ready for the
// parser, parsed, and written back into `out`; what the manifest must declare and what the
// repair changed.
ContentProperties parse_and_serialize(std::string_view html, QByteArray& out);

// Records the formatting element left open, if there is one, in `properties`.
void set_unclosed(const std::optional<Unclosed>& unclosed, ContentProperties& properties);

// The text a reader sees of `html` (as for parse_and_serialize()): the text the repair
// writes, without its tags, references resolved.
QString parsed_text(std::string_view html);

}  // namespace bindery::epub

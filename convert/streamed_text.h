// A long text file read as its chapter is repaired: its first line read at once, its body a
// part at a time as the chapter engine asks for it, so that the file is never held whole.
#pragma once

#include "chapter_engine.h"
#include "paragraphs.h"

#include <QFile>
#include <QString>

#include <memory>
#include <optional>

namespace bindery::convert {

// A long file's title, and its chapter markup as a source.
struct StreamedText {
    QString title;  // the first line, trimmed, as written
    // "<h1>{title}</h1><p>{body, each line end as <br/>}</p>", read from the file as it is
    // repaired, checked for UTF-8 as it comes.
    std::unique_ptr<epub::MarkupSource> markup;
    BodyShape shape;  // what the body is taken as, from its beginning
};

// The file `filename`, open as `file` and `size` bytes long, as a title and a source, or
// nothing when its first line is too long to be read apart (it is then read whole); the
// source reads `read_bytes` at a time, the body in `style`. Throws bindery::Error when the
// first line is not UTF-8 or the file is not text.
std::optional<StreamedText> open_streamed(const QString& filename, QFile& file, qint64 size, qsizetype read_bytes,
                                          const TextStyle& style = {});

}  // namespace bindery::convert

// A chapter's markup handed over a part at a time, so that a long chapter is never held
// whole: the way a long file reaches the chapter engine.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>
#include <string>

namespace bindery::epub {

// A chapter's markup handed over a part at a time, in order, so that a long one is never
// held whole.
class MarkupSource {
public:
    virtual ~MarkupSource() = default;
    // The most bytes it can give.
    virtual qsizetype max_size() const = 0;
    // Appends about `bytes` more to `out` (perhaps nothing, if there is more), ending where a
    // character ends; false, appending nothing, once all is given. Throws what keeps it from
    // reading on.
    virtual bool read(std::string& out, qsizetype bytes) = 0;
    // Starts again from the beginning.
    virtual void rewind() = 0;
};

// A source over markup held whole, given `read_bytes` at a time at most (tests make that
// small).
std::unique_ptr<MarkupSource> markup_in_memory(QByteArrayView html, qsizetype read_bytes = 1 << 20);

// All that a source gives, from its beginning.
QByteArray read_whole(MarkupSource& source);

}  // namespace bindery::epub

// A chapter's markup handed over a part at a time: the source over markup held whole.
#include "markup_source.h"

#include <algorithm>

namespace bindery::epub {

namespace {

// Keeps a view of the markup, not a copy, so the bytes behind `html` must outlive the source.
class MarkupInMemory final : public MarkupSource {
public:
    MarkupInMemory(QByteArrayView html, qsizetype read_bytes)
        : html_(html), read_bytes_(std::max<qsizetype>(read_bytes, 1))
    {
    }
    qsizetype max_size() const override { return html_.size(); }
    bool read(std::string& out, qsizetype bytes) override
    {
        if (at_ == html_.size())
            return false;
        // Both limits are raised to at least 1, so a call with bytes left moves `at_` on; a read
        // that returned true without moving would keep read_whole() looping.
        qsizetype end = at_ + std::min({std::max<qsizetype>(bytes, 1), read_bytes_, html_.size() - at_});
        // With a limit of 1 on the two bytes C3 A9, `end` is first 1, on a continuation byte, and
        // the loop takes it to 2.
        while (end < html_.size() && (static_cast<unsigned char>(html_[end]) & 0xC0) == 0x80)
            ++end;  // to where the character ends
        out.append(html_.data() + at_, size_t(end - at_));
        at_ = end;
        return true;
    }
    void rewind() override { at_ = 0; }

private:
    QByteArrayView html_;
    qsizetype read_bytes_;
    qsizetype at_ = 0;
};

}  // namespace

std::unique_ptr<MarkupSource> markup_in_memory(QByteArrayView html, qsizetype read_bytes)
{
    return std::make_unique<MarkupInMemory>(html, read_bytes);
}

QByteArray read_whole(MarkupSource& source)
{
    source.rewind();
    QByteArray whole;
    std::string part;
    // read() appends, so `part` is emptied after each round or its bytes would be added twice.
    while (source.read(part, qsizetype(4) << 20)) {
        whole.append(part.data(), qsizetype(part.size()));
        part.clear();
    }
    return whole;
}

}  // namespace bindery::epub

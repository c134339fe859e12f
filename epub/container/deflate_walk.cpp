// Where the blocks of a raw DEFLATE stream lie, found by decoding its symbols.
#include "deflate_walk.h"

#include <QtEndian>

#include <array>
#include <cstring>

namespace bindery::epub {

namespace {

constexpr int max_code_bits = 15;

// The stream's bits, least significant first, as DEFLATE packs them; zeros past its end,
// which the caller notices by the position.
class BitReader {
public:
    explicit BitReader(QByteArrayView stream)
        : data_(reinterpret_cast<const unsigned char*>(stream.data())), size_(quint64(stream.size()))
    {
    }

    quint64 position() const { return position_; }
    bool past_end() const { return position_ > size_ * 8; }

    // At least 56 bits from the position on.
    quint64 peek() const { return peek_at(position_); }

    quint64 peek_at(quint64 position) const
    {
        const quint64 byte = position / 8;
        quint64 word = 0;
        if (byte + 8 <= size_) {
            word = qFromLittleEndian<quint64>(data_ + byte);
        } else {
            for (quint64 k = byte; k < size_; ++k)
                word |= quint64(data_[k]) << (8 * (k - byte));
        }
        return word >> (position % 8);
    }

    void skip(quint64 bits) { position_ += bits; }
    void seek(quint64 position) { position_ = position; }
    quint64 end() const { return size_ * 8; }

    quint32 take(unsigned bits)
    {
        const auto value = quint32(peek() & ((quint64(1) << bits) - 1));
        position_ += bits;
        return value;
    }

    void to_byte() { position_ = (position_ + 7) / 8 * 8; }

private:
    const unsigned char* data_;
    quint64 size_;
    quint64 position_ = 0;
};

// A canonical Huffman code given by its code lengths: codes up to table_bits long are
// looked up, longer ones decoded bit by bit.
class Code {
public:
    // False when the lengths over-subscribe the code, or leave it incomplete where zlib
    // refuses that: always for the code-length code, else unless it holds one code of one bit
    // (or none, which fails only when a symbol is read).
    bool build(const quint8* lengths, int n, bool must_be_complete)
    {
        counts_.fill(0);
        for (int s = 0; s < n; ++s)
            ++counts_[lengths[s]];
        counts_[0] = 0;
        int left = 1;
        int longest = 0;
        for (int bits = 1; bits <= max_code_bits; ++bits) {
            left = left * 2 - counts_[bits];
            if (left < 0)
                return false;
            if (counts_[bits] != 0)
                longest = bits;
        }
        if (left > 0 && (must_be_complete || longest > 1))
            return false;

        std::array<int, max_code_bits + 2> offsets{};
        for (int bits = 1; bits <= max_code_bits; ++bits)
            offsets[bits + 1] = offsets[bits] + counts_[bits];
        for (int s = 0; s < n; ++s)
            if (lengths[s] != 0)
                symbols_[offsets[lengths[s]]++] = quint16(s);

        table_.fill(Entry{});
        int code = 0;
        int index = 0;
        for (int bits = 1; bits <= table_bits; ++bits) {
            for (int k = 0; k < counts_[bits]; ++k, ++code, ++index) {
                int reversed = 0;  // the stream holds a code's first bit first
                for (int b = 0; b < bits; ++b)
                    reversed |= ((code >> b) & 1) << (bits - 1 - b);
                for (int at = reversed; at < (1 << table_bits); at += 1 << bits)
                    table_[size_t(at)] = Entry{symbols_[size_t(index)], quint8(bits)};
            }
            code <<= 1;
        }
        return true;
    }

    // The symbol whose code begins `word` (its first bit lowest) and the code's length in
    // `bits`; -1 where no code matches.
    int decode(quint64 word, unsigned& bits) const
    {
        const Entry entry = table_[size_t(word & ((1U << table_bits) - 1))];
        if (entry.bits != 0) {
            bits = entry.bits;
            return entry.symbol;
        }
        int code = 0;
        int first = 0;
        int index = 0;
        for (int length = 1; length <= max_code_bits; ++length) {
            code |= int((word >> (length - 1)) & 1);
            const int count = counts_[length];
            if (code - first < count) {
                bits = unsigned(length);
                return symbols_[size_t(index + code - first)];
            }
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        return -1;
    }

    int decode(BitReader& in) const
    {
        unsigned bits = 0;
        const int symbol = decode(in.peek(), bits);
        in.skip(bits);
        return symbol;
    }

    // Past the first 32 KB a stream inflates to, no distance can reach too far back: the
    // walk then needs only how many bits each symbol takes, extra bits included, which one
    // lookup gives (for literals, often two of them).
    enum Kind : quint16 { literal = 0, length = 1, end_of_block = 2, other = 3 };
    static constexpr int kind_shift = 5;
    static constexpr quint16 bits_mask = (1 << kind_shift) - 1;

    quint16 skip_entry(quint64 word) const { return skips_[size_t(word & ((1U << table_bits) - 1))]; }

    // `extra`: the extra bits of each symbol from `first_extra` on. For the literal/length code
    // (`pair_literals`), literals are paired where both codes fit the table; for the distance
    // code, a distance is `literal` here: nothing more to do than skip it.
    void build_skips(const quint8* extra, int first_extra, int extra_count, bool pair_literals)
    {
        for (size_t at = 0; at < skips_.size(); ++at) {
            const Entry e = table_[at];
            quint16 skip = quint16(other << kind_shift);
            if (e.bits != 0) {
                const int s = e.symbol;
                if (pair_literals && s < 256) {
                    skip = quint16(literal << kind_shift | e.bits);
                    const Entry next = table_[at >> e.bits];
                    if (next.bits != 0 && next.symbol < 256 && e.bits + next.bits <= table_bits)
                        skip = quint16(literal << kind_shift | (e.bits + next.bits));
                } else if (pair_literals && s == 256) {
                    skip = quint16(end_of_block << kind_shift | e.bits);
                } else if (s >= first_extra && s - first_extra < extra_count) {
                    skip =
                        quint16((pair_literals ? length : literal) << kind_shift | (e.bits + extra[s - first_extra]));
                }
            }
            skips_[at] = skip;
        }
    }

private:
    static constexpr int table_bits = 12;
    struct Entry {
        quint16 symbol = 0;
        quint8 bits = 0;  // 0: a longer code, or none
    };
    std::array<Entry, 1 << table_bits> table_{};
    std::array<quint16, 1 << table_bits> skips_{};
    std::array<int, max_code_bits + 1> counts_{};
    std::array<quint16, 320> symbols_{};
};

constexpr std::array<quint16, 29> length_base{3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                              31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<quint8, 29> length_extra{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                              2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<quint16, 30> distance_base{1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                                33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                                1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<quint8, 30> distance_extra{0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The stream's bits from a position on, kept in registers while a block's symbols are
// walked, and given back to the reader when it ends.
struct Window {
    explicit Window(const BitReader& in) : in(in), position(in.position()) {}

    // False once past the stream's end, where the walk stops (what is read there is zeros).
    bool hold(unsigned bits)
    {
        if (available >= bits)
            return true;
        if (position > in.end())
            return false;
        word = in.peek_at(position);
        available = 56;
        return true;
    }

    void consume(unsigned bits)
    {
        word >>= bits;
        available -= bits;
        position += bits;
    }

    const BitReader& in;
    quint64 position;
    quint64 word = 0;
    unsigned available = 0;  // bits of `word` that are the stream's from the position on
};

struct Walk {
    explicit Walk(QByteArrayView stream) : in(stream) {}

    static constexpr quint64 window = 32768;  // the farthest back a distance reaches

    BitReader in;
    quint64 written = 0;  // bytes the stream inflates to so far: no distance may reach before them
    Code literals;
    Code distances;

    // A compressed block's symbols, up to and with its end-of-block code. The hot loop of a
    // long chapter's join: one read of the stream serves several literals, or a length and
    // its distance (at most 48 bits together).
    bool symbols()
    {
        if (written >= window)
            return symbols_past_window();
        Window w(in);
        quint64 out = written;  // kept in a register too
        bool ended = false;
        for (;;) {
            if (out >= window) {
                in.seek(w.position);
                written = out;
                return symbols_past_window();
            }
            if (!w.hold(max_code_bits))
                break;
            unsigned bits = 0;
            const int symbol = literals.decode(w.word, bits);
            if (symbol < 0)
                break;
            w.consume(bits);
            if (symbol < 256) {
                ++out;
                continue;
            }
            if (symbol == 256) {
                ended = true;
                break;
            }
            const auto length_code = size_t(symbol - 257);
            if (length_code >= length_base.size())
                break;
            if (!w.hold(33))  // length extra bits, distance code and its extra bits
                break;
            const quint32 length = length_base[length_code] + quint32(w.word & ((1U << length_extra[length_code]) - 1));
            w.consume(length_extra[length_code]);
            const int distance_code = distances.decode(w.word, bits);
            if (distance_code < 0 || size_t(distance_code) >= distance_base.size())
                break;
            w.consume(bits);
            const auto extra = distance_extra[size_t(distance_code)];
            const quint32 distance = distance_base[size_t(distance_code)] + quint32(w.word & ((1U << extra) - 1));
            w.consume(extra);
            if (distance > out)
                break;
            out += length;
        }
        in.seek(w.position);
        written = out;
        return ended;
    }

    // The same past the window, where no distance can reach too far back: a symbol's bits
    // are skipped whole, a length's and a distance's extra bits with them, two literals at a
    // time where their codes are short. A third less time: the join walks every long chapter.
    bool symbols_past_window()
    {
        Window w(in);
        constexpr unsigned length_bits = max_code_bits + 5;  // a code and its extra bits at most
        constexpr unsigned distance_bits = max_code_bits + 13;
        bool ended = false;
        for (;;) {
            if (!w.hold(length_bits))
                break;
            const quint16 entry = literals.skip_entry(w.word);
            const unsigned kind = entry >> Code::kind_shift;
            if (kind == Code::literal) {
                w.consume(entry & Code::bits_mask);
                continue;
            }
            if (kind == Code::length) {
                w.consume(entry & Code::bits_mask);
            } else if (kind == Code::end_of_block) {
                w.consume(entry & Code::bits_mask);
                ended = true;
                break;
            } else {  // a code longer than the table, or none
                unsigned bits = 0;
                const int symbol = literals.decode(w.word, bits);
                if (symbol < 0)
                    break;
                if (symbol < 256) {
                    w.consume(bits);
                    continue;
                }
                if (symbol == 256) {
                    w.consume(bits);
                    ended = true;
                    break;
                }
                const auto length_code = size_t(symbol - 257);
                if (length_code >= length_base.size())
                    break;
                w.consume(bits + length_extra[length_code]);
            }
            if (!w.hold(distance_bits))
                break;
            const quint16 distance = distances.skip_entry(w.word);
            if ((distance >> Code::kind_shift) == Code::literal) {
                w.consume(distance & Code::bits_mask);
                continue;
            }
            unsigned bits = 0;
            const int distance_code = distances.decode(w.word, bits);
            if (distance_code < 0 || size_t(distance_code) >= distance_base.size())
                break;
            w.consume(bits + distance_extra[size_t(distance_code)]);
        }
        in.seek(w.position);
        return ended;
    }

    // The tables for skipping symbols whole, once the codes are known.
    bool with_skips(bool built)
    {
        if (built) {
            literals.build_skips(length_extra.data(), 257, int(length_extra.size()), true);
            distances.build_skips(distance_extra.data(), 0, int(distance_extra.size()), false);
        }
        return built;
    }

    bool fixed_codes()
    {
        std::array<quint8, 320> lengths{};
        std::fill(lengths.begin(), lengths.begin() + 144, 8);
        std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
        std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
        std::fill(lengths.begin() + 280, lengths.begin() + 288, 8);
        std::fill(lengths.begin() + 288, lengths.begin() + 320, 5);  // 30 and 31 fail when read
        return with_skips(literals.build(lengths.data(), 288, false)
                          && distances.build(lengths.data() + 288, 32, false));
    }

    bool dynamic_codes()
    {
        const int literal_count = int(in.take(5)) + 257;
        const int distance_count = int(in.take(5)) + 1;
        const int length_code_count = int(in.take(4)) + 4;
        if (literal_count > 286 || distance_count > 30)
            return false;
        static constexpr std::array<quint8, 19> order{16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        std::array<quint8, 19> length_lengths{};
        for (int k = 0; k < length_code_count; ++k)
            length_lengths[order[size_t(k)]] = quint8(in.take(3));
        Code length_code;
        if (!length_code.build(length_lengths.data(), 19, true))
            return false;
        std::array<quint8, 320> lengths{};
        const int total = literal_count + distance_count;
        for (int k = 0; k < total;) {
            if (in.past_end())
                return false;
            const int symbol = length_code.decode(in);
            if (symbol < 0)
                return false;
            if (symbol < 16) {
                lengths[size_t(k++)] = quint8(symbol);
                continue;
            }
            quint8 repeated = 0;
            int times = 0;
            if (symbol == 16) {
                if (k == 0)
                    return false;
                repeated = lengths[size_t(k - 1)];
                times = 3 + int(in.take(2));
            } else if (symbol == 17) {
                times = 3 + int(in.take(3));
            } else {
                times = 11 + int(in.take(7));
            }
            if (k + times > total)
                return false;
            std::fill_n(lengths.begin() + k, times, repeated);
            k += times;
        }
        if (lengths[256] == 0)  // no end-of-block code
            return false;
        return with_skips(literals.build(lengths.data(), literal_count, false)
                          && distances.build(lengths.data() + literal_count, distance_count, false));
    }

    std::optional<StreamBits> run()
    {
        for (;;) {
            const quint64 header = in.position();
            const quint32 bits = in.take(3);
            switch (bits >> 1) {
            case 0: {  // stored
                in.to_byte();
                const quint32 length = in.take(16);
                if (in.take(16) != (~length & 0xFFFF))
                    return std::nullopt;
                in.skip(quint64(length) * 8);
                written += length;
                break;
            }
            case 1:
                if (!fixed_codes() || !symbols())
                    return std::nullopt;
                break;
            case 2:
                if (!dynamic_codes() || !symbols())
                    return std::nullopt;
                break;
            default:
                return std::nullopt;
            }
            if (in.past_end())
                return std::nullopt;
            if (bits & 1)
                return StreamBits{header, in.position()};
        }
    }
};

}  // namespace

std::optional<StreamBits> stream_bits(QByteArrayView stream)
{
    Walk walk(stream);
    return walk.run();
}

}  // namespace bindery::epub

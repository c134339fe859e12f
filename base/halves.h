// A long UTF-8 text looked through in two halves at once.
#pragma once

#include <cstddef>
#include <system_error>
#include <thread>

namespace bindery {

// From this size on, a second thread pays for itself: on less, starting it costs more than
// it saves.
inline constexpr size_t halves_from = 8 << 20;

// Looks through a long UTF-8 text in two halves at once: `look(from, to)` for each, the
// second on a thread of its own. The halves meet where a character begins near the middle:
// a byte that is not a continuation byte, which no valid sequence holds inside it, so that
// each half finds there what one pass would. False, having looked at nothing, where the
// text is short, no such byte is near the middle, or no thread can be had.
template <typename Look>
bool look_in_halves(const char* text, size_t size, Look look)
{
    if (size < halves_from)
        return false;
    auto continues = [text](size_t at) { return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; };
    size_t split = size / 2;
    while (split < size / 2 + 4 && continues(split))
        ++split;
    if (continues(split))
        return false;
    std::thread other;
    try {
        other = std::thread([&] { look(split, size); });
    } catch (const std::system_error&) {
        return false;
    }
    try {
        look(size_t(0), split);
    } catch (...) {
        other.join();
        throw;
    }
    other.join();
    return true;
}

}  // namespace bindery

// Writes a deterministic corpus of prose-like text files for the benchmark:
//   bindery-corpus PRESET FOLDER     (novel, big, many, huge-file)
//   bindery-corpus FILES BYTES FOLDER
// The same arguments always give the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace {

struct Preset {
    const char* name;
    long files;
    long bytes_per_file;
};

constexpr Preset presets[] = {
    {"novel", 40, 25'000},
    {"big", 2'000, 50'000},
    {"many", 20'000, 2'000},
    {"huge-file", 1, 200'000'000},
};

// xorshift64*: small, fast and the same everywhere.
struct Random {
    std::uint64_t state;
    std::uint64_t next()
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 2685821657736338717ULL;
    }
    unsigned below(unsigned n) { return unsigned(next() % n); }
};

constexpr std::string_view words[] = {
    "the", "and", "of", "to", "a", "in", "that", "was", "he", "she", "it", "with", "as", "his",
    "her", "for", "on", "had", "at", "by", "not", "from", "but", "they", "which", "all", "were",
    "one", "we", "there", "been", "when", "their", "would", "said", "into", "could", "more",
    "time", "upon", "little", "long", "house", "night", "morning", "river", "window", "letter",
    "garden", "silence", "winter", "road", "candle", "harbour", "mountain", "stranger", "voice",
    "remembered", "whispered", "wandered", "answered", "looked", "never", "always", "perhaps",
    "café", "naïve", "Müller", "façade", "Ørsted", "smörgåsbord", "Zürich", "niño", "crème",
    "déjà", "Ångström", "señor", "Łódź", "Straße", "東京", "сказал", "ἀρχή", "über",
};

// One paragraph of sentences, with the occasional '<' or '&' that plain prose holds.
void paragraph(std::string& out, Random& random, const char* eol)
{
    const unsigned sentences = 2 + random.below(6);
    for (unsigned s = 0; s < sentences; ++s) {
        const unsigned length = 6 + random.below(14);
        for (unsigned w = 0; w < length; ++w) {
            std::string_view word = words[random.below(std::size(words))];
            if (w == 0) {
                out += char(std::toupper(static_cast<unsigned char>(word[0])));
                out.append(word.substr(1));
            } else {
                out += ' ';
                out.append(word);
            }
            const unsigned r = random.below(400);
            if (r == 0)
                out += " & co.";
            else if (r == 1)
                out += " (x < y)";
            else if (r == 2)
                out += " <3";
            else if (r == 3)
                out += ",";
        }
        out += random.below(8) == 0 ? "!" : ".";
        out += s + 1 < sentences && random.below(5) == 0 ? eol : " ";
    }
    out += eol;
    out += eol;
}

bool write_file(const std::string& path, const std::string& text)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

int usage()
{
    std::fprintf(stderr, "usage: bindery-corpus PRESET FOLDER | bindery-corpus FILES BYTES FOLDER\n"
                         "presets: novel, big, many, huge-file\n");
    return 2;
}

}  // namespace

int main(int argc, char* argv[])
{
    long files = 0;
    long bytes = 0;
    const char* folder = nullptr;
    if (argc == 3) {
        for (const Preset& p : presets)
            if (std::strcmp(p.name, argv[1]) == 0) {
                files = p.files;
                bytes = p.bytes_per_file;
            }
        folder = argv[2];
    } else if (argc == 4) {
        files = std::atol(argv[1]);
        bytes = std::atol(argv[2]);
        folder = argv[3];
    }
    if (files <= 0 || bytes <= 0 || !folder)
        return usage();
    mkdir(folder, 0755);
    Random random{0x9E3779B97F4A7C15ULL};
    std::string text;
    for (long k = 1; k <= files; ++k) {
        const char* eol = k % 5 == 0 ? "\r\n" : "\n";  // every fifth file has CRLF line ends
        text.clear();
        text.reserve(size_t(bytes) + 1024);
        text += "  Chapter " + std::to_string(k) + eol;
        while (long(text.size()) < bytes)
            paragraph(text, random, eol);
        char name[64];
        std::snprintf(name, sizeof name, "/chapter-%05ld.txt", k);
        if (!write_file(folder + std::string(name), text)) {
            std::perror(name + 1);
            return 1;
        }
    }
    return 0;
}

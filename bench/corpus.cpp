// Writes a deterministic corpus of prose-like text files for the benchmark:
//   bindery-corpus PRESET FOLDER     (novel, big, many, huge-file, dense-markup, unclosed-markup,
//                                    unclosed-plain, big-unclosed, misnested-markup, footnotes)
//   bindery-corpus FILES BYTES FOLDER
// The same arguments always give the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace {

enum class Markup {
    Everyday,  // a few tags a page, as people write them
    Dense,     // an inline tag every few words and a link every few lines
    None,      // the same words, without a tag
};

struct Preset {
    const char* name;
    long files;
    long bytes_per_file;
    Markup markup = Markup::Everyday;
    // Text about HTML that names tags and never closes them ("the <b> tag"), spread through
    // each file: how many such sentences a file holds, and in every how many files.
    int unclosed = 0;
    long unclosed_every = 1;
    // Some of those sentences name an end tag ("the </b> tag"), which then closes a bold
    // type left open around a block that opened after it: out of order.
    bool end_tags = false;
    // A footnote after about one paragraph in this many (0: none), its note at the chapter's
    // end: a link to it, and one in twenty to a note of the next chapter, as annotated
    // editions link them.
    unsigned footnote_every = 0;
};

constexpr Preset presets[] = {
    {"novel", 40, 25'000},
    {"big", 2'000, 50'000},
    {"many", 20'000, 2'000},
    {"huge-file", 1, 200'000'000},
    {"dense-markup", 1, 50'000'000, Markup::Dense},
    {"unclosed-markup", 1, 50'000'000, Markup::Everyday, 225},
    {"unclosed-plain", 1, 50'000'000, Markup::None, 225},
    {"big-unclosed", 2'000, 50'000, Markup::Everyday, 1, 100},
    {"misnested-markup", 1, 50'000'000, Markup::Everyday, 225, 1, true},
    {"footnotes", 2'000, 50'000, Markup::Everyday, 0, 1, false, 6},
};

// Sentences about HTML that leave a tag open: most of them formatting, some blocks. The
// first of every `unclosed` in a file is the k-th of this cycle.
constexpr const char* unclosed_sentences[] = {
    "Bold type is what the <b> tag asks for. ",
    "A browser shows the <b> tag's text in bold. ",
    "Emphasis is the <i> tag, in italics. ",
    "A block of its own starts with a <div> and ends later. ",
    "Long quotations go in a <blockquote> of their own. ",
    "The </b> tag ends the bold type. ",
};
constexpr const char* unclosed_without_markup[] = {
    "Bold type is what the tag asks for. ",
    "A browser shows the tag's text in bold. ",
    "Emphasis is the tag, in italics. ",
    "A block of its own starts with a block and ends later. ",
    "Long quotations go in a quotation of their own. ",
    "The tag ends the bold type. ",
};
// Of 225 sentences: 200 about <b>, 20 about <i>, 3 about <div>, 2 about <blockquote>,
// spread: the k-th takes its kind from a step through them that visits each once. With end
// tags, one in ten of those about <b> is about </b>.
size_t unclosed_kind(int k, bool end_tags)
{
    const int r = (k * 97) % 225;
    if (end_tags && r < 200 && r % 10 == 9)
        return 5;
    return r < 200 ? size_t(r % 2) : r < 220 ? 2 : r < 223 ? 3 : 4;
}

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

// Common words, the most frequent first; the rest of the vocabulary is made from syllables.
constexpr std::string_view common_words[] = {
    "the",       "and",      "of",      "to",         "a",         "in",       "that",     "was",     "he",
    "it",        "his",      "her",     "she",        "with",      "as",       "had",      "for",     "you",
    "on",        "at",       "not",     "be",         "by",        "they",     "but",      "from",    "this",
    "which",     "all",      "were",    "have",       "him",       "one",      "said",     "there",   "when",
    "an",        "so",       "my",      "would",      "what",      "no",       "if",       "them",    "we",
    "been",      "their",    "or",      "me",         "into",      "out",      "could",    "more",    "then",
    "up",        "now",      "upon",    "some",       "only",      "very",     "did",      "little",  "time",
    "about",     "over",     "any",     "like",       "man",       "before",   "down",     "again",   "know",
    "never",     "must",     "after",   "old",        "long",      "came",     "well",     "how",     "made",
    "great",     "himself",  "eyes",    "house",      "night",     "thought",  "face",     "door",    "hand",
    "away",      "through",  "nothing", "room",       "still",     "might",    "head",     "morning", "looked",
    "something", "without",  "while",   "though",     "another",   "every",    "because",  "always",  "perhaps",
    "river",     "window",   "letter",  "garden",     "silence",   "winter",   "road",     "candle",  "harbour",
    "mountain",  "stranger", "voice",   "remembered", "whispered", "wandered", "answered", "café",    "naïve",
    "Müller",    "façade",   "Ørsted",  "Zürich",     "niño",      "crème",    "déjà",     "señor",   "Łódź",
    "Straße",    "東京",     "сказал",  "ἀρχή",       "über",
};

constexpr std::string_view onsets[] = {"b",  "br", "c", "ch", "cl", "d", "dr", "f",  "fl", "g", "gr",
                                       "h",  "j",  "k", "l",  "m",  "n", "p",  "pl", "qu", "r", "s",
                                       "sh", "st", "t", "th", "tr", "v", "w",  "wh", "y",  "z", ""};
constexpr std::string_view nuclei[] = {"a", "e", "i", "o", "u", "ai", "ea", "ee", "ie", "oo", "ou", "y"};
constexpr std::string_view codas[] = {"",  "",   "",   "n",  "r",  "s",  "t",  "l",
                                      "m", "nd", "ng", "st", "ck", "rt", "ll", "ss"};

// A vocabulary with a Zipf distribution, as in real prose: a few words are everywhere,
// most are rare.
class Vocabulary {
public:
    explicit Vocabulary(Random& random)
    {
        for (std::string_view w : common_words)
            words_.emplace_back(w);
        while (words_.size() < 6000) {
            std::string w;
            const unsigned syllables = 1 + random.below(3);
            for (unsigned k = 0; k < syllables; ++k) {
                w.append(onsets[random.below(std::size(onsets))]);
                w.append(nuclei[random.below(std::size(nuclei))]);
                w.append(codas[random.below(std::size(codas))]);
            }
            words_.push_back(std::move(w));
        }
        double total = 0;
        for (size_t r = 0; r < words_.size(); ++r) {
            total += 1.0 / double(r + 1);
            cumulative_.push_back(total);
        }
        for (double& c : cumulative_)
            c /= total;
    }
    const std::string& pick(Random& random) const
    {
        const double u = double(random.next() >> 11) / double(1ULL << 53);
        size_t lo = 0, hi = cumulative_.size() - 1;
        while (lo < hi) {
            const size_t mid = (lo + hi) / 2;
            if (cumulative_[mid] < u)
                lo = mid + 1;
            else
                hi = mid;
        }
        return words_[lo];
    }

private:
    std::vector<std::string> words_;
    std::vector<double> cumulative_;
};

// A word as people mark it up in text written for this tool: emphasis, now and then a tag
// no one defined (<grin>), references, a link; every few words when `dense`.
void marked_word(std::string& out, const std::string& word, Random& random, Markup markup)
{
    const bool dense = markup == Markup::Dense;
    if (random.below(dense ? 60 : 3000) == 0) {
        if (markup == Markup::None) {
            out += word;
            return;
        }
        out += "<a href=\"https://example.org/" + word + "\">" + word + "</a>";
        return;
    }
    const unsigned r = random.below(dense ? 8 : 600);
    if (markup == Markup::None) {
        out += word;
        return;
    }
    switch (r) {
    case 0:
        out += "<i>" + word + "</i>";
        return;
    case 1:
        out += "<b>" + word + "</b>";
        return;
    case 2:
        out += "<em>" + word + "</em>";
        return;
    case 3:
        out += word + " <grin>";
        return;
    case 4:
        out += word + " &amp;";
        return;
    default:
        out += word;
        return;
    }
}

// One paragraph of sentences, with the occasional '<' or '&' that plain prose holds, curly
// quotes in some dialogue, and some markup.
void paragraph(std::string& out, Random& random, const Vocabulary& vocabulary, const char* eol, Markup markup)
{
    const unsigned sentences = 2 + random.below(6);
    const unsigned quoting = random.below(8);
    const bool dialogue = quoting < 2;
    const bool curly = quoting == 1;
    if (dialogue)
        out += curly ? "\u201C" : "\"";
    for (unsigned s = 0; s < sentences; ++s) {
        const unsigned length = 5 + random.below(16);
        for (unsigned w = 0; w < length; ++w) {
            const std::string& word = vocabulary.pick(random);
            if (w == 0) {
                out += char(std::toupper(static_cast<unsigned char>(word[0])));
                out.append(word, 1);
            } else {
                out += ' ';
                marked_word(out, word, random, markup);
            }
            const unsigned r = w + 1 < length ? random.below(400) : 400;
            if (r == 0)
                out += " & co.";
            else if (r == 1)
                out += " (x < y)";
            else if (r == 2)
                out += " <3";
            else if (r < 30)
                out += ",";
            else if (r < 33)
                out += ";";
            // r == 400: the sentence's last word takes no mark of its own
        }
        const unsigned end = random.below(10);
        out += end == 0 ? "!" : end == 1 ? "?" : ".";
        out += s + 1 < sentences && random.below(6) == 0 ? eol : " ";
    }
    if (dialogue)
        out += curly ? "\u201D" : "\"";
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
    std::fprintf(stderr,
                 "usage: bindery-corpus PRESET FOLDER | bindery-corpus FILES BYTES FOLDER\n"
                 "presets: novel, big, many, huge-file, dense-markup, unclosed-markup, unclosed-plain, big-unclosed,\n"
                 "         misnested-markup, footnotes\n");
    return 2;
}

}  // namespace

int main(int argc, char* argv[])
{
    long files = 0;
    long bytes = 0;
    Preset preset{};
    const char* folder = nullptr;
    if (argc == 3) {
        for (const Preset& p : presets)
            if (std::strcmp(p.name, argv[1]) == 0) {
                preset = p;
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
    const Vocabulary vocabulary(random);
    std::string text;
    for (long k = 1; k <= files; ++k) {
        const char* eol = k % 5 == 0 ? "\r\n" : "\n";  // every fifth file has CRLF line ends
        text.clear();
        text.reserve(size_t(bytes) + 1024);
        text += "  Chapter " + std::to_string(k) + eol;
        // The sentences that leave a tag open, spread evenly through the file.
        const int unclosed = k % preset.unclosed_every == 0 ? preset.unclosed : 0;
        int written = 0;
        std::string notes;
        int note = 0;
        while (long(text.size()) + long(notes.size()) < bytes) {
            paragraph(text, random, vocabulary, eol, preset.markup);
            if (preset.footnote_every > 0 && random.below(preset.footnote_every) == 0) {
                // The mark after the paragraph's last sentence, before its line ends.
                const size_t end = text.find_last_not_of("\r\n");
                const std::string number = std::to_string(++note);
                const std::string target = note % 20 == 0 && k < files
                    ? "chapter-" + std::to_string(100000 + k + 1).substr(1) + ".txt#n1"
                    : "#n" + number;
                text.insert(end + 1, "<a href=\"" + target + "\">" + number + "</a>");
                notes += "<p id=\"n" + number + "\">" + number + ". ";
                paragraph(notes, random, vocabulary, eol, preset.markup);
                notes.insert(notes.find_last_not_of("\r\n") + 1, "</p>");
            }
            if (written < unclosed && long(text.size()) >= bytes / (unclosed + 1) * (written + 1)) {
                const size_t kind = unclosed_kind(written + int(k / preset.unclosed_every), preset.end_tags);
                text += preset.markup == Markup::None ? unclosed_without_markup[kind] : unclosed_sentences[kind];
                text += eol;
                ++written;
            }
        }
        text += notes;
        char name[64];
        std::snprintf(name, sizeof name, "/chapter-%05ld.txt", k);
        if (!write_file(folder + std::string(name), text)) {
            std::perror(name + 1);
            return 1;
        }
    }
    return 0;
}

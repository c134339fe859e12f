// Chapters found inside one text at their headings: which lines read as a chapter heading,
// and where the chapters they start begin.
#include "headings.h"

#include "error.h"
#include "text.h"

#include <array>
#include <cstring>

namespace bindery::convert {

namespace {

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool is_letter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The word of ASCII letters at `at`, in lower case, and where it ends.
QByteArray word_at(QByteArrayView t, qsizetype& at)
{
    QByteArray word;
    while (at < t.size() && is_letter(t[at]))
        word += lower(t[at++]);
    return word;
}

bool one_of(const QByteArray& word, std::initializer_list<const char*> words)
{
    for (const char* w : words)
        if (word == w)
            return true;
    return false;
}

bool is_roman(QByteArrayView word)
{
    if (word.isEmpty() || word.size() > 9)
        return false;
    for (const char c : word)
        if (!std::strchr("ivxlcdm", lower(c)))
            return false;
    return true;
}

bool is_number_word(const QByteArray& word)
{
    return one_of(word, {"one",       "two",      "three",    "four",    "five",     "six",      "seven",   "eight",
                         "nine",      "ten",      "eleven",   "twelve",  "thirteen", "fourteen", "fifteen", "sixteen",
                         "seventeen", "eighteen", "nineteen", "twenty",  "thirty",   "forty",    "fifty",   "sixty",
                         "seventy",   "eighty",   "ninety",   "hundred", "first",    "second",   "third",   "fourth",
                         "fifth",     "sixth",    "seventh",  "eighth",  "ninth",    "tenth",    "last",    "final"});
}

// After a heading's name and number: its end, or a separator and a title of its own
// ("Chapter 12: The Storm", "CHAPTER I. THE BEGINNING", "Part Two - Winter").
bool ends_heading(QByteArrayView t, qsizetype at)
{
    if (at == t.size())
        return true;
    if (t[at] == '.' || t[at] == ':')
        ++at;
    else if (t.sliced(at).startsWith(" -") || t.sliced(at).startsWith(" \xE2\x80\x94")
             || t.sliced(at).startsWith(" \xE2\x80\x93"))
        at += t[at + 1] == '-' ? 2 : 4;
    else
        return false;
    return at == t.size() || is_line_space(t[at]);
}

// The headings this tool reads without a pattern of one's own.
bool is_standard_heading(QByteArrayView t)
{
    qsizetype at = 0;
    const QByteArray first = word_at(t, at);
    if (one_of(first, {"prologue", "epilogue", "preface", "foreword", "afterword", "introduction", "interlude"}))
        return ends_heading(t, at);
    if (one_of(first, {"chapter", "part", "book", "volume"})) {
        if (at == t.size() || t[at] != ' ')
            return false;
        while (at < t.size() && t[at] == ' ')
            ++at;
        const qsizetype number = at;
        while (at < t.size() && t[at] >= '0' && t[at] <= '9')
            ++at;
        if (at > number)
            return ends_heading(t, at);
        const QByteArray word = word_at(t, at);
        if (is_roman(word))
            return ends_heading(t, at);
        if (!is_number_word(word))
            return false;
        // "Twenty-One", "Twenty One"
        if (at + 1 < t.size() && (t[at] == '-' || t[at] == ' ') && is_letter(t[at + 1])) {
            qsizetype after = at + 1;
            if (is_number_word(word_at(t, after)))
                at = after;
        }
        return ends_heading(t, at);
    }
    // A roman numeral alone, in capitals: "IV", "XII."
    const QByteArrayView numeral = t.endsWith('.') ? t.chopped(1) : t;
    for (const char c : numeral)
        if (!std::strchr("IVXLCDM", c))
            return false;
    return is_roman(numeral);
}

// A heading longer than this is a sentence; a subtitle longer than this, a paragraph.
constexpr qsizetype longest_heading = 80;
constexpr qsizetype longest_subtitle = 60;

}  // namespace

std::optional<ChapterSplit> chapter_split_named(const QString& name)
{
    if (name == u"files")
        return ChapterSplit::Files;
    if (name == u"headings")
        return ChapterSplit::Headings;
    return std::nullopt;
}

std::optional<HeadingPattern> HeadingPattern::from_expression(const QString& expression, QString* error)
{
    const auto options = QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;
    // Checked as given, so that the place of a fault is the place in what was given.
    if (const QRegularExpression given(expression, options); !given.isValid()) {
        *error = QStringLiteral("'%1' is not a regular expression: %2 at offset %3")
                     .arg(expression, given.errorString())
                     .arg(given.patternErrorOffset());
        return std::nullopt;
    }
    // Settings that only the pattern's start may hold, "(*UTF)", stay there, before the
    // anchors, which would make them a fault; the limits come last, where they overrule any
    // of the pattern's own: a match that backtracks without end stops at once, and is told
    // of. A heading is a short line: no honest pattern comes near them.
    static const QRegularExpression start_settings(
        QStringLiteral("^(?:\\(\\*(?:UTF|UCP|NO_AUTO_POSSESS|NO_DOTSTAR_ANCHOR|NO_JIT|NO_START_OPT|NOTEMPTY|"
                       "NOTEMPTY_ATSTART|CR|LF|CRLF|ANYCRLF|ANY|NUL|BSR_ANYCRLF|BSR_UNICODE|"
                       "LIMIT_(?:HEAP|MATCH|DEPTH|RECURSION)=[0-9]+)\\))*"));
    const qsizetype settings = start_settings.match(expression).capturedLength();
    QRegularExpression re(expression.left(settings) + QStringLiteral("(*LIMIT_MATCH=100000)(*LIMIT_DEPTH=2000)")
                              + QRegularExpression::anchoredPattern(expression.mid(settings)),
                          options);
    if (!re.isValid()) {
        *error = QStringLiteral("'%1' cannot be matched against a whole line: %2").arg(expression, re.errorString());
        return std::nullopt;
    }
    re.optimize();
    HeadingPattern pattern;
    pattern.expression_ = std::move(re);
    pattern.given_ = expression;
    return pattern;
}

bool HeadingPattern::matches(QByteArrayView t) const
{
    if (t.isEmpty() || t.size() > longest_heading)
        return false;
    if (!expression_)
        return is_standard_heading(t);
    const QRegularExpressionMatch match = expression_->match(QString::fromUtf8(t));
    // A valid expression's match fails only where it reached its limits.
    if (!match.isValid())
        throw Error(QString(),
                    QStringLiteral("the chapter pattern '%1' costs too much to match (it backtracks "
                                   "without end): write it without nested repeats such as (a+)+")
                        .arg(given_));
    return match.hasMatch();
}

std::vector<FoundHeading> find_headings(QByteArrayView text, const HeadingPattern& pattern)
{
    struct Line {
        QByteArrayView trimmed;
        qsizetype begin;
        qsizetype next;
    };
    std::vector<FoundHeading> found;
    // A heading found waits for the lines after it, which tell whether it has a subtitle.
    std::optional<FoundHeading> heading;
    std::optional<Line> subtitle;
    qsizetype number = 0;
    bool after_heading = false;  // only blank lines since the last heading: not its chapter's
    auto settle = [&](bool subtitle_stands) {
        if (subtitle && subtitle_stands) {
            const QByteArray& h = heading->title;
            const bool punctuated = h.endsWith('.') || h.endsWith(':');
            heading->title += (punctuated ? " " : ": ") + subtitle->trimmed.toByteArray();
            heading->text = subtitle->next;
        }
        found.push_back(*heading);
        heading.reset();
        subtitle.reset();
        after_heading = true;
    };
    // Each line is asked at most twice (as a subtitle, then as a heading), both here.
    auto is_heading = [&](QByteArrayView t) {
        try {
            return pattern.matches(t);
        } catch (const Error& e) {
            throw Error(QString(), QStringLiteral("line %1: %2").arg(number + 1).arg(e.reason()));
        }
    };
    for_each_line(text, [&](QByteArrayView line, qsizetype begin, qsizetype next) {
        ++number;
        if (pattern.cancelled())
            throw Error(QString(), QStringLiteral("called off"));
        const QByteArrayView t = trimmed_line(line);
        if (heading && subtitle) {
            settle(t.isEmpty());  // a subtitle has a blank line under it
        } else if (heading && !t.isEmpty()) {
            const char last = t.back();
            const bool sentence =
                std::strchr(".,;!?\"'", last) || t.endsWith("\xE2\x80\x9D") || t.endsWith("\xE2\x80\x99");
            if (t.size() <= longest_subtitle && !sentence && !is_heading(t)) {
                subtitle = Line{t, begin, next};
                return;
            }
            settle(false);
        }
        if (heading && t.isEmpty()) {
            heading->text = next;  // the blank lines under a heading are not its chapter's
            return;
        }
        if (after_heading && !heading) {
            if (t.isEmpty()) {
                found.back().text = next;
                return;
            }
            after_heading = false;
        }
        if (!t.isEmpty() && is_heading(t))
            heading = FoundHeading{begin, next, t.toByteArray(), number};
    });
    if (heading)
        settle(true);
    return found;
}

}  // namespace bindery::convert

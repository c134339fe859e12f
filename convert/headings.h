// Chapters found inside one text at their headings: which lines read as a chapter heading
// ("Chapter 12", "CHAPTER XII.", "Part One", "Prologue", a roman numeral alone, or a pattern
// of one's own), and where the chapters they start begin and end.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QRegularExpression>
#include <QString>

#include <atomic>
#include <optional>
#include <vector>

namespace bindery::convert {

// How a folder's texts are made chapters.
enum class ChapterSplit {
    Files,     // each file a chapter
    Headings,  // each file a chapter, and another at each heading inside it
};

std::optional<ChapterSplit> chapter_split_named(const QString& name);

// What reads as a chapter heading: a line of its own, trimmed, that the pattern matches whole.
class HeadingPattern {
public:
    // "Chapter 12", "CHAPTER XII.", "Chapter Twelve: The Storm", "Part One", "Book II",
    // "Prologue", "Epilogue", a roman numeral alone ("IV.").
    HeadingPattern() = default;
    // A regular expression of one's own, matched against the whole line, letter case aside;
    // nothing, with `error` set, when it is not one, or not one that can be used so.
    static std::optional<HeadingPattern> from_expression(const QString& expression, QString* error);

    // Throws bindery::Error (without an object) when the expression costs too much to match
    // the line: a pattern that backtracks without end is bounded, and said to be.
    bool matches(QByteArrayView trimmed_line) const;
    // The expression of one's own, as given; empty for the standard headings.
    QString expression() const { return given_; }

    // Where set, find_headings() stops, throwing, once it is true: a long text is not
    // searched to its end for a conversion called off.
    void heed(const std::atomic<bool>* cancelled) { cancelled_ = cancelled; }
    bool cancelled() const { return cancelled_ && cancelled_->load(); }

private:
    std::optional<QRegularExpression> expression_;
    QString given_;
    const std::atomic<bool>* cancelled_ = nullptr;
};

// A heading found in a text.
struct FoundHeading {
    qsizetype begin = 0;  // where its line begins, in the text searched
    qsizetype text = 0;   // where the chapter's text begins: after the heading and its subtitle
    QByteArray title;     // the heading, with the short line under it when there is one
    qsizetype line = 0;   // the heading's line, the text's first line 1
};

// The headings of `text`, in order: lines that hold nothing but what the pattern matches,
// each with its subtitle where it has one: the next line that is not blank, when it is short,
// ends in no sentence's end, and has a blank line (or the text's end) after it. Throws
// bindery::Error (without an object, its reason naming the line) where the pattern costs too
// much, or once the pattern's conversion is called off.
std::vector<FoundHeading> find_headings(QByteArrayView text, const HeadingPattern& pattern);

}  // namespace bindery::convert

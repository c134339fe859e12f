// A chapter's XHTML document as several documents, for readers that slow down on long
// files, and the measure that tells when one paragraph is long enough to slow them: both
// read the repaired XHTML, whose tags are well formed and written one way.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <vector>

namespace bindery::epub {

// One of the documents a chapter is written as, and what the manifest declares for it.
struct SplitFile {
    QByteArray xhtml;
    bool svg = false;
    bool mathml = false;
};

// The document cut, where it is longer than `limit` bytes, into documents of at most about
// that many, each with the same head: between paragraphs and other blocks, or at a line
// break, where the element it stands in is closed at the end of one and opened again (without
// its id) at the start of the next. Never inside a heading, a list, a table, a link, preformatted
// text or a drawing: such a block longer than the limit stays whole. One document when
// there is nothing to cut.
std::vector<SplitFile> split_document(QByteArrayView document, qsizetype limit);

// The runs of XHTML between the start or end tags of blocks (paragraphs, headings, lists...),
// as the pieces of a body are measured apart and put together: the run up to the first such
// tag, the longest between two, and the run after the last.
struct ParagraphRuns {
    qsizetype lead = 0;
    qsizetype longest = 0;
    qsizetype trail = 0;
    bool any_block = false;  // without one, the whole is one run: lead
    void append(const ParagraphRuns& next);
    // The longest run, the ends included.
    qsizetype longest_run() const;
};
ParagraphRuns paragraph_runs(QByteArrayView xhtml);

}  // namespace bindery::epub

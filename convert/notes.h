// What a conversion tells of a folder and of its chapters beyond what it does to their
// markup: a folder without chapters, a title that is a paragraph.
#pragma once

#include <QString>

namespace bindery::convert {

// A title longer than this, in characters as a reader sees them, is most likely a
// paragraph taken for one.
inline constexpr qsizetype long_title_characters = 120;

// The characters of `text` as a reader sees them: a letter and its accents are one, however
// written, and a run of spaces is one space.
qsizetype shown_characters(const QString& text);

// What is told of a chapter titled by its file's first line where that title is longer than
// long_title_characters, "its first line, 330 characters, is its title: ..."; empty for one
// that is not. A chapter found at a heading has a title the heading rules kept short.
QString long_title_note(const QString& title);

// What is told of `folder`, which holds no chapter: where a sub-folder of it holds .txt files,
// the one that holds most, for a person who chose the folder above the chapters'. A sub-folder
// that is a link is not looked into.
QString no_chapters_warning(const QString& folder);

}  // namespace bindery::convert

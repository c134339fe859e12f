// What is checked of an image's bytes before Qt decodes them, and the quiet in which it does:
// a decoder that meets a broken file believes what it has read, and says so on the terminal.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace bindery::convert {

// Why the bytes of a JPEG or PNG image (`format` as Qt names it) are not a whole image: cut
// short before their end (a JPEG's end of image, a PNG's IEND), or a PNG's critical chunk that
// fails its checksum. Nothing when they are whole, or in another format.
std::optional<QString> broken_image_data(const QByteArray& format, QByteArrayView bytes);

// While it lives, what Qt and the libraries under it would tell the terminal goes nowhere:
// Qt's messages, and what libpng writes to standard error itself ("libpng error: Read
// Error"). What fails is told as bindery's own failure instead. One quiet for the whole
// process, however many threads ask for it at once: the terminal is given back when the last
// of them is done.
class QuietDecoding {
public:
    QuietDecoding();
    ~QuietDecoding();
    QuietDecoding(const QuietDecoding&) = delete;
    QuietDecoding& operator=(const QuietDecoding&) = delete;
};

}  // namespace bindery::convert

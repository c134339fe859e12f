// The failure that ends a conversion: what failed, and why.
#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <new>
#include <utility>

namespace bindery {

// A failure that ends a conversion. It names its object (a file name or a path) and the
// reason, and reads "notes.txt: the file is empty".
class Error : public std::exception {
public:
    Error(QString object, QString reason)
        : object_(std::move(object)), reason_(std::move(reason)), utf8_(message().toUtf8())
    {
    }
    const QString& object() const noexcept { return object_; }
    const QString& reason() const noexcept { return reason_; }
    QString message() const { return object_ + QStringLiteral(": ") + reason_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString object_;
    QString reason_;
    QByteArray utf8_;
};

// What a failed allocation is told as: "x.txt: out of memory".
inline QString out_of_memory()
{
    return QStringLiteral("out of memory");
}

// Rethrows the exception being handled, a failed allocation as a failure of `object`, the
// file whose work it ended, never as the C++ library names it (std::bad_alloc).
[[noreturn]] inline void rethrow_naming(const QString& object)
{
    try {
        throw;
    } catch (const std::bad_alloc&) {
        throw Error(object, out_of_memory());
    }
}

}  // namespace bindery

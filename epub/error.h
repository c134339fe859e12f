#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <utility>

namespace bindery {

// A failure that ends a conversion. The message names what failed, then why:
// "notes.txt: the file is empty".
class Error : public std::exception {
public:
    explicit Error(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}
    const QString& message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

}  // namespace bindery

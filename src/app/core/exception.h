#pragma once

#include <QString>
#include <exception>
#include <string>

namespace corvanta {

// Base of every failure the application raises. toString() gives the text form that
// log lines and messages show ("Exception: <message>" unless a subclass says otherwise).
class AppException : public std::exception {
public:
    explicit AppException(QString message) : message_(std::move(message)), what_(message_.toStdString()) {}
    const QString& message() const { return message_; }
    virtual QString toString() const { return QStringLiteral("Exception: ") + message_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    QString message_;
    std::string what_;
};

// A process-wide object read before it was set up, or a similar misuse of state.
class StateError : public AppException {
public:
    using AppException::AppException;
    QString toString() const override { return QStringLiteral("Bad state: ") + message(); }
};

// Bytes or values that do not have the expected form: undecodable text, a field of the
// wrong kind, a stored cell its column cannot hold.
class FormatException : public AppException {
public:
    using AppException::AppException;
    QString toString() const override { return QStringLiteral("FormatException: ") + message(); }
};

// A caller passed a value that the operation cannot take; names the argument.
class ArgumentError : public AppException {
public:
    ArgumentError(QString name, QString message) : AppException(std::move(message)), name_(std::move(name)) {}
    const QString& name() const { return name_; }
    QString toString() const override
    {
        return QStringLiteral("Invalid argument(s) (") + name_ + QStringLiteral("): ") + message();
    }

private:
    QString name_;
};

// The text form of any caught exception, as the log's "error" member shows it.
QString describeException(std::exception_ptr error);

} // namespace corvanta

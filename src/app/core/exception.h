#pragma once

#include <QString>
#include <exception>
#include <optional>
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
    // What went wrong in plain words, for failures whose message carries a library's own
    // report (error names, codes, addresses) that belongs in the log; none when the message is
    // already this application's. `peer` names what was asked ("the server").
    virtual std::optional<QString> plainCause(const QString& peer) const
    {
        Q_UNUSED(peer);
        return std::nullopt;
    }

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
// wrong kind, a stored cell its column cannot hold. The text form names the failure for the
// log; the user reads what could not be read, by where it came from.
class FormatException : public AppException {
public:
    enum class Origin {
        answer, // a peer's answer (the backend's unless the caller names another)
        stored, // a value kept on this device (the database)
        typed, // what the user typed or pasted; the message says what is wrong with it
    };

    explicit FormatException(QString message, Origin origin = Origin::answer)
        : AppException(std::move(message)), origin_(origin)
    {}
    Origin origin() const { return origin_; }
    QString toString() const override { return QStringLiteral("FormatException: ") + message(); }
    std::optional<QString> plainCause(const QString& peer) const override;

private:
    Origin origin_;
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

// The failure as a user reads it after a fixed text ("Save failed: "): this application's
// exceptions in their text form, a network or database failure as its plain cause, a runtime
// error (the platform ports raise those) in its own words, anything else (a parser's or the
// runtime's report) as "An unexpected error occurred.".
// The detail stays for the log (describeException). `peer` names what a request went to when
// that is not the backend ("the image library").
QString userErrorText(std::exception_ptr error, const QString& peer = {});
// As userErrorText, with the message of this application's exceptions instead of their text
// form, for the places that show an exception's message.
QString userErrorMessage(std::exception_ptr error, const QString& peer = {});

} // namespace corvanta

/*
 * Turns exceptions into text for two readers. describeException() gives the detail, while
 * userErrorText() and userErrorMessage() share userText(), which asks an AppException for its
 * plainCause() first and falls back to the exception's own text. Both paths rethrow the pointer to
 * sort it by type, so null has to be answered beforehand.
 */
#include "core/exception.h"

#include <stdexcept>

namespace corvanta {

std::optional<QString> FormatException::plainCause(const QString& peer) const
{
    switch (origin_) {
    case Origin::answer:
        // Raises the first letter alone: "the server" gives "The server sent an answer that could
        // not be read."
        return (peer.isEmpty() ? peer : peer.left(1).toUpper() + peer.mid(1)) +
            QStringLiteral(" sent an answer that could not be read.");
    case Origin::stored:
        return QStringLiteral("Data saved on this device could not be read.");
    case Origin::typed:
        return message();
    }
    return std::nullopt;
}

QString describeException(std::exception_ptr error)
{
    if (!error)
        return QStringLiteral("null");
    try {
        // AppException is caught before its base std::exception, or the prefix that toString()
        // adds would be lost.
        std::rethrow_exception(error);
    } catch (const AppException& e) {
        return e.toString();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown exception");
    }
}

namespace {

const QString kUnexpected = QStringLiteral("An unexpected error occurred.");

QString userText(std::exception_ptr error, const QString& peer, bool messageOnly)
{
    if (!error)
        return kUnexpected;
    const QString target = peer.isEmpty() ? QStringLiteral("the server") : peer;
    try {
        std::rethrow_exception(error);
    } catch (const AppException& e) {
        if (auto cause = e.plainCause(target))
            return *cause;
        // A StateError with the message "x" reads "x" through userErrorMessage() and "Bad state:
        // x" through userErrorText().
        return messageOnly ? e.message() : e.toString();
    } catch (const std::runtime_error& e) {
        // The platform ports' own failures (secure storage, preferences) say what went wrong.
        return QString::fromUtf8(e.what());
    } catch (...) {
        // Anything else is a library's or the runtime's report: parser positions, type names.
        return kUnexpected;
    }
}

} // namespace

QString userErrorText(std::exception_ptr error, const QString& peer)
{
    return userText(std::move(error), peer, false);
}

QString userErrorMessage(std::exception_ptr error, const QString& peer)
{
    return userText(std::move(error), peer, true);
}

} // namespace corvanta

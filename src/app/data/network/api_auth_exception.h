#pragma once

#include "core/exception.h"

namespace corvanta {

// The failure of a backend call: the answer's status and a message for the user or the caller.
class ApiAuthException : public AppException {
public:
    ApiAuthException(int statusCode, QString message) : AppException(std::move(message)), statusCode_(statusCode) {}
    int statusCode() const { return statusCode_; }
    QString toString() const override
    {
        return QStringLiteral("ApiAuthException(%1, %2)").arg(statusCode_).arg(message());
    }

private:
    int statusCode_;
};

} // namespace corvanta

#pragma once

#include <QString>
#include <exception>

namespace corvanta {

// userErrorText and userErrorMessage (core/exception.h) for a failure nothing has logged yet:
// when the plain words leave out the failure's detail, the detail goes to the log as an ERROR
// line under `source`.
QString loggedUserErrorText(std::exception_ptr error, const QString& source, const QString& peer = {});
QString loggedUserErrorMessage(std::exception_ptr error, const QString& source, const QString& peer = {});

} // namespace corvanta

#pragma once

#include "core/account_clock.h"
#include "data/network/http_client.h"

#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace corvanta {

// An HTTP Date ("Sun, 06 Nov 1994 08:49:37 GMT", also the two older forms HTTP still
// accepts); none when the text is none of them.
std::optional<Instant> parseHttpDate(const QString& text);

// Hands on every request and teaches `clock` from the Date of each successful answer that comes
// from the backend (the origin of `baseUrl`). Answers a cache kept (with an Age) say nothing of
// now.
class AccountTimeClient final : public HttpClient {
public:
    AccountTimeClient(std::shared_ptr<HttpClient> inner, std::shared_ptr<AccountClock> clock, const QString& baseUrl);
    Task<HttpResponse> send(HttpRequest request) override;
    void close() override { inner_->close(); }

private:
    std::shared_ptr<HttpClient> inner_;
    std::shared_ptr<AccountClock> clock_;
    QUrl backend_;
};

} // namespace corvanta

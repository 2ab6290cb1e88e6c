/*
 * Teaches a shared clock the backend's time from the Date header of its answers. The client passes
 * each request on, reads the steady clock before and after, and hands the parsed date to the clock
 * with both readings. Parsing tries three layouts in turn and leaves it to utcInstant to reject
 * impossible dates. The caller gets the answer back whether or not it taught the clock anything.
 */
#include "data/network/account_time.h"

#include "data/network/network_logging_client.h"

#include <QDateTime>
#include <QRegularExpression>

#include <array>

namespace corvanta {

namespace {

// Case-sensitive. An unknown name gives 0, which QDate refuses as a month, so the whole date is
// rejected in utcInstant.
int monthOf(const QString& name)
{
    static const std::array<const char*, 12> months{
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (std::size_t i = 0; i < months.size(); ++i) {
        if (name == QLatin1String(months[i]))
            return int(i) + 1;
    }
    return 0;
}

// The patterns check only the number of digits; values out of range, such as 31 February or hour
// 25, are caught here.
std::optional<Instant> utcInstant(int year, int month, int day, int hour, int minute, int second)
{
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return Instant::fromDateTime(QDateTime(date, time, Qt::UTC));
}

} // namespace

std::optional<Instant> parseHttpDate(const QString& raw)
{
    const QString text = raw.trimmed();
    // "Sun, 06 Nov 1994 08:49:37 GMT"
    static const QRegularExpression fixed(
        QStringLiteral("^[A-Za-z]{3}, (\\d{2}) ([A-Za-z]{3}) (\\d{4}) (\\d{2}):(\\d{2}):(\\d{2}) GMT$"));
    // "Sunday, 06-Nov-94 08:49:37 GMT"
    static const QRegularExpression older(
        QStringLiteral("^[A-Za-z]+, (\\d{2})-([A-Za-z]{3})-(\\d{2}) (\\d{2}):(\\d{2}):(\\d{2}) GMT$"));
    // "Sun Nov  6 08:49:37 1994"
    static const QRegularExpression asctime(
        QStringLiteral("^[A-Za-z]{3} ([A-Za-z]{3}) +(\\d{1,2}) (\\d{2}):(\\d{2}):(\\d{2}) (\\d{4})$"));
    // The groups read through this hold digits only, so toInt cannot fail on them. The weekday is
    // matched but not compared with the date.
    auto n = [](const QRegularExpressionMatch& m, int i) { return m.captured(i).toInt(); };
    if (const auto m = fixed.match(text); m.hasMatch())
        return utcInstant(n(m, 3), monthOf(m.captured(2)), n(m, 1), n(m, 4), n(m, 5), n(m, 6));
    if (const auto m = older.match(text); m.hasMatch()) {
        // Two-digit years turn at 70: 94 becomes 1994, 70 becomes 1970 and 69 becomes 2069.
        const int yy = n(m, 3);
        return utcInstant(yy < 70 ? 2000 + yy : 1900 + yy, monthOf(m.captured(2)), n(m, 1), n(m, 4), n(m, 5), n(m, 6));
    }
    if (const auto m = asctime.match(text); m.hasMatch())
        return utcInstant(n(m, 6), monthOf(m.captured(1)), n(m, 2), n(m, 3), n(m, 4), n(m, 5));
    return std::nullopt;
}

AccountTimeClient::AccountTimeClient(
    std::shared_ptr<HttpClient> inner, std::shared_ptr<AccountClock> clock, const QString& baseUrl)
    : inner_(std::move(inner)), clock_(std::move(clock)), backend_(QUrl(baseUrl))
{}

Task<HttpResponse> AccountTimeClient::send(HttpRequest request)
{
    // Worked out before the send, because the request is moved away there.
    const bool toBackend = sameOrigin(request.url, backend_);
    auto clock = clock_;
    // The two steady readings bracket the exchange, and so the moment at which a freshly made
    // answer was dated.
    const Instant askedAt = clock->steadyNow();
    HttpResponse answer = co_await inner_->send(std::move(request));
    const Instant heardAt = clock->steadyNow();
    // Only the backend's own success tells its time: a captive page, a proxy's refusal or an
    // answer a redirect fetched elsewhere is dated by another clock.
    const int status = answer.isNull() ? 0 : answer.statusCode();
    // A null answer has status 0 and fails the range test first, so its URL and headers are not
    // read.
    if (toBackend && status >= 200 && status < 300 && sameOrigin(answer.url(), backend_) &&
        !answer.headers().contains(QStringLiteral("Age"))) {
        if (const auto date = answer.headers().value(QStringLiteral("Date"))) {
            if (const auto dated = parseHttpDate(*date))
                clock->learn(*dated, askedAt, heardAt);
        }
    }
    co_return answer;
}

} // namespace corvanta

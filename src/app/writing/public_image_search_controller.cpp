/*
 * Runs image searches against a chosen library and keeps the state a search dialog draws from.
 * Starting a search or choosing another library updates the stored query outcome, error and flags
 * and then emits changed(), after which body() works out which view applies. Runs may overlap:
 * each takes a new generation number, and an outcome is stored only while that number is still the
 * newest. Pages open through one path, which passes an address to the browser callback only after
 * it has been checked.
 */
#include "writing/public_image_search_controller.h"

#include "core/exception.h"
#include "core/external_link.h"
#include "core/text.h"

#include <QPointer>

namespace corvanta {

QString PublicImageSearchController::hintFor(PublicImageSearchProvider provider)
{
    switch (provider) {
    case PublicImageSearchProvider::getty:
        return QStringLiteral("irises, ocean, architecture");
    case PublicImageSearchProvider::openverse:
        return QStringLiteral("city skyline, abstract texture");
    case PublicImageSearchProvider::wikimedia:
        return QStringLiteral("sunrise, library, mountains");
    case PublicImageSearchProvider::unsplash:
        return QStringLiteral("workspace, portrait, coffee shop");
    case PublicImageSearchProvider::pexels:
        return QStringLiteral("startup desk, nature, podcast mic");
    }
    return QString();
}

QString PublicImageSearchController::noteFor(PublicImageSearchProvider provider)
{
    switch (provider) {
    case PublicImageSearchProvider::getty:
        return QStringLiteral("Getty Open Content only. Public-domain downloads.");
    case PublicImageSearchProvider::openverse:
        return QStringLiteral("Openly licensed images from the Openverse index.");
    case PublicImageSearchProvider::wikimedia:
        return QStringLiteral("Wikimedia Commons files with visible license metadata.");
    case PublicImageSearchProvider::unsplash:
        return QStringLiteral("Requires Unsplash API key. Uses official CDN URLs with attribution.");
    case PublicImageSearchProvider::pexels:
        return QStringLiteral("Requires Pexels API key. Credit/link back when possible.");
    }
    return QString();
}

PublicImageSearchController::PublicImageSearchController(Deps deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps))
{}

PublicImageSearchController::Body PublicImageSearchController::body() const
{
    // The order of these tests decides which state wins. Hits of the previous search stay in hits_
    // while a new one runs, so progress comes first; a failure empties hits_, so without the error
    // test it would read as no matches.
    if (searching_)
        return Body::progress;
    if (error_)
        return Body::error;
    if (!searched_)
        return Body::prompt;
    if (!hits_.empty())
        return Body::hits;
    return Body::noMatches;
}

QString PublicImageSearchController::noMatchesText() const
{
    return QStringLiteral("No matches for \"") + trimText(query_) + QStringLiteral("\".");
}

QString PublicImageSearchController::openSearchPageLabel() const
{
    return QStringLiteral("Open ") + providerLabel(provider_) + QStringLiteral(" search page");
}

Task<void> PublicImageSearchController::runSearch()
{
    const QString q = trimText(query_);
    // Taking a number makes earlier runs stale, even when the query is empty. If run 4 is still
    // waiting when run 5 starts, it wakes with mine at 4 and generation_ at 5 and drops its
    // answer.
    const quint64 mine = ++generation_;
    if (q.isEmpty()) {
        // Also retires any search still running.
        searched_ = false;
        searching_ = false;
        hits_.clear();
        error_.reset();
        emit changed();
        co_return;
    }
    searching_ = true;
    searched_ = true;
    error_.reset();
    emit changed();

    // The controller can be destroyed during the wait, so the outcome is gathered in locals and
    // members are touched only after self is tested.
    QPointer<PublicImageSearchController> self(this);
    std::vector<PublicImageSearchResult> found;
    std::optional<QString> failure;
    try {
        auto search = deps_.search(q, provider_);
        found = co_await search;
    } catch (...) {
        // The service has logged the detail.
        failure = userErrorMessage(std::current_exception(), QStringLiteral("the image library"));
    }
    // self is tested first because generation_ cannot be read once the controller is gone. A stale
    // run also leaves searching_ alone, since that flag now belongs to the newer run.
    if (!self || mine != generation_)
        co_return;
    if (failure) {
        error_ = QStringLiteral("Search failed: ") + *failure;
        hits_.clear();
    } else {
        hits_ = std::move(found);
    }
    searching_ = false;
    emit changed();
}

Task<void> PublicImageSearchController::selectProvider(PublicImageSearchProvider provider)
{
    if (provider == provider_)
        co_return;
    // Must be set before runSearch(), which reads provider_ to decide where to search.
    provider_ = provider;
    error_.reset();
    emit changed();
    if (!isBlank(query_)) {
        auto search = runSearch();
        co_await search;
    }
}

bool PublicImageSearchController::openSafe(const QString& address)
{
    const auto url = safeExternalWebUrl(address);
    if (!url || !deps_.openExternal)
        return false;
    // True means the callback was called, not that a browser showed the page.
    deps_.openExternal(*url);
    return true;
}

bool PublicImageSearchController::openSearchPage()
{
    return openSafe(searchPageUri(provider_, query_, deps_.hosts).toString(QUrl::FullyEncoded));
}

bool PublicImageSearchController::openSource(const PublicImageSearchResult& hit)
{
    return openSafe(trimText(hit.pageUrl));
}

PublicImageSearchSelection PublicImageSearchController::selectionFor(const PublicImageSearchResult& hit) const
{
    return PublicImageSearchSelection{trimText(query_), hit};
}

} // namespace corvanta

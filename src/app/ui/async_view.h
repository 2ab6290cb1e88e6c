#pragma once

#include "core/registry.h"
#include "ui/app_icons.h"

#include <QStackedWidget>
#include <functional>
#include <optional>

namespace corvanta {

class CircularProgressIndicator;
class EmptyState;

// The body of a page that waits for data: a centred spinner while loading, the error with
// "Retry", an empty state, or the page's own content.
class AsyncView : public QStackedWidget {
    Q_OBJECT
public:
    enum class State { loading, error, empty, data };

    struct Options {
        AppIcon emptyIcon = AppIcon::book;
        QString emptyMessage;
        // Shown instead of the error's own text when set.
        std::optional<QString> fixedErrorMessage;
        std::function<void()> onRetry;
        int spinnerDiameter = 32;
    };

    AsyncView(QWidget* content, Options options, QWidget* parent = nullptr);

    State state() const { return state_; }
    QWidget* content() const { return content_; }
    CircularProgressIndicator* spinner() const { return spinner_; }
    // The empty or error state on show, else null.
    EmptyState* shownEmptyState() const;
    EmptyState* errorState() const { return error_; }
    EmptyState* emptyState() const { return empty_; }

    // For pages whose empty text depends on their filters.
    void setEmptyMessage(const QString& message);
    // For pages whose empty state differs per tab.
    void setEmptyState(AppIcon icon, const QString& message);

    void showLoading();
    void showError(const QString& errorText);
    void showEmpty();
    void showData();

    // Follows a value: an error shows the error; data shows the content, or the empty state
    // when `isEmpty` says so; loading without data shows the spinner (with earlier data kept,
    // the content stays, so a refresh does not flash).
    template <typename T>
    void showValue(const AsyncValue<T>& value, const std::function<bool(const T&)>& isEmpty = {})
    {
        if (value.hasError())
            showError(value.errorText());
        else if (const T* data = value.valueOrNull())
            (isEmpty && isEmpty(*data)) ? showEmpty() : showData();
        else
            showLoading();
    }

private:
    void setState(State state, QWidget* page);

    Options options_;
    QWidget* content_;
    QWidget* loadingPage_ = nullptr;
    QWidget* errorPage_ = nullptr;
    QWidget* emptyPage_ = nullptr;
    CircularProgressIndicator* spinner_ = nullptr;
    EmptyState* error_ = nullptr;
    EmptyState* empty_ = nullptr;
    State state_ = State::loading;
};

} // namespace corvanta

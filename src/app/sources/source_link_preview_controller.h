#pragma once

#include "core/message_tone.h"
#include "core/task.h"
#include "sources/source_link_content_service.h"

#include <QObject>

#include <functional>
#include <optional>

namespace corvanta {

// The state of the link preview dialog: the preview on show, the last failure and whether a
// load runs. A failed load keeps the earlier preview under its error.
class SourceLinkPreviewController : public QObject {
    Q_OBJECT
public:
    struct Deps {
        std::function<Task<SourceLinkContentSnapshot>(SourceItem, bool forceRefresh)> load;
        std::function<void(QString)> copyText;
        // True when the system took the address.
        std::function<bool(QString)> openUrl;
        // What copying or opening reports, for the dialog to show.
        std::function<void(QString, MessageTone)> showMessage;
    };

    SourceLinkPreviewController(SourceItem item, Deps deps, QObject* parent = nullptr);

    // "03/07 09:05": month/day hour:minute in local time.
    static QString timestampLabel(Instant instant);

    const SourceItem& item() const { return item_; }
    const std::optional<SourceLinkContentSnapshot>& preview() const { return preview_; }
    const std::optional<QString>& error() const { return error_; }
    bool isLoading() const { return loading_; }
    const std::optional<QString>& url() const { return url_; }

    QString title() const;
    // "cached 03/07 09:05" / "fetched ..."; none without a preview.
    std::optional<QString> stampChip() const;
    bool hasTexts() const;
    QString summaryText() const;
    QString contentText() const;
    bool canCopySummary() const;

    Task<void> load(bool forceRefresh = false);
    void copySummary();
    void openOriginal();

signals:
    void changed();

private:
    SourceItem item_;
    Deps deps_;
    std::optional<QString> url_;
    std::optional<SourceLinkContentSnapshot> preview_;
    std::optional<QString> error_;
    bool loading_ = false;
};

} // namespace corvanta

#pragma once

#include "core/task.h"
#include "data/db/tables/source_items_table.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace corvanta {

class DialogMessageLine;
class ProviderContainer;

// Everything one source holds as text, read-only, with its type, scope and tags, its first
// web address, and a copy of all of it at once. What copying or opening the address reports
// shows in the dialog.
class SourceTextDetailsDialog : public QDialog {
    Q_OBJECT
public:
    SourceTextDetailsDialog(ProviderContainer& ref, const SourceItem& item, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QList<QLabel*> chips() const { return chips_; }
    QPushButton* urlButton() const { return urlButton_; }
    // The section labels in order.
    QStringList sectionLabels() const;
    QLabel* emptyLabel() const { return empty_; }
    QPushButton* openButton() const { return open_; }
    QPushButton* copyButton() const { return copy_; }
    DialogMessageLine* messageLine() const { return message_; }

private:
    void openUrl(const QString& url);

    ProviderContainer& ref_;
    QString combined_;
    QLabel* title_ = nullptr;
    QList<QLabel*> chips_;
    QPushButton* urlButton_ = nullptr;
    QList<QLabel*> sectionLabels_;
    QLabel* empty_ = nullptr;
    QPushButton* open_ = nullptr;
    QPushButton* copy_ = nullptr;
    DialogMessageLine* message_ = nullptr;
};

Task<void> showSourceTextDetailsDialog(ProviderContainer& ref, QWidget* page, SourceItem item);

} // namespace corvanta

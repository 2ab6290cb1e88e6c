#pragma once

#include "ui/app_icons.h"

#include <QWidget>

namespace corvanta {

// Stands in for a page that is not built yet: its title and an EmptyState naming it.
// The object name is the page's class name, so the shell's choice can be checked.
class PlaceholderPage : public QWidget {
    Q_OBJECT
public:
    PlaceholderPage(const QString& screenName, const QString& title, AppIcon icon, QWidget* parent = nullptr);
    QString title() const { return title_; }

private:
    QString title_;
};

} // namespace corvanta

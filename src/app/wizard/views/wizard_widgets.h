#pragma once

#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace corvanta {

// The small heading of every step and tune sheet section: upper case, grey, spaced.
QLabel* makeSectionLabel(const QString& text, QWidget* parent = nullptr);
// A grey explanatory line that wraps.
QLabel* makeHintLine(const QString& text, QWidget* parent = nullptr);
// Small red text for a failure.
QLabel* makeErrorLine(QWidget* parent = nullptr);
// A selectable chip; `detail` adds a second, smaller line.
QPushButton* makeChip(const QString& label, QWidget* parent = nullptr, const QString& detail = QString());

} // namespace corvanta

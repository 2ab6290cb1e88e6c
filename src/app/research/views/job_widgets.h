#pragma once

#include <QFrame>
#include <QLabel>
#include <QString>

class QPushButton;
class QVBoxLayout;

namespace corvanta {

// Small building blocks shared by the job pages and dialogs.

// The pill of a run, step or configuration status in the status's colours.
QLabel* buildStatusChip(const QString& status, QWidget* parent);
// A card in the error-container colours holding `text`.
QFrame* buildErrorCard(const QString& text, QWidget* parent);
// A rounded card with a vertical layout; `layout` receives it.
QFrame* buildJobCard(QWidget* parent, QVBoxLayout** layout);
QLabel* buildHeading(const QString& text, QWidget* parent);
QLabel* buildWrappedLabel(const QString& text, QWidget* parent);
// A checkable chip for a multi-choice set.
QPushButton* buildChoiceChip(const QString& label, bool selected, QWidget* parent);

} // namespace corvanta

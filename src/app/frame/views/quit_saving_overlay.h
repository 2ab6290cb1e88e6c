#pragma once

#include <QWidget>

namespace corvanta {

// Covers the main window while the quit writes what was typed: the page stays visible under a
// dimmed layer that says "Saving…". The quit takes no input meanwhile; this shows why.
class QuitSavingOverlay : public QWidget {
    Q_OBJECT
public:
    // Covers `window` at once and follows its size.
    explicit QuitSavingOverlay(QWidget* window);
    // Says why the quit takes longer, or what became of the last edits.
    void setText(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    class QLabel* label_ = nullptr;
};

} // namespace corvanta

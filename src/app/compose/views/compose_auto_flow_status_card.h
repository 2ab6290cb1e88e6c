#pragma once

#include <QFrame>
#include <optional>

class QLabel;

namespace corvanta {

// The auto flow's progress line while it runs, then its outcome: green when ready, orange
// when something is missing or the run failed.
class ComposeAutoFlowStatusCard final : public QFrame {
    Q_OBJECT
public:
    explicit ComposeAutoFlowStatusCard(QWidget* parent = nullptr);
    void showStatus(const std::optional<QString>& status, const std::optional<bool>& ready);
    QString text() const;
    // "running", "ready" or "gaps": what the icon and border show.
    QString tone() const { return tone_; }

private:
    QLabel* icon_ = nullptr;
    QLabel* text_ = nullptr;
    QString tone_;
};

} // namespace corvanta

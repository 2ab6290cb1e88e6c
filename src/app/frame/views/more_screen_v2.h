#pragma once

#include "core/registry.h"

#include <QWidget>

class QVBoxLayout;

namespace corvanta {

class MoreScreenController;
class TapFrame;

// The More destination: the account card and a menu of the pages not reachable from the
// other destinations. Each row pushes its page over the shell.
class MoreScreenV2 : public QWidget {
    Q_OBJECT
public:
    explicit MoreScreenV2(ProviderContainer& ref, QWidget* parent = nullptr);

    // Null while the profile has neither name nor e-mail.
    TapFrame* accountRow() const { return accountRow_; }
    // The menu row with this title, or null.
    TapFrame* row(const QString& title) const;

private:
    void renderAccount();
    void openSettings();

    ProviderContainer& ref_;
    MoreScreenController* controller_ = nullptr;
    QVBoxLayout* accountSlot_ = nullptr;
    TapFrame* accountRow_ = nullptr;
};

} // namespace corvanta

#pragma once

#include <QWidget>

class QBoxLayout;
class QScrollArea;
class QToolButton;

namespace corvanta {

class HumanizeController;
class HumanizeInputPane;
class HumanizeOutputPane;
class KestrumAppBar;
class ProviderContainer;

// The Humanize page: the input pane and the output pane, side by side on wide pages and stacked on
// narrow ones, under an app bar whose one action clears the input and the result.
class HumanizeScreen : public QWidget {
    Q_OBJECT
public:
    explicit HumanizeScreen(ProviderContainer& ref, QWidget* parent = nullptr);

    HumanizeController* controller() const { return controller_; }
    HumanizeInputPane* inputPane() const { return input_; }
    HumanizeOutputPane* outputPane() const { return output_; }
    QToolButton* clearButton() const { return clear_; }
    bool panesSideBySide() const { return sideBySide_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void render();
    void run();
    void useOutputAsInput();
    void clear();
    void placePanes();

    ProviderContainer& ref_;
    HumanizeController* controller_ = nullptr;
    KestrumAppBar* appBar_ = nullptr;
    QToolButton* clear_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QBoxLayout* panes_ = nullptr;
    HumanizeInputPane* input_ = nullptr;
    HumanizeOutputPane* output_ = nullptr;
    bool sideBySide_ = false;
};

} // namespace corvanta

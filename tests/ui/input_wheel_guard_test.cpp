/*
 * Checks that the wheel over an input without focus scrolls the surrounding page and leaves the
 * value alone, and that an input with focus takes the wheel itself. A shared table supplies each
 * kind of input with a way to build it and a way to read its value, so the same steps run for all
 * of them. One test builds a fresh page for each kind; the other puts all kinds in one dialog and
 * turns the wheel over them in turn. In both, a text field holds the focus at first.
 */
#include "support/wheel_events.h"
#include "ui/kestrum_theme.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDial>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::turnWheelOver;

// make() returns a new widget without a parent, which the caller must place in a layout or
// otherwise own. value() casts without a check, so it may only be given a widget made by the same
// entry.
struct InputKind {
    const char* name;
    std::function<QWidget*()> make;
    std::function<QVariant(QWidget*)> value;
};

QComboBox* combo(bool editable)
{
    auto* box = new QComboBox;
    box->addItems({"default_v1", "news", "blog", "article", "custom"});
    // The middle of five entries, so a turn in either direction has somewhere to go.
    box->setCurrentIndex(2);
    box->setEditable(editable);
    return box;
}

// Works for any input with setRange() and setValue(). Starting at 5 of 0 to 10 leaves room both
// ways, so an unchanged value cannot be put down to a limit.
template <typename T>
QWidget* ranged(T* input)
{
    input->setRange(0, 10);
    input->setValue(5);
    return input;
}

const std::vector<InputKind>& inputKinds()
{
    // Built once and kept for the whole run, so pointers to its entries stay valid, as the dialog
    // test needs.
    static const std::vector<InputKind> kinds{
        {"combo box", [] { return combo(false); },
            [](QWidget* w) { return QVariant(static_cast<QComboBox*>(w)->currentIndex()); }},
        {"editable combo box", [] { return combo(true); },
            [](QWidget* w) { return QVariant(static_cast<QComboBox*>(w)->currentText()); }},
        {"spin box", [] { return ranged(new QSpinBox); },
            [](QWidget* w) { return QVariant(static_cast<QSpinBox*>(w)->value()); }},
        {"double spin box", [] { return ranged(new QDoubleSpinBox); },
            [](QWidget* w) { return QVariant(static_cast<QDoubleSpinBox*>(w)->value()); }},
        {"date edit", [] { return new QDateEdit(QDate(2024, 5, 15)); },
            [](QWidget* w) { return QVariant(static_cast<QDateEdit*>(w)->date()); }},
        {"slider", [] { return ranged(new QSlider(Qt::Horizontal)); },
            [](QWidget* w) { return QVariant(static_cast<QSlider*>(w)->value()); }},
        {"dial", [] { return ranged(new QDial); },
            [](QWidget* w) { return QVariant(static_cast<QDial*>(w)->value()); }},
    };
    return kinds;
}

// A page that scrolls: a text field that holds the focus, the input, and a long tail.
struct ScrollingPage {
    explicit ScrollingPage(QWidget* input, QWidget* parent = nullptr) : input(input)
    {
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        other = new QLineEdit;
        layout->addWidget(other);
        layout->addWidget(input);
        // Makes the content much taller than the window, as the scroll bar would otherwise have no
        // range and the page could not move.
        layout->addSpacing(2000);
        scroll = new QScrollArea(parent);
        scroll->setWidgetResizable(true);
        // The scroll area takes ownership of the content and the inputs in it. The area itself
        // belongs to the parent, or to the caller when none is given.
        scroll->setWidget(content);
    }
    int scrolled() const { return scroll->verticalScrollBar()->value(); }

    QWidget* input;
    QLineEdit* other = nullptr;
    QScrollArea* scroll = nullptr;
};

class InputWheelGuardTest : public ::testing::Test {
protected:
    void SetUp() override { applyKestrumTheme(*qApp); }
};

TEST_F(InputWheelGuardTest, AWheelOverAnUnfocusedInputScrollsThePageAndAFocusedInputTakesIt)
{
    for (const InputKind& kind : inputKinds()) {
        SCOPED_TRACE(kind.name);
        QWidget window;
        window.resize(480, 360);
        ScrollingPage page(kind.make(), &window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(page.scroll);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Puts the focus elsewhere first, so the input surely starts without it.
        page.other->setFocus();
        const QVariant before = kind.value(page.input);

        turnWheelOver(page.input, 3);
        EXPECT_EQ(kind.value(page.input), before) << "the value stays";
        EXPECT_FALSE(page.input->hasFocus()) << "the wheel gives no focus";
        EXPECT_GT(page.scrolled(), 0) << "the page scrolled";

        // Back to the top, so that the last check can tell whether the second turn moved the page.
        page.scroll->verticalScrollBar()->setValue(0);
        page.input->setFocus();
        ASSERT_TRUE(page.input->hasFocus());
        turnWheelOver(page.input, 1);
        // The value read at the start still serves, since the first turn was shown to leave it
        // unchanged.
        EXPECT_NE(kind.value(page.input), before) << "with focus the input takes the wheel";
        EXPECT_EQ(page.scrolled(), 0);
    }
}

TEST_F(InputWheelGuardTest, InsideADialogTheBodyScrollsPastItsInputs)
{
    QDialog dialog;
    dialog.resize(420, 300);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    auto* name = new QLineEdit;
    column->addWidget(name);
    // Each widget is kept with its table entry, because only that entry's value() can read it.
    std::vector<std::pair<const InputKind*, QWidget*>> inputs;
    for (const InputKind& kind : inputKinds()) {
        QWidget* input = kind.make();
        column->addWidget(input);
        inputs.emplace_back(&kind, input);
    }
    // Leaves room below the last input too, so the page can still scroll when the wheel is over
    // it.
    column->addSpacing(1500);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    (new QVBoxLayout(&dialog))->addWidget(scroll);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    name->setFocus();

    for (const auto& [kind, input] : inputs) {
        SCOPED_TRACE(kind->name);
        // The input near the top of the body, with room to scroll below it.
        scroll->verticalScrollBar()->setValue(std::max(0, input->y() - 10));
        // Read again for each input, after it has been brought into view.
        const QVariant before = kind->value(input);
        // Read back instead of computed, as the bar limits what it is given. An input at y 200
        // asks for 190, one at y 4 for 0.
        const int at = scroll->verticalScrollBar()->value();
        turnWheelOver(input, 1);
        EXPECT_EQ(kind->value(input), before);
        EXPECT_GT(scroll->verticalScrollBar()->value(), at);
        // Checked in each round, since the next input relies on the focus still being in the text
        // field.
        EXPECT_TRUE(name->hasFocus());
    }
}

} // namespace
} // namespace corvanta

// A generic Qt plugin that child-process tests load into the real program (QT_PLUGIN_PATH and
// QT_QPA_GENERIC_PLUGINS=corvanta_test_driver:<scenario>). It is loaded while the application
// object is built, before the program loads its library, so:
//  - the packaged configuration it registers (CORVANTA_TEST_CONFIG_RCC, a binary resource with
//    the fake backend's address) is found before the library's own;
//  - it then plays the user through the widgets, as input events, and prints
//    "corvanta.driver.typed" on stdout once the words are in the field. What comes next (the
//    signal, the quit) is the test's.
// Scenarios: "follow" opens the seeded post's classic page from Home, says
// "corvanta.driver.open", waits until the words arrive in its editor from elsewhere, says
// "corvanta.driver.pulled", leaves the page and says "corvanta.driver.left";
// "wizard" types into the title of the post that Create starts; "held" does the same word by
// word, every 700 ms, once it has said "corvanta.driver.ready" and a line has arrived on stdin
// (the test holds the database file meanwhile), then says "corvanta.driver.quitting" once the
// window shows that the quit is saving; "compose" opens the
// classic page from the guided page's menu and types into its editor; "startup" types nothing
// but holds start-up at three points, while the application object is built, at the event
// loop's first turn and when the main window first shows: it prints "corvanta.driver.at
// construct" (or "loop", "shown") and goes on once a
// line (or the end) arrives on stdin, so the test can send its signal exactly there; "idle"
// does nothing after registering the configuration.
#include <QAbstractButton>
#include <QApplication>
#include <QGenericPlugin>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QResource>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <functional>

namespace {

QWidget* findVisible(const std::function<bool(QWidget*)>& match)
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        QList<QWidget*> all = top->findChildren<QWidget*>();
        all.prepend(top);
        for (QWidget* w : all)
            if (w->isVisible() && match(w))
                return w;
    }
    return nullptr;
}

QAbstractButton* buttonWhere(const std::function<bool(QAbstractButton*)>& match)
{
    return qobject_cast<QAbstractButton*>(findVisible([&](QWidget* w) {
        auto* b = qobject_cast<QAbstractButton*>(w);
        return b && b->isEnabled() && match(b);
    }));
}

bool inside(QWidget* w, const char* className)
{
    for (QObject* o = w; o; o = o->parent())
        if (qstrcmp(o->metaObject()->className(), className) == 0 || o->objectName() == QLatin1String(className))
            return true;
    return false;
}

void holdAt(const char* point)
{
    std::printf("corvanta.driver.at %s\n", point);
    std::fflush(stdout);
    char line[64];
    [[maybe_unused]] const char* answer = std::fgets(line, sizeof line, stdin);
}

class Driver : public QObject {
public:
    Driver(QString scenario, QString words) : scenario_(std::move(scenario)), words_(std::move(words))
    {
        connect(&tick_, &QTimer::timeout, this, &Driver::step);
        tick_.start(50);
    }

private:
    // One step of the scenario per tick, each waiting for what the previous one opened.
    void step()
    {
        // What the window shows while a step waits long, for the test's failure report.
        if (++ticks_ % 200 == 0)
            describeWindow();
        switch (stage_) {
        case 0: // signed in: the start-up journal prompt is dismissed, then Create opens the guided page
            if (auto* close = buttonWhere([](QAbstractButton* b) {
                    return b->text() == QLatin1String("Close") && inside(b, "StartupJournalDialog");
                })) {
                close->click();
                return;
            }
            if (scenario_ == QLatin1String("follow")) {
                // The post the test seeded, from Home's "In progress".
                if (QWidget* row = findVisible([](QWidget* w) { return w->inherits("corvanta::HomeDraftRow"); })) {
                    QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
                    ++stage_;
                }
                return;
            }
            if (auto* create = buttonWhere([](QAbstractButton* b) { return b->text() == QLatin1String("Create"); })) {
                create->click();
                ++stage_;
            }
            break;
        case 1: // the guided page with its post (the step caption shows only then)
            if (auto* title = qobject_cast<QLineEdit*>(
                    findVisible([](QWidget* w) { return w->objectName() == QLatin1String("WizardTitleField"); }));
                title && hasPost()) {
                if (scenario_ == QLatin1String("wizard")) {
                    typeInto(title);
                    return;
                }
                if (scenario_ == QLatin1String("held")) {
                    holdAt("ready");
                    title->activateWindow();
                    title->setFocus(Qt::OtherFocusReason);
                    QTest::keyClick(title, Qt::Key_A, Qt::ControlModifier);
                    QTest::keyClick(title, Qt::Key_Delete);
                    tick_.start(700);
                    stage_ = 10;
                    return;
                }
                if (auto* more = buttonWhere([](QAbstractButton* b) {
                        return b->toolTip() == QLatin1String("More") && inside(b, "ComposeScreenV2");
                    })) {
                    more->click();
                    ++stage_;
                }
            }
            break;
        case 2:
            if (auto* classic = buttonWhere(
                    [](QAbstractButton* b) { return b->text().startsWith(QLatin1String("Open in Classic view")); })) {
                classic->click();
                ++stage_;
            }
            break;
        case 3: // the classic page once its draft is loaded into the editor
            if (auto* editor = qobject_cast<QPlainTextEdit*>(findVisible([](QWidget* w) {
                    auto* e = qobject_cast<QPlainTextEdit*>(w);
                    return e && inside(e, "ComposeScreen") &&
                        e->placeholderText().startsWith(QLatin1String("Write canonical markdown")) &&
                        !e->toPlainText().isEmpty();
                }))) {
                if (scenario_ == QLatin1String("follow")) {
                    say("corvanta.driver.open");
                    ++stage_;
                    return;
                }
                typeInto(editor);
                return;
            }
            break;
        case 4: // "follow": the other device's text reaches the open editor, then the page is left
            if (auto* editor = classicEditor(); editor && editor->toPlainText() == words_) {
                if (auto* back = buttonWhere([](QAbstractButton* b) { return b->toolTip() == QLatin1String("Back"); })) {
                    say("corvanta.driver.pulled");
                    back->click();
                    ++stage_;
                }
            }
            break;
        case 10: // "held": the next word into the title
            if (auto* title = qobject_cast<QLineEdit*>(
                    findVisible([](QWidget* w) { return w->objectName() == QLatin1String("WizardTitleField"); }))) {
                const QStringList words = words_.split(QLatin1Char(' '));
                QTest::keyClicks(title, (nextWord_ > 0 ? QStringLiteral(" ") : QString()) + words.value(nextWord_));
                if (++nextWord_ >= words.size()) {
                    say("corvanta.driver.typed");
                    tick_.start(20);
                    stage_ = 11;
                }
            }
            break;
        case 11: // "held": the window says the quit is saving (the test has asked it to quit)
            if (findVisible([](QWidget* w) { return w->objectName() == QLatin1String("QuitSavingLabel"); })) {
                tick_.stop();
                say("corvanta.driver.quitting");
                stage_ = 99;
            }
            break;
        case 5:
            if (!classicEditor()) {
                say("corvanta.driver.left");
                tick_.stop();
                stage_ = 99;
            }
            break;
        default:
            break;
        }
    }

    static QPlainTextEdit* classicEditor()
    {
        return qobject_cast<QPlainTextEdit*>(findVisible([](QWidget* w) {
            auto* e = qobject_cast<QPlainTextEdit*>(w);
            return e && inside(e, "ComposeScreen") &&
                e->placeholderText().startsWith(QLatin1String("Write canonical markdown"));
        }));
    }

    static void say(const char* line)
    {
        std::printf("%s\n", line);
        std::fflush(stdout);
    }

    static bool hasPost()
    {
        auto* caption = qobject_cast<QLabel*>(
            findVisible([](QWidget* w) { return w->objectName() == QLatin1String("ComposeHeaderCaption"); }));
        return caption && caption->text().startsWith(QLatin1String("Step"));
    }

    void describeWindow() const
    {
        std::fprintf(stderr, "corvanta.driver: waiting at step %d; visible:\n", stage_);
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible())
                continue;
            QList<QWidget*> all = top->findChildren<QWidget*>();
            all.prepend(top);
            for (QWidget* w : all) {
                if (!w->isVisible())
                    continue;
                QString text;
                if (auto* b = qobject_cast<QAbstractButton*>(w))
                    text = b->text() + QLatin1String(" / ") + b->toolTip();
                else if (auto* e = qobject_cast<QLineEdit*>(w))
                    text = e->text();
                if (!w->objectName().isEmpty() || !text.isEmpty())
                    std::fprintf(stderr, "  %s %s [%s]\n", w->metaObject()->className(), qPrintable(w->objectName()),
                        qPrintable(text));
            }
        }
        std::fflush(stderr);
    }

    template <typename Field>
    void typeInto(Field* field)
    {
        tick_.stop();
        field->activateWindow();
        field->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, words_);
        std::fputs("corvanta.driver.typed\n", stdout);
        std::fflush(stdout);
        stage_ = 99;
    }

    QString scenario_;
    QString words_;
    QTimer tick_;
    int stage_ = 0;
    int ticks_ = 0;
    int nextWord_ = 0;
};

// Holds start-up at the event loop's first turn (the library has started, the window is not
// shown yet) and once the main window is first on screen.
class StartupHolder : public QObject {
public:
    StartupHolder()
    {
        connect(&tick_, &QTimer::timeout, this, [this] {
            if (!turned_) {
                turned_ = true;
                holdAt("loop");
            }
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->inherits("QMainWindow") && top->isVisible()) {
                    tick_.stop();
                    holdAt("shown");
                    return;
                }
        });
        tick_.start(5);
    }

private:
    QTimer tick_;
    bool turned_ = false;
};

class DriverPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "test_driver.json")
public:
    QObject* create(const QString&, const QString& scenario) override
    {
        const QString config = qEnvironmentVariable("CORVANTA_TEST_CONFIG_RCC");
        if (!config.isEmpty() && !QResource::registerResource(config))
            std::fprintf(stderr, "corvanta.driver: cannot register %s\n", qPrintable(config));
        // Only the configuration: the program runs as started (a script's many trials).
        if (scenario == QLatin1String("idle"))
            return new QObject();
        if (scenario == QLatin1String("startup")) {
            holdAt("construct");
            return new StartupHolder();
        }
        return new Driver(scenario, qEnvironmentVariable("CORVANTA_TEST_WORDS"));
    }
};

} // namespace

#include "test_driver_plugin.moc"

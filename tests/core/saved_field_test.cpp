#include "core/saved_field.h"
#include "support/manual_timers.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <gtest/gtest.h>

#include <coroutine>
#include <deque>
#include <stdexcept>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

struct Write {
    QString row;
    QString base;
    QString value;
    bool operator==(const Write&) const = default;
};
using Writes = std::vector<Write>;

void PrintTo(const Write& w, std::ostream* os)
{
    *os << w.row.toStdString() << ": " << w.base.toStdString() << " -> " << w.value.toStdString();
}

// Writes that end when the test says so, in the order they were started, like the database
// worker: stored, or failed as with a database another program holds.
class HeldWrites {
public:
    struct Waiter {
        HeldWrites* held;
        bool* failed;
        bool await_ready() const { return false; }
        void await_suspend(std::coroutine_handle<> handle) { held->waiting_.push_back({handle, failed}); }
        void await_resume() const {}
    };

    Task<void> write(Write w)
    {
        started.push_back(w);
        bool failed = false;
        co_await Waiter{this, &failed};
        if (failed)
            throw std::runtime_error(failure);
        stored.push_back(w);
    }
    std::size_t waiting() const { return waiting_.size(); }
    void end(bool store)
    {
        ASSERT_FALSE(waiting_.empty());
        auto next = waiting_.front();
        waiting_.pop_front();
        *next.second = !store;
        next.first.resume();
    }

    Writes started;
    Writes stored;
    // What a failed write says.
    std::string failure = "database is locked";

private:
    std::deque<std::pair<std::coroutine_handle<>, bool*>> waiting_;
};

class SavedFieldTest : public ::testing::Test {
protected:
    SavedFieldTest()
    {
        setErrorBoundaryHandler([](std::exception_ptr, const QString&) {});
        title.load(QStringLiteral("p1"), QStringLiteral("Loaded"));
        title.onUnsavedChanged([this] { ++unsavedTold; });
    }
    ~SavedFieldTest() override
    {
        while (held.waiting() > 0)
            held.end(true);
        setErrorBoundaryHandler({});
    }
    void type(const QString& text)
    {
        title.edit(text);
        title.saveLater();
    }

    ManualTimers timers;
    HeldWrites held;
    int unsavedTold = 0;
    SavedField<QString> title{QStringLiteral("title"), 600,
        [this](const QString& row, const SavedField<QString>::Save& s) {
            return held.write({row, s.base, s.value});
        },
        timers.factory()};
};

TEST_F(SavedFieldTest, WritesTheLastValueOnceAfterTheLastEditOverTheLoadedValue)
{
    type("H");
    timers.elapse(500);
    type("He");
    timers.elapse(599);
    EXPECT_TRUE(held.started.empty());
    timers.elapse(1);
    held.end(true);
    EXPECT_EQ(held.stored, (Writes{{"p1", "Loaded", "He"}}));
    EXPECT_FALSE(title.pending());
    EXPECT_EQ(title.base(), "He");
}

TEST_F(SavedFieldTest, LoadingAnotherRowWritesThePendingEditToItsOwnRowFirst)
{
    type("For one");
    timers.elapse(100);
    title.load(QStringLiteral("p2"), QStringLiteral("Two"));
    type("For two");
    timers.elapse(600);
    held.end(true);
    held.end(true);
    EXPECT_EQ(held.stored, (Writes{{"p1", "Loaded", "For one"}, {"p2", "Two", "For two"}}));
}

TEST_F(SavedFieldTest, FlushWritesAtOnceCancelDropsHidingFlushesAndDestructionFlushes)
{
    type("now");
    title.flush();
    held.end(true);
    timers.elapse(1000);
    EXPECT_EQ(held.started.size(), 1u) << "a flushed value is not written again";

    type("dropped");
    title.cancel();
    timers.elapse(1000);
    EXPECT_EQ(held.started.size(), 1u);

    QObject page;
    title.flushWhenHidden(&page);
    type("hidden");
    QEvent hide(QEvent::Hide);
    QCoreApplication::sendEvent(&page, &hide);
    held.end(true);
    EXPECT_EQ(held.stored.back(), (Write{"p1", "now", "hidden"}));

    HeldWrites late;
    {
        SavedField<double> strictness(
            QStringLiteral("strictness"), 350,
            [&](const QString& row, const SavedField<double>::Save& s) {
                return late.write({row, QString::number(s.base), QString::number(s.value)});
            },
            timers.factory());
        strictness.load(QStringLiteral("p9"), 0.5);
        strictness.edit(0.25);
        strictness.saveLater();
    }
    late.end(true);
    EXPECT_EQ(late.stored, (Writes{{"p9", "0.5", "0.25"}})) << "written after the field has gone";
}

// Typing goes on while the first save is on its way: the next save waits for it and goes over
// what it stored, or over the old base when it failed, never over a value the row never held.
TEST_F(SavedFieldTest, ASaveStartedWhileAnotherIsOnItsWayGoesOverWhatTheFirstStored)
{
    struct Case {
        const char* name;
        bool firstStored;
        Write second;
    };
    for (const Case& c : {Case{"first stored", true, {"p1", "One", "One two"}},
             Case{"first failed", false, {"p1", "Loaded", "One two"}}}) {
        SCOPED_TRACE(c.name);
        held = {};
        title.load(QStringLiteral("p1"), QStringLiteral("Loaded"));
        type("One");
        timers.elapse(600);
        type("One two");
        timers.elapse(600);
        EXPECT_EQ(held.started.size(), 1u) << "one save of the field at a time";
        held.end(c.firstStored);
        if (!c.firstStored)
            timers.elapse(SavedField<QString>::kRetryDelayMs);
        ASSERT_EQ(held.started.size(), 2u);
        EXPECT_EQ(held.started[1], c.second);
        held.end(true);
        EXPECT_FALSE(title.pending());
        EXPECT_EQ(title.base(), "One two");
    }
}

TEST_F(SavedFieldTest, AFailedSaveKeepsItsValueShowsItAndWritesItAgain)
{
    type("Kept");
    timers.elapse(600);
    held.end(false);
    EXPECT_TRUE(title.unsaved());
    EXPECT_EQ(unsavedTold, 1);
    EXPECT_EQ(title.base(), "Loaded") << "the base stays what the row holds";
    EXPECT_EQ(title.shown(), "Kept");
    EXPECT_FALSE(title.follow(QStringLiteral("Loaded")).has_value()) << "the unsaved edit stays shown";

    timers.elapse(SavedField<QString>::kRetryDelayMs - 1);
    EXPECT_EQ(held.started.size(), 1u);
    timers.elapse(1);
    ASSERT_EQ(held.started.size(), 2u);
    EXPECT_EQ(held.started[1], (Write{"p1", "Loaded", "Kept"}));
    held.end(true);
    EXPECT_FALSE(title.unsaved());
    EXPECT_EQ(unsavedTold, 2);

    // Typing on after a failure writes the newest text over the same base.
    type("Again");
    timers.elapse(600);
    held.end(false);
    type("Again and more");
    timers.elapse(600);
    held.end(true);
    EXPECT_EQ(held.stored.back(), (Write{"p1", "Kept", "Again and more"}));
}

TEST_F(SavedFieldTest, AnEditTakenBackToTheBaseAfterTheRowChangedShowsTheRow)
{
    title.edit(QStringLiteral("Mine"));
    EXPECT_FALSE(title.follow(QStringLiteral("Theirs")).has_value()) << "typing is never replaced";
    EXPECT_EQ(title.shown(), "Mine");
    const auto shown = title.edit(QStringLiteral("Loaded"));
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(*shown, "Theirs");
    EXPECT_FALSE(title.pending());
    timers.elapse(1000);
    EXPECT_TRUE(held.started.empty()) << "nothing to write";

    // Its own stored save is no newer row: taken back to what it stored, it stays.
    type("Mine");
    timers.elapse(600);
    held.end(true);
    EXPECT_FALSE(title.edit(QStringLiteral("Mine")).has_value());
}

} // namespace

namespace held_fields {

using namespace corvanta;
using namespace corvanta::testing;

// Fields saved through one device holder, as pages save the fields of a row.
class HeldFieldTest : public ::testing::Test {
protected:
    HeldFieldTest() { setErrorBoundaryHandler([](std::exception_ptr, const QString&) {}); }
    ~HeldFieldTest() override
    {
        while (held.waiting() > 0)
            held.end(true);
        setErrorBoundaryHandler({});
    }
    // A page's field of column "x" of its row; `key` names the field of the table.
    std::unique_ptr<SavedField<QString>> page(const char* name, const QString& row = QStringLiteral("p1"),
        const QString& loaded = QStringLiteral("Loaded"))
    {
        HeldField<QString> field;
        field.key = QStringLiteral("posts:x");
        field.write = [this](const QString& rowId, const SaveSequence<QString>::Save& s) {
            return held.write({rowId, s.base, s.value});
        };
        auto f = std::make_unique<SavedField<QString>>(holder, QString::fromLatin1(name), 600, field, timers.factory());
        f->load(row, loaded);
        return f;
    }
    static void type(SavedField<QString>& f, const QString& text)
    {
        f.edit(text);
        f.saveLater();
    }

    ManualTimers timers;
    HeldWrites held;
    HeldEdits holder;
};

// Typing goes on while a save runs and comes back to the text from before it: the row must
// end with what the field shows, also when the page has gone before the save ended.
TEST_F(HeldFieldTest, AnEditTakenBackWhileItsSaveRunsIsWrittenAfterIt)
{
    struct Case {
        const char* name;
        bool stored;
        bool pageGone;
        Writes after;
    };
    for (const Case& c : {Case{"stored", true, false, {{"p1", "Loaded X", "Loaded"}}},
             Case{"stored, page gone", true, true, {{"p1", "Loaded X", "Loaded"}}},
             Case{"failed: the row still holds it", false, false, {}}}) {
        SCOPED_TRACE(c.name);
        held = {};
        auto f = std::make_unique<SavedField<QString>>(QStringLiteral("title"), 600,
            [this](const QString& rowId, const SaveSequence<QString>::Save& s) {
                return held.write({rowId, s.base, s.value});
            },
            timers.factory());
        f->load(QStringLiteral("p1"), QStringLiteral("Loaded"));
        type(*f, QStringLiteral("Loaded X"));
        timers.elapse(600);
        ASSERT_EQ(held.waiting(), 1u);
        type(*f, QStringLiteral("Loaded"));
        timers.elapse(600);
        if (c.pageGone)
            f.reset();
        held.end(c.stored);
        timers.elapse(SavedField<QString>::kRetryDelayMs);
        const Writes after(held.started.begin() + 1, held.started.end());
        EXPECT_EQ(after, c.after);
        while (held.waiting() > 0)
            held.end(true);
        if (f) {
            EXPECT_FALSE(f->pending());
            EXPECT_FALSE(f->unsaved());
        }
        f.reset();
        timers.elapse(SavedField<QString>::kRetryDelayMs);
    }
}

// A value whose save failed stays with the device's holder after its page has gone: another
// page of the row shows it as unsaved, and it is written once the database answers.
TEST_F(HeldFieldTest, AFailedValueOutlivesItsPageAndIsWrittenLater)
{
    auto f = page("title");
    type(*f, QStringLiteral("Kept"));
    timers.elapse(600);
    held.end(false);
    ASSERT_TRUE(f->unsaved());
    f.reset();
    held.end(false) /* the page's last write fails too */;
    EXPECT_TRUE(holder.unwritten());

    auto again = page("title again");
    EXPECT_EQ(again->shown(), "Kept") << "the words typed, not the row's";
    EXPECT_TRUE(again->unsaved());
    again.reset();
    ASSERT_EQ(held.waiting(), 1u) << "its close tries once more";
    held.end(false);
    timers.elapse(SavedField<QString>::kRetryDelayMs);
    ASSERT_EQ(held.waiting(), 1u);
    held.end(true);
    EXPECT_EQ(held.stored, (Writes{{"p1", "Loaded", "Kept"}}));
    EXPECT_FALSE(holder.unwritten());
    timers.elapse(10 * SavedField<QString>::kRetryDelayMs);
    EXPECT_EQ(held.waiting(), 0u) << "nothing is tried once it is stored";
}

// Two pages show one field of one row (as the Style step and the tune sheet show the humanize
// strength): one pending value, so a failed older value is never retried over a newer one.
TEST_F(HeldFieldTest, TwoPagesOfOneFieldShareOnePendingValue)
{
    auto step = page("step");
    auto sheet = page("sheet");
    type(*step, QStringLiteral("Older"));
    timers.elapse(600);
    held.end(false);
    EXPECT_TRUE(sheet->unsaved()) << "both pages show the one value as unsaved";
    EXPECT_EQ(sheet->shown(), "Older");

    sheet->edit(QStringLiteral("Newer"));
    sheet->saveNow();
    ASSERT_EQ(held.waiting(), 1u);
    held.end(true);
    timers.elapse(10 * SavedField<QString>::kRetryDelayMs);
    EXPECT_EQ(held.started, (Writes{{"p1", "Loaded", "Older"}, {"p1", "Loaded", "Newer"}}))
        << "the newer value goes over what the row holds; the older is not tried again";
    EXPECT_FALSE(step->unsaved());
    EXPECT_EQ(step->shown(), "Newer");

    // Another row of the same field has a holder of its own.
    auto other = page("other", QStringLiteral("p2"), QStringLiteral("Two"));
    EXPECT_EQ(other->shown(), "Two");
}

// A value the database refuses for a while, typed on in two pages while it is tried again every
// few seconds: the log hears of each cause once until the value is stored, whichever page or
// try met it.
TEST_F(HeldFieldTest, AFailedSaveIsLoggedOncePerCause)
{
    QStringList told;
    setErrorBoundaryHandler([&](std::exception_ptr error, const QString& source) {
        told << source + QStringLiteral(": ") + describeException(error);
    });
    auto step = page("step");
    auto sheet = page("sheet");
    type(*step, QStringLiteral("One"));
    timers.elapse(600);
    held.end(false);
    // 22 seconds of tries, typing going on in both pages meanwhile.
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        timers.elapse(SavedField<QString>::kRetryDelayMs);
        ASSERT_EQ(held.waiting(), 1u) << "the try on its way";
        type(i % 2 ? *sheet : *step, QStringLiteral("One, typed on %1").arg(i));
        timers.elapse(600);
        held.end(false);
        timers.elapse(600);
        while (held.waiting() > 0)
            held.end(false);
    }
    EXPECT_EQ(told, QStringList{kHeldSaveFailureSource + QStringLiteral(": database is locked")});

    // Another cause is told; once the value is stored, a later failure is told again.
    held.failure = "disk I/O error";
    timers.elapse(SavedField<QString>::kRetryDelayMs);
    ASSERT_EQ(held.waiting(), 1u);
    held.end(false);
    EXPECT_EQ(told.size(), 2);
    timers.elapse(SavedField<QString>::kRetryDelayMs);
    ASSERT_EQ(held.waiting(), 1u);
    held.end(true);
    type(*sheet, QStringLiteral("Two"));
    timers.elapse(600);
    ASSERT_EQ(held.waiting(), 1u);
    held.end(false);
    EXPECT_EQ(told.size(), 3) << told.join(QStringLiteral("; ")).toStdString();
    setErrorBoundaryHandler([](std::exception_ptr, const QString&) {});
}

} // namespace held_fields

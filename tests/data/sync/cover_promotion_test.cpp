/*
 * Tests the step of a sync run that uploads a post's locally stored cover image and stores the
 * address the backend returns, before the same run pushes the post. Each test inserts posts into a
 * device database, registers fake answers for the upload paths, runs a sync, then compares the
 * recorded requests, the local row, the backend's stored row and the log lines. Answers must be
 * registered before the run that uses them. Two tests hold an upload open and edit rows meanwhile,
 * to pin down when a cover is read and when an answer may still be applied. The last two cover
 * data too large for a push.
 */
#include "sync_fixture.h"

#include <future>
#include <map>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// The first test spells this text out again inside its expected request body, so the two must be
// changed together.
const QString kDataUri = QStringLiteral("data:image/png;base64,iVBORw0KGgo=");

// Sets both cover columns independently, so a test can combine a missing, durable or unusable
// address with missing, blank or real data. The prompt has a fixed value because the upload body
// carries it next to the data.
PostsCompanion coverPost(const QString& id, std::optional<QString> url, std::optional<QString> dataUri,
    const QString& status = QStringLiteral("active"))
{
    auto row = plainPost(id);
    row.coverImageUrl = std::move(url);
    row.coverImageDataUri = std::move(dataUri);
    row.coverImagePrompt = QStringLiteral("a lighthouse");
    row.status = status;
    return row;
}

// The id goes in unescaped. Answers are registered and requests compared by this decoded path, so
// an id such as arch/ived keeps its slash here, while the raw request target shows %2F.
QString uploadPath(const QString& id)
{
    return QStringLiteral("/posts/") + id + QStringLiteral("/cover-image");
}

FakeResponse coverAnswer(const char* url)
{
    return FakeResponse::json(200, Json{{"cover_image_url", url}});
}

} // namespace

// The helpers read the backend's request log, which adds up over several runs in one test. A count
// after a second run therefore includes the first run's uploads unless clearRequests was called in
// between.
class CoverPromotionTest : public SyncRunTest {
protected:
    // Picks uploads by path suffix, leaving out the run's other requests. It returns copies, so a
    // list taken earlier does not change when more requests arrive.
    std::vector<RecordedRequest> uploads() const
    {
        std::vector<RecordedRequest> out;
        for (const auto& r : backend.requests()) {
            if (r.path.endsWith(QStringLiteral("/cover-image")))
                out.push_back(r);
        }
        return out;
    }
    // Posts uploaded, each once however often the transport resent it.
    QStringList uploadedPaths() const
    {
        // Keeps the order of first appearance, which lets tests compare the result with the
        // expected upload sequence.
        QStringList out;
        for (const auto& r : uploads()) {
            if (!out.contains(r.path))
                out << r.path;
        }
        return out;
    }
    // Reads the device's own row, not the backend's. Tests that expect no address query the cell
    // themselves and check isNull.
    QString coverUrl(const QString& id)
    {
        return device.cell(QStringLiteral("SELECT cover_image_url FROM posts WHERE id = ?"), {id}).toText();
    }
};

TEST_F(CoverPromotionTest, UploadsLocalOnlyCoversAndPushesTheDurableAddress)
{
    // Four rows around the upload condition. A path starting with /blog/assets/covers/ already
    // counts as durable, and data made of spaces counts as no cover. The last row is uploaded
    // although it is archived and has an address: the upper-case HTTPS scheme is not accepted as
    // durable.
    device.insert(coverPost(QStringLiteral("asset"), QStringLiteral("/blog/assets/covers/a.png"), kDataUri));
    device.insert(coverPost(QStringLiteral("blank"), std::nullopt, QStringLiteral("   ")));
    device.insert(coverPost(QStringLiteral("none"), std::nullopt, std::nullopt));
    device.insert(coverPost(QStringLiteral("arch/ived"), QStringLiteral("HTTPS://upper.example/x.png"),
        QStringLiteral("  ") + kDataUri + QStringLiteral(" "), QStringLiteral("archived")));
    backend.on(
        QStringLiteral("POST"), uploadPath(QStringLiteral("arch/ived")), coverAnswer(" https://cdn.example/c.png "));

    const SyncSummary summary = await(service.syncNow());

    const auto sent = uploads();
    ASSERT_EQ(sent.size(), 1u) << "only the post without a durable address and with cover data";
    // The target is the undecoded request line, so this proves that the slash inside the id is
    // escaped and does not split the path into another segment.
    EXPECT_EQ(sent[0].target,
        backend.baseUrl().mid(backend.origin().size()) + QStringLiteral("/posts/arch%2Fived/cover-image"));
    // The stored data has spaces around it, but the body carries it trimmed.
    EXPECT_EQ(sent[0].body,
        QByteArray(
            R"({"cover_image_data_uri":"data:image/png;base64,iVBORw0KGgo=","cover_image_prompt":"a lighthouse"})"));
    EXPECT_EQ(sent[0].header(QStringLiteral("content-type")), QStringLiteral("application/json"));

    // The answer had a space on both sides of the address; the trimmed form is stored.
    EXPECT_EQ(coverUrl(QStringLiteral("arch/ived")), QStringLiteral("https://cdn.example/c.png"));
    EXPECT_EQ(
        device.cell(QStringLiteral("SELECT updated_at FROM posts WHERE id = 'arch/ived'")).toInt(), 1'800'000'000);
    // Promotion fills in the address and leaves the stored data as it was, including its padding.
    EXPECT_EQ(device.cell(QStringLiteral("SELECT cover_image_data_uri FROM posts WHERE id = 'arch/ived'")).toText(),
        QStringLiteral("  ") + kDataUri + QStringLiteral(" "));
    // The same run pushes the new address and the post ends clean.
    const auto pushed = store.row(QStringLiteral("posts"), QStringLiteral("arch/ived"));
    ASSERT_TRUE(pushed.has_value());
    EXPECT_EQ((*pushed)["cover_image_url"], "https://cdn.example/c.png");
    EXPECT_EQ(device.syncStatus(QStringLiteral("posts"), QStringLiteral("arch/ived")), "clean");
    // The three posts that needed no upload are pushed as well, so the count covers every inserted
    // row and not just the promoted one.
    EXPECT_EQ(summary.pushedPosts, 4);
    // payload_bytes is the size of the whole JSON body, not of the data URI. The exact list also
    // shows that the three skipped posts log nothing under this prefix.
    EXPECT_EQ(consoleLines(QStringLiteral("sync.cover.")),
        (QStringList{
            QStringLiteral("sync.cover.promote.request post_id=arch/ived payload_bytes=%1").arg(sent[0].body.size()),
            QStringLiteral("sync.cover.promote.succeeded post_id=arch/ived")}));
}

TEST_F(CoverPromotionTest, FailedUploadsAreLoggedAndTheRunGoesOn)
{
    // An empty line marks the dropped connection, whose error text comes from the transport; for
    // that case just the start of the log line is checked.
    struct Case {
        const char* id;
        FakeResponse answer;
        QString line;
    };
    // Longer than the preview limit: of these 1000 characters the log line keeps the first 240 and
    // adds three dots.
    const QByteArray longBody(1000, 'x');
    // Three kinds of outcome. A readable answer with no usable address, including one with the key
    // missing, gives no_durable_url. An answer of the wrong shape, such as the number 5 as
    // address, gives exception, as does a lost connection. An error status gives failed.
    const std::vector<Case> cases = {
        {"datauri", coverAnswer("data:image/png;base64,AAAA"),
            QStringLiteral("sync.cover.promote.no_durable_url post_id=datauri")},
        {"filename", coverAnswer("cover.png"), QStringLiteral("sync.cover.promote.no_durable_url post_id=filename")},
        {"blank", coverAnswer("   "), QStringLiteral("sync.cover.promote.no_durable_url post_id=blank")},
        {"missing", FakeResponse::json(201, Json{{"ok", true}}),
            QStringLiteral("sync.cover.promote.no_durable_url post_id=missing")},
        {"notjson", FakeResponse::text(200, "stored!"),
            QStringLiteral("sync.cover.promote.exception post_id=notjson error=FormatException: Cover upload answer is "
                           "not a JSON object")},
        {"number", FakeResponse::json(200, Json{{"cover_image_url", 5}}),
            QStringLiteral("sync.cover.promote.exception post_id=number error=FormatException: Cover upload answer: "
                           "\"cover_image_url\" is not a text")},
        {"refused", FakeResponse::text(500, longBody),
            QStringLiteral("sync.cover.promote.failed post_id=refused status=500 body_preview=") +
                QString(240, QLatin1Char('x')) + QStringLiteral("...")},
        {"dropped", FakeResponse::dropped(), QString()},
    };
    for (const auto& c : cases) {
        device.insert(coverPost(QString::fromLatin1(c.id), std::nullopt, kDataUri));
        backend.on(QStringLiteral("POST"), uploadPath(QString::fromLatin1(c.id)), c.answer);
    }

    const SyncSummary summary = await(service.syncNow());

    QStringList expectedPaths;
    for (const auto& c : cases)
        expectedPaths << uploadPath(QString::fromLatin1(c.id));
    // The ids are not in alphabetical order, so a match here means the uploads followed the order
    // of insertion. Repeated sends of the dropped request collapse into one entry.
    EXPECT_EQ(uploadedPaths(), expectedPaths) << "one upload per post, one after another";
    EXPECT_EQ(summary.pushedPosts, qsizetype(cases.size())) << "the push still runs";
    QStringList outcomes;
    // Each upload also logs a request line first; skipping those leaves one outcome per post, in
    // the same order as the cases.
    for (const QString& line : consoleLines(QStringLiteral("sync.cover.promote."))) {
        if (!line.startsWith(QStringLiteral("sync.cover.promote.request")))
            outcomes << line;
    }
    ASSERT_EQ(outcomes.size(), qsizetype(cases.size()));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (cases[i].line.isEmpty())
            EXPECT_TRUE(outcomes[qsizetype(i)].startsWith(
                QStringLiteral("sync.cover.promote.exception post_id=dropped error=")));
        else
            EXPECT_EQ(outcomes[qsizetype(i)], cases[i].line) << cases[i].id;
        EXPECT_TRUE(device
                        .cell(QStringLiteral("SELECT cover_image_url FROM posts WHERE id = ?"),
                            {QString::fromLatin1(cases[i].id)})
                        .isNull())
            << cases[i].id;
    }

    // Nothing is remembered: the next run uploads them again.
    backend.clearRequests();
    await(service.syncNow());
    EXPECT_EQ(uploadedPaths(), expectedPaths);
}

TEST_F(CoverPromotionTest, AddressIsNotWrittenWhenTheCoverChangedDuringTheUpload)
{
    device.insert(coverPost(QStringLiteral("p1"), std::nullopt, kDataUri));
    // The delayed answer keeps the upload open long enough for the row to be edited while it is in
    // flight.
    backend.on(QStringLiteral("POST"), uploadPath(QStringLiteral("p1")),
        coverAnswer("https://cdn.example/old.png").withHeaderDelay(std::chrono::milliseconds(400)));
    SyncDevice& d = device;
    auto run = service.syncNow();
    // The edit must come after the request has been recorded. Made earlier, it could be picked up
    // by the upload itself and there would be no conflict to detect.
    ASSERT_TRUE(waitUntil([&] { return uploads().size() == 1; }));
    d.temp.exec(QStringLiteral(
        "UPDATE posts SET cover_image_data_uri = 'data:image/png;base64,TkVX', sync_status = 'dirty' WHERE id = 'p1'"));
    await(std::move(run));

    // The returned address belongs to the data that was sent, not to the data now in the row.
    // Storing it would make the new cover look already uploaded.
    EXPECT_TRUE(d.cell(QStringLiteral("SELECT cover_image_url FROM posts WHERE id = 'p1'")).isNull());
    EXPECT_EQ(consoleLines(QStringLiteral("sync.cover.promote.cover_changed")),
        QStringList{QStringLiteral("sync.cover.promote.cover_changed post_id=p1")});
    // Changed after the run's pull began, the new cover waits for the next run, which uploads
    // it and pushes it.
    EXPECT_FALSE(store.row(QStringLiteral("posts"), QStringLiteral("p1")));
    EXPECT_EQ(d.cell(QStringLiteral("SELECT sync_status FROM posts WHERE id = 'p1'")).toText(), QStringLiteral("dirty"));
    await(service.syncNow());
    // One upload from each run, as the log was not cleared. The fake gives the same address both
    // times, so old.png is the right result here for the new cover.
    EXPECT_EQ(uploads().size(), 2u);
    EXPECT_EQ(store.row(QStringLiteral("posts"), QStringLiteral("p1")).value()["cover_image_url"],
        "https://cdn.example/old.png");
}

// Each post's cover is read when its turn comes, not all of them at the start: while the first
// upload is on its way one post gets a new cover and another a durable address. The first is
// uploaded with its new cover, the second not at all.
TEST_F(CoverPromotionTest, EachCoverIsReadWhenItsTurnComes)
{
    device.insert(coverPost(QStringLiteral("p1"), std::nullopt, kDataUri));
    device.insert(coverPost(QStringLiteral("p2"), std::nullopt, kDataUri));
    device.insert(coverPost(QStringLiteral("p3"), std::nullopt, kDataUri));
    std::promise<void> edited;
    // A shared future can be copied into the handler and waited on again if the request is resent.
    // The wait in the handler has a time limit, so a test that stops early does not block it for
    // good.
    std::shared_future<void> editsDone = edited.get_future().share();
    backend.on(QStringLiteral("POST"), uploadPath(QStringLiteral("p1")), [editsDone](const RecordedRequest&) {
        editsDone.wait_for(std::chrono::seconds(30));
        return coverAnswer("https://cdn.example/p1.png");
    });
    backend.on(QStringLiteral("POST"), uploadPath(QStringLiteral("p2")), coverAnswer("https://cdn.example/p2.png"));
    auto run = service.syncNow();
    ASSERT_TRUE(waitUntil([&] { return uploads().size() == 1; }));
    device.temp.exec(
        QStringLiteral("UPDATE posts SET cover_image_data_uri = 'data:image/png;base64,TkVX' WHERE id = 'p2'"));
    device.temp.exec(
        QStringLiteral("UPDATE posts SET cover_image_url = 'https://elsewhere.example/p3.png' WHERE id = 'p3'"));
    // Both edits must be finished before this releases the first answer, because the run moves on
    // to p2 as soon as p1 is done.
    edited.set_value();
    await(std::move(run));

    EXPECT_EQ(uploadedPaths(), (QStringList{uploadPath(QStringLiteral("p1")), uploadPath(QStringLiteral("p2"))}));
    const auto sent = uploads();
    ASSERT_FALSE(sent.empty());
    // With p3 skipped, the last recorded upload is p2's, and it must carry the edited data.
    EXPECT_EQ(Json::parse(sent.back().body.toStdString())["cover_image_data_uri"], "data:image/png;base64,TkVX");
    EXPECT_EQ(coverUrl(QStringLiteral("p2")), QStringLiteral("https://cdn.example/p2.png"));
    EXPECT_EQ(coverUrl(QStringLiteral("p3")), QStringLiteral("https://elsewhere.example/p3.png"));
}

TEST_F(CoverPromotionTest, OversizeCoverStaysDirtyUntilItHasADurableAddress)
{
    // The prefix has 22 characters, so the value is 96022 bytes, above the 95000 batch limit that
    // the push reports in its log.
    const QString bigUri = QStringLiteral("data:image/png;base64,") + QString(96000, QLatin1Char('A'));
    // Pulled rows are only recorded here: the point is what the push leaves dirty.
    SyncDevice d(backend, recorded.applier());
    d.insert(coverPost(QStringLiteral("p1"), std::nullopt, bigUri));
    // A failed upload leaves the post without an address, so the push has to leave the data out
    // and the backend has no form of the cover. Keeping the row dirty is what makes a later run
    // try again.
    backend.on(QStringLiteral("POST"), uploadPath(QStringLiteral("p1")), FakeResponse::json(503, Json::object()));

    await(d.service->syncNow());
    auto pushed = store.row(QStringLiteral("posts"), QStringLiteral("p1"));
    ASSERT_TRUE(pushed.has_value());
    EXPECT_FALSE(pushed->contains("cover_image_data_uri"));
    EXPECT_EQ(d.syncStatus(QStringLiteral("posts"), QStringLiteral("p1")), "dirty");
    EXPECT_EQ(d.service->runState().postsKeptDirty.values(), QStringList{QStringLiteral("p1")});

    // Once the upload succeeds, the post is pushed with its address (still without the data) and is clean.
    backend.on(QStringLiteral("POST"), uploadPath(QStringLiteral("p1")), coverAnswer("/blog/assets/covers/p1.png"));
    await(d.service->syncNow());
    pushed = store.row(QStringLiteral("posts"), QStringLiteral("p1"));
    EXPECT_EQ((*pushed)["cover_image_url"], "/blog/assets/covers/p1.png");
    EXPECT_FALSE(pushed->contains("cover_image_data_uri"));
    EXPECT_EQ(d.syncStatus(QStringLiteral("posts"), QStringLiteral("p1")), "clean");
    EXPECT_TRUE(d.service->runState().postsKeptDirty.isEmpty());
}

TEST_F(CoverPromotionTest, APushReadsNoValueThatItLeavesOut)
{
    DiagnosticCapture console;
    const QString bigUri = QStringLiteral("data:image/png;base64,") + QString(96000, QLatin1Char('A'));
    const QString smallUri = QStringLiteral("data:image/png;base64,") + QString(1000, QLatin1Char('B'));
    // Big and small both have a durable address, so no cover is uploaded in this test and the
    // difference between them comes from size alone.
    device.insert(coverPost(QStringLiteral("big"), QStringLiteral("https://cdn.example/big.png"), bigUri));
    device.insert(coverPost(QStringLiteral("small"), QStringLiteral("https://cdn.example/small.png"), smallUri));
    device.insert(coverPost(QStringLiteral("none"), std::nullopt, std::nullopt));
    auto image = noteSource(QStringLiteral("img"), QStringLiteral("a picture"));
    image.type = QStringLiteral("image");
    image.url = bigUri;
    device.insert(image);
    auto link = noteSource(QStringLiteral("lnk"), QStringLiteral("a page"));
    link.type = QStringLiteral("link");
    link.url = QStringLiteral("https://example.com/page");
    device.insert(link);

    // Calls the push's row reader directly, before any sync, while the inserted rows are still
    // dirty.
    const auto [posts, sources] = await(device.db->run([](DbTx& tx) {
        const Where dirty = Where::eq(QStringLiteral("sync_status"), QStringLiteral("dirty"));
        return std::pair(readRowsForPush(tx, *AppDatabase::tableNamed(QStringLiteral("posts")), dirty),
            readRowsForPush(tx, *AppDatabase::tableNamed(QStringLiteral("source_items")), dirty));
    }));
    struct Read {
        SqlValue value;
        std::optional<qint64> unread;
    };
    // Keyed by id across both tables, which works because the five ids differ; a shared id would
    // overwrite an entry and fail the size check.
    std::map<QString, Read> read;
    for (const Row& row : posts)
        read[row.value("id").toText()] = {row.value("cover_image_data_uri"), unreadValueBytes(row)};
    for (const Row& row : sources)
        read[row.value("id").toText()] = {row.value("url"), unreadValueBytes(row)};
    ASSERT_EQ(read.size(), 5u);
    // A value left out reads as null, just like a column that was empty. The unread byte count
    // tells them apart: 96022 for big, none for the post without a cover.
    EXPECT_TRUE(read["big"].value.isNull());
    EXPECT_EQ(read["big"].unread, qint64(bigUri.size()));
    EXPECT_EQ(read["small"].value.toText(), smallUri) << "a cover that may travel is read whole";
    EXPECT_FALSE(read["small"].unread.has_value());
    EXPECT_TRUE(read["none"].value.isNull());
    EXPECT_FALSE(read["none"].unread.has_value());
    EXPECT_TRUE(read["img"].value.isNull());
    EXPECT_EQ(read["img"].unread, qint64(bigUri.size()));
    EXPECT_EQ(read["lnk"].value.toText(), "https://example.com/page");

    // What is sent is what the payload rules make of the whole rows.
    await(service.syncNow());
    EXPECT_FALSE(store.row(QStringLiteral("posts"), QStringLiteral("big"))->contains("cover_image_data_uri"));
    EXPECT_EQ(
        (*store.row(QStringLiteral("posts"), QStringLiteral("small")))["cover_image_data_uri"], smallUri.toStdString());
    EXPECT_FALSE(store.row(QStringLiteral("source_items"), QStringLiteral("img"))->contains("url"));
    EXPECT_EQ((*store.row(QStringLiteral("source_items"), QStringLiteral("lnk")))["url"], "https://example.com/page");
    const QString sync = QStringLiteral("brellow.sync");
    EXPECT_EQ(console.linesStartingWith(sync, "sync.push.post.cover_image_data_uri_omitted post_id=big "),
        QStringList{QStringLiteral("sync.push.post.cover_image_data_uri_omitted post_id=big data_uri_bytes=%1 "
                                   "batch_limit=95000")
                        .arg(bigUri.size())});
    EXPECT_EQ(console.linesStartingWith(sync, "sync.push.source_item.url_omitted source_id=img ").size(), 1);
    // Big ends clean although its data was left out, because its durable address was pushed. The
    // oversize post in the test above had no address and stayed dirty.
    for (const char* id : {"big", "small", "none"})
        EXPECT_EQ(device.syncStatus(QStringLiteral("posts"), QString::fromLatin1(id)), "clean") << id;
}

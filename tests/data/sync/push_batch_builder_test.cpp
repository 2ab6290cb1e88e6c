/*
 * Checks that queued rows and deletions are packed into JSON push bodies of up to 95,000 bytes,
 * which a single larger operation may exceed. The first test drives PushBatchBuilder step by step,
 * predicting a size, adding and building, and compares the result with a plain serialisation. The
 * others use packPushBatches, whose keptDirty set collects posts that lost a cover image without
 * having a URL for it. Helpers measure a probe first, so payloads hit the limit to the byte.
 */
#include "data/sync/push_batch_builder.h"
#include "data/sync/sync_row_payloads.h"
#include "support/diagnostic_capture.h"

#include <gtest/gtest.h>

using namespace corvanta;
using corvanta::testing::DiagnosticCapture;

namespace {

QueuedPushOperation rowOp(const char* table, const QString& id, Json payload)
{
    // The id goes in after the caller's members; the later check that a post's body starts with
    // its title relies on that.
    payload["id"] = id.toStdString();
    return QueuedPushOperation::row(QString::fromLatin1(table), id, std::move(payload));
}

QueuedPushOperation noteOfSize(const QString& id, qsizetype noteLength)
{
    Json p = Json::object();
    p["type"] = "note";
    p["user_note"] = std::string(std::size_t(noteLength), 'n');
    return rowOp("source_items", id, p);
}

// A note whose batch alone measures exactly `bytes`.
QueuedPushOperation noteMeasuring(const QString& id, qsizetype bytes)
{
    PushBatchBuilder probe = PushBatchBuilder::empty();
    // Each letter is one byte of JSON. If the probe with 1000 letters measures 1100, a target of
    // 40000 needs 1000 + 40000 - 1100 = 39900 letters. A target below the size of an empty note
    // would give a negative length, which becomes huge as a size_t.
    const qsizetype base = probe.bodyBytesWith(noteOfSize(id, 1000));
    return noteOfSize(id, 1000 + bytes - base);
}

QueuedPushOperation batchCoverPost(const QString& id, qsizetype dataUriLength, std::optional<QString> coverUrl)
{
    Json p = Json::object();
    p["title"] = "Cover";
    p["cover_image_url"] = coverUrl ? Json(coverUrl->toStdString()) : Json(nullptr);
    p["cover_image_data_uri"] = "data:image/png;base64," + std::string(std::size_t(dataUriLength), 'A');
    return rowOp("posts", id, p);
}

QStringList idsOf(const PushBatch& batch, std::size_t table)
{
    return batch.rowIds[table];
}

} // namespace

TEST(PushBatches, BodyIsTheCompactJsonOfTheSanitisedPayload)
{
    Json post = Json::object();
    // Escapes and multi-byte characters make bytes and characters differ, so a size counted in
    // characters would fail here.
    post["title"] = "Grüße \"quoted\" \u2028 emoji \U0001F600";
    // These stamps name one instant in four forms: seconds, ISO time at +01:00, milliseconds as a
    // string and milliseconds as a double. Sizes must be those of the sanitised forms.
    post["created_at"] = 1'700'000'000;
    post["updated_at"] = "2023-11-14T23:13:20+01:00";
    Json variant = Json::object();
    variant["text"] = "line\nbreak";
    variant["updated_at"] = "1700000000000";
    Json schedule = Json::object();
    schedule["scheduled_for"] = 1.7e12;

    PushBatchBuilder builder = PushBatchBuilder::empty();
    const std::vector<QueuedPushOperation> operations = {
        rowOp("variants", QStringLiteral("v1"), variant),
        rowOp("posts", QStringLiteral("p1"), post),
        QueuedPushOperation::tombstone(QStringLiteral("drafts"), QStringLiteral("drafts:d1"), QStringLiteral("d1")),
        rowOp("scheduled_posts", QStringLiteral("s1"), schedule),
        QueuedPushOperation::tombstone(QStringLiteral("posts"), QStringLiteral("posts:p9"), QStringLiteral("p9")),
        QueuedPushOperation::tombstone(QStringLiteral("drafts"), QStringLiteral("drafts:d2"), QStringLiteral("d2")),
    };
    for (const auto& op : operations) {
        const qsizetype predicted = builder.bodyBytesWith(op);
        builder.add(op);
        const PushBatch batch = builder.build();
        // Comparing after every add also covers the steps where a table or the deletes first
        // appear and where a list gets its second entry.
        ASSERT_EQ(batch.body, jsonCompactUtf8(sanitizeSyncPayload(builder.payload())));
        ASSERT_EQ(predicted, batch.body.size());
        ASSERT_EQ(builder.bodyBytes(), batchPayloadBytes(builder.payload()));
    }
    const PushBatch batch = builder.build();
    // Tables in sync order whatever the order of adding; deletes keep their order.
    EXPECT_EQ(batch.body.left(30), QByteArray(R"({"upserts":{"posts":[{"title":)"));
    EXPECT_TRUE(batch.body.endsWith(R"("deletes":{"posts":["p9"],"drafts":["d1","d2"]}})"));
    // The body groups deletes by table, but this list follows the order of adding across tables.
    EXPECT_EQ(batch.tombstoneIds, (QStringList{"drafts:d1", "posts:p9", "drafts:d2"}));
    EXPECT_EQ(batch.deleteCounts[2], 1);
    EXPECT_EQ(batch.deleteCounts[4], 2);
}

TEST(PushBatches, PacksWithinTheLimit)
{
    QSet<QString> keptDirty;
    // Three rows of about 40,000 bytes: the first two together, the third alone.
    Json big = Json::object();
    big["text"] = std::string(40000, 'v');
    const auto threeLarge =
        packPushBatches({rowOp("variants", QStringLiteral("v1"), big), rowOp("variants", QStringLiteral("v2"), big),
                            rowOp("variants", QStringLiteral("v3"), big)},
            keptDirty);
    // Two rows take a little over 80,000 bytes; the third would bring the body above 120,000.
    ASSERT_EQ(threeLarge.size(), 2u);
    EXPECT_EQ(idsOf(threeLarge[0], 5), (QStringList{"v1", "v2"}));
    EXPECT_EQ(idsOf(threeLarge[1], 5), (QStringList{"v3"}));

    // Exactly at the limit still fits; one byte more opens the next batch.
    for (const qsizetype total : {qsizetype(95000), qsizetype(95001)}) {
        const QueuedPushOperation first = noteMeasuring(QStringLiteral("a"), 40000);
        PushBatchBuilder probe = PushBatchBuilder::empty();
        probe.add(first);
        // Measured with the first note already in the builder, so base includes both rows. If base
        // were 41,100, a total of 95,000 would need 1000 + 95000 - 41100 = 54,900 letters in the
        // second note.
        const qsizetype base = probe.bodyBytesWith(noteOfSize(QStringLiteral("b"), 1000));
        const QueuedPushOperation fill = noteOfSize(QStringLiteral("b"), 1000 + total - base);
        const auto batches = packPushBatches({first, fill}, keptDirty);
        EXPECT_EQ(batches.size(), total == 95000 ? 1u : 2u) << total;
        if (total == 95000) {
            EXPECT_EQ(batches[0].body.size(), 95000);
        }
    }

    // An operation larger than the limit travels alone, never split or refused.
    const auto oversize =
        packPushBatches({noteMeasuring(QStringLiteral("a"), 1000), noteMeasuring(QStringLiteral("huge"), 120000),
                            noteMeasuring(QStringLiteral("c"), 1000)},
            keptDirty);
    // The large note closes the batch of the first, and the last cannot join it, so queue order is
    // kept.
    ASSERT_EQ(oversize.size(), 3u);
    EXPECT_EQ(oversize[1].body.size(), 120000);
    EXPECT_TRUE(keptDirty.isEmpty());
}

TEST(PushBatches, CoverDataUriLeftOutWhenTheCurrentBatchHasNoRoom)
{
    for (const bool durable : {false, true}) {
        DiagnosticCapture console;
        QSet<QString> keptDirty;
        const auto batches = packPushBatches(
            {noteMeasuring(QStringLiteral("s1"), 60000),
                batchCoverPost(QStringLiteral("p1"), 50000,
                    durable ? std::optional<QString>(QStringLiteral("/blog/assets/covers/p1.png")) : std::nullopt)},
            keptDirty);
        ASSERT_EQ(batches.size(), 1u) << "the post joins the batch without its data URI";
        const Json posts = batches[0].payload["upserts"]["posts"];
        ASSERT_EQ(posts.size(), 1u);
        EXPECT_FALSE(posts[0].contains("cover_image_data_uri"));
        EXPECT_EQ(posts[0]["title"], "Cover");
        // Only the post whose cover_image_url is null enters the set: without the data URI, its
        // pushed row says nothing of the cover.
        EXPECT_EQ(keptDirty.contains(QStringLiteral("p1")), !durable);
        // 50022 counts the whole URI: a prefix of 22 characters and 50,000 letters.
        EXPECT_EQ(console.lines(kSyncConsoleName),
            QStringList{QStringLiteral("sync.push.post.cover_image_data_uri_omitted_for_batch post_id=p1 "
                                       "data_uri_bytes=50022 batch_limit=95000")});
    }

    // With room, the data URI stays.
    QSet<QString> keptDirty;
    const auto roomy = packPushBatches(
        {noteMeasuring(QStringLiteral("s1"), 10000), batchCoverPost(QStringLiteral("p1"), 50000, std::nullopt)}, keptDirty);
    ASSERT_EQ(roomy.size(), 1u);
    EXPECT_TRUE(roomy[0].payload["upserts"]["posts"][0].contains("cover_image_data_uri"));
    EXPECT_TRUE(keptDirty.isEmpty());
}

TEST(PushBatches, DeletesAloneAndUnknownTables)
{
    QSet<QString> keptDirty;
    const auto deletesOnly = packPushBatches(
        {QueuedPushOperation::tombstone(QStringLiteral("posts"), QStringLiteral("posts:p1"), QStringLiteral("p1")),
            QueuedPushOperation::tombstone(
                QStringLiteral("widgets"), QStringLiteral("widgets:w1"), QStringLiteral("w1"))},
        keptDirty);
    ASSERT_EQ(deletesOnly.size(), 1u);
    // The widgets tombstone shows up neither here nor in tombstoneIds, and upserts is written even
    // when empty.
    EXPECT_EQ(deletesOnly[0].body, QByteArray(R"({"upserts":{},"deletes":{"posts":["p1"]}})"));
    EXPECT_EQ(deletesOnly[0].tombstoneIds, QStringList{"posts:p1"});

    // A tombstone of no synchronised table is never part of a body.
    EXPECT_TRUE(packPushBatches(
        {QueuedPushOperation::tombstone(QStringLiteral("widgets"), QStringLiteral("widgets:w1"), QStringLiteral("w1"))},
        keptDirty)
                    .empty());
    // An empty queue gives no batch at all, rather than one with an empty body.
    EXPECT_TRUE(packPushBatches({}, keptDirty).empty());
}

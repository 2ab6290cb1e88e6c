/*
 * Defines the full and the partial row of `scheduled_posts` and ties both to the table description
 * through two trait specialisations. Reading fills a ScheduledPost field by field from the
 * `fields` tuple; writing walks `companionFields` and takes just the values that are present. Both
 * tuples and the column list in the .cpp file share one order, because position is what links a
 * field to its column.
 */
#pragma once

#include "data/db/typed_table.h"

#include <optional>

namespace corvanta {

struct ScheduledPostsCompanion;

// One entry of the publishing queue. A row of `scheduled_posts`, fields in column order.
struct ScheduledPost {
    QString id;
    std::optional<QString> variantId;
    std::optional<QString> postId;
    QString platform;
    QString content;
    // Stored as whole seconds, so an entry written with a fraction of a second does not compare
    // equal to the one read back.
    Instant scheduledFor;
    QString status;
    std::optional<QString> externalUrl;
    Instant createdAt;
    Instant updatedAt;
    QString syncStatus;

    bool operator==(const ScheduledPost&) const = default;
};

// A partial row of `scheduled_posts`: every field absent unless given.
struct ScheduledPostsCompanion {
    Value<QString> id;
    Value<std::optional<QString>> variantId;
    Value<std::optional<QString>> postId;
    Value<QString> platform;
    Value<QString> content;
    Value<Instant> scheduledFor;
    Value<QString> status;
    Value<std::optional<QString>> externalUrl;
    Value<Instant> createdAt;
    Value<Instant> updatedAt;
    Value<QString> syncStatus;
    // Left out of `companionFields`, so toColumns and toResolvedRow pass it over; toText still
    // prints it.
    Value<std::int64_t> rowid;

    // The insert form: the required fields (`id`, `platform`, `content`, `scheduledFor`); everything else absent until set.
    static ScheduledPostsCompanion insert(QString id, QString platform, QString content, Instant scheduledFor);

    bool operator==(const ScheduledPostsCompanion&) const = default;
};

using ScheduledPostsTable = TypedTable<ScheduledPost>;

template <>
struct TableTraits<ScheduledPost> {
    using Companion = ScheduledPostsCompanion;
    // The TypedTable constructor checks count, kind and nullability against the columns, but
    // swapping two plain text fields, such as platform and content, would pass and mix up their
    // values.
    static constexpr auto fields = std::tuple{&ScheduledPost::id, &ScheduledPost::variantId, &ScheduledPost::postId,
        &ScheduledPost::platform, &ScheduledPost::content, &ScheduledPost::scheduledFor, &ScheduledPost::status,
        &ScheduledPost::externalUrl, &ScheduledPost::createdAt, &ScheduledPost::updatedAt, &ScheduledPost::syncStatus};
    static constexpr auto companionFields = std::tuple{&ScheduledPostsCompanion::id,
        &ScheduledPostsCompanion::variantId, &ScheduledPostsCompanion::postId, &ScheduledPostsCompanion::platform,
        &ScheduledPostsCompanion::content, &ScheduledPostsCompanion::scheduledFor, &ScheduledPostsCompanion::status,
        &ScheduledPostsCompanion::externalUrl, &ScheduledPostsCompanion::createdAt, &ScheduledPostsCompanion::updatedAt,
        &ScheduledPostsCompanion::syncStatus};
    static const ScheduledPostsTable& table();
};

template <>
struct CompanionTraits<ScheduledPostsCompanion> {
    using Record = ScheduledPost;
};

} // namespace corvanta

#pragma once

#include "data/db/typed_table.h"

#include <optional>

namespace corvanta {

struct PostsCompanion;

// A post: the unit the user writes and publishes. A row of `posts`, fields in column order.
struct Post {
    QString id;
    std::optional<QString> projectId;
    QString title;
    QString contentType;
    std::optional<QString> goal;
    std::optional<QString> audience;
    std::optional<QString> styleProfileId;
    std::optional<double> toneOverride;
    std::optional<double> punchinessOverride;
    std::optional<QString> emojiLevelOverride;
    std::optional<double> confidenceOverride;
    std::optional<QString> coverImageUrl;
    std::optional<QString> coverImageDataUri;
    std::optional<QString> coverImagePrompt;
    double humanizeStrictness{};
    std::optional<QString> draftTemplateType;
    std::optional<QString> polishInstruction;
    bool voiceModesOverrideEnabled{};
    QStringList voiceModesOverride;
    std::optional<double> modeStrengthOverride;
    QString status;
    Instant createdAt;
    Instant updatedAt;
    QString syncStatus;
    // Not a column: true in a row read for a list, which leaves the cover data out. The post
    // has cover data then, and coverImageDataUri is empty; whoever shows it reads the post.
    bool coverImageDataLeftOut = false;
    // Not a column: true in a list row whose long texts were cut (repo::kListedTextLength);
    // whoever edits, copies or sends the post reads it whole.
    bool textsCut = false;

    bool operator==(const Post&) const = default;
};

// A partial row of `posts`: every field absent unless given.
struct PostsCompanion {
    Value<QString> id;
    Value<std::optional<QString>> projectId;
    Value<QString> title;
    Value<QString> contentType;
    Value<std::optional<QString>> goal;
    Value<std::optional<QString>> audience;
    Value<std::optional<QString>> styleProfileId;
    Value<std::optional<double>> toneOverride;
    Value<std::optional<double>> punchinessOverride;
    Value<std::optional<QString>> emojiLevelOverride;
    Value<std::optional<double>> confidenceOverride;
    Value<std::optional<QString>> coverImageUrl;
    Value<std::optional<QString>> coverImageDataUri;
    Value<std::optional<QString>> coverImagePrompt;
    Value<double> humanizeStrictness;
    Value<std::optional<QString>> draftTemplateType;
    Value<std::optional<QString>> polishInstruction;
    Value<bool> voiceModesOverrideEnabled;
    Value<QStringList> voiceModesOverride;
    Value<std::optional<double>> modeStrengthOverride;
    Value<QString> status;
    Value<Instant> createdAt;
    Value<Instant> updatedAt;
    Value<QString> syncStatus;
    Value<std::int64_t> rowid;

    // The insert form: the required fields (`id`, `title`); everything else absent until set.
    static PostsCompanion insert(QString id, QString title);

    bool operator==(const PostsCompanion&) const = default;
};

using PostsTable = TypedTable<Post>;

template <>
struct TableTraits<Post> {
    using Companion = PostsCompanion;
    static constexpr auto fields = std::tuple{&Post::id, &Post::projectId, &Post::title, &Post::contentType,
        &Post::goal, &Post::audience, &Post::styleProfileId, &Post::toneOverride, &Post::punchinessOverride,
        &Post::emojiLevelOverride, &Post::confidenceOverride, &Post::coverImageUrl, &Post::coverImageDataUri,
        &Post::coverImagePrompt, &Post::humanizeStrictness, &Post::draftTemplateType, &Post::polishInstruction,
        &Post::voiceModesOverrideEnabled, &Post::voiceModesOverride, &Post::modeStrengthOverride, &Post::status,
        &Post::createdAt, &Post::updatedAt, &Post::syncStatus};
    static constexpr auto companionFields = std::tuple{&PostsCompanion::id, &PostsCompanion::projectId,
        &PostsCompanion::title, &PostsCompanion::contentType, &PostsCompanion::goal, &PostsCompanion::audience,
        &PostsCompanion::styleProfileId, &PostsCompanion::toneOverride, &PostsCompanion::punchinessOverride,
        &PostsCompanion::emojiLevelOverride, &PostsCompanion::confidenceOverride, &PostsCompanion::coverImageUrl,
        &PostsCompanion::coverImageDataUri, &PostsCompanion::coverImagePrompt, &PostsCompanion::humanizeStrictness,
        &PostsCompanion::draftTemplateType, &PostsCompanion::polishInstruction,
        &PostsCompanion::voiceModesOverrideEnabled, &PostsCompanion::voiceModesOverride,
        &PostsCompanion::modeStrengthOverride, &PostsCompanion::status, &PostsCompanion::createdAt,
        &PostsCompanion::updatedAt, &PostsCompanion::syncStatus};
    static const PostsTable& table();
};

template <>
struct CompanionTraits<PostsCompanion> {
    using Record = Post;
};

} // namespace corvanta

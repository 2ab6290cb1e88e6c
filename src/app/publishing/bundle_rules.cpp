/*
 * Turns bundles, variants and drafts already in memory into what the bundle screens show: filtered
 * lists, plain texts to copy, menu entries and a publish link. The text builders share one path,
 * in which a bundle's local variants are reduced to a headline by variantHeadline and shortened by
 * cutBundleText. Nothing is stored or changed here, so the functions can be called in any order.
 */
#include "publishing/bundle_rules.h"

#include "core/text.h"

#include <QSet>
#include <QUrl>

namespace corvanta {

std::optional<QString> activePostIdOf(const std::optional<Post>& post)
{
    if (!post || post->id.isEmpty())
        return std::nullopt;
    return post->id;
}

std::vector<Variant> visibleBundleVariants(const std::vector<Variant>& variants, const std::vector<Draft>& drafts,
    const std::optional<QString>& activePostId, bool includeAllPosts)
{
    if (includeAllPosts || !activePostId)
        return variants;
    QHash<QString, std::optional<QString>> postOfDraft;
    for (const auto& d : drafts)
        postOfDraft.insert(d.id, d.postId);
    std::vector<Variant> out;
    for (const auto& v : variants) {
        const auto it = postOfDraft.constFind(v.draftId);
        // The order of the tests matters: the iterator is compared with the end before it is read,
        // and the draft's optional post is checked before the second dereference. A draft missing
        // from the list therefore keeps its variant visible.
        if (it == postOfDraft.constEnd() || !it->has_value() || **it == *activePostId)
            out.push_back(v);
    }
    return out;
}

std::vector<Bundle> visibleBundles(
    const std::vector<Bundle>& bundles, const std::optional<QString>& activePostId, bool includeAllPosts)
{
    if (includeAllPosts || !activePostId)
        return bundles;
    std::vector<Bundle> out;
    for (const auto& b : bundles) {
        if (!b.postId || *b.postId == *activePostId)
            out.push_back(b);
    }
    return out;
}

QString variantHeadline(const QString& body)
{
    // For "\n  Hello \nWorld" the first line trims to nothing and the second gives "Hello". A body
    // of blanks only falls through the loop and comes back untrimmed, so callers can still get an
    // empty or blank headline.
    for (const QString& line : body.split(u'\n')) {
        const QString trimmed = trimText(line);
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return body;
}

QString cutBundleText(const QString& text, qsizetype n)
{
    // The dots are added on top of n: a text of 91 UTF-16 units cut at 90 can come out at 93.
    // Callers with a hard limit must allow for three more.
    return text.size() <= n ? text : cutToUnits(text, n) + QStringLiteral("...");
}

QString bundleWaveText(const Bundle& bundle, const VariantsById& variants)
{
    QStringList lines;
    lines << QStringLiteral("Anchor: ") + bundle.anchorType + u':' + bundle.anchorRef.value_or(QStringLiteral("-"));
    lines << QStringLiteral("Bundle: ") + bundle.name;
    lines << QString();
    lines << QStringLiteral("Suggested cross-post wave:");
    int k = 0;
    for (const auto& v : localBundleVariants(bundle, variants)) {
        ++k;
        // The two-argument arg() fills %2 and %3 in a single pass, so a headline such as "Save %3
        // now" is kept literally. Chained single calls would substitute into the user's text. The
        // number goes in first because its digits cannot form a placeholder.
        lines << QStringLiteral("%1. %2 - %3")
                     .arg(k)
                     .arg(v.platform.toUpper(), cutBundleText(variantHeadline(v.body), 90));
    }
    // The counter is still 0 only when no local variant was listed, so the heading above never
    // stands without a line under it.
    if (k == 0)
        lines << QStringLiteral("1. No linked variants found locally.");
    // Notes made of blanks count as none, which also leaves out the empty separator line.
    const QString notes = trimText(bundle.notes.value_or(QString()));
    if (!notes.isEmpty())
        lines << QString() << QStringLiteral("Notes: ") + notes;
    return lines.join(u'\n');
}

QString bundleYoutubeMetadataText(const Bundle& bundle, const VariantsById& variants)
{
    QStringList headlines;
    for (const auto& v : localBundleVariants(bundle, variants)) {
        // Cut at 80 here and again at 60 or 45 below. The second cut is always the shorter one, so
        // it drops the first cut's dots and a headline never ends in two sets of them.
        headlines << cutBundleText(variantHeadline(v.body), 80);
        if (headlines.size() == 3)
            break;
    }
    // Defaults fill only the missing positions: a bundle with one variant gets its own first
    // headline and the stock second and third. A variant with an empty body still occupies its
    // position, with an empty headline.
    const QString h1 = headlines.value(0, QStringLiteral("practical build notes"));
    const QString h2 = headlines.value(1, QStringLiteral("Decision tradeoff"));
    const QString h3 = headlines.value(2, QStringLiteral("What to test next"));
    // Trimmed before the test so that an empty or blank reference also becomes "-"; value_or alone
    // would catch only a missing one.
    QString ref = trimText(bundle.anchorRef.value_or(QString()));
    if (ref.isEmpty())
        ref = QStringLiteral("-");
    const QStringList lines{
        QStringLiteral("Title:"),
        cutBundleText(bundle.name, 60) + QStringLiteral(" | ") + cutBundleText(h1, 60),
        QString(),
        QStringLiteral("Description:"),
        QStringLiteral("In this video I break down the bundle \"") + bundle.name +
            QStringLiteral("\" and the real decisions behind it."),
        QString(),
        QStringLiteral("Anchor: ") + bundle.anchorType + u':' + ref,
        QStringLiteral("What you'll get:"),
        QStringLiteral("- Context for the build"),
        QStringLiteral("- Tradeoff analysis"),
        QStringLiteral("- Action plan for the next iteration"),
        QString(),
        QStringLiteral("Chapters:"),
        QStringLiteral("00:00 Hook + context"),
        QStringLiteral("01:20 ") + cutBundleText(h1, 45),
        QStringLiteral("03:10 ") + cutBundleText(h2, 45),
        QStringLiteral("05:00 ") + cutBundleText(h3, 45),
        QStringLiteral("06:30 Wrap-up + next step"),
        QString(),
        QStringLiteral("Pinned comment:"),
        QStringLiteral("Which part should I break down deeper in the next upload?"),
    };
    // Each line brings its own line feed, so this text ends with one, unlike the joined text of
    // bundleWaveText.
    QString text;
    for (const QString& line : lines)
        text += line + u'\n';
    return text;
}

QString bundleCardSubtitle(const Bundle& bundle, int sourceCount)
{
    // Concatenated: user text must never be read as a placeholder.
    return QStringLiteral("Post: ") + (bundle.postId ? QStringLiteral("Selected post") : QStringLiteral("All posts")) +
        QStringLiteral(" · Anchor: ") + bundle.anchorType.toUpper() + u' ' +
        bundle.anchorRef.value_or(QStringLiteral("not set")) + QStringLiteral(" · Versions: ") +
        QString::number(bundle.relatedVariantIds.size()) + QStringLiteral(" · Sources: ") +
        QString::number(sourceCount);
}

// The checks run from the most basic to the most specific, and the first that fails supplies the
// message. Without a post or loaded lists the kept ids stay empty; a blank name is refused with
// them already filled in, so callers must look at the refusal and not at the ids.
BundleCreateCheck checkBundleCreate(const std::optional<QString>& activePostId, bool listsLoaded, const QString& name,
    const QStringList& selection, const std::vector<Variant>& visibleVariants)
{
    BundleCreateCheck check;
    if (!activePostId) {
        check.refusal = QStringLiteral("Select an active post before creating bundle");
        return check;
    }
    // Comes before the selection is filtered: with lists not yet loaded, ticked ids could be
    // missing from the visible variants and the user would be told to select a version.
    if (!listsLoaded) {
        check.refusal = QStringLiteral("Variants are still loading");
        return check;
    }
    QSet<QString> visible;
    for (const auto& v : visibleVariants)
        visible.insert(v.id);
    // Walks the selection and not the set, which has no order: ticking c, a, b with a and c
    // visible keeps c, a.
    for (const QString& id : selection) {
        if (visible.contains(id))
            check.keptIds << id;
    }
    if (trimText(name).isEmpty())
        check.refusal = QStringLiteral("Bundle name is required");
    else if (check.keptIds.isEmpty())
        check.refusal = QStringLiteral("Select at least one version for the selected post");
    return check;
}

QString bundleActionLabel(BundleAction action)
{
    // There is no default case, so compilers that check enum switches can point out an action
    // without a label. The return after the switch covers values outside the enum.
    switch (action) {
    case BundleAction::wavePreview:
        return QStringLiteral("Wave preview");
    case BundleAction::youtubeMeta:
        return QStringLiteral("YouTube metadata");
    case BundleAction::openChecklist:
        return QStringLiteral("Open checklist");
    case BundleAction::openPublish:
        return QStringLiteral("Open publish console");
    case BundleAction::queueBundle:
        return QStringLiteral("Queue bundle");
    case BundleAction::edit:
        return QStringLiteral("Edit bundle");
    case BundleAction::remove:
        return QStringLiteral("Delete bundle");
    }
    return {};
}

const std::vector<BundleAction>& bundleActions()
{
    // Built once, so the returned reference stays valid for the program's life. A new action has
    // to be added here as well as to the enum and the labels, or the list will lack it.
    static const std::vector<BundleAction> all{BundleAction::wavePreview, BundleAction::youtubeMeta,
        BundleAction::openChecklist, BundleAction::openPublish, BundleAction::queueBundle, BundleAction::edit,
        BundleAction::remove};
    return all;
}

QString publishConsoleLocationForBundle(const QString& bundleId)
{
    // Encoding keeps an id from breaking the query: "a&b" becomes "a%26b". The encoded bytes are
    // plain ASCII, so reading them as Latin-1 loses nothing.
    return QStringLiteral("/publish?bundleId=") + QString::fromLatin1(QUrl::toPercentEncoding(bundleId));
}

} // namespace corvanta

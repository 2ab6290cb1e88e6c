#pragma once

#include "compose/compose_cover_rules.h"
#include "compose/compose_session.h"
#include "core/message_tone.h"
#include "writing/cover_image_file.h"
#include "writing/cover_image_service.h"
#include "writing/public_image_search_controller.h"
#include "writing/title_cover_format.h"

#include <QByteArray>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvanta {

class CoverImageGenerationPreferences;

// The covers of the compose page: generation and revision, the post's cover versions and their
// live list, imports from an address, a file or a public library, saving to a file, the two
// generation choices and title covers.
class ComposeCoversController : public QObject {
    Q_OBJECT
public:
    // The dialogs and panels the cover operations ask; the page fills them, tests script them.
    struct CoverPorts {
        // The preview of a generated image; a revision request when the user chose "Revise".
        std::function<Task<std::optional<ComposeCoverRevisionRequest>>(std::optional<Post>, CoverImageResult)> preview;
        std::function<Task<std::optional<ComposeCoverRevisionRequest>>(std::optional<QString> currentPrompt)> revision;
        std::function<Task<std::optional<ComposeCoverReferenceRequest>>()> reference;
        // "Use image URL as cover": the field's text, trimmed (also empty), or none.
        std::function<Task<std::optional<QString>>()> imageUrl;
        std::function<Task<std::optional<PublicImageSearchSelection>>(
            QString query, PublicImageSearchController::SearchFunction search)>
            publicImageSearch;
        std::function<Task<std::optional<TitleCoverDialogResult>>(QByteArray bytes, QString title, QString fileName)>
            titleCover;
        // The save panel: the chosen path, or none when cancelled.
        std::function<Task<std::optional<QString>>(QString suggestedName, QString confirmLabel)> savePath;
        // Shows a saved file in the file manager; its outcome is ignored.
        std::function<Task<void>(QString path)> reveal;
    };
    struct CoverGenerateArgs {
        std::optional<QString> basePrompt;
        std::optional<QString> revisionInstruction;
        std::optional<QString> negativePrompt;
        std::optional<QString> referenceImageUrl;
        std::optional<QString> referenceImageDataUri;
        // The chosen size when none.
        std::optional<QString> size;
    };

    // Follows the session's active post with the live list of its versions.
    explicit ComposeCoversController(ComposeSession& session, QObject* parent = nullptr);
    ~ComposeCoversController() override;

    // Where an action started in an open dialog reports: true when it showed the text. Without
    // one, or when it did not show it (the dialog has gone), the page's message shows it.
    using Report = std::function<bool(const QString&, MessageTone)>;

    void setPorts(CoverPorts ports) { ports_ = std::move(ports); }
    // The active post's cover versions, newest first (loading until the first read).
    const AsyncValue<std::vector<SourceItem>>& versions() const { return versions_; }

    // --- Generation ----------------------------------------------------------------------------
    // Generates for the loaded draft, stores the image as a version and shows the preview; a
    // revision chosen there generates again with the same references.
    Task<void> generate(CoverGenerateArgs args = {});
    // The request alone: the editor text is saved to the draft first. Fails with the page's
    // "Cover image failed: ..." text on a refused request.
    Task<CoverImageResult> requestImage(QString draftId, CoverGenerateArgs args);
    // Stores a generated image as a version: a web address is downloaded into a data URI first
    // and kept as an address when that fails.
    Task<void> saveGeneratedVersion(std::optional<QString> imageDataUri, std::optional<QString> imageUrl,
        std::optional<QString> model, Post post, std::optional<QString> noteText);
    // Makes the image the post's cover; an address alone is downloaded first when asked to.
    Task<void> applyToPost(std::optional<QString> imageDataUri, std::optional<QString> imageUrl, Post post,
        std::optional<QString> prompt, bool persistRemoteImage = true, bool showSnackBar = true);
    // The image at an address as a data URI; none for any failure.
    Task<std::optional<QString>> downloadAsDataUri(QString address);
    // The preview's "Open image" and "Copy URL".
    void openImageUrl(const QString& imageUrl);
    void copyImageUrl(const QString& imageUrl, const Report& report = {});
    // The cover card's "Revise cover".
    Task<void> revise(Post post);
    Task<void> generateFromReferenceUrl();

    // --- Versions ------------------------------------------------------------------------------
    Task<void> applyVersion(Post post, SourceItem item);
    // Generates anew with the version's image as the reference.
    Task<void> editVersion(SourceItem item);
    Task<void> deleteVersion(SourceItem item);

    // --- Imports -------------------------------------------------------------------------------
    Task<void> importFromUrl(Post post);
    Task<void> importFromLocalFile(Post post);
    Task<void> importFromPublicLibrary(Post post);
    Task<void> saveImportedVersion(QString note, Post post, QString location);

    // --- Saving to a file ----------------------------------------------------------------------
    Task<void> saveAndReveal(std::optional<QString> dataUri, std::optional<QString> imageUrl,
        std::optional<QString> title, Report report = {});
    Task<void> saveFromLightbox(std::optional<QString> dataUri, std::optional<QString> imageUrl,
        std::optional<QString> title, Report report = {});

    // --- Card and generation choices -----------------------------------------------------------
    // Reads the remembered size and visual style into the page's state.
    Task<void> loadPreferences();
    void setImageSize(const QString& value);
    void setVisualStyle(const QString& value);
    Task<void> clearPostCover(Post post);

    // --- Title covers --------------------------------------------------------------------------
    // Picks an image file and opens the title cover dialog on it.
    Task<void> createTitleCover(Post post);

private:
    // The chosen image file; none when cancelled, when the page closed, or (told) when it is empty.
    Task<std::optional<PickedImageFile>> pickImage(bool allowGif);
    void watchVersions();
    void trackEvent(QString status, Json properties);
    Task<void> createVersion(
        Post post, QString kind, QString titlePrefix, QString location, std::optional<QString> note);
    Task<void> saveWithPicker(
        std::optional<QString> dataUri, std::optional<QString> imageUrl, std::optional<QString> title, Report report);
    void tell(const Report& report, const QString& text, MessageTone tone) const;
    Task<void> showTitleCoverDialog(QByteArray bytes, Post post, QString fileName);
    Task<void> saveTitleCoverVersion(QString dataUri, QString description, Post post);

    ComposeSession& session_;
    std::shared_ptr<CoverImageGenerationPreferences> preferences_;
    CoverPorts ports_;
    AsyncValue<std::vector<SourceItem>> versions_ = AsyncValue<std::vector<SourceItem>>::loading();
    Subscription versionsSub_;
    std::optional<QString> versionsPostId_;
    // Counts generations that produced an image, so a caller can tell whether its run did.
    int imagesProduced_ = 0;
};

} // namespace corvanta

#pragma once

#include "core/task.h"
#include "writing/title_cover_format.h"

#include <QDialog>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace corvanta {

class DialogMessageLine;
class SegmentedPicker;
class TitleCoverArtwork;

// "Create title over image": edits the overlay texts, placement and format over a live
// preview, and renders the preview into a PNG of the format's pixel width; a failed render
// says why in the dialog. Stores nothing.
class TitleCoverImageDialog : public QDialog {
    Q_OBJECT
public:
    TitleCoverImageDialog(QByteArray imageBytes, QString initialTitle, QString sourceLabel, QWidget* parent = nullptr);

    const std::optional<TitleCoverDialogResult>& answer() const { return result_; }
    TitleCoverFormat format() const { return format_; }
    bool rendering() const { return rendering_; }
    TitleCoverArtwork* preview() const { return preview_; }
    QPushButton* keepButton() const { return keep_; }
    QPushButton* useButton() const { return use_; }
    // Above the buttons: why the last render failed.
    DialogMessageLine* messageLine() const { return message_; }

    // Renders and closes with the result; a second call while rendering does nothing.
    Task<void> renderAndClose(bool applyAsCover);

private:
    void updatePreview();
    void setRendering(bool on);
    static Task<void> run(QPointer<TitleCoverImageDialog> self, bool applyAsCover);

    QImage picture_;
    QString initialTitle_;
    QString sourceLabel_;
    TitleCoverFormat format_ = TitleCoverFormat::instagramStory;
    TitleCoverSubtitlePlacement placement_ = TitleCoverSubtitlePlacement::belowTitle;
    bool rendering_ = false;
    std::optional<TitleCoverDialogResult> result_;

    QPlainTextEdit* title_ = nullptr;
    QPlainTextEdit* subtitle_ = nullptr;
    SegmentedPicker* placementPicker_ = nullptr;
    SegmentedPicker* formatPicker_ = nullptr;
    QLabel* sizeLabel_ = nullptr;
    QWidget* previewBox_ = nullptr;
    TitleCoverArtwork* preview_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* keep_ = nullptr;
    QPushButton* use_ = nullptr;
    DialogMessageLine* message_ = nullptr;
};

} // namespace corvanta

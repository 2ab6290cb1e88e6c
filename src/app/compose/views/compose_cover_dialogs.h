#pragma once

#include "compose/compose_cover_rules.h"
#include "core/registry.h"
#include "writing/cover_image_service.h"

#include <QDialog>
#include <QPointer>
#include <optional>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace corvanta {

class ComposeController;
class ComposeCoverImageView;
class DialogMessageLine;

// "Revise cover image": the current prompt, an instruction and a negative prompt.
class CoverRevisionDialog : public QDialog {
    Q_OBJECT
public:
    CoverRevisionDialog(std::optional<QString> currentPrompt, QWidget* parent);
    const std::optional<ComposeCoverRevisionRequest>& answer() const { return answer_; }
    QPlainTextEdit* instructionField() const { return instruction_; }
    QPlainTextEdit* negativeField() const { return negative_; }
    void regenerate();

private:
    QString prompt_;
    QPlainTextEdit* instruction_ = nullptr;
    QPlainTextEdit* negative_ = nullptr;
    std::optional<ComposeCoverRevisionRequest> answer_;
};

// "Generate from image URL": "Generate" stays without effect until the address is http(s).
class CoverReferenceDialog : public QDialog {
    Q_OBJECT
public:
    explicit CoverReferenceDialog(QWidget* parent);
    const std::optional<ComposeCoverReferenceRequest>& answer() const { return answer_; }
    QLineEdit* addressField() const { return address_; }
    void generate();

private:
    QLineEdit* address_ = nullptr;
    QPlainTextEdit* instruction_ = nullptr;
    QPlainTextEdit* negative_ = nullptr;
    std::optional<ComposeCoverReferenceRequest> answer_;
};

// "Use image URL as cover": the field's text, trimmed, when "Use image" is pressed.
class CoverImageUrlDialog : public QDialog {
    Q_OBJECT
public:
    explicit CoverImageUrlDialog(QWidget* parent);
    const std::optional<QString>& answer() const { return answer_; }
    QLineEdit* field() const { return field_; }

private:
    QLineEdit* field_ = nullptr;
    std::optional<QString> answer_;
};

// "Cover image preview": the generated image, how it was made, its prompts and the actions.
class CoverPreviewDialog : public QDialog {
    Q_OBJECT
public:
    CoverPreviewDialog(ProviderContainer& ref, ComposeController* controller, std::optional<Post> post,
        CoverImageResult result, QWidget* parent);
    const std::optional<ComposeCoverRevisionRequest>& answer() const { return answer_; }
    QPushButton* button(const QString& text) const;
    ComposeCoverImageView* imageView() const { return image_; }
    // "Revise": asks the revision dialog; a request closes the preview with it.
    void revise();

private:
    ProviderContainer& ref_;
    QPointer<ComposeController> controller_;
    std::optional<Post> post_;
    CoverImageResult result_;
    ComposeCoverImageView* image_ = nullptr;
    std::optional<ComposeCoverRevisionRequest> answer_;
};

// "Compare cover versions": the post's current cover beside one version.
class CoverCompareDialog : public QDialog {
    Q_OBJECT
public:
    CoverCompareDialog(
        ProviderContainer& ref, ComposeController* controller, Post post, SourceItem version, QWidget* parent);
    QPushButton* button(const QString& text) const;
};

// The full-size view over a dark barrier: zoom 0.7 to 4, pan, "Save image", close.
class CoverLightbox : public QDialog {
    Q_OBJECT
public:
    CoverLightbox(ProviderContainer& ref, ComposeController* controller, std::optional<QString> dataUri,
        std::optional<QString> imageUrl, std::optional<QString> title, QWidget* window);
    ComposeCoverImageView* imageView() const { return image_; }
    QPushButton* saveButton() const { return save_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* panel_ = nullptr;
    ComposeCoverImageView* image_ = nullptr;
    QPushButton* save_ = nullptr;
    DialogMessageLine* message_ = nullptr;
};

// Opens the lightbox unless both locations are blank or the page has gone.
void showCoverLightbox(ProviderContainer& ref, QPointer<ComposeController> controller, QPointer<QWidget> page,
    std::optional<QString> dataUri, std::optional<QString> imageUrl, std::optional<QString> title);
void showCoverCompare(ProviderContainer& ref, QPointer<ComposeController> controller, QPointer<QWidget> page, Post post,
    SourceItem version);

// Gives the controller the page's dialogs and panels for its cover operations.
void installComposeCoverPorts(ProviderContainer& ref, ComposeController* controller, QWidget* page);

} // namespace corvanta

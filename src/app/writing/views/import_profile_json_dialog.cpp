#include "writing/views/import_profile_json_dialog.h"

#include "core/text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {
constexpr int kMinLines = 10;
constexpr int kMaxLines = 18;
} // namespace

ImportProfileJsonDialog::ImportProfileJsonDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ImportProfileJsonDialog"));
    setWindowTitle(QStringLiteral("Import style profile JSON"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 18, 20, 16);
    root->setSpacing(12);
    auto* heading = new QLabel(QStringLiteral("Import style profile JSON"), this);
    heading->setProperty("role", "heading");
    root->addWidget(heading);
    field_ = new QPlainTextEdit(this);
    field_->setPlaceholderText(QString::fromUtf8("{\n  \"voice_name\": \"Tovin\",\n  \u2026\n}"));
    field_->setTabChangesFocus(true);
    const int line = field_->fontMetrics().lineSpacing();
    const int frame = int(field_->document()->documentMargin() * 2) + field_->frameWidth() * 2;
    field_->setMinimumSize(480, line * kMinLines + frame);
    field_->setMaximumHeight(line * kMaxLines + frame);
    root->addWidget(field_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setProperty("variant", "text");
    import_ = new QPushButton(QStringLiteral("Import"), this);
    import_->setProperty("variant", "filled");
    buttons->addWidget(cancel_);
    buttons->addWidget(import_);
    root->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(import_, &QPushButton::clicked, this, [this] {
        answer_ = trimText(field_->toPlainText());
        accept();
    });
    field_->setFocus();
}

} // namespace corvanta

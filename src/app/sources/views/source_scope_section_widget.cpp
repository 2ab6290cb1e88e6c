/*
 * Shows a SourceScopeSection as four dropdowns with two description lines. The section is the only
 * state: a pick is passed to it, then render() brings every box back in line with it, so a choice
 * in one box can change what the others offer. The handlers listen to activated, which Qt emits
 * for the user's picks only, so the selections that render() sets do not call them again.
 */
#include "sources/views/source_scope_section_widget.h"

#include "ui/components/elided_combo_box.h"
#include "ui/components/elided_label.h"

#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>

namespace corvanta {

namespace {

// The ignored width hint lets a long description be narrower than its text instead of widening the
// dialog.
QLabel* smallLine(QWidget* parent)
{
    auto* label = new ElidedLabel(parent);
    label->setProperty("role", "muted");
    label->setStyleSheet(QStringLiteral("font-size: 12px;"));
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

// Sized for 16 characters rather than for the longest entry, so a long project or post name does
// not stretch the form.
QComboBox* dropdown(const QString& name, QWidget* parent)
{
    auto* box = new ElidedComboBox(parent);
    box->setObjectName(name);
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(16);
    return box;
}

// Tells "nothing selected" from an id: at index -1 the data is invalid and the result is nullopt,
// not an empty string.
std::optional<QString> currentId(QComboBox* box)
{
    const QVariant v = box->currentData();
    if (!v.isValid() || box->currentIndex() < 0)
        return std::nullopt;
    return v.toString();
}

// One line, ellipsised at the label's width.
void setElided(QLabel* label, const QString& text)
{
    label->setToolTip(ElidedLabel::toolTipText(text));
    label->setText(text);
    // Keeps the uncut text readable from the widget, whatever the label displays.
    label->setProperty("fullText", text);
}

} // namespace

// The returned holder owns both the caption and the field, so hiding it hides the pair; render()
// does this with the project and post rows.
QWidget* labelledField(const QString& label, QWidget* field, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* caption = new QLabel(label, holder);
    caption->setProperty("role", "muted");
    layout->addWidget(caption);
    field->setParent(holder);
    layout->addWidget(field);
    return holder;
}

SourceScopeSectionWidget::SourceScopeSectionWidget(SourceScopeSection section, QWidget* parent)
    : QWidget(parent), section_(std::move(section))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    category_ = dropdown(QStringLiteral("SourceCategoryBox"), this);
    for (const QString& key : sourceCategories())
        category_->addItem(sourceCategoryLabel(key), key);
    layout->addWidget(labelledField(QStringLiteral("Category"), category_, this));
    categoryDescription_ = smallLine(this);
    layout->addWidget(categoryDescription_);

    // Each entry carries its level as an int, and render() finds it by the same cast, so nothing
    // depends on the order of the entries.
    scope_ = dropdown(QStringLiteral("SourceScopeBox"), this);
    for (SourceScopeLevel level : {SourceScopeLevel::global, SourceScopeLevel::project, SourceScopeLevel::post})
        scope_->addItem(sourceScopeLevelLabel(level), int(level));
    layout->addWidget(labelledField(QStringLiteral("Scope"), scope_, this));

    project_ = dropdown(QStringLiteral("SourceProjectBox"), this);
    projectRow_ = labelledField(QStringLiteral("Project"), project_, this);
    layout->addWidget(projectRow_);
    post_ = dropdown(QStringLiteral("SourcePostBox"), this);
    postRow_ = labelledField(QStringLiteral("Post"), post_, this);
    layout->addWidget(postRow_);
    scopeDescription_ = smallLine(this);
    layout->addWidget(scopeDescription_);

    connect(category_, &QComboBox::activated, this, [this](int index) {
        section_.chooseCategory(category_->itemData(index).toString());
        render();
    });
    connect(scope_, &QComboBox::activated, this, [this](int index) {
        section_.chooseLevel(SourceScopeLevel(scope_->itemData(index).toInt()));
        render();
    });
    connect(project_, &QComboBox::activated, this, [this](int) {
        section_.chooseProject(currentId(project_));
        render();
    });
    connect(post_, &QComboBox::activated, this, [this](int) {
        section_.choosePost(currentId(post_));
        render();
    });
    render();
}

void SourceScopeSectionWidget::render()
{
    category_->setCurrentIndex(category_->findData(normalizeSourceCategory(section_.category())));
    setElided(categoryDescription_, sourceCategoryDescription(section_.category()));
    scope_->setCurrentIndex(scope_->findData(int(section_.level())));

    // Refilling an empty combo box makes Qt select its first entry. The index is therefore set
    // again afterwards: to the chosen project, or to -1 so that the first project does not look
    // chosen when the section has none.
    project_->clear();
    for (const Project& p : section_.projects())
        project_->addItem(p.name, p.id);
    project_->setCurrentIndex(section_.projectId() ? project_->findData(*section_.projectId()) : -1);
    projectRow_->setVisible(section_.level() != SourceScopeLevel::global);

    post_->clear();
    for (const Post& p : section_.postChoices())
        post_->addItem(p.title, p.id);
    post_->setCurrentIndex(section_.postId() ? post_->findData(*section_.postId()) : -1);
    // A post scope shows both rows, a project scope only the project row, and a global scope
    // neither.
    postRow_->setVisible(section_.level() == SourceScopeLevel::post);

    setElided(scopeDescription_, section_.description());
}

} // namespace corvanta

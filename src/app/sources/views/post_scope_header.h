#pragma once

#include "sources/views/scope_header_frame.h"

#include <QStringList>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QGridLayout;

namespace corvanta {

class FlowLayout;
class PostScopeHeaderController;
class ProviderContainer;

// A dense read-only field with a floating label and one line of value, cut with an ellipsis.
QWidget* buildReadOnlyScopeField(const QString& label, const QString& value, QWidget* parent);
QString readOnlyScopeFieldValue(const QWidget* field);
// The chips row of a shown post.
QWidget* buildScopeChips(const QStringList& chips, QWidget* parent);

// Places a field and its button on one row from `minRowWidth` pixels inside the card, else
// the button right-aligned under the field.
void placeFieldAndButton(QGridLayout* grid, QWidget* field, QWidget* button, bool oneRow);

// The card that shows the active project and post. It picks nothing itself: its buttons lead
// to "/projects". After its frame it writes the shown ids into the scope when they differ.
class PostScopeHeader : public ScopeHeaderFrame {
    Q_OBJECT
public:
    explicit PostScopeHeader(ProviderContainer& ref, QWidget* parent = nullptr);

    QString projectText() const;
    // Empty without a shown post.
    QString postText() const;
    QStringList chips() const { return chips_; }
    QPushButton* projectScreenButton() const { return projectButton_; }
    // "Manage posts" without posts, else "Manage in project screen".
    QPushButton* postButton() const { return postButton_; }
    bool projectRowShared() const { return projectRowShared_; }
    bool postRowShared() const { return postRowShared_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void render() override;

private:
    void placeRows();

    QGridLayout* projectGrid_ = nullptr;
    QWidget* projectField_ = nullptr;
    QPushButton* projectButton_ = nullptr;
    QGridLayout* postGrid_ = nullptr;
    QWidget* postField_ = nullptr;
    QPushButton* postButton_ = nullptr;
    QWidget* chipsRow_ = nullptr;
    QStringList chips_;
    bool projectRowShared_ = true;
    bool postRowShared_ = true;
    bool hasPost_ = false;
};

} // namespace corvanta

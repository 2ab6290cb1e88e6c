#pragma once

#include "compose/title_suggestions.h"

#include <QDialog>

class QPushButton;

namespace corvanta {

// The "Title suggestions" dialog of the title row: a chip applies its title, "Generate with AI"
// asks for a new set; both close the dialog.
class TitleSuggestionsDialog final : public QDialog {
    Q_OBJECT
public:
    explicit TitleSuggestionsDialog(const TitleSuggestionsDialogContent& content, QWidget* parent = nullptr);
    const TitleSuggestionsDialogChoice& answer() const { return answer_; }
    QList<QPushButton*> chips() const;
    QPushButton* generateButton() const { return generate_; }

private:
    void choose(TitleSuggestionsDialogChoice choice);

    TitleSuggestionsDialogChoice answer_;
    QWidget* chipBox_ = nullptr;
    QPushButton* generate_ = nullptr;
};

} // namespace corvanta

/*
 * Declares a widget that keeps no copy of the chosen values: they stay in its controller, and the
 * chips are redrawn from there.
 */
#pragma once

#include "core/registry.h"
#include "wizard/cover_tune_controller.h"

#include <QList>
#include <QWidget>

class QPushButton;

namespace corvanta {

class CircularProgressIndicator;

// The cover defaults of the tune sheet: size and visual style chips.
class CoverTuneContent : public QWidget {
    Q_OBJECT
public:
    explicit CoverTuneContent(ProviderContainer& ref, QWidget* parent = nullptr);

    CoverTuneController* controller() const { return controller_; }
    const QList<QPushButton*>& sizeChips() const { return sizeChips_; }
    const QList<QPushButton*>& styleChips() const { return styleChips_; }

private:
    void render();

    // Has no initializer here; the constructor must set it before the first render(), which reads
    // it.
    CoverTuneController* controller_;
    CircularProgressIndicator* spinner_ = nullptr;
    QWidget* chips_ = nullptr;
    // In the order of coverSizeChoices(), one chip per choice.
    QList<QPushButton*> sizeChips_;
    QList<QPushButton*> styleChips_;
};

} // namespace corvanta

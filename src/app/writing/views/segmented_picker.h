#pragma once

#include <QStringList>
#include <QWidget>

class QButtonGroup;
class QAbstractButton;

namespace corvanta {

// A row of exclusive choices; emits picked(index) when the user chooses another one.
class SegmentedPicker : public QWidget {
    Q_OBJECT
public:
    SegmentedPicker(const QStringList& labels, int initial, QWidget* parent = nullptr);
    int current() const;
    void setCurrent(int index);
    QAbstractButton* button(int index) const;

signals:
    void picked(int index);

private:
    QButtonGroup* group_;
};

} // namespace corvanta

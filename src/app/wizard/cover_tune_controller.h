#pragma once

#include "core/registry.h"
#include "core/task.h"

#include <QObject>

namespace corvanta {

// The cover defaults of the tune sheet: the size and visual style every cover generation
// and revision uses, read when the sheet opens and stored on every tap.
class CoverTuneController : public QObject {
    Q_OBJECT
public:
    explicit CoverTuneController(ProviderContainer& ref, QObject* parent = nullptr);

    bool loading() const { return loading_; }
    const QString& size() const { return size_; }
    const QString& visualStyle() const { return style_; }
    Task<void> load();
    void setSize(const QString& value);
    void setVisualStyle(const QString& key);

signals:
    void changed();

private:
    ProviderContainer& ref_;
    bool loading_ = true;
    QString size_ = QStringLiteral("1024x1024");
    QString style_ = QStringLiteral("auto");
};

} // namespace corvanta

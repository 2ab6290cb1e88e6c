#pragma once

#include "core/registry.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace corvanta {

// Messages for the user from code below the pages (the sync engine), for something the user
// must know and nothing else will show. The frame relays them to the main window's message
// host. Each text is shown once per run; texts posted before a relay listens are kept for it.
class UserNotices : public QObject {
    Q_OBJECT
public:
    // False, and nothing is shown, when the same text was posted before.
    bool post(const QString& text);
    // Every text posted so far, in order.
    const QStringList& posted() const { return posted_; }

signals:
    void noticePosted(const QString& text);

private:
    QStringList posted_;
};

extern const Provider<std::shared_ptr<UserNotices>> userNoticesProvider;

} // namespace corvanta

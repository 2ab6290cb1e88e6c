#pragma once

#include <QList>
#include <QUrl>

namespace corvanta {

// Opens web and file addresses in the application the system associates with them.
class LinkOpener {
public:
    static constexpr char kPluginName[] = "link_opener";
    virtual ~LinkOpener() = default;
    // True when the system accepted the address.
    virtual bool openExternal(const QUrl& url) = 0;
};

class DesktopLinkOpener final : public LinkOpener {
public:
    bool openExternal(const QUrl& url) override;
};

} // namespace corvanta

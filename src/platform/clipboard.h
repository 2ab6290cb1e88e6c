/*
 * Defines a text clipboard behind an interface, so callers work the same way with the desktop's
 * clipboard or a string in memory.
 */
#pragma once

#include <QString>

namespace corvanta {

// The system clipboard, text only.
class Clipboard {
public:
    static constexpr char kPluginName[] = "clipboard";
    virtual ~Clipboard() = default;
    virtual QString text() const = 0;
    virtual void setText(const QString& text) = 0;
};

class SystemClipboard final : public Clipboard {
public:
    QString text() const override;
    void setText(const QString& text) override;
};

// Keeps the text in the object, leaving the system clipboard untouched.
class MemoryClipboard final : public Clipboard {
public:
    QString text() const override { return text_; }
    void setText(const QString& text) override { text_ = text; }

private:
    QString text_;
};

} // namespace corvanta

#pragma once

#include "support/async_helpers.h"

#include <QWidget>

namespace corvanta::testing {

// The visible dialog or sheet of type T that `owner` opened, waiting for it a moment; null
// when none shows up.
template <typename T>
T* visibleChild(QWidget* owner)
{
    T* found = nullptr;
    waitUntil([&] {
        for (T* child : owner->findChildren<T*>())
            if (child->isVisible())
                found = child;
        return found != nullptr;
    });
    return found;
}

} // namespace corvanta::testing

#pragma once

#include <utility>

namespace corvanta {

// What one field of a page held when the page loaded it or last saved it. The user's edit is
// whatever the page shows beyond it; a newer value of the row reaches the field only while the
// field holds no edit, so another device's change shows without overwriting typing, and a save
// hands this value as the one it writes over (see repo::saveRowEdit).
template <typename T>
class LoadedValue {
public:
    LoadedValue() = default;
    explicit LoadedValue(T value) : base_(std::move(value)) {}

    const T& base() const { return base_; }
    void load(T value) { base_ = std::move(value); }
    // After a save of `value` (whatever the page shows by then).
    void saved(T value) { base_ = std::move(value); }
    bool edited(const T& shown) const { return !(shown == base_); }

    // The row now holds `row`. True when the page should show it instead of `shown`: the field
    // held no edit and the value differs. Without an edit the base follows the row; with one it
    // stays, so the save sees that both sides changed.
    bool follow(const T& shown, const T& row)
    {
        if (edited(shown))
            return false;
        base_ = row;
        return !(shown == row);
    }

private:
    T base_{};
};

} // namespace corvanta

#pragma once

#include "ui/full_height_list_view.h"

namespace corvanta {

// The run list of a job page: all its rows at their full height in the page's scroll area, with
// no selection or focus of its own and the page's background behind the rows.
class JobRunListView : public FullHeightListView {
    Q_OBJECT
public:
    explicit JobRunListView(QWidget* parent = nullptr);
};

} // namespace corvanta

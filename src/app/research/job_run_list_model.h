#pragma once

#include "core/keyed_list_model.h"

#include <QHash>
#include <functional>
#include <vector>

namespace corvanta {

// What a run row gives its delegate beside Qt::DisplayRole (the row's title).
enum JobRunRole : int {
    JobRunIdRole = Qt::UserRole + 1,
    JobRunStatusRole,
    // The line under the title.
    JobRunLineRole,
    // The trimmed summary when it is shown under the line; empty otherwise.
    JobRunSummaryRole,
    // True when the run waits for review (its row offers the review actions).
    JobRunAwaitingReviewRole,
};

// A job run as a list row. The backend's ids are not checked for uniqueness, so a repeated id
// gets its occurrence number in the key and every row keeps a key of its own.
template <typename Run>
struct JobRunRow {
    QString key;
    Run run;
};

// The run list of a job page: the runs in the answer's order, what a row shows given by the page.
template <typename Run>
class JobRunListModel : public KeyedListModel<JobRunRow<Run>> {
public:
    using Describe = std::function<QVariant(const Run& run, int role)>;

    explicit JobRunListModel(Describe describe, QObject* parent = nullptr)
        : KeyedListModel<JobRunRow<Run>>([](const JobRunRow<Run>& row) { return row.key; }, parent),
          describe_(std::move(describe))
    {}

    void setRuns(const std::vector<Run>& runs)
    {
        std::vector<JobRunRow<Run>> rows;
        rows.reserve(runs.size());
        QHash<QString, int> seen;
        for (const Run& run : runs) {
            const int n = seen[run.id]++;
            rows.push_back({n == 0 ? run.id : run.id + QLatin1Char('#') + QString::number(n), run});
        }
        this->setRows(std::move(rows));
    }

    const Run* runAt(int row) const
    {
        const JobRunRow<Run>* found = this->rowAt(row);
        return found ? &found->run : nullptr;
    }

protected:
    QVariant rowData(const JobRunRow<Run>& row, int role) const override { return describe_(row.run, role); }

private:
    Describe describe_;
};

} // namespace corvanta

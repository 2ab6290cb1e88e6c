#pragma once

#include "core/task.h"
#include "data/sync/push_batch_builder.h"

#include <QSet>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvanta {

// The operations of one push in order, a part per call; none once every operation was
// given. Called on pool threads, one call at a time; it may add post ids to keep dirty.
using PushOperationSource = std::function<std::optional<std::vector<QueuedPushOperation>>(QSet<QString>&)>;

// Push batches packed on pool threads while the earlier ones are being sent: the first
// batch can leave as soon as it is closed instead of after the last. Packing pauses while
// `ahead` closed batches wait to be taken, so memory stays bounded however much is dirty.
// Dropping the stream stops the packing.
class PushBatchStream {
public:
    struct Item {
        PushBatch batch;
        // Every post id to keep dirty that was known when the batch was closed.
        QSet<QString> postsKeptDirty;
    };

    PushBatchStream(PushOperationSource source, QSet<QString> postsKeptDirty, std::size_t ahead = 4);
    ~PushBatchStream();
    PushBatchStream(const PushBatchStream&) = delete;
    PushBatchStream& operator=(const PushBatchStream&) = delete;

    // The next batch in order; none after the last. Rethrows what the source threw.
    Task<std::optional<Item>> next();

private:
    struct State;
    static void pump(const std::shared_ptr<State>& state);
    static void startPump(std::shared_ptr<State> state);

    std::shared_ptr<State> state_;
};

} // namespace corvanta

#pragma once

// One develop worker's side of the protocol: its engines, one per look
// signature, and the answer to one request. Plain code without threads, so
// the pool runs it on its worker threads and tests call it directly.
//
// A request starts with [op, signature, xmp, values, width, height]; a reply
// is [null, results...] or, when the request failed, [error text].

#include "app/looks/engine/develop_engine.h"
#include "app/looks/workers/lr_worker_message.h"

#include <QString>

#include <memory>
#include <utility>
#include <vector>

namespace tv {

// The engines of one worker: at most three, the most recently used last.
class LrEngineCache
{
public:
    static constexpr std::size_t kMaxEngines = 3;

    explicit LrEngineCache(std::shared_ptr<const develop::DevelopModel> model)
        : m_model(std::move(model))
    {
    }

    // The engine for the request's signature (item 1), made from its XMP and
    // values (items 2 and 3) on a miss. Throws when the look cannot be read
    // or its engine cannot be made.
    develop::DevelopEngine &engineFor(LrMessage &request);

    // Oldest first.
    std::vector<QString> signatures() const;

private:
    std::shared_ptr<const develop::DevelopModel> m_model;
    std::vector<std::pair<QString, std::unique_ptr<develop::DevelopEngine>>> m_engines;
};

// What one worker keeps for its whole life.
struct LrWorkerState
{
    explicit LrWorkerState(std::shared_ptr<const develop::DevelopModel> model)
        : engines(std::move(model))
    {
    }
    LrEngineCache engines;
};

// Answers one request; never throws: every failure becomes a failed reply.
LrMessage lrWorkerOnMessage(LrWorkerState &state, LrMessage request);

// A failed reply.
LrMessage lrFailedReply(const QString &error);

} // namespace tv

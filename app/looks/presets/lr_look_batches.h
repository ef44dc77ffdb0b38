#pragma once

// The look service's batch state as the preset library and the presets
// section use it: a batch starts, reports progress and ends, and stops
// taking photos once the batch generation moves on. Every call of the
// preset code goes through these few functions, so that they are the one
// place to point at the service's own batch operations once those exist;
// until then the state lives beside the service, as a child object of it.

#include <QString>

#include <optional>
#include <utility>

namespace tv {

class LrLookService;

void beginLookBatch(LrLookService &service, const QString &label);
void reportLookBatchProgress(LrLookService &service, int done, int total);
void endLookBatch(LrLookService &service);
int runningLookBatches(const LrLookService &service);
qint64 lookBatchGeneration(const LrLookService &service);
std::optional<QString> lookBatchLabel(const LrLookService &service);
std::optional<std::pair<int, int>> lookBatchProgress(const LrLookService &service);
// The user's stop: every running batch stops before its next photo.
void stopLookBatches(LrLookService &service);

} // namespace tv

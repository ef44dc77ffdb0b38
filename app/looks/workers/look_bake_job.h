#pragma once

// One look baked into a JPEG file. A look that is only a colour table goes
// whole to the host (decode, map and encode in native code); any other is
// decoded at full size, rendered in strips on the workers' normal queue and
// encoded. A photo that neither decoder reads is baked on one thread in a
// one-off worker with the general image reader.

#include "app/core/result.h"
#include "app/looks/workers/lr_worker_message.h"

#include <QCoroTask>
#include <QSize>
#include <QString>

namespace tv {

class LrWorkerPool;

struct LookBakeJob
{
    QString xmp {}; // the preset's text, empty without a preset
    LrValues values {};
    QString sourcePath {};
    QString outputPath {};

    // Completes when outputPath holds the baked JPEG, or fails with the
    // error of the step that failed. Nothing is logged on failure: the
    // caller knows which photo it was.
    QCoro::Task<Result<void>> run(LrWorkerPool &pool) const;
};

// The whole bake on one new thread: the general image reader (upright by
// its EXIF orientation), the engine's one-thread render and a quality-95
// JPEG written under a temporary name and renamed. The baked size, or
// "Cannot decode <path>" when the reader does not know the file.
QCoro::Task<Result<QSize>> bakeLookInOneOffWorker(LookBakeJob job);

} // namespace tv

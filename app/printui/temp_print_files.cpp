#include "app/printui/temp_print_files.h"

#include "app/printprep/prepared_print.h"

#include <QTimer>

#include <memory>

namespace tv {

void deleteTempPrintFiles(const QStringList &files)
{
    // The prepared pages' own deletion keeps to the same rules.
    PreparedPrint listed;
    listed.pages = files;
    deletePreparedFiles(listed);
}

void scheduleTempCleanup(QStringList files, Clock &clock)
{
    // The timer keeps itself until it has fired, then lets go of itself
    // once its own callback has returned.
    auto timer = std::shared_ptr<ClockTimer>(clock.createTimer());
    timer->startSingleShot(kTempPrintCleanupDelay, [timer, files = std::move(files)]() mutable {
        deleteTempPrintFiles(files);
        QTimer::singleShot(0, [held = std::move(timer)] { Q_UNUSED(held); });
    });
}

} // namespace tv

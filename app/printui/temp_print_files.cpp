#include "app/printui/temp_print_files.h"

#include "app/printprep/prepared_print.h"
#include "platform/app_folders.h"

#include <QTimer>

#include <memory>

namespace tv {

void deleteTempPrintFiles(const QStringList &files)
{
    // Files outside the roots (also through a link on the way) are left
    // alone; the rest goes as the prepared pages' own deletion does it.
    const QStringList roots = platform::tempRoots();
    PreparedPrint listed;
    for (const QString &path : files) {
        if (isUnderTempRoot(path, roots))
            listed.pages.push_back(path);
    }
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

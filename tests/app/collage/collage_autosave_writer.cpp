// Autosaves two large collages in turn until it is killed. Writes each
// collage's JSON once beside the autosave ("<file>.a" and "<file>.b") for
// the killer to compare with, and prints one line once the first autosave
// is on disk.
//
// Usage: collage_autosave_writer <autosave file>

#include "app/collage/collage_controller.h"
#include "app/core/clock.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

using namespace tv;

namespace {

CollageProject bigCollage(const CollageProject &base, int which)
{
    QList<CollageSlot> overflow;
    for (int i = 0; i < 1500; ++i) {
        CollageSlot slot = CollageSlot::forPhoto(
            QStringLiteral("/media/card/DCIM/%1/IMG_%2_with_a_long_name.jpg").arg(which).arg(i), 6000, 4000);
        overflow << slot.copyWith({.zoom = 1 + which, .qt = i % 4});
    }
    return CollageController::applyLayout(base, LayoutSplit::grid(which + 2, 3), std::nullopt, overflow)
        .copyWith({.bg = which == 0 ? 0xFF102030u : 0xFFF0E0D0u});
}

bool writeReference(const QString &path, const CollageProject &project)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray::fromStdString(project.toJson().dump())) > 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    CollageController::Links links;
    links.clock = &systemClock();
    links.autosaveFile = QString::fromLocal8Bit(argv[1]);
    links.decoder = [](QString, int) -> QCoro::Task<std::optional<QImage>> { co_return std::nullopt; };
    CollageController controller(links);
    QCoro::Task<> restore
        = controller.restoreOrCreate(MagnetSize {QStringLiteral("size_10x15"), QStringLiteral("10x15"), 15, 10, false});
    if (!controller.project())
        return 3;
    const CollageProject a = bigCollage(*controller.project(), 0);
    const CollageProject b = bigCollage(*controller.project(), 1);
    if (!writeReference(links.autosaveFile + QStringLiteral(".a"), a)
        || !writeReference(links.autosaveFile + QStringLiteral(".b"), b))
        return 4;
    for (int i = 0;; ++i) {
        controller.setProject(i % 2 == 0 ? a : b, false);
        controller.autosave();
        if (i == 0) {
            std::fputs("writing\n", stdout);
            std::fflush(stdout);
        }
    }
}

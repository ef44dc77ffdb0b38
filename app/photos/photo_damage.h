#pragma once

// Whether a photo's pixels decode, not only its header. A photo cut short by
// a broken copy, or with a damaged scan, passes the import's header read; its
// card shows it as damaged, and a print that holds it must name it before
// any page is composed. A JPEG that decodes with only a warning is readable,
// here as in the host and the composer.

#include <QCoroTask>
#include <QString>
#include <QStringList>

namespace tv {

// Any thread. Decodes at the smallest size the format allows (a JPEG's whole
// scan is still read). Answers are kept per version of the file.
bool photoPixelsDecode(const QString &path);

// The paths among these whose pixels do not decode, in their order, without
// repeats; the decodes run in workers. GUI thread.
QCoro::Task<QStringList> photosThatDoNotDecode(QStringList paths);

} // namespace tv

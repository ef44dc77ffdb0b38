#pragma once

// The yardstick of the benchmarks that show many JPEGs: libjpeg-turbo alone
// decoding the files at one DCT scale on every processor, with nothing else
// to do.

#include <QStringList>

namespace tv::bench {

// The processors this process may run on.
int usableProcessors();

// Decodes every file once at num/denom on that many threads, each file's
// bytes read by its decode as a viewer would; the milliseconds taken.
// failed: the files that could not be decoded.
double decodeAtScale(const QStringList &paths, int num, int denom, int threads, int &failed);

} // namespace tv::bench

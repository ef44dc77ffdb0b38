#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace loomcell {

// A page JPEG is encoded as horizontal bands of whole MCU rows, each on its
// own and on any thread, and joined into one baseline JPEG whose restart
// interval is one band: the file's bytes are those libjpeg-turbo writes for
// the whole page with that restart interval, and it decodes to the same
// pixels as the page encoded in one piece without restarts. The band height
// depends only on the page's width and quality, never on how many threads
// encode it, so the file does not either.
namespace page_bands {

// Qualities the band encoder takes (others go to the fallback writer, which
// holds them in range its own way).
bool takesQuality(int quality);

// Pixel rows per band (a multiple of the MCU height), with the MCU count of
// one band within what a restart interval can hold.
int bandRows(int width, int quality);
// The restart interval of such a page, in MCUs.
int restartInterval(int width, int quality);
int bandCount(int width, int height, int quality);

// A band as the encoder left it: views into the encoding thread's own
// buffer, valid until that thread encodes its next band. Most bands are
// written straight from there, in order; only one that finished before a
// band above it is copied to wait.
struct BandView
{
    // Everything before the scan data, as the page's header needs it;
    // sosOffset is where its scan header begins.
    const uint8_t *header = nullptr;
    size_t headerSize = 0;
    size_t sosOffset = 0;
    // The band's entropy-coded data, without markers around it.
    const uint8_t *scan = nullptr;
    size_t scanSize = 0;
};

// A band kept past its thread's next one; only a first band needs its header.
struct EncodedBand
{
    std::vector<uint8_t> header;
    size_t sosOffset = 0;
    std::vector<uint8_t> scan;

    static EncodedBand copyOf(const BandView &band, bool keepHeader);
    BandView view() const;
};

// Encodes `rows` rows of RGBA pixels (stride width * 4) as one band of a
// page of that width; false when the encoder failed.
bool encodeBand(const uint8_t *rgba, int width, int rows, int quality, BandView &out);
// The same, kept.
bool encodeBand(const uint8_t *rgba, int width, int rows, int quality, bool keepHeader, EncodedBand &out);

// The page's header, made from its first band's: the page's height, and the
// restart interval before the scan header. Empty when the band's header is
// not one this encoder wrote.
std::vector<uint8_t> pageHeader(const BandView &first, int height, int interval);

// The second byte of the marker (0xFF, n) that follows band `index` when
// another band comes after it.
inline uint8_t restartMarker(int index)
{
    return uint8_t(0xD0 + (index & 7));
}

// Writes the bands of one page to a file, first to last.
class PageFileWriter
{
public:
    PageFileWriter() = default;
    ~PageFileWriter();
    PageFileWriter(const PageFileWriter &) = delete;
    PageFileWriter &operator=(const PageFileWriter &) = delete;

    // Creates or truncates the file; false when it cannot be opened.
    bool open(const std::string &path, int width, int height, int quality);
    // The next band; the first must carry its header.
    bool write(const BandView &band);
    // Completes and closes the file; false when anything failed on the way
    // or a band is missing.
    bool finish();

private:
    std::FILE *m_file = nullptr;
    int m_height = 0;
    int m_interval = 0;
    int m_expected = 0;
    int m_written = 0;
    bool m_failed = false;
};

// The whole page in one call, its bands one after the other (tests and the
// single-threaded path compare with it).
bool encodePage(const uint8_t *rgba, int width, int height, int quality, std::vector<uint8_t> &jpeg);

} // namespace page_bands

} // namespace loomcell

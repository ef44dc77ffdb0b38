#include "page_band_encoder.h"

#include "page_encoder.h"

// jpeglib.h needs size_t and FILE declared before it.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <new>

namespace loomcell::page_bands {

namespace {

// Rows a band aims at: enough work per band that setting up its encoder
// costs nothing next to it, few enough that a page has dozens of bands to
// share among the workers.
constexpr int kTargetBandRows = 128;

int mcuSize(int quality)
{
    return pageUsesFullChroma(quality) ? 8 : 16;
}

int mcusPerRow(int width, int quality)
{
    return (width + mcuSize(quality) - 1) / mcuSize(quality);
}

int mcuRowsPerBand(int width, int quality)
{
    return std::clamp(65535 / mcusPerRow(width, quality), 1, kTargetBandRows / mcuSize(quality));
}

struct Encoder
{
    jpeg_compress_struct cinfo {};
    jpeg_error_mgr errors {};
    jpeg_destination_mgr destination {};
    std::jmp_buf jump {};
    std::vector<uint8_t> *out = nullptr;
    size_t used = 0; // bytes of *out the encoder wrote
};

// libjpeg's own handler ends the process; a band that cannot be encoded
// must only fail its page.
[[noreturn]] void jumpOut(j_common_ptr cinfo)
{
    std::longjmp(static_cast<Encoder *>(cinfo->client_data)->jump, 1);
}

void quiet(j_common_ptr, int) { }

void quietMessage(j_common_ptr) { }

// The destination is a vector that doubles when full; a failed allocation
// ends the encode through the error handler, never by an exception through
// the C library.
void initDestination(j_compress_ptr cinfo)
{
    auto *e = static_cast<Encoder *>(cinfo->client_data);
    cinfo->dest->next_output_byte = e->out->data();
    cinfo->dest->free_in_buffer = e->out->size();
}

boolean emptyOutputBuffer(j_compress_ptr cinfo)
{
    auto *e = static_cast<Encoder *>(cinfo->client_data);
    const size_t used = e->out->size();
    bool grown = true;
    try {
        e->out->resize(used * 2);
    } catch (const std::bad_alloc &) {
        grown = false;
    }
    if (!grown)
        jumpOut(reinterpret_cast<j_common_ptr>(cinfo));
    cinfo->dest->next_output_byte = e->out->data() + used;
    cinfo->dest->free_in_buffer = e->out->size() - used;
    return TRUE;
}

void termDestination(j_compress_ptr cinfo)
{
    auto *e = static_cast<Encoder *>(cinfo->client_data);
    e->used = e->out->size() - cinfo->dest->free_in_buffer;
}

// What libjpeg-turbo's compressor sets for an RGBA source (its
// setCompDefaults): the fast integer DCT below quality 96, full chroma or
// 4:2:0 as the page encoder chooses, a JFIF header, nothing else.
void configure(jpeg_compress_struct &cinfo, int width, int height, int quality)
{
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.in_color_space = JCS_EXT_RGBA;
    cinfo.input_components = 4;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.dct_method = quality >= 96 ? JDCT_ISLOW : JDCT_FASTEST;
    jpeg_set_colorspace(&cinfo, JCS_YCbCr);
    const int factor = pageUsesFullChroma(quality) ? 1 : 2;
    cinfo.comp_info[0].h_samp_factor = factor;
    cinfo.comp_info[0].v_samp_factor = factor;
    for (int c = 1; c < 3; ++c) {
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
    }
}

// The encode itself, kept apart: between setjmp and longjmp only plain
// values live on this frame.
bool runEncoder(Encoder &e, const uint8_t *rgba, int width, int rows, int quality)
{
    e.cinfo.err = jpeg_std_error(&e.errors);
    e.errors.error_exit = jumpOut;
    e.errors.emit_message = quiet;
    e.errors.output_message = quietMessage;
    e.cinfo.client_data = &e;
    volatile bool created = false;
    if (setjmp(e.jump)) {
        if (created)
            jpeg_destroy_compress(&e.cinfo);
        return false;
    }
    jpeg_create_compress(&e.cinfo);
    created = true;
    e.destination.init_destination = initDestination;
    e.destination.empty_output_buffer = emptyOutputBuffer;
    e.destination.term_destination = termDestination;
    e.cinfo.dest = &e.destination;
    configure(e.cinfo, width, rows, quality);
    jpeg_start_compress(&e.cinfo, TRUE);
    const size_t stride = size_t(width) * 4;
    while (e.cinfo.next_scanline < e.cinfo.image_height) {
        JSAMPROW row[16];
        JDIMENSION n = 0;
        for (; n < 16 && e.cinfo.next_scanline + n < e.cinfo.image_height; ++n)
            row[n] = const_cast<JSAMPROW>(rgba + size_t(e.cinfo.next_scanline + n) * stride);
        if (jpeg_write_scanlines(&e.cinfo, row, n) == 0)
            break; // a memory destination never suspends
    }
    const bool complete = e.cinfo.next_scanline == e.cinfo.image_height;
    if (complete)
        jpeg_finish_compress(&e.cinfo);
    jpeg_destroy_compress(&e.cinfo);
    return complete;
}

uint16_t bigEndian16(const uint8_t *p)
{
    return uint16_t((p[0] << 8) | p[1]);
}

void putBigEndian16(uint8_t *p, int v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

// Finds the scan data in a complete JPEG of one band; false when it is not
// laid out as this encoder writes.
bool splitBand(const uint8_t *jpeg, size_t size, BandView &out)
{
    if (size < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8 || jpeg[size - 2] != 0xFF || jpeg[size - 1] != 0xD9)
        return false;
    size_t at = 2;
    while (at + 4 <= size && jpeg[at] == 0xFF) {
        const uint8_t marker = jpeg[at + 1];
        const size_t length = bigEndian16(&jpeg[at + 2]);
        if (length < 2 || at + 2 + length > size - 2)
            return false;
        if (marker == 0xDA) {
            const size_t scan = at + 2 + length;
            out.header = jpeg;
            out.headerSize = scan;
            out.sosOffset = at;
            out.scan = jpeg + scan;
            out.scanSize = size - 2 - scan;
            return true;
        }
        at += 2 + length;
    }
    return false;
}

} // namespace

bool takesQuality(int quality)
{
    return quality >= 1 && quality <= 100;
}

int bandRows(int width, int quality)
{
    return mcuRowsPerBand(width, quality) * mcuSize(quality);
}

int restartInterval(int width, int quality)
{
    return mcuRowsPerBand(width, quality) * mcusPerRow(width, quality);
}

int bandCount(int width, int height, int quality)
{
    const int rows = bandRows(width, quality);
    return (height + rows - 1) / rows;
}

bool encodeBand(const uint8_t *rgba, int width, int rows, int quality, BandView &out)
{
    if (!takesQuality(quality) || width <= 0 || rows <= 0)
        return false;
    // One output buffer per thread, kept from band to band: a fresh one
    // each time was zeroed and faulted in page by page, which cost about as
    // much as encoding a small band.
    thread_local std::vector<uint8_t> jpeg;
    try {
        // About what a detailed photo takes at a high quality; the vector
        // doubles when it does not.
        const size_t guess = std::max<size_t>(size_t(width) * size_t(rows) / 2, 4096);
        if (jpeg.size() < guess)
            jpeg.resize(guess);
    } catch (const std::bad_alloc &) {
        return false;
    }
    Encoder encoder;
    encoder.out = &jpeg;
    return runEncoder(encoder, rgba, width, rows, quality) && splitBand(jpeg.data(), encoder.used, out);
}

bool encodeBand(const uint8_t *rgba, int width, int rows, int quality, bool keepHeader, EncodedBand &out)
{
    BandView view;
    if (!encodeBand(rgba, width, rows, quality, view))
        return false;
    try {
        out = EncodedBand::copyOf(view, keepHeader);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

EncodedBand EncodedBand::copyOf(const BandView &band, bool keepHeader)
{
    EncodedBand kept;
    if (keepHeader) {
        kept.header.assign(band.header, band.header + band.headerSize);
        kept.sosOffset = band.sosOffset;
    }
    kept.scan.assign(band.scan, band.scan + band.scanSize);
    return kept;
}

BandView EncodedBand::view() const
{
    return {header.data(), header.size(), sosOffset, scan.data(), scan.size()};
}

std::vector<uint8_t> pageHeader(const BandView &first, int height, int interval)
{
    const uint8_t *h = first.header;
    if (!h || first.sosOffset < 2 || first.sosOffset >= first.headerSize || height < 1 || height > 65535 || interval < 1
        || interval > 65535)
        return {};
    std::vector<uint8_t> out(h, h + first.sosOffset);
    bool frame = false;
    for (size_t at = 2; at + 4 <= out.size() && out[at] == 0xFF;) {
        const uint8_t marker = out[at + 1];
        const size_t length = bigEndian16(&out[at + 2]);
        if (marker == 0xC0 || marker == 0xC1) {
            if (length < 8 || at + 2 + length > out.size())
                return {};
            putBigEndian16(&out[at + 5], height);
            frame = true;
        }
        at += 2 + length;
    }
    if (!frame)
        return {};
    // Where libjpeg puts it: after the Huffman tables, before the scan.
    const uint8_t dri[6] = {0xFF, 0xDD, 0x00, 0x04, uint8_t(interval >> 8), uint8_t(interval)};
    out.insert(out.end(), dri, dri + 6);
    out.insert(out.end(), h + first.sosOffset, h + first.headerSize);
    return out;
}

PageFileWriter::~PageFileWriter()
{
    if (m_file)
        std::fclose(m_file);
}

bool PageFileWriter::open(const std::string &path, int width, int height, int quality)
{
    if (m_file || !takesQuality(quality) || width <= 0 || height <= 0 || height > 65535 || width > 65535)
        return false;
    m_file = std::fopen(path.c_str(), "wb");
    if (!m_file)
        return false;
    m_height = height;
    m_interval = restartInterval(width, quality);
    m_expected = bandCount(width, height, quality);
    return true;
}

bool PageFileWriter::write(const BandView &band)
{
    if (!m_file || m_failed || m_written >= m_expected)
        return m_failed = true, false;
    if (m_written == 0) {
        const std::vector<uint8_t> header = pageHeader(band, m_height, m_interval);
        if (header.empty() || std::fwrite(header.data(), 1, header.size(), m_file) != header.size())
            return m_failed = true, false;
    } else {
        const uint8_t marker[2] = {0xFF, restartMarker(m_written - 1)};
        if (std::fwrite(marker, 1, 2, m_file) != 2)
            return m_failed = true, false;
    }
    if (band.scanSize > 0 && std::fwrite(band.scan, 1, band.scanSize, m_file) != band.scanSize)
        return m_failed = true, false;
    ++m_written;
    return true;
}

bool PageFileWriter::finish()
{
    if (!m_file)
        return false;
    const uint8_t eoi[2] = {0xFF, 0xD9};
    bool ok = !m_failed && m_written == m_expected && std::fwrite(eoi, 1, 2, m_file) == 2;
    ok = !std::ferror(m_file) && ok;
    ok = std::fclose(m_file) == 0 && ok;
    m_file = nullptr;
    return ok;
}

bool encodePage(const uint8_t *rgba, int width, int height, int quality, std::vector<uint8_t> &jpeg)
{
    jpeg.clear();
    if (!takesQuality(quality) || width <= 0 || height <= 0 || width > 65535 || height > 65535)
        return false;
    const int rows = bandRows(width, quality);
    const size_t stride = size_t(width) * 4;
    for (int y = 0, index = 0; y < height; y += rows, ++index) {
        BandView band;
        if (!encodeBand(rgba + size_t(y) * stride, width, std::min(rows, height - y), quality, band))
            return false;
        if (index == 0) {
            jpeg = pageHeader(band, height, restartInterval(width, quality));
            if (jpeg.empty())
                return false;
        } else {
            jpeg.push_back(0xFF);
            jpeg.push_back(restartMarker(index - 1));
        }
        jpeg.insert(jpeg.end(), band.scan, band.scan + band.scanSize);
    }
    jpeg.push_back(0xFF);
    jpeg.push_back(0xD9);
    return true;
}

} // namespace loomcell::page_bands

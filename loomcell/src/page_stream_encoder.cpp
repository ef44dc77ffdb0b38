/*
 * Writes one JPEG page to a file while its pixels are still being produced, so the compressed page
 * is never held whole in memory. Calls go start, then writeRows from top to bottom until the full
 * height is in, then finish. The libjpeg objects, the file and the progress flags live in one
 * heap-allocated state, which the error handler reaches through client_data; libjpeg errors come
 * back by longjmp and turn into a false return.
 */
#include "page_stream_encoder.h"

#include "page_encoder.h"

// jpeglib.h needs size_t and FILE declared before it.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>

#include <vector>

namespace loomcell {

struct PageStreamEncoder::State
{
    jpeg_compress_struct cinfo {};
    jpeg_error_mgr errors {};
    std::jmp_buf jump {};
    std::FILE *file = nullptr;
    // Set once the compressor exists: the destructor then destroys it, and a second start is
    // refused.
    bool created = false;
    bool started = false;
    // Set after a libjpeg error; from then on writeRows and finish refuse to touch the compressor.
    bool failed = false;
    std::vector<JSAMPROW> rows;
};

namespace {

// libjpeg's own handler ends the process; a page that cannot be written
// must only fail that page.
[[noreturn]] void jumpOut(j_common_ptr cinfo)
{
    // The jump lands in whichever method last called setjmp, so each method that calls libjpeg
    // sets its own before doing so.
    auto *state = static_cast<PageStreamEncoder::State *>(cinfo->client_data);
    std::longjmp(state->jump, 1);
}

void quiet(j_common_ptr, int) { }

void quietMessage(j_common_ptr) { }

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
    // Factor 2 on luma against 1 on both chroma components halves chroma in each direction, which
    // is 4:2:0; factor 1 keeps all three at full size.
    const int factor = pageUsesFullChroma(quality) ? 1 : 2;
    cinfo.comp_info[0].h_samp_factor = factor;
    cinfo.comp_info[0].v_samp_factor = factor;
    for (int c = 1; c < 3; ++c) {
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
    }
}

} // namespace

PageStreamEncoder::PageStreamEncoder()
    : m_state(new State)
{
}

PageStreamEncoder::~PageStreamEncoder()
{
    // A page abandoned midway is released here too; the partly written file stays on disk.
    State *s = m_state;
    if (s->created)
        jpeg_destroy_compress(&s->cinfo);
    if (s->file)
        std::fclose(s->file);
    delete s;
}

bool PageStreamEncoder::takesQuality(int quality)
{
    return quality >= 1 && quality <= 100;
}

bool PageStreamEncoder::start(const std::string &path, int width, int height, int quality)
{
    State *s = m_state;
    if (s->created || !takesQuality(quality) || width <= 0 || height <= 0)
        return false;
    s->file = std::fopen(path.c_str(), "wb");
    if (!s->file)
        return false;
    // The handler and client_data are set before jpeg_create_compress, which keeps both and may
    // itself report an error.
    s->cinfo.err = jpeg_std_error(&s->errors);
    s->errors.error_exit = jumpOut;
    s->errors.emit_message = quiet;
    s->errors.output_message = quietMessage;
    s->cinfo.client_data = s;
    if (setjmp(s->jump)) {
        s->failed = true;
        return false;
    }
    jpeg_create_compress(&s->cinfo);
    s->created = true;
    jpeg_stdio_dest(&s->cinfo, s->file);
    configure(s->cinfo, width, height, quality);
    jpeg_start_compress(&s->cinfo, TRUE);
    s->started = true;
    return true;
}

bool PageStreamEncoder::writeRows(const uint8_t *rgba, int rows)
{
    State *s = m_state;
    if (!s->started || s->failed || rows <= 0)
        return false;
    const size_t stride = size_t(s->cinfo.image_width) * 4;
    // Resized before setjmp, and held in the state rather than on this frame, so a longjmp skips
    // no destructor.
    s->rows.resize(size_t(rows));
    for (int i = 0; i < rows; ++i)
        s->rows[size_t(i)] = const_cast<JSAMPROW>(rgba + size_t(i) * stride);
    if (setjmp(s->jump)) {
        s->failed = true;
        return false;
    }
    JDIMENSION done = 0;
    // Rows beyond the image height are ignored, and the call still returns true.
    while (done < JDIMENSION(rows) && s->cinfo.next_scanline < s->cinfo.image_height) {
        JDIMENSION n = jpeg_write_scanlines(&s->cinfo, s->rows.data() + done, JDIMENSION(rows) - done);
        if (n == 0)
            return false; // a file destination never suspends
        done += n;
    }
    return true;
}

bool PageStreamEncoder::finish()
{
    State *s = m_state;
    // libjpeg treats finishing with rows missing as an error, so an incomplete page is turned away
    // first.
    if (!s->started || s->failed || s->cinfo.next_scanline < s->cinfo.image_height)
        return false;
    if (setjmp(s->jump)) {
        s->failed = true;
        return false;
    }
    jpeg_finish_compress(&s->cinfo);
    s->started = false;
    const bool written = !std::ferror(s->file);
    const bool closed = std::fclose(s->file) == 0;
    // Cleared so that the destructor does not close the file a second time.
    s->file = nullptr;
    return written && closed;
}

} // namespace loomcell

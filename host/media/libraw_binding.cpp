/*
 * Loads LibRaw with dlopen, keeps its functions in one table, and turns its previews and developed
 * images into image readers. GetLibRawApi builds that table once, and the other functions take it
 * as an argument along with a handle the caller has opened. For previews, listPreviews unpacks the
 * default one into the handle, extractPreviewBytes copies the bytes out, and previewReader opens
 * the copy. For a developed image, RgbBufferToBitmap checks its form and size before wrapping its
 * memory without a copy.
 */
#include "libraw_binding.h"

#include "common/image_limits.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <mutex>

static_assert(LIBRAW_MAJOR_VERSION == 0 && LIBRAW_MINOR_VERSION == 20,
              "the struct layout read here must match the library loaded (libraw_r.so.20)");

namespace tv::host {

namespace {

// A missing symbol leaves the pointer null and returns false, so a chain of calls joined by &&
// stops at the first function the library lacks.
template<typename Fn> bool bind(void *library, const char *name, Fn &out)
{
    out = reinterpret_cast<Fn>(::dlsym(library, name));
    return out != nullptr;
}

// Walks LibRaw's packed RGB memory in place. It owns nothing, so the image has to stay allocated
// until decoding is done.
class ProcessedImageReader final : public codecs::ImageReader
{
public:
    explicit ProcessedImageReader(const libraw_processed_image_t *image)
        : m_image(image)
    {
        m_info.format = codecs::ImageFormat::Unknown;
        m_info.width = image->width;
        m_info.height = image->height;
    }

    // The two unnamed arguments are ignored: the rows come out at the image's full size whatever
    // is asked for.
    bool decode(uint32_t, uint32_t, codecs::RowSink &sink) override
    {
        const uint32_t width = m_image->width;
        const uint32_t height = m_image->height;
        if (!sink.begin(width, height))
            return false;
        // Filled with 255 once. The loop writes three bytes of every four, so the fourth stays 255
        // in each row.
        std::vector<uint8_t> row(size_t(width) * 4, 255);
        const uint8_t *src = m_image->data;
        for (uint32_t y = 0; y < height; ++y) {
            // src runs on across rows because they have no padding: at width 2, row 0 is bytes 0
            // to 5 and row 1 starts at byte 6.
            for (uint32_t x = 0; x < width; ++x, src += 3) {
                row[x * 4] = src[0];
                row[x * 4 + 1] = src[1];
                row[x * 4 + 2] = src[2];
            }
            sink.row(row.data());
        }
        return true;
    }

private:
    const libraw_processed_image_t *m_image;
};

// The text may fill its array with no terminator, so the length search stops at the capacity.
std::string fixedText(const char *text, size_t capacity)
{
    return std::string(text, ::strnlen(text, capacity));
}

} // namespace

std::string programFolderPath()
{
    std::string buffer(4096, '\0');
    // readlink adds no terminator; its return value is the only measure of the length.
    ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    // A path that fills the buffer may have been cut short.
    if (length <= 0 || size_t(length) >= buffer.size())
        return {};
    buffer.resize(size_t(length));
    size_t slash = buffer.rfind('/');
    return slash == std::string::npos ? std::string() : buffer.substr(0, slash);
}

std::vector<std::string> defaultLibRawPaths()
{
    std::vector<std::string> paths;
    std::string folder = programFolderPath();
    if (!folder.empty())
        paths.push_back(folder + "/" + kLibRawFileName);
    paths.push_back(std::string(TV_SYSTEM_LIBRARY_DIR) + "/" + kLibRawFileName);
    return paths;
}

LibRawApi LoadLibRaw(const std::vector<std::string> &candidates)
{
    LibRawApi api;
    void *library = nullptr;
    std::string lastError = "no candidate path";
    for (const std::string &path : candidates) {
        if (path.empty() || path.front() != '/')
            continue;
        // RTLD_NOW makes an unresolved dependency fail here, where the next candidate can still be
        // tried, instead of at a later call.
        library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library)
            break;
        // The text belongs to the loader and a later call may replace it, so it is copied. Only
        // the last failure is reported.
        const char *error = ::dlerror();
        lastError = error ? error : "unknown error";
    }
    if (!library) {
        std::cerr << "RAW: " << kLibRawFileName << " could not be loaded (" << lastError << ")\n";
        return api;
    }
    bool complete = bind(library, "libraw_init", api.init) && bind(library, "libraw_open_file", api.open)
        && bind(library, "libraw_unpack", api.unpack) && bind(library, "libraw_unpack_thumb", api.unpackPreview)
        && bind(library, "libraw_dcraw_process", api.process)
        && bind(library, "libraw_dcraw_make_mem_image", api.makeImage)
        && bind(library, "libraw_dcraw_clear_mem", api.freeImage) && bind(library, "libraw_close", api.close)
        && bind(library, "libraw_strerror", api.errorText);
    // Kept out of the check above: without this function the table is still complete, and
    // extractPreviewBytes takes the default preview.
    bind(library, "libraw_unpack_thumb_ex", api.unpackPreviewAt);
    api.available = complete;
    if (!complete)
        std::cerr << "RAW: " << kLibRawFileName << " is missing functions\n";
    // The library stays loaded for the life of the process either way.
    return api;
}

const LibRawApi &GetLibRawApi()
{
    // The language runs this initialisation once even when threads race; the others wait until the
    // table is filled.
    static const LibRawApi api = LoadLibRaw(defaultLibRawPaths());
    return api;
}

std::vector<PreviewEntry> listPreviews(const LibRawApi &api, libraw_data_t *handle)
{
    std::vector<PreviewEntry> entries;
    if (api.unpackPreview(handle) != 0)
        return entries;
    const libraw_thumbnail_t &thumb = handle->thumbnail;
    entries.push_back({0, thumb.tformat, thumb.twidth, thumb.theight});
    return entries;
}

// The bytes are copied because the thumbnail memory belongs to the handle and goes when it is
// closed or recycled.
std::vector<uint8_t> extractPreviewBytes(const LibRawApi &api, libraw_data_t *handle, int index)
{
    // A reference, so the checks below see what the unpack call has just written.
    const libraw_thumbnail_t &thumb = handle->thumbnail;
    int rc = 0;
    if (index >= 0 && api.unpackPreviewAt)
        rc = api.unpackPreviewAt(handle, index);
    else if (!thumb.thumb)
        rc = api.unpackPreview(handle); // a second call is refused as out of order
    // else: listPreviews has already unpacked the default preview.
    if (rc != 0 || thumb.tformat != LIBRAW_THUMBNAIL_JPEG || !thumb.thumb || thumb.tlength == 0)
        return {};
    return std::vector<uint8_t>(reinterpret_cast<const uint8_t *>(thumb.thumb),
                                reinterpret_cast<const uint8_t *>(thumb.thumb) + thumb.tlength);
}

std::unique_ptr<codecs::ImageReader> previewReader(std::vector<uint8_t> bytes)
{
    if (bytes.empty())
        return nullptr;
    // The format is judged from the opened bytes, not from LibRaw's label.
    auto reader = codecs::openImageReader(std::move(bytes));
    if (!reader || reader->info().format != codecs::ImageFormat::Jpeg)
        return nullptr;
    return reader;
}

std::unique_ptr<codecs::ImageReader> ExtractPreview(const LibRawApi &api, libraw_data_t *handle, int index)
{
    return previewReader(extractPreviewBytes(api, handle, index));
}

std::unique_ptr<codecs::ImageReader> RgbBufferToBitmap(const libraw_processed_image_t *image)
{
    if (!image || image->type != LIBRAW_IMAGE_BITMAP || image->colors != 3 || image->bits != 8)
        return nullptr;
    // ProcessedImageReader reads without bounds checks and relies on this one. A 6000 x 4000 image
    // needs 72,000,000 bytes; the 64-bit product cannot wrap for larger sizes.
    if (!imageDimensionsAcceptable(image->width, image->height)
        || image->data_size < uint64_t(image->width) * image->height * 3)
        return nullptr;
    return std::make_unique<ProcessedImageReader>(image);
}

CameraFacts cameraFactsOf(const libraw_data_t &data)
{
    CameraFacts facts;
    facts.make = fixedText(data.idata.make, sizeof data.idata.make);
    facts.model = fixedText(data.idata.model, sizeof data.idata.model);
    facts.timestamp = int64_t(data.other.timestamp);
    return facts;
}

} // namespace tv::host

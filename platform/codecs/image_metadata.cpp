/*
 * Collects the displayed or stored size, the orientation and the capture date of an image without
 * decoding its pixels. The first bytes of the file choose the route: libheif supplies the size for
 * HEIF and exiv2 adds the date, while for other files exiv2 supplies everything. Both routes end
 * by zeroing a size the decoders would refuse. The exiv2 setup is shared process state behind a
 * once flag, and the reader triggers it itself before its first exiv2 call.
 */
#include "image_metadata.h"

#include "common/image_limits.h"

#include <exiv2/exiv2.hpp>
#include <libheif/heif.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

namespace tv::codecs {

namespace {

std::once_flag g_initOnce;

bool hasHeifBrand(const std::string &path)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    uint8_t head[32] = {};
    size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    // Twelve bytes are the least that hold the file type box up to its main brand. Below, any
    // answer from libheif other than a plain yes sends the file down the exiv2 route.
    if (n < 12)
        return false;
    return heif_check_filetype(head, int(n)) == heif_filetype_yes_supported;
}

std::optional<ImageMetadata> readHeif(const std::string &path)
{
    heif_context *ctx = heif_context_alloc();
    if (!ctx)
        return std::nullopt;
    // Filled only once the primary image handle is there, so a failure in either libheif step
    // returns null, and the context is freed on the same path.
    std::optional<ImageMetadata> out;
    heif_error err = heif_context_read_from_file(ctx, path.c_str(), nullptr);
    heif_image_handle *handle = nullptr;
    if (err.code == heif_error_Ok)
        err = heif_context_get_primary_image_handle(ctx, &handle);
    if (err.code == heif_error_Ok && handle) {
        ImageMetadata meta;
        // The handle's size is the displayed size, rotation already applied.
        meta.width = heif_image_handle_get_width(handle);
        meta.height = heif_image_handle_get_height(handle);
        meta.sizeIsUpright = true;
        out = meta;
        heif_image_handle_release(handle);
    }
    heif_context_free(ctx);
    return out;
}

std::string captureDate(const Exiv2::ExifData &exif)
{
    for (const char *key : {"Exif.Photo.DateTimeOriginal", "Exif.Image.DateTime", "Exif.Photo.DateTimeDigitized"}) {
        auto it = exif.findKey(Exiv2::ExifKey(key));
        if (it == exif.end())
            continue;
        // A tag that is present but not text also ends the search with no date, instead of falling
        // through to the next key.
        if (it->typeId() != Exiv2::asciiString)
            return {};
        std::string text = it->toString();
        // EXIF text is stored with a terminating NUL, and some files pad with several; none of
        // them belongs in the date.
        while (!text.empty() && text.back() == '\0')
            text.pop_back();
        return text;
    }
    return {};
}

// A header that states more than the decoders accept is no size: the
// caller measures the file by decoding it, which refuses it.
void keepAcceptableSize(ImageMetadata &meta)
{
    // Both sides are zeroed together, so a caller never sees one valid side beside a rejected one.
    if (!imageDimensionsAcceptable(meta.width, meta.height)) {
        meta.width = 0;
        meta.height = 0;
    }
}

} // namespace

void initializeMetadataLibrary()
{
    std::call_once(g_initOnce, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        // The XMP parser setup is not thread-safe in exiv2, which is why it sits inside call_once.
        Exiv2::XmpParser::initialize();
#ifdef EXV_ENABLE_BMFF
        Exiv2::enableBMFF(true);
#endif
    });
}

bool isReadableRegularFile(const std::string &path)
{
    struct stat st
    {
    };
    // stat follows symbolic links, so a link to a regular file passes.
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return ::access(path.c_str(), R_OK) == 0;
}

std::optional<ImageMetadata> readImageMetadata(const std::string &path)
{
    initializeMetadataLibrary();
    if (!isReadableRegularFile(path))
        return std::nullopt;
    if (hasHeifBrand(path)) {
        auto meta = readHeif(path);
        if (!meta)
            return std::nullopt;
        try {
            auto image = Exiv2::ImageFactory::open(path);
            image->readMetadata();
            // Only the date is taken here. The orientation tag is left unread because libheif has
            // already turned the size upright, so orientation stays 1.
            meta->captureDate = captureDate(image->exifData());
        } catch (const std::exception &) {
            // The size is known; dates are a bonus.
        }
        keepAcceptableSize(*meta);
        return meta;
    }
    try {
        auto image = Exiv2::ImageFactory::open(path);
        if (!image.get())
            return std::nullopt;
        // The pixel size and EXIF data below are filled in by this call, so it has to come first.
        image->readMetadata();
        ImageMetadata meta;
        meta.width = image->pixelWidth();
        meta.height = image->pixelHeight();
        const Exiv2::ExifData &exif = image->exifData();
        auto orient = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        // A tag of another type, without a value, or outside 1 to 8 leaves the default of 1.
        if (orient != exif.end() && orient->typeId() == Exiv2::unsignedShort && orient->count() > 0) {
            long v = orient->toLong();
            if (v >= 1 && v <= 8)
                meta.orientation = int(v);
        }
        meta.captureDate = captureDate(exif);
        keepAcceptableSize(meta);
        return meta;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace tv::codecs

#include "format_readers.h"

#include "common/image_limits.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace tv::codecs::detail {

namespace {

class HeifReader final : public ImageReader
{
public:
    explicit HeifReader(std::vector<uint8_t> bytes)
        : m_bytes(std::move(bytes))
    {
    }

    ~HeifReader() override
    {
        if (m_handle)
            heif_image_handle_release(m_handle);
        if (m_context)
            heif_context_free(m_context);
    }

    bool open()
    {
        m_context = heif_context_alloc();
        if (!m_context)
            return false;
        // libheif refuses sides at or above its limit while parsing.
        heif_context_set_maximum_image_size_limit(m_context, int(kMaxImageEdge) + 1);
        heif_error err = heif_context_read_from_memory_without_copy(m_context, m_bytes.data(), m_bytes.size(), nullptr);
        if (err.code != heif_error_Ok)
            return false;
        err = heif_context_get_primary_image_handle(m_context, &m_handle);
        if (err.code != heif_error_Ok || !m_handle)
            return false;
        // The handle's size is the displayed one: libheif applies the
        // file's rotation and mirroring itself, so EXIF orientation is never
        // applied on top.
        int width = heif_image_handle_get_width(m_handle);
        int height = heif_image_handle_get_height(m_handle);
        if (!imageDimensionsAcceptable(width, height))
            return false;
        m_info.format = ImageFormat::Heif;
        m_info.width = uint32_t(width);
        m_info.height = uint32_t(height);
        m_info.orientation = 1;
        m_info.hasAlpha = heif_image_handle_has_alpha_channel(m_handle) != 0;
        readColour();
        return true;
    }

    bool decode(uint32_t minWidth, uint32_t minHeight, RowSink &sink) override
    {
        heif_image_handle *thumbnail = m_storedThumbnails ? thumbnailCovering(minWidth, minHeight) : nullptr;
        heif_image_handle *source = thumbnail ? thumbnail : m_handle;
        const uint32_t width = uint32_t(heif_image_handle_get_width(source));
        const uint32_t height = uint32_t(heif_image_handle_get_height(source));
        heif_image *image = nullptr;
        heif_error err = heif_decode_image(source, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr);
        if (thumbnail)
            heif_image_handle_release(thumbnail);
        if (err.code != heif_error_Ok || !image)
            return false;
        int stride = 0;
        const uint8_t *plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
        bool ok = plane && heif_image_get_width(image, heif_channel_interleaved) == int(width)
            && heif_image_get_height(image, heif_channel_interleaved) == int(height) && stride >= int(width * 4)
            && sink.begin(width, height);
        if (ok) {
            for (uint32_t y = 0; y < height; ++y)
                sink.row(plane + size_t(stride) * y);
        }
        heif_image_release(image);
        return ok;
    }

private:
    // The smallest thumbnail stored in the file that still covers the size
    // asked for, or null. A camera's thumbnail decodes in milliseconds where
    // the full picture takes over a second. One whose shape or transparency
    // differs from the picture's (a thumbnail left unturned, or without the
    // alpha plane) is no copy of it and is passed over.
    heif_image_handle *thumbnailCovering(uint32_t minWidth, uint32_t minHeight) const
    {
        const int count = heif_image_handle_get_number_of_thumbnails(m_handle);
        if (count <= 0)
            return nullptr;
        std::vector<heif_item_id> ids(static_cast<size_t>(count));
        heif_image_handle_get_list_of_thumbnail_IDs(m_handle, ids.data(), count);
        const uint64_t width = m_info.width;
        const uint64_t height = m_info.height;
        heif_image_handle *best = nullptr;
        uint64_t bestArea = 0;
        for (heif_item_id id : ids) {
            heif_image_handle *thumbnail = nullptr;
            if (heif_image_handle_get_thumbnail(m_handle, id, &thumbnail).code != heif_error_Ok || !thumbnail)
                continue;
            const int64_t w = heif_image_handle_get_width(thumbnail);
            const int64_t h = heif_image_handle_get_height(thumbnail);
            const uint64_t area = uint64_t(std::max<int64_t>(w, 0)) * uint64_t(std::max<int64_t>(h, 0));
            // Rounding the sides to whole (or even) pixels moves the
            // thumbnail's shape off the picture's by up to two pixels.
            const bool sameShape
                = w > 0 && h > 0 && std::abs(w * int64_t(height) - h * int64_t(width)) <= int64_t(2 * (width + height));
            const bool covers = w >= int64_t(minWidth) && h >= int64_t(minHeight) && uint64_t(w) < width;
            const bool sameAlpha = !m_info.hasAlpha || heif_image_handle_has_alpha_channel(thumbnail);
            if (sameShape && covers && sameAlpha && (!best || area < bestArea)) {
                if (best)
                    heif_image_handle_release(best);
                best = thumbnail;
                bestArea = area;
            } else {
                heif_image_handle_release(thumbnail);
            }
        }
        return best;
    }

    void readColour()
    {
        size_t size = heif_image_handle_get_raw_color_profile_size(m_handle);
        heif_color_profile_type type = heif_image_handle_get_color_profile_type(m_handle);
        if (size > 0 && (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC)) {
            ColourContext context;
            context.kind = ColourContext::Kind::Profile;
            context.profile.resize(size);
            if (heif_image_handle_get_raw_color_profile(m_handle, context.profile.data()).code == heif_error_Ok)
                m_info.colourContexts.push_back(std::move(context));
            else
                m_info.colourContextsUnreadable = true;
            return;
        }
        // An nclx description names primaries instead of carrying a profile:
        // BT.709 primaries (sRGB's) or unspecified ones count as sRGB, any
        // other primaries (Display P3, BT.2020) as a different colour space.
        heif_color_profile_nclx *nclx = nullptr;
        if (heif_image_handle_get_nclx_color_profile(m_handle, &nclx).code == heif_error_Ok && nclx) {
            ColourContext context;
            context.kind = ColourContext::Kind::ExifColourSpace;
            bool srgbPrimaries = nclx->color_primaries == heif_color_primaries_ITU_R_BT_709_5
                || nclx->color_primaries == heif_color_primaries_unspecified;
            context.exifColourSpace = srgbPrimaries ? 1 : 0xFFFF;
            m_info.colourContexts.push_back(std::move(context));
            heif_nclx_color_profile_free(nclx);
        }
    }

    std::vector<uint8_t> m_bytes;
    heif_context *m_context = nullptr;
    heif_image_handle *m_handle = nullptr;
};

} // namespace

std::unique_ptr<ImageReader> openHeifReader(std::vector<uint8_t> bytes)
{
    auto reader = std::make_unique<HeifReader>(std::move(bytes));
    if (!reader->open())
        return nullptr;
    return reader;
}

} // namespace tv::codecs::detail

#include "format_readers.h"

#include "common/image_limits.h"

#include <libheif/heif.h>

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

    bool decode(uint32_t, uint32_t, RowSink &sink) override
    {
        heif_image *image = nullptr;
        heif_error err
            = heif_decode_image(m_handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr);
        if (err.code != heif_error_Ok || !image)
            return false;
        int stride = 0;
        const uint8_t *plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
        bool ok = plane && heif_image_get_width(image, heif_channel_interleaved) == int(m_info.width)
            && heif_image_get_height(image, heif_channel_interleaved) == int(m_info.height)
            && stride >= int(m_info.width * 4) && sink.begin(m_info.width, m_info.height);
        if (ok) {
            for (uint32_t y = 0; y < m_info.height; ++y)
                sink.row(plane + size_t(stride) * y);
        }
        heif_image_release(image);
        return ok;
    }

private:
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

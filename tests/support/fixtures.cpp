/*
 * Paints a test pattern in memory and encodes it as JPEG, PNG, TIFF, BMP, WebP or HEIC with the
 * metadata a recipe asks for. writeImageFixture picks the writer for the format, and the format
 * writers take their pixels from fixturePixels, directly or through fixtureRgba, which adds alpha,
 * so the formats start from the same picture. JPEG tags are edited into a finished file with
 * Exiv2, while PNG, TIFF, WebP and HEIC get their metadata from their own library as the file is
 * put together. Failures come back as false, and a partial file can then remain at the path.
 */
#include "fixtures.h"

#include <exiv2/exiv2.hpp>
#include <turbojpeg.h>

#include <fstream>
#include <iterator>

namespace tv::testing {

// The picture is split at half its size, rounded down. In a 64 x 48 picture the pixel x = 40, y =
// 30 is past 32 and past 24, so it gets kBottomRight, at byte (30 x 64 + 40) x 3 = 5880. A width
// of 5 gives 2 columns on the left and 3 on the right.
std::vector<uint8_t> fixturePixels(const JpegFixture &recipe)
{
    std::vector<uint8_t> rgb(size_t(recipe.width) * recipe.height * 3);
    for (int y = 0; y < recipe.height; ++y) {
        for (int x = 0; x < recipe.width; ++x) {
            Rgb c = recipe.colour;
            if (!recipe.solid) {
                bool right = x >= recipe.width / 2;
                bool bottom = y >= recipe.height / 2;
                c = bottom ? (right ? kBottomRight : kBottomLeft) : (right ? kTopRight : kTopLeft);
            }
            uint8_t *p = &rgb[(size_t(y) * recipe.width + x) * 3];
            p[0] = c[0];
            p[1] = c[1];
            p[2] = c[2];
        }
    }
    return rgb;
}

// Replaces a file that is already there. When the path cannot be opened the stream is in a failed
// state, the write does nothing and the result is false.
bool writeFile(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// A file that cannot be opened gives an empty vector, the same as an empty file; systemIccProfile
// reports a missing profile this way.
std::vector<uint8_t> readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool writeJpegFixture(const std::string &path, int width, int height)
{
    JpegFixture recipe;
    recipe.width = width;
    recipe.height = height;
    return writeJpegFixture(path, recipe);
}

// Works in two stages: the compressed picture is written to the path, then Exiv2 opens that file
// again to add the tags. If the second stage fails the result is false, though the JPEG from the
// first stage is already on disk.
bool writeJpegFixture(const std::string &path, const JpegFixture &recipe)
{
    std::vector<uint8_t> rgb = fixturePixels(recipe);
    tjhandle tj = tjInitCompress();
    if (!tj)
        return false;
    // A null pointer and a size of 0 let TurboJPEG allocate the output itself, so the buffer goes
    // back through tjFree, which also accepts null after a failed compression. The pitch of 0 in
    // the call means rows packed at width x 3 bytes.
    unsigned char *jpeg = nullptr;
    unsigned long size = 0;
    int rc = tjCompress2(tj, rgb.data(), recipe.width, 0, recipe.height, TJPF_RGB, &jpeg, &size, TJSAMP_444,
                         recipe.quality, TJFLAG_ACCURATEDCT);
    bool ok = rc == 0 && writeFile(path, std::vector<uint8_t>(jpeg, jpeg + size));
    tjFree(jpeg);
    tjDestroy(tj);
    if (!ok)
        return false;
    // With no tags to add, the file stays byte for byte as TurboJPEG made it.
    if (recipe.orientation == 0 && recipe.dateTimeOriginal.empty() && recipe.dateTime.empty())
        return true;
    try {
        auto image = Exiv2::ImageFactory::open(path);
        image->readMetadata();
        Exiv2::ExifData &exif = image->exifData();
        if (recipe.orientation)
            exif["Exif.Image.Orientation"] = uint16_t(recipe.orientation);
        if (!recipe.dateTime.empty())
            exif["Exif.Image.DateTime"] = recipe.dateTime;
        if (!recipe.dateTimeOriginal.empty())
            exif["Exif.Photo.DateTimeOriginal"] = recipe.dateTimeOriginal;
        image->writeMetadata();
    } catch (const std::exception &) {
        return false;
    }
    return true;
}

} // namespace tv::testing

// ---- every format ---------------------------------------------------------

#include <libheif/heif.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <csetjmp>
#include <cstring>

namespace tv::testing {

namespace {

// Carries over what shapes the pixels, and the quality, but not the orientation: the pixels are
// painted as stored, and writeJpeg sets the tag itself.
JpegFixture asJpegFixture(const ImageFixture &recipe)
{
    JpegFixture jpeg;
    jpeg.width = recipe.width;
    jpeg.height = recipe.height;
    jpeg.solid = recipe.solid;
    jpeg.colour = recipe.colour;
    jpeg.quality = recipe.quality;
    return jpeg;
}

// A TIFF-structured EXIF block as PNG's eXIf chunk, WebP's EXIF chunk and
// HEIF's EXIF item carry it.
std::vector<uint8_t> exifBlock(int orientation, int colourSpace)
{
    // A zero leaves its tag out. The callers ask for a block only when it will hold at least one
    // tag, so a picture without EXIF data gets no empty chunk.
    Exiv2::ExifData exif;
    if (orientation)
        exif["Exif.Image.Orientation"] = uint16_t(orientation);
    if (colourSpace)
        exif["Exif.Photo.ColorSpace"] = uint16_t(colourSpace);
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
    return std::vector<uint8_t>(blob.begin(), blob.end());
}

// Gives an empty vector on failure. The rows are read without padding and the size of rgb is not
// checked, so it has to hold width x height x 3 bytes.
std::vector<uint8_t> encodeJpegBytes(const std::vector<uint8_t> &rgb, int width, int height, int quality)
{
    std::vector<uint8_t> out;
    tjhandle tj = tjInitCompress();
    unsigned char *jpeg = nullptr;
    unsigned long size = 0;
    if (tj && tjCompress2(tj, rgb.data(), width, 0, height, TJPF_RGB, &jpeg, &size, TJSAMP_444, quality, 0) == 0)
        out.assign(jpeg, jpeg + size);
    tjFree(jpeg);
    if (tj)
        tjDestroy(tj);
    return out;
}

// ICC profiles go into APP2 segments of at most 65519 bytes each, right
// after SOI.
std::vector<uint8_t> withIccSegments(const std::vector<uint8_t> &jpeg, const std::vector<uint8_t> &icc)
{
    // The 12-byte tag and the two counters take 14 bytes of a segment, which leaves 65505 for the
    // profile. The division rounds up: a profile of 70000 bytes gives 135504 / 65505 = 2 segments,
    // with 65505 and 4495 bytes.
    const size_t maxChunk = 65519 - 14;
    size_t count = (icc.size() + maxChunk - 1) / maxChunk;
    // These two bytes are the SOI marker, so the input must be a JPEG of at least that length; the
    // rest of it follows the profile.
    std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
    for (size_t i = 0; i < count; ++i) {
        size_t chunk = std::min(maxChunk, icc.size() - i * maxChunk);
        // The length field counts itself but not the FF E2 marker: 2 + 14 + chunk. A chunk of 4495
        // gives 4511, stored high byte first as 11 9F.
        size_t length = chunk + 16;
        const uint8_t head[] = {0xFF, 0xE2, uint8_t(length >> 8), uint8_t(length)};
        out.insert(out.end(), head, head + 4);
        const char *tag = "ICC_PROFILE";
        out.insert(out.end(), tag, tag + 12); // with its terminating zero
        // Segments are numbered from 1 and each repeats the total, so a reader can join them in
        // order and notice a missing one. Both numbers have a single byte, so a profile has room
        // for 255 segments.
        out.push_back(uint8_t(i + 1));
        out.push_back(uint8_t(count));
        out.insert(out.end(), icc.begin() + ptrdiff_t(i * maxChunk), icc.begin() + ptrdiff_t(i * maxChunk + chunk));
    }
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

bool writeJpeg(const std::string &path, const ImageFixture &recipe)
{
    if (recipe.transparentQuadrant)
        return false;
    JpegFixture jpeg = asJpegFixture(recipe);
    jpeg.orientation = recipe.orientation;
    if (!writeJpegFixture(path, jpeg))
        return false;
    // Opens the file a second time to add to the EXIF data; reading the metadata first keeps the
    // orientation that writeJpegFixture may have stored.
    if (recipe.exifColourSpace || recipe.exifThumbnail) {
        try {
            auto image = Exiv2::ImageFactory::open(path);
            image->readMetadata();
            Exiv2::ExifData &exif = image->exifData();
            if (recipe.exifColourSpace)
                exif["Exif.Photo.ColorSpace"] = uint16_t(recipe.exifColourSpace);
            if (recipe.exifThumbnail) {
                // The copy keeps the solid flag and the colour, so the thumbnail shows the same
                // picture, split at x = 8 and y = 6. Its pixels are unturned, like those of the
                // main picture.
                JpegFixture small = jpeg;
                small.width = 16;
                small.height = 12;
                std::vector<uint8_t> thumb = encodeJpegBytes(fixturePixels(small), 16, 12, 90);
                Exiv2::ExifThumb(exif).setJpegThumbnail(thumb.data(), long(thumb.size()));
            }
            image->writeMetadata();
        } catch (const std::exception &) {
            return false;
        }
    }
    if (recipe.iccProfile.empty())
        return true;
    // The profile goes in after the Exiv2 edits, for the reason given in writeRgbJpeg, and ends up
    // ahead of the EXIF segment.
    return writeFile(path, withIccSegments(readFile(path), recipe.iccProfile));
}

// libpng calls this on an error and relies on it not returning. The jump lands at the setjmp in
// writePngRows, which then returns false.
void pngFail(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

// Kept apart from writePng so that an error jump ends here: the pixels, the PNG structs and the
// open file belong to writePng, which releases them after a failure just as after a success.
bool writePngRows(png_structp png, png_infop info, FILE *file, const ImageFixture &recipe,
                  const std::vector<uint8_t> *rgba, const std::vector<uint8_t> *exif)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, uint32_t(recipe.width), uint32_t(recipe.height), 8,
                 recipe.transparentQuadrant ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The profile and the EXIF block have to be set before png_write_info, which writes the chunks
    // that come ahead of the pixels.
    if (!recipe.iccProfile.empty())
        png_set_iCCP(png, info, "icc", 0, recipe.iccProfile.data(), png_uint_32(recipe.iccProfile.size()));
    if (!exif->empty())
        png_set_eXIf_1(png, info, png_uint_32(exif->size()), const_cast<png_bytep>(exif->data()));
    png_write_info(png, info);
    // Sized for four channels, though an RGB row fills only the first width x 3 bytes. RGBA rows
    // skip this buffer and go to libpng straight from the source.
    std::vector<uint8_t> row(size_t(recipe.width) * 4);
    for (int y = 0; y < recipe.height; ++y) {
        const uint8_t *src = rgba->data() + size_t(y) * recipe.width * 4;
        if (recipe.transparentQuadrant) {
            png_write_row(png, const_cast<png_bytep>(src));
            continue;
        }
        for (int x = 0; x < recipe.width; ++x)
            std::memcpy(&row[size_t(x) * 3], src + size_t(x) * 4, 3);
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    return true;
}

bool writePng(const std::string &path, const ImageFixture &recipe)
{
    std::vector<uint8_t> rgba = fixtureRgba(recipe);
    std::vector<uint8_t> exif;
    if (recipe.orientation || recipe.exifColourSpace)
        exif = exifBlock(recipe.orientation, recipe.exifColourSpace);
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = info && writePngRows(png, info, file, recipe, &rgba, &exif);
    png_destroy_write_struct(&png, info ? &info : nullptr);
    // fclose stands first in the condition, so the file is closed even after a failure, and a
    // write error that appears only when the last bytes are flushed still counts.
    ok = std::fclose(file) == 0 && ok;
    return ok;
}

bool writeTiff(const std::string &path, const ImageFixture &recipe)
{
    // Refused before TIFFOpen, so an unsupported recipe does not touch a file already at the path.
    if (recipe.exifColourSpace)
        return false;
    std::vector<uint8_t> rgba = fixtureRgba(recipe);
    TIFF *tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        return false;
    int channels = recipe.transparentQuadrant ? 4 : 3;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(recipe.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(recipe.height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, channels);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(16));
    // Declares the fourth channel as alpha that the colours are already multiplied by. Without
    // this tag a reader would see an extra channel of unknown meaning.
    if (recipe.transparentQuadrant) {
        uint16_t extra[] = {EXTRASAMPLE_ASSOCALPHA};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    if (recipe.orientation)
        TIFFSetField(tif, TIFFTAG_ORIENTATION, uint16_t(recipe.orientation));
    if (!recipe.iccProfile.empty())
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(recipe.iccProfile.size()), recipe.iccProfile.data());
    std::vector<uint8_t> row(size_t(recipe.width) * channels);
    bool ok = true;
    // Rows go from top to bottom because compressed strips are written in sequence. The first
    // failed row ends the loop, and TIFFClose still runs.
    for (int y = 0; y < recipe.height && ok; ++y) {
        for (int x = 0; x < recipe.width; ++x) {
            const uint8_t *src = &rgba[(size_t(y) * recipe.width + x) * 4];
            uint8_t *dst = &row[size_t(x) * channels];
            std::memcpy(dst, src, size_t(channels));
            // Colour times an alpha of 0 is 0, so the hidden quadrant loses its colour in a TIFF:
            // 240, 240, 30, 0 becomes four zeros. The other pixels have alpha 255, where
            // multiplied and plain colour are equal.
            if (channels == 4 && src[3] == 0)
                std::memset(dst, 0, 4); // associated alpha: colour premultiplied
        }
        ok = TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) >= 0;
    }
    TIFFClose(tif);
    return ok;
}

// Low byte first, as BMP stores its numbers. Through put32, 9270 (hex 2436) becomes 36 24 00 00.
void put16(std::vector<uint8_t> &out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void put32(std::vector<uint8_t> &out, uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

bool writeBmp(const std::string &path, const ImageFixture &recipe)
{
    if (recipe.orientation || !recipe.iccProfile.empty() || recipe.exifColourSpace || recipe.transparentQuadrant)
        return false;
    std::vector<uint8_t> rgba = fixtureRgba(recipe);
    // A BMP row is padded to a multiple of 4 bytes: width 5 gives (15 + 3) & ~3 = 16, so one byte
    // of padding. The default 64 x 48 needs none, with 192 bytes a row, 9216 bytes of pixels and a
    // file of 9270.
    uint32_t stride = (uint32_t(recipe.width) * 3 + 3) & ~3u;
    uint32_t dataSize = stride * uint32_t(recipe.height);
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    // The pixels start at byte 54, after a 14-byte file header and a 40-byte info header. The
    // fields are known only by their position, so the order and width of these calls must not
    // change.
    put32(out, 54 + dataSize);
    put32(out, 0);
    put32(out, 54);
    put32(out, 40);
    put32(out, uint32_t(recipe.width));
    put32(out, uint32_t(recipe.height)); // bottom-up
    put16(out, 1);
    put16(out, 24);
    put32(out, 0);
    put32(out, dataSize);
    put32(out, 2835);
    put32(out, 2835);
    put32(out, 0);
    put32(out, 0);
    // A positive height means that the bottom row is stored first, so y counts down. Within a
    // pixel the bytes are blue, green, red.
    for (int y = recipe.height - 1; y >= 0; --y) {
        for (int x = 0; x < recipe.width; ++x) {
            const uint8_t *p = &rgba[(size_t(y) * recipe.width + x) * 4];
            out.push_back(p[2]);
            out.push_back(p[1]);
            out.push_back(p[0]);
        }
        for (uint32_t pad = uint32_t(recipe.width) * 3; pad < stride; ++pad)
            out.push_back(0);
    }
    return writeFile(path, out);
}

bool writeWebp(const std::string &path, const ImageFixture &recipe)
{
    std::vector<uint8_t> rgba = fixtureRgba(recipe);
    uint8_t *encoded = nullptr;
    // The temporary vector in the RGB case lives until the encoder has returned, so the pointer
    // into it stays valid for the call.
    size_t size = recipe.transparentQuadrant
        ? WebPEncodeLosslessRGBA(rgba.data(), recipe.width, recipe.height, recipe.width * 4, &encoded)
        : WebPEncodeLosslessRGB(fixturePixels(asJpegFixture(recipe)).data(), recipe.width, recipe.height,
                                recipe.width * 3, &encoded);
    if (!size)
        return false;
    std::vector<uint8_t> bytes(encoded, encoded + size);
    WebPFree(encoded);
    // Without metadata the encoder's bytes are the whole file. Otherwise the mux rebuilds them in
    // the extended container, which ICCP and EXIF chunks need.
    if (recipe.iccProfile.empty() && !recipe.orientation && !recipe.exifColourSpace)
        return writeFile(path, bytes);
    WebPData image {bytes.data(), bytes.size()};
    // The 1 makes the mux keep its own copy of the data, here and in the WebPMuxSetChunk calls, so
    // it does not depend on the local buffers.
    WebPMux *mux = WebPMuxCreate(&image, 1);
    if (!mux)
        return false;
    bool ok = true;
    if (!recipe.iccProfile.empty()) {
        WebPData icc {recipe.iccProfile.data(), recipe.iccProfile.size()};
        ok = WebPMuxSetChunk(mux, "ICCP", &icc, 1) == WEBP_MUX_OK;
    }
    std::vector<uint8_t> exif;
    if (ok && (recipe.orientation || recipe.exifColourSpace)) {
        exif = exifBlock(recipe.orientation, recipe.exifColourSpace);
        WebPData chunk {exif.data(), exif.size()};
        ok = WebPMuxSetChunk(mux, "EXIF", &chunk, 1) == WEBP_MUX_OK;
    }
    // Starts empty so that WebPDataClear can run even when an earlier step failed and nothing was
    // assembled.
    WebPData assembled {nullptr, 0};
    ok = ok && WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK;
    if (ok)
        ok = writeFile(path, std::vector<uint8_t>(assembled.bytes, assembled.bytes + assembled.size));
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
    return ok;
}

// The picture is built up inside the context and reaches the disk only in
// heif_context_write_to_file, once the earlier steps have succeeded. A failed step clears ok,
// which skips the later ones. The encoder, image and handle start as null, so the cleanup releases
// just those that were created.
bool writeHeic(const std::string &path, const ImageFixture &recipe)
{
    if (!heicEncoderAvailable())
        return false;
    std::vector<uint8_t> rgba = fixtureRgba(recipe);
    heif_context *ctx = heif_context_alloc();
    heif_encoder *encoder = nullptr;
    heif_image *image = nullptr;
    heif_encoding_options *options = heif_encoding_options_alloc();
    bool ok = heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code == heif_error_Ok;
    if (ok) {
        heif_encoder_set_lossy_quality(encoder, recipe.quality);
        ok = heif_image_create(recipe.width, recipe.height, heif_colorspace_RGB,
                               recipe.transparentQuadrant ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                               &image)
                 .code
            == heif_error_Ok;
    }
    if (ok)
        ok = heif_image_add_plane(image, heif_channel_interleaved, recipe.width, recipe.height, 8).code
            == heif_error_Ok;
    if (ok) {
        // libheif chooses the row length and may pad it, so rows are placed by stride and not by
        // width x channels. Copying 3 of the 4 source bytes drops the alpha for an RGB picture.
        int stride = 0;
        uint8_t *plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        int channels = recipe.transparentQuadrant ? 4 : 3;
        for (int y = 0; y < recipe.height; ++y) {
            for (int x = 0; x < recipe.width; ++x)
                std::memcpy(plane + size_t(y) * stride + size_t(x) * channels,
                            &rgba[(size_t(y) * recipe.width + x) * 4], size_t(channels));
        }
        if (!recipe.iccProfile.empty())
            ok = heif_image_set_raw_color_profile(image, "prof", recipe.iccProfile.data(), recipe.iccProfile.size())
                     .code
                == heif_error_Ok;
    }
    // Set before encoding, since this is when libheif stores the turn with the picture; the pixels
    // themselves are not rotated here.
    if (ok && recipe.orientation && !recipe.heicOrientationInExif)
        options->image_orientation = heif_orientation(recipe.orientation);
    heif_image_handle *handle = nullptr;
    if (ok)
        ok = heif_context_encode_image(ctx, image, encoder, options, &handle).code == heif_error_Ok;
    // The main picture must be encoded first, because the thumbnail is attached to its handle. The
    // thumbnail has its own options, which start without a turn, so heicThumbnailUnturned only has
    // to skip the copy.
    if (ok && recipe.heicThumbnail > 0) {
        heif_encoding_options *thumbnailOptions = heif_encoding_options_alloc();
        if (!recipe.heicThumbnailUnturned)
            thumbnailOptions->image_orientation = options->image_orientation;
        heif_image_handle *thumbnail = nullptr;
        ok = heif_context_encode_thumbnail(ctx, image, handle, encoder, thumbnailOptions, recipe.heicThumbnail,
                                           &thumbnail)
                 .code
            == heif_error_Ok;
        if (thumbnail)
            heif_image_handle_release(thumbnail);
        heif_encoding_options_free(thumbnailOptions);
    }
    // The orientation is passed on only when it belongs in EXIF. With orientation 6 stored as a
    // turn and a colour space requested, the block holds the colour space alone and the turn is
    // not stated twice.
    if (ok && ((recipe.orientation && recipe.heicOrientationInExif) || recipe.exifColourSpace)) {
        std::vector<uint8_t> exif
            = exifBlock(recipe.heicOrientationInExif ? recipe.orientation : 0, recipe.exifColourSpace);
        ok = heif_context_add_exif_metadata(ctx, handle, exif.data(), int(exif.size())).code == heif_error_Ok;
    }
    if (ok)
        ok = heif_context_write_to_file(ctx, path.c_str()).code == heif_error_Ok;
    if (handle)
        heif_image_handle_release(handle);
    if (image)
        heif_image_release(image);
    if (encoder)
        heif_encoder_release(encoder);
    heif_encoding_options_free(options);
    heif_context_free(ctx);
    return ok;
}

} // namespace

// Uses the same halves as fixturePixels, so the transparent area covers exactly the bottom-right
// quadrant. Only alpha changes there: the pixel becomes 240, 240, 30, 0. A solid recipe can have a
// hidden quadrant too.
std::vector<uint8_t> fixtureRgba(const ImageFixture &recipe)
{
    std::vector<uint8_t> rgb = fixturePixels(asJpegFixture(recipe));
    std::vector<uint8_t> rgba(size_t(recipe.width) * recipe.height * 4);
    for (int y = 0; y < recipe.height; ++y) {
        for (int x = 0; x < recipe.width; ++x) {
            size_t i = size_t(y) * recipe.width + x;
            std::memcpy(&rgba[i * 4], &rgb[i * 3], 3);
            bool hidden = recipe.transparentQuadrant && x >= recipe.width / 2 && y >= recipe.height / 2;
            rgba[i * 4 + 3] = hidden ? 0 : 255;
        }
    }
    return rgba;
}

const char *fixtureFormatName(FixtureFormat format)
{
    switch (format) {
    case FixtureFormat::Jpeg:
        return "jpeg";
    case FixtureFormat::Png:
        return "png";
    case FixtureFormat::Tiff:
        return "tiff";
    case FixtureFormat::Bmp:
        return "bmp";
    case FixtureFormat::Webp:
        return "webp";
    case FixtureFormat::Heic:
        return "heic";
    }
    // Reached only by a value outside the enum; a new format needs its own case here, in
    // fixtureExtension and in writeImageFixture.
    return "?";
}

const char *fixtureExtension(FixtureFormat format)
{
    switch (format) {
    case FixtureFormat::Jpeg:
        return ".jpg";
    case FixtureFormat::Png:
        return ".png";
    case FixtureFormat::Tiff:
        return ".tif";
    case FixtureFormat::Bmp:
        return ".bmp";
    case FixtureFormat::Webp:
        return ".webp";
    case FixtureFormat::Heic:
        return ".heic";
    }
    return "";
}

// writeHeic fails without this encoder, so a test can ask first and tell a missing encoder from a
// real failure.
bool heicEncoderAvailable()
{
    return heif_have_encoder_for_format(heif_compression_HEVC) != 0;
}

// A missing profile comes back empty, and a recipe takes an empty profile as a request for none. A
// test that needs the profile has to check the result before using it.
std::vector<uint8_t> systemIccProfile(const std::string &relativePath)
{
    return readFile("/usr/share/color/icc/" + relativePath);
}

bool writeRgbJpeg(const std::string &path, const std::vector<uint8_t> &rgb, int width, int height, int orientation,
                  const std::vector<uint8_t> &iccProfile, int quality)
{
    // An empty result means that the encoding failed, and in that case the path is not touched.
    std::vector<uint8_t> jpeg = encodeJpegBytes(rgb, width, height, quality);
    if (jpeg.empty() || !writeFile(path, jpeg))
        return false;
    if (orientation != 0) {
        try {
            auto image = Exiv2::ImageFactory::open(path);
            image->readMetadata();
            image->exifData()["Exif.Image.Orientation"] = uint16_t(orientation);
            image->writeMetadata();
        } catch (const std::exception &) {
            return false;
        }
    }
    // After the EXIF edit, which would not keep the profile's chunks as
    // they were.
    return iccProfile.empty() || writeFile(path, withIccSegments(readFile(path), iccProfile));
}

// The format field alone picks the writer. The extension in the path is not looked at, so a caller
// who wants the two to agree adds fixtureExtension to the name.
bool writeImageFixture(const std::string &path, const ImageFixture &recipe)
{
    switch (recipe.format) {
    case FixtureFormat::Jpeg:
        return writeJpeg(path, recipe);
    case FixtureFormat::Png:
        return writePng(path, recipe);
    case FixtureFormat::Tiff:
        return writeTiff(path, recipe);
    case FixtureFormat::Bmp:
        return writeBmp(path, recipe);
    case FixtureFormat::Webp:
        return writeWebp(path, recipe);
    case FixtureFormat::Heic:
        return writeHeic(path, recipe);
    }
    return false;
}

} // namespace tv::testing

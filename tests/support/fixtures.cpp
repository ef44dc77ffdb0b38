#include "fixtures.h"

#include <exiv2/exiv2.hpp>
#include <turbojpeg.h>

#include <fstream>
#include <iterator>

namespace tv::testing {

std::vector<uint8_t> fixturePixels(const JpegFixture &spec)
{
    std::vector<uint8_t> rgb(size_t(spec.width) * spec.height * 3);
    for (int y = 0; y < spec.height; ++y) {
        for (int x = 0; x < spec.width; ++x) {
            Rgb c = spec.colour;
            if (!spec.solid) {
                bool right = x >= spec.width / 2;
                bool bottom = y >= spec.height / 2;
                c = bottom ? (right ? kBottomRight : kBottomLeft) : (right ? kTopRight : kTopLeft);
            }
            uint8_t *p = &rgb[(size_t(y) * spec.width + x) * 3];
            p[0] = c[0];
            p[1] = c[1];
            p[2] = c[2];
        }
    }
    return rgb;
}

bool writeFile(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

std::vector<uint8_t> readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool writeJpegFixture(const std::string &path, const JpegFixture &spec)
{
    std::vector<uint8_t> rgb = fixturePixels(spec);
    tjhandle tj = tjInitCompress();
    if (!tj)
        return false;
    unsigned char *jpeg = nullptr;
    unsigned long size = 0;
    int rc = tjCompress2(tj, rgb.data(), spec.width, 0, spec.height, TJPF_RGB, &jpeg, &size, TJSAMP_444,
                         spec.quality, TJFLAG_ACCURATEDCT);
    bool ok = rc == 0 && writeFile(path, std::vector<uint8_t>(jpeg, jpeg + size));
    tjFree(jpeg);
    tjDestroy(tj);
    if (!ok)
        return false;
    if (spec.orientation == 0 && spec.dateTimeOriginal.empty() && spec.dateTime.empty())
        return true;
    try {
        auto image = Exiv2::ImageFactory::open(path);
        image->readMetadata();
        Exiv2::ExifData &exif = image->exifData();
        if (spec.orientation)
            exif["Exif.Image.Orientation"] = uint16_t(spec.orientation);
        if (!spec.dateTime.empty())
            exif["Exif.Image.DateTime"] = spec.dateTime;
        if (!spec.dateTimeOriginal.empty())
            exif["Exif.Photo.DateTimeOriginal"] = spec.dateTimeOriginal;
        image->writeMetadata();
    } catch (const std::exception &) {
        return false;
    }
    return true;
}

} // namespace tv::testing

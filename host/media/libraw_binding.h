#pragma once

// LibRaw, bound at run time. Nothing links it: the program runs without it
// and its RAW methods then answer "unavailable". Only the RAW worker
// (tessavora-raw) calls it on a user's file; the host loads it to say
// whether RAW files can be developed at all. The struct
// layout comes from the libraw-dev 0.20 headers, so the library loaded must
// be that ABI (its SONAME pins it).

#include "platform/codecs/image_reader.h"

#include <libraw/libraw.h>

#include <memory>
#include <string>
#include <vector>

namespace tv::host {

struct LibRawApi
{
    bool available = false;
    decltype(&libraw_init) init = nullptr;
    decltype(&libraw_open_file) open = nullptr;
    decltype(&libraw_unpack) unpack = nullptr;
    decltype(&libraw_unpack_thumb) unpackPreview = nullptr;
    // libraw_unpack_thumb_ex(handle, index): newer libraries only; 0.20 has
    // neither it nor the preview list it indexes.
    int (*unpackPreviewAt)(libraw_data_t *, int) = nullptr;
    decltype(&libraw_dcraw_process) process = nullptr;
    decltype(&libraw_dcraw_make_mem_image) makeImage = nullptr;
    decltype(&libraw_dcraw_clear_mem) freeImage = nullptr;
    decltype(&libraw_close) close = nullptr;
    decltype(&libraw_strerror) errorText = nullptr;
};

inline constexpr const char *kLibRawFileName = "libraw_r.so.20";

// The running program's folder (from /proc/self/exe); empty when unknown.
std::string programFolderPath();

// Absolute paths only, in order: the program's own folder, then the
// system's copy. The working folder is never searched.
std::vector<std::string> defaultLibRawPaths();

// Loads the first candidate that opens. Relative candidates are skipped, so
// a file in the working folder can never be picked up. Writes one line to
// the error stream when nothing loads or functions are missing.
LibRawApi LoadLibRaw(const std::vector<std::string> &candidates);

// The process-wide table, loaded by the first caller from the default paths;
// a failed load is not retried and the library is never unloaded.
const LibRawApi &GetLibRawApi();

// One embedded preview the file offers.
struct PreviewEntry
{
    int index = -1; // position in the library's preview list
    LibRaw_thumbnail_formats format = LIBRAW_THUMBNAIL_UNKNOWN;
    int width = 0;
    int height = 0;
};

// The previews of an opened file. LibRaw 0.20 exposes only its default
// preview, and its form only after unpacking it, so that preview is
// unpacked here once to learn it.
std::vector<PreviewEntry> listPreviews(const LibRawApi &api, libraw_data_t *handle);

// The preview's JPEG bytes, copied out of the handle, opened as an image
// reader; null unless the preview is a JPEG the codecs can read. index < 0,
// or a library without libraw_unpack_thumb_ex, takes the default preview.
std::unique_ptr<codecs::ImageReader> ExtractPreview(const LibRawApi &api, libraw_data_t *handle, int index);

// The same preview's JPEG bytes, empty when there are none. A failed unpack
// makes LibRaw recycle the handle, previews included, so a caller that may
// still need the preview after developing takes its bytes first.
std::vector<uint8_t> extractPreviewBytes(const LibRawApi &api, libraw_data_t *handle, int index);
std::unique_ptr<codecs::ImageReader> previewReader(std::vector<uint8_t> bytes);

// The processed image (8-bit, 3 colours) as an image reader over its memory;
// null for any other kind. The image must outlive the reader.
std::unique_ptr<codecs::ImageReader> RgbBufferToBitmap(const libraw_processed_image_t *image);

// What the developed JPEG's EXIF carries from the RAW file.
struct CameraFacts
{
    std::string make;
    std::string model;
    int64_t timestamp = 0; // seconds since 1970; 0 when unknown
};

CameraFacts cameraFactsOf(const libraw_data_t &data);

// Closes a handle when it goes out of scope.
struct LibRawHandle
{
    LibRawHandle(const LibRawApi &api, libraw_data_t *handle)
        : api(api)
        , handle(handle)
    {
    }
    ~LibRawHandle()
    {
        if (handle)
            api.close(handle);
    }
    LibRawHandle(const LibRawHandle &) = delete;
    LibRawHandle &operator=(const LibRawHandle &) = delete;
    const LibRawApi &api;
    libraw_data_t *handle;
};

// Frees a processed image when it goes out of scope.
struct ProcessedImage
{
    ProcessedImage(const LibRawApi &api, libraw_processed_image_t *image)
        : api(api)
        , image(image)
    {
    }
    ~ProcessedImage()
    {
        if (image)
            api.freeImage(image);
    }
    ProcessedImage(const ProcessedImage &) = delete;
    ProcessedImage &operator=(const ProcessedImage &) = delete;
    const LibRawApi &api;
    libraw_processed_image_t *image;
};

} // namespace tv::host

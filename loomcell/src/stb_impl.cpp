// The one translation unit that holds the stb implementations: the headers
// are large, and compiling them once keeps the sanitizer trees quick.
#include "common/image_limits.h"

#define STBI_MAX_DIMENSIONS 32768
static_assert(STBI_MAX_DIMENSIONS == tv::kMaxImageEdge);
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
// JPEGs go to libjpeg-turbo only: stb's Huffman table reader writes past its
// arrays when a damaged table's code counts add up past 256.
#define STBI_NO_JPEG
#include <stb/stb_image.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>

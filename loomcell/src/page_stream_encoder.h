#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace loomcell {

// Writes a page JPEG a band of rows at a time, so that a page never needs a
// buffer of its whole size and its first rows are encoded while the cells of
// its last rows are still being rendered. The file's bytes are those of
// libjpeg-turbo's one-call compressor (SavePageJpeg) for the same pixels and
// quality: the same settings, handed over in pieces.
class PageStreamEncoder
{
public:
    PageStreamEncoder();
    ~PageStreamEncoder();
    PageStreamEncoder(const PageStreamEncoder &) = delete;
    PageStreamEncoder &operator=(const PageStreamEncoder &) = delete;

    // Qualities the one-call compressor takes (others go to the fallback
    // writer, which holds them in range its own way).
    static bool takesQuality(int quality);

    // Creates or truncates the file; false when it cannot be opened.
    bool start(const std::string &path, int width, int height, int quality);
    // The next rows of RGBA pixels, top to bottom, stride width * 4.
    bool writeRows(const uint8_t *rgba, int rows);
    // Completes and closes the file; false when anything failed on the way.
    bool finish();

    struct State;

private:
    State *m_state;
};

} // namespace loomcell

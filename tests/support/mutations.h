#pragma once

// Deterministic mutants of seed files for the readers' fuzz tests: the same
// seed file, generator seed and count give the same files on every run, so a
// failure found once is found again. Each mutant takes one to four of the
// changes that damaged files show: flipped bits, bytes set to 0x00 or 0xFF,
// a 32-bit field set to a boundary value (lengths and sizes), a cut, a
// dropped or repeated slice, inserted bytes or words of the format.

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace tv::testing {

class Mutator
{
public:
    // Changes fall inside the first `focus` bytes (the headers) three times
    // in four; words are inserted whole (for text formats).
    Mutator(uint32_t seed, size_t focus, std::vector<std::string> words = {})
        : m_random(seed)
        , m_focus(focus)
        , m_words(std::move(words))
    {
    }

    std::vector<uint8_t> mutate(const std::vector<uint8_t> &seed)
    {
        std::vector<uint8_t> b = seed;
        const int changes = 1 + int(below(4));
        for (int i = 0; i < changes; ++i)
            change(b);
        return b;
    }

private:
    size_t below(size_t n) { return n == 0 ? 0 : size_t(m_random() % n); }

    size_t offset(const std::vector<uint8_t> &b)
    {
        const size_t span = below(4) != 0 ? std::min(b.size(), m_focus) : b.size();
        return below(span);
    }

    void change(std::vector<uint8_t> &b)
    {
        static const uint32_t boundaries[] = {0, 1, 0x7F, 0xFF, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
        const size_t kind = below(m_words.empty() ? 7 : 8);
        if (b.empty() && kind != 6 && kind != 7) {
            b.push_back(uint8_t(m_random()));
            return;
        }
        const size_t at = offset(b);
        switch (kind) {
        case 0:
            b[at] ^= uint8_t(1u << below(8));
            break;
        case 1:
            b[at] = below(2) ? 0xFF : 0x00;
            break;
        case 2: {
            const uint32_t value = boundaries[below(std::size(boundaries))];
            for (size_t i = 0; i < 4 && at + i < b.size(); ++i)
                b[at + i] = uint8_t(value >> (24 - 8 * i));
            break;
        }
        case 3:
            b.resize(at);
            break;
        case 4:
            b.erase(b.begin() + ptrdiff_t(at), b.begin() + ptrdiff_t(std::min(b.size(), at + 1 + below(64))));
            break;
        case 5: {
            const size_t end = std::min(b.size(), at + 1 + below(64));
            const std::vector<uint8_t> slice(b.begin() + ptrdiff_t(at), b.begin() + ptrdiff_t(end));
            b.insert(b.begin() + ptrdiff_t(end), slice.begin(), slice.end());
            break;
        }
        case 6: {
            const size_t count = 1 + below(16);
            for (size_t i = 0; i < count; ++i)
                b.insert(b.begin() + ptrdiff_t(std::min(at, b.size())), uint8_t(m_random()));
            break;
        }
        default: {
            const std::string &word = m_words[below(m_words.size())];
            b.insert(b.begin() + ptrdiff_t(std::min(at, b.size())), word.begin(), word.end());
            break;
        }
        }
    }

    std::mt19937 m_random;
    size_t m_focus;
    std::vector<std::string> m_words;
};

} // namespace tv::testing

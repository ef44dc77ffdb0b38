/*
 * Turns a JSON index and a Base64 text into a DevelopModel, or into a DevelopModelError when
 * either is malformed. The Base64 text is decoded, inflated and scaled into one float array first;
 * the index then tells, by offset, which stretch of that array each table is. The loader's methods
 * read the JSON through small helpers that throw LoadError on a bad shape, and decode catches it
 * and answers null. Tables hold spans into the array, so it must have its final size before the
 * first span is taken and must not be resized afterwards.
 */
#include "app/looks/engine/develop_model.h"

#include <nlohmann/json.hpp>
#include <zlib.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <stdexcept>

namespace tv::develop {

using nlohmann::json;

namespace {

// Carries an error from any depth of the loader up to decode. It does not derive from
// std::exception, so a handler for that type would not stop it.
struct LoadError
{
    DevelopModelError error;
};

// Never returns, so the code after a failed check may rely on the checked condition.
[[noreturn]] void fail(DevelopModelError::Kind kind, std::string message, std::string source = {})
{
    throw LoadError {{kind, std::move(message), std::move(source)}};
}

// Whole text, decimal notation, as the sample keys are written.
double parseKey(std::string_view text)
{
    double value = 0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so the end pointer is compared too:
    // "12x" yields 12 but leaves the "x", and fails. A leading plus sign or space is refused as
    // well.
    if (text.empty() || res.ec != std::errc() || res.ptr != text.data() + text.size())
        fail(DevelopModelError::Kind::Format, "Invalid double", std::string(text));
    return value;
}

// Splits at the first underscore: "-10_25.5" gives (-10, 25.5). A second underscore stays in the
// right half, where parseKey refuses it.
DevelopModel::PairKey parsePairKey(const std::string &text)
{
    const auto cut = text.find('_');
    if (cut == std::string::npos)
        fail(DevelopModelError::Kind::Format, "Invalid double", text);
    return {parseKey(std::string_view(text).substr(0, cut)), parseKey(std::string_view(text).substr(cut + 1))};
}

// The answer is a reference into the parsed document, valid only while that document lives in
// decode.
const json &field(const json &object, const char *name)
{
    if (!object.is_object())
        fail(DevelopModelError::Kind::Type, std::string("not an object where \"") + name + "\" is read");
    const auto it = object.find(name);
    if (it == object.end())
        fail(DevelopModelError::Kind::Type, std::string("missing \"") + name + "\"");
    return *it;
}

// Does not check that the value is an object: find answers end() for other kinds, so a list would
// look like an object without the member. Callers therefore first prove the object through field,
// objectOf or their own test.
const json *optionalField(const json &object, const char *name)
{
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

const json &objectOf(const json &value, const char *what)
{
    if (!value.is_object())
        fail(DevelopModelError::Kind::Type, std::string("\"") + what + "\" is not an object");
    return value;
}

// Refuses 3.0 as well as a quoted "3", because the parser stores a number written with a fraction
// as floating point. numberOf takes both 3 and 3.0.
long long integerOf(const json &value, const char *what)
{
    if (!value.is_number_integer())
        fail(DevelopModelError::Kind::Type, std::string("\"") + what + "\" is not an integer");
    return value.get<long long>();
}

double numberOf(const json &value, const char *what)
{
    if (!value.is_number())
        fail(DevelopModelError::Kind::Type, std::string("\"") + what + "\" is not a number");
    return value.get<double>();
}

std::vector<double> numbersOf(const json &value, const char *what)
{
    if (!value.is_array())
        fail(DevelopModelError::Kind::Type, std::string("\"") + what + "\" is not a list");
    std::vector<double> out;
    for (const json &v : value)
        out.push_back(numberOf(v, what));
    return out;
}

// Each character adds six bits, and a byte leaves once eight are there. In "TWFu", T (19) and W
// (22) make 19 * 64 + 22 = 1238; shifted right by four that is 77, the first byte, and four bits
// wait for the next character. Spaces and line breaks are refused, not skipped.
std::vector<unsigned char> base64Decode(std::string_view text)
{
    static const std::array<int, 256> table = [] {
        std::array<int, 256> t {};
        t.fill(-1);
        const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            t[static_cast<unsigned char>(alphabet[i])] = i;
        return t;
    }();
    std::vector<unsigned char> out;
    out.reserve(text.size() / 4 * 3);
    unsigned buffer = 0;
    int bits = 0;
    for (const char c : text) {
        // Padding has no entry in the table, so it must be caught before the lookup. Bits still
        // waiting here are fewer than eight and are dropped.
        if (c == '=')
            break;
        const int v = table[static_cast<unsigned char>(c)];
        if (v < 0)
            fail(DevelopModelError::Kind::Format, "Invalid Base64 in the model block");
        // At most twelve bits are pending at a time, so what the shift pushes off the top has
        // already been written out.
        buffer = buffer << 6 | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<unsigned char>(buffer >> bits & 0xFF));
        }
    }
    return out;
}

// Works in chunks because the unpacked size is not known beforehand. Empty input fails, as inflate
// cannot progress on it; bytes after the end of the stream are ignored.
std::vector<unsigned char> inflateAll(const std::vector<unsigned char> &packed)
{
    z_stream stream {};
    if (inflateInit(&stream) != Z_OK)
        fail(DevelopModelError::Kind::Format, "zlib could not start");
    stream.next_in = const_cast<unsigned char *>(packed.data());
    stream.avail_in = static_cast<uInt>(packed.size());
    std::vector<unsigned char> out;
    std::array<unsigned char, 1 << 16> chunk;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        stream.next_out = chunk.data();
        stream.avail_out = static_cast<uInt>(chunk.size());
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) {
            // Must come before the throw, since nothing else releases zlib's state.
            inflateEnd(&stream);
            fail(DevelopModelError::Kind::Format, "The model block is not a zlib stream");
        }
        out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - stream.avail_out));
        // All input used with room left in the chunk means that zlib waits for bytes that will not
        // come. A full chunk proves nothing, as more output may be pending, so then the loop goes
        // on.
        if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) {
            inflateEnd(&stream);
            fail(DevelopModelError::Kind::Format, "The model block ends early");
        }
    }
    inflateEnd(&stream);
    return out;
}

} // namespace

FloatSlice DevelopModel::slice(std::size_t offset, std::size_t length) const
{
    // Compares with the remainder because offset + length could wrap round. With 10 values, offset
    // 8 and length 3 throws, as 3 > 2; offset 10 with length 0 gives an empty slice.
    if (offset > values.size() || length > values.size() - offset)
        throw std::out_of_range("table past the end of the values");
    return FloatSlice(values.data() + offset, length);
}

// Fills one model in place. After fillValues the section methods do not depend on each other,
// since each writes its own fields. A throw leaves the model partly filled, and decode then drops
// it.
class DevelopModelLoader
{
public:
    explicit DevelopModelLoader(DevelopModel &model)
        : m(model)
    {
    }

    FloatSlice sliceAt(const json &offset, std::size_t length)
    {
        const long long o = integerOf(offset, "o");
        // Repeats the test of slice so that a bad offset becomes a LoadError with its numbers;
        // decode does not catch std::out_of_range.
        if (o < 0 || static_cast<std::size_t>(o) > m.values.size() || length > m.values.size() - o)
            fail(DevelopModelError::Kind::Range,
                 "offset " + std::to_string(o) + " with " + std::to_string(length) + " values runs past the end");
        return m.slice(static_cast<std::size_t>(o), length);
    }

    void fillValues(const json &index, std::string_view block)
    {
        const std::vector<unsigned char> raw = inflateAll(base64Decode(block));
        m.inflatedBytes = raw.size();
        // An odd last byte is left out.
        const std::size_t count = raw.size() / 2;
        std::vector<std::uint16_t> codes(count);
        std::uint16_t code = 0;
        // One running sum over the whole block, not reset per range.
        for (std::size_t i = 0; i < count; ++i) {
            // Each pair of bytes, low byte first, is the difference from the code before. The cast
            // keeps the sum modulo 65536, so a step down is a large difference: 10 plus 65535
            // gives 9.
            code = static_cast<std::uint16_t>(code + (raw[2 * i] | raw[2 * i + 1] << 8));
            codes[i] = code;
        }
        // Values that no range covers stay 0.
        m.values.assign(count, 0.0f);
        const json &q = field(index, "q");
        if (!q.is_array())
            fail(DevelopModelError::Kind::Type, "\"q\" is not a list");
        for (const json &range : q) {
            if (!range.is_array() || range.size() != 4)
                fail(DevelopModelError::Kind::Type, "a range of \"q\" is not a list of four");
            const long long start = integerOf(range[0], "q");
            const long long end = integerOf(range[1], "q");
            const double mn = numberOf(range[2], "q");
            const double mx = numberOf(range[3], "q");
            if (start < 0 || end < start || static_cast<std::size_t>(end) > count)
                fail(DevelopModelError::Kind::Range,
                     "range " + std::to_string(start) + ".." + std::to_string(end) + " runs past the end");
            // The end is exclusive. Code 0 maps to mn and 65535 to mx: with -1 and 1, code 13107
            // gives about -0.6. Where ranges overlap, the later one wins.
            for (long long i = start; i < end; ++i)
                m.values[i] = static_cast<float>(mn + codes[i] * (mx - mn) / 65535);
            m.ranges.push_back({start, end, mn, mx});
        }
    }

    // Each offset starts a table of the same given length. Samples are keyed by number, so "1" and
    // "1.0" share one entry and the later one stays.
    void fillSampleMaps(const json &section, const char *name, std::size_t length,
                        std::map<std::string, DevelopModel::SampleMap> &out)
    {
        for (const auto &[key, samples] : objectOf(section, name).items()) {
            auto &map = out[key];
            for (const auto &[sample, offset] : objectOf(samples, key.c_str()).items())
                map[parseKey(sample)] = sliceAt(offset, length);
        }
    }

    ModelGrid grid(const json &entry)
    {
        ModelGrid g;
        const json &dims = field(entry, "dims");
        if (!dims.is_array())
            fail(DevelopModelError::Kind::Type, "\"dims\" is not a list");
        // The product of the sizes is the number of values: 4, 3 and 5 take 60. An empty list
        // takes one value.
        std::size_t length = 1;
        for (const json &d : dims) {
            const long long n = integerOf(d, "dims");
            if (n < 0)
                fail(DevelopModelError::Kind::Range, "negative grid size");
            g.dims.push_back(static_cast<int>(n));
            length *= static_cast<std::size_t>(n);
        }
        g.values = sliceAt(field(entry, "o"), length);
        return g;
    }

    // A missing "tone", "calib" or "hsm" fails the load; the other sections may be absent and then
    // leave the model's defaults.
    void tone(const json &index) { fillSampleMaps(field(index, "tone"), "tone", 257, m.toneCurves); }
    void calib(const json &index) { fillSampleMaps(field(index, "calib"), "calib", 9, m.calibrationMatrices); }

    void param(const json &index)
    {
        const json *section = optionalField(index, "param");
        if (!section)
            return;
        if (!section->is_array())
            fail(DevelopModelError::Kind::Type, "\"param\" is not a list");
        for (const json &o : *section) {
            const json &kind = field(o, "k");
            if (!kind.is_string())
                fail(DevelopModelError::Kind::Type, "\"k\" is not a text");
            const std::string k = kind.get<std::string>();
            std::map<int, std::vector<ParametricCurveSample>> *target = nullptr;
            const char *first = "s";
            const char *second = "v";
            if (k == "S") {
                target = &m.shadowSplitCurves;
            } else if (k == "H") {
                target = &m.highlightSplitCurves;
            } else if (k == "DL") {
                target = &m.darkLightCurves;
                first = "dk";
                second = "lt";
            } else {
                // An entry of another kind is skipped before its other members are read, so it
                // cannot fail the load.
                continue;
            }
            // Read as a number and then cast, so 50 and 50.0 reach the same key.
            const int midtone = static_cast<int>(numberOf(field(o, "m"), "m"));
            (*target)[midtone].push_back(
                {numberOf(field(o, first), first), numberOf(field(o, second), second), sliceAt(field(o, "o"), 257)});
        }
    }

    void toneLearned(const json &index)
    {
        const json *section = optionalField(index, "toneLearned");
        if (!section)
            return;
        // Read through field first, which also proves that the section is an object before
        // optionalField looks into it.
        m.localToneRelative = numberOf(field(*section, "localRel"), "localRel");
        if (const json *hs = optionalField(*section, "hs"))
            for (const auto &[key, entry] : objectOf(*hs, "hs").items())
                m.localTonePairs[parsePairKey(key)] = grid(entry);
        for (const auto &[key, samples] : objectOf(field(*section, "tables"), "tables").items())
            for (const auto &[sample, entry] : objectOf(samples, key.c_str()).items())
                m.localToneTables[key][parseKey(sample)] = grid(entry);
    }

    void whiteBalance(const json &index)
    {
        const json *section = optionalField(index, "wb");
        if (!section)
            return;
        const long long n = integerOf(field(*section, "n"), "n");
        // The bound keeps the product below within range: 1024 gives 3221225472, which needs more
        // than 32 bits. A size of 17 gives 14739 values per table.
        if (n < 0 || n > 1024)
            fail(DevelopModelError::Kind::Range, "lattice size out of range");
        m.wbLatticeSize = static_cast<int>(n);
        const std::size_t length = static_cast<std::size_t>(n * n * n * 3);
        fillSampleMaps(field(*section, "luts"), "luts", length, m.wbLuts);
        if (const json *combo = optionalField(*section, "combo"))
            for (const auto &[key, offset] : objectOf(*combo, "combo").items())
                m.wbComboLuts[parsePairKey(key)] = sliceAt(offset, length);
        if (const json *quad = optionalField(*section, "quad"))
            for (const auto &[key, offset] : objectOf(*quad, "quad").items())
                m.wbQuadLuts[parsePairKey(key)] = sliceAt(offset, length);
        if (const json *edge = optionalField(*section, "edge"))
            for (const auto &[key, limit] : objectOf(*edge, "edge").items())
                m.wbTintLimits[parseKey(key)] = numberOf(limit, "edge");
    }

    void vignette(const json &index)
    {
        const json *section = optionalField(index, "vignette");
        if (!section)
            return;
        m.vignetteAmounts = numbersOf(field(*section, "amounts"), "amounts");
        m.vignetteGrays = numbersOf(field(*section, "grays"), "grays");
        const long long steps = integerOf(field(*section, "steps"), "steps");
        // Must come before the product below, where a negative count would turn into a huge
        // unsigned one.
        if (steps < 0)
            fail(DevelopModelError::Kind::Range, "negative vignette steps");
        m.vignetteSteps = static_cast<int>(steps);
        // One value per amount, gray and step: 5 amounts, 3 grays and 10 steps take 150.
        m.vignetteTable
            = sliceAt(field(*section, "o"), m.vignetteAmounts.size() * m.vignetteGrays.size() * m.vignetteSteps);
    }

    void split(const json &index)
    {
        const json *section = optionalField(index, "split");
        if (!section)
            return;
        // Once the section exists, "dirs", "masks" and "sat" are all required.
        m.splitDirections = sliceAt(field(*section, "dirs"), 72);
        fillSampleMaps(field(*section, "masks"), "masks", 257, m.splitMasks);
        for (const auto &[key, factor] : objectOf(field(*section, "sat"), "sat").items())
            m.splitSaturation[parseKey(key)] = numberOf(factor, "sat");
    }

    void hsm(const json &index)
    {
        const json &section = field(index, "hsm");
        m.hsmHueCount = static_cast<int>(integerOf(field(section, "hues"), "hues"));
        m.hsmSaturations = numbersOf(field(section, "sats"), "sats");
        m.hsmValues = numbersOf(field(section, "vals"), "vals");
        if (m.hsmHueCount < 0)
            fail(DevelopModelError::Kind::Range, "negative hue count");
        const std::size_t length = m.hsmHueCount * m.hsmSaturations.size() * m.hsmValues.size();
        for (const auto &[key, samples] : objectOf(field(section, "tables"), "tables").items()) {
            for (const auto &[sample, deltas] : objectOf(samples, key.c_str()).items()) {
                // A member that is absent leaves its optional empty, which differs from a slice of
                // zeros.
                HsmDeltaSet set;
                // The object check here also covers the two reads that follow.
                if (const json *o = optionalField(objectOf(deltas, "hsm"), "dh"))
                    set.dh = sliceAt(*o, length);
                if (const json *o = optionalField(deltas, "ss"))
                    set.ss = sliceAt(*o, length);
                if (const json *o = optionalField(deltas, "vs"))
                    set.vs = sliceAt(*o, length);
                m.hsmTables[key][parseKey(sample)] = set;
            }
        }
    }

private:
    DevelopModel &m;
};

std::shared_ptr<const DevelopModel> DevelopModel::decode(std::string_view index, std::string_view block,
                                                         DevelopModelError *error)
{
    // The constructor is private, so std::make_shared could not call it.
    std::shared_ptr<DevelopModel> model(new DevelopModel());
    try {
        const json j = json::parse(index);
        if (!j.is_object())
            fail(DevelopModelError::Kind::Type, "the model index is not an object");
        DevelopModelLoader loader(*model);
        // Has to run first: the later calls check their offsets against the size of the values and
        // point into them.
        loader.fillValues(j, block);
        loader.tone(j);
        loader.calib(j);
        loader.param(j);
        loader.toneLearned(j);
        loader.whiteBalance(j);
        loader.vignette(j);
        loader.split(j);
        loader.hsm(j);
    } catch (const LoadError &e) {
        if (error)
            *error = e.error;
        return nullptr;
    } catch (const json::exception &e) {
        // Syntax errors from the parser end up here, reported as Format without a source text.
        if (error)
            *error = {DevelopModelError::Kind::Format, e.what(), {}};
        return nullptr;
    }
    return model;
}

} // namespace tv::develop

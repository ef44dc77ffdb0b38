/*
 * Creates magnet sizes, turns them between portrait and landscape, compares them, and stores them
 * as JSON. A size comes from the built-in list, from custom, which enforces the limits in
 * centimetres, or from JSON, where the presence and kind of each field are checked. Errors are
 * returned as failures with the invalid-argument code. Turning a size works on a copy, so the
 * shared built-in list stays unchanged.
 */
#include "app/model/magnet_size.h"

#include "app/core/texts.h"
#include "common/numbers.h"

#include <QDateTime>
#include <QHash>

#include <nlohmann/json.hpp>

#include <cmath>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

// For malformed JSON, with fixed English text; invalidSize takes a message already translated for
// the user. Both carry the same code.
Result<MagnetSize> invalidJson(const char *what)
{
    return ResultFailure(GeneralFailure(QString::fromUtf8(what), QString::fromLatin1(kInvalidArgumentCode)));
}

Result<MagnetSize> invalidSize(const QString &message)
{
    return ResultFailure(GeneralFailure(message, QString::fromLatin1(kInvalidArgumentCode)));
}

} // namespace

nlohmann::ordered_json MagnetSize::toJson() const
{
    nlohmann::ordered_json json;
    json["id"] = id.toStdString();
    json["name"] = name.toStdString();
    // Stored as doubles so that the encoder writes 10.0, not 10: the collage
    // editor reads the same text.
    json["widthCm"] = static_cast<double>(widthCm);
    json["heightCm"] = static_cast<double>(heightCm);
    json["isCustom"] = isCustom;
    return json;
}

QString MagnetSize::toJsonText() const
{
    // Compact text on one line, with the keys in the order toJson adds them, because ordered_json
    // keeps insertion order.
    return QString::fromStdString(toJson().dump());
}

Result<MagnetSize> MagnetSize::fromJson(const nlohmann::json &json)
{
    if (!json.is_object())
        return invalidJson("magnet size is not a JSON object");
    const auto id = json.find("id");
    if (id == json.end() || !id->is_string())
        return invalidJson("magnet size has no text \"id\"");
    const auto name = json.find("name");
    if (name == json.end() || !name->is_string())
        return invalidJson("magnet size has no text \"name\"");
    const auto width = json.find("widthCm");
    // is_number accepts whole numbers too, so 10 and 10.0 both read as 10.0.
    if (width == json.end() || !width->is_number())
        return invalidJson("magnet size has no number \"widthCm\"");
    const auto height = json.find("heightCm");
    if (height == json.end() || !height->is_number())
        return invalidJson("magnet size has no number \"heightCm\"");
    // The one field that may be missing or null; both mean a size that is not custom.
    bool custom = false;
    if (const auto flag = json.find("isCustom"); flag != json.end() && !flag->is_null()) {
        if (!flag->is_boolean())
            return invalidJson("magnet size has a \"isCustom\" that is not a boolean");
        custom = flag->get<bool>();
    }
    return ResultSuccess(MagnetSize {QString::fromStdString(id->get<std::string>()),
                                     QString::fromStdString(name->get<std::string>()), width->get<double>(),
                                     height->get<double>(), custom});
}

Result<MagnetSize> MagnetSize::fromJsonText(const QString &text)
{
    // With exceptions off, bad text gives a discarded value. It is tested before fromJson, which
    // would otherwise report it as not being an object.
    const auto json = nlohmann::json::parse(text.toStdString(), nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded())
        return invalidJson("magnet size is not valid JSON");
    return fromJson(json);
}

bool MagnetSize::isSquare() const
{
    // The tolerance lets 10.0 x 10.05 count as square, while 10.0 x 10.2 does not.
    return std::abs(widthCm - heightCm) < 0.1;
}

MagnetSize MagnetSize::oriented(MagnetOrientation wanted) const
{
    // Swaps just when the longer side lies the wrong way: 10 x 15 wanted as landscape becomes 15 x
    // 10, 20 x 15 stays, and equal sides are never swapped.
    const bool swap = wanted == MagnetOrientation::Landscape ? heightCm > widthCm : widthCm > heightCm;
    if (!swap)
        return *this;
    return withDimensions(heightCm, widthCm);
}

MagnetSize MagnetSize::withDimensions(double newWidthCm, double newHeightCm) const
{
    // The id, name and custom flag stay, so a turned 10 x 15 is still known by the id
    // "size_10x15".
    MagnetSize copy = *this;
    copy.widthCm = newWidthCm;
    copy.heightCm = newHeightCm;
    return copy;
}

Result<MagnetSize> MagnetSize::custom(const QString &name, double widthCm, double heightCm,
                                      std::optional<int64_t> nowMs)
{
    // Written so that NaN fails the first test as well.
    if (!(widthCm > 0) || !(heightCm > 0))
        return invalidSize(tv::tr(u"מידות המגנט חייבות להיות חיוביות"_s));
    // Infinity passes the first test and is stopped here. The limits themselves are allowed, so 1
    // and 50 are accepted.
    if (widthCm > 50 || heightCm > 50)
        return invalidSize(tv::tr(u"מידות המגנט גדולות מדי (מקסימום 50 ס\"מ)"_s));
    if (widthCm < 1 || heightCm < 1)
        return invalidSize(tv::tr(u"מידות המגנט קטנות מדי (מינימום 1 ס\"מ)"_s));

    // A caller that passes nowMs gets a repeatable id; otherwise the clock supplies the last part.
    const int64_t stamp = nowMs ? *nowMs : QDateTime::currentMSecsSinceEpoch();
    // Sides 5 and 7.5 give an id that begins "custom_5.0_7.5_", followed by the time stamp.
    const QString id = "custom_"_L1 + cmText(widthCm) + u'_' + cmText(heightCm) + u'_'
        + QString::fromStdString(num::formatInt(stamp));
    return ResultSuccess(MagnetSize {id, name, widthCm, heightCm, true});
}

const std::vector<MagnetSize> &builtInMagnetSizes()
{
    // Built once, on the first call, and kept until the program ends, so callers may hold
    // references to its entries.
    static const std::vector<MagnetSize> sizes = {
        {u"size_7_5x10"_s, u"7.5x10"_s, 7.5, 10.0, false},
        {u"size_10x15"_s, u"10x15"_s, 10.0, 15.0, false},
        {u"size_20x15"_s, u"20x15"_s, 20.0, 15.0, false},
        {u"size_10x10"_s, u"10x10"_s, 10.0, 10.0, false},
    };
    return sizes;
}

const MagnetSize &defaultMagnetSize()
{
    // The default is whatever stands first, now 7.5 x 10; reordering the list changes it.
    return builtInMagnetSizes().front();
}

bool sameMagnetDimensions(const MagnetSize &a, const MagnetSize &b)
{
    // Compares width with width and height with height, so 10 x 15 and 15 x 10 differ. Ids and
    // names play no part.
    return std::abs(a.widthCm - b.widthCm) < 0.01 && std::abs(a.heightCm - b.heightCm) < 0.01;
}

QString cmText(double cm)
{
    std::string text = num::formatShortest(cm);
    // Shortest round-trip text drops ".0" of whole numbers; ids and log lines
    // keep it so that 5 cm reads "5.0" as everywhere else.
    if (text.find_first_of(".eEn") == std::string::npos)
        text += ".0";
    return QString::fromStdString(text);
}

} // namespace tv

// Covers the exact sides, so sizes that sameMagnetDimensions accepts as equal can hash
// differently; that test cannot serve as the equality of a hashed container.
std::size_t std::hash<tv::MagnetSize>::operator()(const tv::MagnetSize &size) const noexcept
{
    std::size_t seed = qHash(size.id);
    seed = qHashMulti(seed, size.name, size.widthCm, size.heightCm, size.isCustom);
    return seed;
}

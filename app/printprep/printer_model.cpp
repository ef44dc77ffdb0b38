/*
 * Converts one printer between the channel's loosely typed map and PrinterModel. Reading goes
 * through fromMap, which checks one key after another and stops at the first that does not fit, so
 * a caller gets either a whole model or one failure. Writing goes the other way: toEntries fixes
 * the key order and toMap moves those pairs into the channel's own map type. The small readers and
 * the toValue overloads keep one rule in both directions: an empty optional stands for a missing
 * or null value when read and becomes null when written.
 */
#include "app/printprep/printer_model.h"

#include "channels/channel_args.h"

namespace tv {

using namespace Qt::StringLiterals;
using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;
using channels::IfNull;

namespace {

// The parse failures of fromMap share this one code, so only the message tells which key was at
// fault.
Result<PrinterModel> badPrinter(const QString &message)
{
    return ResultFailure(GeneralFailure(message, u"PARSE_ERROR"_s));
}

// A list key must hold a list of texts; none when missing or null, an
// error (false) for anything else.
bool readTextList(const EncodableMap &map, const char *key, std::optional<QStringList> &out)
{
    const auto list = channels::optional<channels::StringList>(map, key, IfNull::Absent);
    if (list.isFailure())
        return false;
    // Emptied before filling, so a missing key also replaces what the caller's variable held. On a
    // failure the variable is left as it was.
    out.reset();
    if (list) {
        QStringList texts;
        for (const std::string &text : *list)
            texts << QString::fromStdString(text);
        out = std::move(texts);
    }
    return true;
}

bool readBool(const EncodableMap &map, const char *key, std::optional<bool> &out)
{
    const auto flag = channels::optional<bool>(map, key, IfNull::Absent);
    if (flag.isFailure())
        return false;
    // A missing key writes nullopt instead of leaving the old value. fromMap depends on this when
    // it reads two keys into one variable: "isDefault" false followed by no "isOnline" gives
    // nullopt, and so online, not the false left from before.
    out = flag ? std::optional<bool>(*flag) : std::nullopt;
    return true;
}

EncodableValue toValue(const std::optional<QString> &text)
{
    return text ? EncodableValue(text->toStdString()) : EncodableValue();
}

EncodableValue toValue(const std::optional<QStringList> &texts)
{
    // No list becomes null but an empty list stays an empty list, so the two are still different
    // after a round trip.
    if (!texts)
        return EncodableValue();
    EncodableList list;
    for (const QString &text : *texts)
        list.emplace_back(text.toStdString());
    return EncodableValue(std::move(list));
}

EncodableValue toValue(const std::optional<bool> &flag)
{
    return flag ? EncodableValue(*flag) : EncodableValue();
}

} // namespace

Result<PrinterModel> PrinterModel::fromMap(const EncodableMap &map)
{
    PrinterModel info;
    // A null name counts as missing, and since the key is required that is a failure, just like a
    // value of another kind.
    const auto name = channels::required<std::string>(map, "name", IfNull::Absent);
    if (!name)
        return badPrinter(u"printer has no text \"name\""_s);
    const auto displayName = channels::required<std::string>(map, "displayName", IfNull::Absent);
    if (!displayName)
        return badPrinter(u"printer has no text \"displayName\""_s);
    info.name = QString::fromStdString(*name);
    info.displayName = QString::fromStdString(*displayName);

    std::optional<bool> flag;
    if (!readBool(map, "isDefault", flag))
        return badPrinter(u"printer \"isDefault\" is not a boolean"_s);
    info.isDefault = flag.value_or(false);
    if (!readBool(map, "isOnline", flag))
        return badPrinter(u"printer \"isOnline\" is not a boolean"_s);
    // The fallback repeats the member's default: a printer is taken as online unless the host says
    // otherwise.
    info.isOnline = flag.value_or(true);

    const auto description = channels::optional<std::string>(map, "description", IfNull::Absent);
    if (description.isFailure())
        return badPrinter(u"printer \"description\" is not a text"_s);
    if (description)
        info.description = QString::fromStdString(*description);

    // Read through a local optional because the member is a plain list with a default. A missing
    // key keeps A4 and Letter, while an empty list from the host replaces them with nothing.
    std::optional<QStringList> papers;
    if (!readTextList(map, "supportedPaperSizes", papers))
        return badPrinter(u"printer \"supportedPaperSizes\" is not a list of texts"_s);
    if (papers)
        info.supportedPaperSizes = *papers;
    // This member and the ones below are optional themselves, so they are read in place and "not
    // told" stays apart from an empty list or false.
    if (!readTextList(map, "supportedQualities", info.supportedQualities))
        return badPrinter(u"printer \"supportedQualities\" is not a list of texts"_s);
    if (!readTextList(map, "supportedColorModes", info.supportedColorModes))
        return badPrinter(u"printer \"supportedColorModes\" is not a list of texts"_s);
    if (!readBool(map, "supportsDuplex", info.supportsDuplex))
        return badPrinter(u"printer \"supportsDuplex\" is not a boolean"_s);
    if (!readBool(map, "supportsColor", info.supportsColor))
        return badPrinter(u"printer \"supportsColor\" is not a boolean"_s);
    return ResultSuccess(std::move(info));
}

std::vector<std::pair<QString, EncodableValue>> PrinterModel::toEntries() const
{
    // The paper sizes are never null here, as wrapping a plain list always gives a filled
    // optional. The optional members write null when they hold nothing, so the key is still
    // present.
    return {
        {u"name"_s, EncodableValue(name.toStdString())},
        {u"displayName"_s, EncodableValue(displayName.toStdString())},
        {u"isDefault"_s, EncodableValue(isDefault)},
        {u"isOnline"_s, EncodableValue(isOnline)},
        {u"description"_s, toValue(description)},
        {u"supportedPaperSizes"_s, toValue(std::optional<QStringList>(supportedPaperSizes))},
        {u"supportedQualities"_s, toValue(supportedQualities)},
        {u"supportedColorModes"_s, toValue(supportedColorModes)},
        {u"supportsDuplex"_s, toValue(supportsDuplex)},
        {u"supportsColor"_s, toValue(supportsColor)},
    };
}

EncodableMap PrinterModel::toMap() const
{
    EncodableMap map;
    // The loop keeps the returned list alive until it ends, so the values can be moved out of it.
    for (auto &[key, value] : toEntries())
        map.emplace(EncodableValue(key.toStdString()), std::move(value));
    return map;
}

QString PrinterModel::toString() const
{
    const auto word = [](bool flag) { return flag ? u"true"_s : u"false"_s; };
    return "PrinterModel(name: "_L1 + name + ", displayName: "_L1 + displayName + ", isDefault: "_L1 + word(isDefault)
        + ", isOnline: "_L1 + word(isOnline) + u')';
}

} // namespace tv

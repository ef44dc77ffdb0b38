/*
 * Keeps the user's choice of print color profile in the per-user settings and gives callers the
 * list of profiles and readable names for them. The handlers unpack a call's arguments, run the
 * matching load, save or list function and turn its result, or an exception, into a reply. No copy
 * of the choice is held in a variable here: every load and save opens the settings anew. An id is
 * either one from the built-in table or "custom:" followed by a path.
 */
#include "color_profiles.h"

#include "host/base/answer_error.h"
#include "host/base/host_log.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QSettings>

#include <exception>

namespace tv::host {

namespace {

const QString kKey = QStringLiteral("ColorProfile");

QSettings printingSettings()
{
    // QSettings cannot be copied or moved; returning the temporary directly builds it in the
    // caller's variable.
    return QSettings(QStringLiteral("TessaVora"), QStringLiteral("Printing"));
}

} // namespace

const std::vector<ColorProfile> &BuiltInColorProfiles()
{
    // Built once on first use and never changed, so the returned reference stays valid. The order
    // here is the order the caller receives.
    static const std::vector<ColorProfile> profiles = {
        {"srgb", "sRGB (מומלץ למרבית המדפסות)", true},
        {"adobe_rgb", "Adobe RGB (1998)", true},
        {"no_conversion", "ללא המרה (צבעים מקוריים)", true},
        {"custom", "פרופיל מותאם (ICC/ICM)", true},
    };
    return profiles;
}

// Falls back to "srgb" when nothing usable is stored. The id is not looked up in the built-in
// table, so an unknown one is returned as it stands.
std::string LoadSelectedColorProfile()
{
    QSettings settings = printingSettings();
    const QVariant value = settings.value(kKey);
    if (!value.isValid() || value.typeId() != QMetaType::QString)
        return "srgb";
    std::string id = value.toString().toStdString();
    // Counts UTF-8 bytes, not characters, and is checked before the cut at a zero byte below.
    if (id.size() > kMaxColorProfileBytes)
        return "srgb";
    // The id ends at its first zero byte, as a stored C string would.
    if (const size_t zero = id.find('\0'); zero != std::string::npos)
        id.resize(zero);
    return id;
}

bool SaveSelectedColorProfile(const std::string &id)
{
    QSettings settings = printingSettings();
    const QString folder = QFileInfo(settings.fileName()).absolutePath();
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
        hostLog(LogTag::None, "ERROR: Failed to create registry key for color profile");
        return false;
    }
    // Read before setValue, since the rollback below needs the earlier value.
    const QVariant old = settings.value(kKey);
    settings.setValue(kKey, QString::fromStdString(id));
    // setValue only changes memory; the write has to be forced here for status() to show whether
    // it worked.
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        // The process keeps unsaved values in memory and would read the new
        // id back; put the old one back so a failed write changes nothing.
        if (old.isValid())
            settings.setValue(kKey, old);
        else
            settings.remove(kKey);
        hostLog(LogTag::None, "ERROR: Failed to save color profile to registry");
        return false;
    }
    hostLog(LogTag::None, "INFO: Color profile set to: %s", id.c_str());
    return true;
}

// For "custom:/a/b.icc" the path is "/a/b.icc", its last slash is at 2, and the label ends in
// "b.icc". Both slash kinds count as separators.
std::string ColorProfileDisplayName(const std::string &id)
{
    static const std::string kCustom = "custom:";
    if (id.size() >= kCustom.size() && id.compare(0, kCustom.size(), kCustom) == 0) {
        const std::string path = id.substr(kCustom.size());
        const size_t slash = path.find_last_of("\\/");
        // A path with no separator gets the general custom label, without its name.
        if (slash == std::string::npos)
            return "פרופיל מותאם";
        return "מותאם: " + path.substr(slash + 1);
    }
    for (const auto &profile : BuiltInColorProfiles()) {
        if (profile.id == id)
            return profile.displayName;
    }
    // Reached by any id that is neither prefixed nor an exact, case-sensitive match in the table.
    return "sRGB (ברירת מחדל)";
}

void ApplyColorProfile(const QImage *image, const std::string &id)
{
    if (!image)
        return;
    hostLog(LogTag::None, "INFO: Color profile selected: %s", ColorProfileDisplayName(id).c_str());
    hostLog(LogTag::None, "INFO: Color profile management requires WIC implementation");
}

void HandleGetColorProfiles(channels::Reply reply)
{
    try {
        channels::EncodableList list;
        for (const auto &profile : BuiltInColorProfiles()) {
            list.emplace_back(channels::EncodableMap {
                {channels::EncodableValue("id"), channels::EncodableValue(profile.id)},
                {channels::EncodableValue("displayName"), channels::EncodableValue(profile.displayName)},
                {channels::EncodableValue("isBuiltIn"), channels::EncodableValue(profile.isBuiltIn)},
            });
        }
        reply.success(channels::EncodableValue(std::move(list)));
    } catch (const std::exception &e) {
        answerError(reply, "GET_PROFILES_ERROR", e.what());
    }
}

void HandleGetSelectedColorProfile(channels::Reply reply)
{
    try {
        reply.success(channels::EncodableValue(LoadSelectedColorProfile()));
    } catch (const std::exception &e) {
        answerError(reply, "GET_SELECTED_PROFILE_ERROR", e.what());
    }
}

void HandleSetSelectedColorProfile(const channels::EncodableValue &arguments, channels::Reply reply)
{
    const auto *map = arguments.getIf<channels::EncodableMap>();
    if (!map) {
        answerError(reply, kInvalidArguments, "Arguments must be a map");
        return;
    }
    const auto found = map->find(channels::EncodableValue("profileId"));
    // A missing key and a value of another type both end as null, so they share one error answer.
    const std::string *id = found == map->end() ? nullptr : found->second.getIf<std::string>();
    if (!id) {
        answerError(reply, kInvalidArguments, "profileId must be a string");
        return;
    }
    try {
        if (SaveSelectedColorProfile(*id))
            reply.success(channels::EncodableValue(true));
        else
            answerError(reply, "SET_PROFILE_ERROR", "Failed to set color profile");
    } catch (const std::exception &e) {
        answerError(reply, "SET_PROFILE_ERROR", e.what());
    }
}

} // namespace tv::host

#pragma once

// The UI-text lookup. Every text a user sees is written in the code in
// Hebrew and passes through tv::tr, which gives the English text of the
// built-in table when English is chosen and fills the numbered placeholders.
// Always write it qualified: inside a QObject an unqualified tr() silently
// binds to QObject::tr, which knows none of these texts.
//
// The table is merged at build time from every module's texts.en.json
// (Hebrew text -> English text).

#include "app/core/notifiers.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstddef>

namespace tv {

// The text to show: the English row when English is on and the table has
// one, else the Hebrew text; then "{0}", "{1}", ... replaced in turn by the
// arguments. Each replacement works on the result of the one before, so an
// argument holding "{1}" is itself filled by the next argument (callers that
// show names or error texts pass them last). A placeholder without an
// argument stays as written; an argument without a placeholder is ignored.
QString tr(const QString &hebrew, const QStringList &arguments = {});

// Hebrew text -> English text, the whole merged table.
const QHash<QString, QString> &englishTexts();

// True while the interface is in English; false (Hebrew) at start.
BoolNotifier &isEnglishNotifier();

// Right to left for Hebrew, left to right for English.
Qt::LayoutDirection appTextDirection();

// The settings switch: switches the language for this run at once (when it
// differs) and stores "app_language" ("en" or "he"); a failed store is
// ignored.
void setAppLanguage(bool english);

// Start-up: English exactly when the stored "app_language" is "en".
void loadLanguagePreference();

// Qt's own texts (the file dialog's buttons and labels, the standard
// buttons) follow the app's language from now on: Qt's Hebrew catalogue is
// installed while the app is in Hebrew and removed in English. Once per run.
void followLanguageInQtTexts();

inline constexpr const char *kAppLanguageKey = "app_language";

namespace detail {
struct EnglishTextRow
{
    const char16_t *hebrew;
    const char16_t *english;
};
// Defined in the generated table.
extern const EnglishTextRow kEnglishTextRows[];
extern const std::size_t kEnglishTextRowCount;
} // namespace detail

} // namespace tv

/*
 * Looks up interface texts by their Hebrew wording and holds the language flag that the rest
 * depends on. Lookup, layout direction and Qt's own catalogue all read one shared notifier, so
 * setting it changes them together. The stored preference only seeds that flag through
 * loadLanguagePreference and is written back by setAppLanguage. The English table is built on
 * first use and then kept.
 */
#include "app/core/texts.h"

#include "app/core/log.h"
#include "app/core/preferences.h"
#include "app/core/service_locator.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace tv {

const QHash<QString, QString> &englishTexts()
{
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> out;
        out.reserve(qsizetype(detail::kEnglishTextRowCount));
        for (std::size_t i = 0; i < detail::kEnglishTextRowCount; ++i) {
            const auto &row = detail::kEnglishTextRows[i];
            // fromUtf16 gets no length, so both texts of a row must end in a zero. If two rows
            // share a Hebrew text, the later one wins.
            out.insert(QString::fromUtf16(row.hebrew), QString::fromUtf16(row.english));
        }
        return out;
    }();
    return table;
}

BoolNotifier &isEnglishNotifier()
{
    // Never destroyed: screens may still disconnect from it while the
    // process unwinds.
    static BoolNotifier *notifier = new BoolNotifier(false);
    return *notifier;
}

QString tr(const QString &hebrew, const QStringList &arguments)
{
    QString text = hebrew;
    if (isEnglishNotifier().value()) {
        const auto &table = englishTexts();
        // The key is the raw text with its placeholders, so the lookup has to come before they are
        // filled: "{0} קרדיטים" is found, "5 קרדיטים" would not be.
        auto it = table.constFind(hebrew);
        if (it != table.constEnd())
            text = it.value();
    }
    for (qsizetype i = 0; i < arguments.size(); ++i)
        text.replace(u'{' + QString::number(i) + u'}', arguments.at(i));
    return text;
}

Qt::LayoutDirection appTextDirection()
{
    return isEnglishNotifier().value() ? Qt::LeftToRight : Qt::RightToLeft;
}

void setAppLanguage(bool english)
{
    // The flag changes first and does not depend on the store: without Preferences the switch
    // still holds for this run.
    isEnglishNotifier().setValue(english);
    if (auto *prefs = serviceLocator().find<Preferences>())
        prefs->setString(QString::fromLatin1(kAppLanguageKey), english ? QStringLiteral("en") : QStringLiteral("he"));
}

void followLanguageInQtTexts()
{
    static QTranslator *hebrew = nullptr;
    if (hebrew)
        return;
    hebrew = new QTranslator(QCoreApplication::instance());
    if (!hebrew->load(QStringLiteral("qt_he"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        logLine(QStringLiteral("Qt's Hebrew texts were not found; its dialogs speak English"));
    const auto apply = [] {
        if (isEnglishNotifier().value())
            QCoreApplication::removeTranslator(hebrew);
        else if (!hebrew->isEmpty())
            QCoreApplication::installTranslator(hebrew);
    };
    // The translator is the connection's context, so the connection ends with it. The signal
    // reports only later changes, hence the direct apply() for the current language.
    QObject::connect(&isEnglishNotifier(), &BoolNotifier::changed, hebrew, apply);
    apply();
}

void loadLanguagePreference()
{
    std::optional<QString> stored;
    if (auto *prefs = serviceLocator().find<Preferences>())
        stored = prefs->getString(QString::fromLatin1(kAppLanguageKey));
    // No store, no stored value or any value other than "en" gives Hebrew.
    isEnglishNotifier().setValue(stored && *stored == QStringLiteral("en"));
}

} // namespace tv

/*
 * Keeps the price per page and its currency in Preferences. The readers always return a value,
 * falling back when there is no store, and saving without a store returns false.
 */
#include "app/printui/billing.h"

#include "app/core/preferences.h"

#include <cmath>

namespace tv {

double readPricePerPage(const Preferences *prefs)
{
    if (!prefs)
        return 0;
    const std::optional<double> price = prefs->getDouble(QString::fromLatin1(kPricePerPageKey));
    if (!price)
        return 0;
    // A stored NaN, infinity or negative price reads as 0, so -5 gives 0 and 12.5 stays 12.5.
    return std::isfinite(*price) && *price >= 0 ? *price : 0;
}

QString readBillingCurrency(const Preferences *prefs)
{
    const QString fallback = QStringLiteral("₪");
    if (!prefs)
        return fallback;
    const std::optional<QString> currency = prefs->getString(QString::fromLatin1(kBillingCurrencyKey));
    // Only a missing currency falls back; a stored empty text is returned as it is.
    return currency ? *currency : fallback;
}

bool savePricePerPage(Preferences *prefs, double price)
{
    return prefs && prefs->setDouble(QString::fromLatin1(kPricePerPageKey), price);
}

} // namespace tv

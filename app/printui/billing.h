#pragma once

// What a printed page costs the customer, as the photographer set it.

#include <QString>

namespace tv {

class Preferences;

inline constexpr const char *kPricePerPageKey = "billing_price_per_page_v1";
inline constexpr const char *kBillingCurrencyKey = "billing_currency_v1";

// 0 when missing or unreadable (also without a store).
double readPricePerPage(const Preferences *prefs);
// "₪" when missing or unreadable.
QString readBillingCurrency(const Preferences *prefs);
// False when the store refused it.
bool savePricePerPage(Preferences *prefs, double price);

} // namespace tv

/*
 * Builds the not-available failure afresh at each call, passing its message through tv::tr.
 */
#include "app/core/result.h"

#include "app/core/texts.h"

namespace tv {

using namespace Qt::StringLiterals;

AppFailure notAvailableFailure()
{
    return GeneralFailure(tv::tr(u"הפעולה הזאת עדיין לא זמינה"_s), QString::fromLatin1(kNotAvailableCode));
}

} // namespace tv

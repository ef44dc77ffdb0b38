#include "app/ai/new_style_dialog.h"

#include "app/core/result.h"
#include "app/core/snack_bar.h"
#include "app/core/texts.h"

#include <QEvent>

namespace tv {

using namespace Qt::StringLiterals;

NewStyleDialog::NewStyleDialog(bool compact, QWidget *parent)
    : QPushButton(parent)
{
    setObjectName(u"newStyleButton"_s);
    setCursor(Qt::PointingHandCursor);
    if (compact)
        setMinimumHeight(30);
    connect(this, &QPushButton::clicked, this,
            [this] { showAppSnackBar(this, notAvailableFailure().message, SnackStyle::normal); });
    connect(&isEnglishNotifier(), &BoolNotifier::changed, this, &NewStyleDialog::sync);
    sync();
}

void NewStyleDialog::setPhotoId(const QString &photoId)
{
    m_photoId = photoId;
    // Keyed per photo, as the panels that show it find it.
    setObjectName(u"fx_"_s + photoId);
}

void NewStyleDialog::sync()
{
    setText(tv::tr(u"תמונה בסגנון חדש"_s));
    setToolTip(
        tv::tr(u"בוחרים סגנון או כותבים — ה-AI יוצר גרסה חדשה של התמונה (קרדיטים). התוצאה נוספת כתמונה חדשה."_s));
}

} // namespace tv

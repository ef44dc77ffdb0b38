/*
 * Asks how a JPEG export should be saved and returns the answer through a coroutine, or nothing
 * when the dialog closes without one. The two quality cards only change m_original and their own
 * look; the tiles below them end the dialog through choose, which combines the quality with the
 * copy mode. The quality also goes into a variable of the process at that moment, so the next
 * dialog starts from it and a cancelled one leaves it alone.
 */
#include "app/printui/export_options_dialog.h"

#include "app/core/text_label.h"
#include "app/core/texts.h"
#include "app/shell/app_theme.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <QCoroSignal>

using namespace Qt::StringLiterals;

namespace tv {

namespace {

// Remembered for the run only, as the user's last tile tap left it.
bool g_lastOriginal = false;

// A choice of two lines: the title, and under it a sentence that wraps in
// the card's width (a button's own text would be cut there).
QPushButton *card(const QString &title, const QString &subtitle, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(name);
    button->setCheckable(true);
    button->setMinimumHeight(72);
    auto *lines = new QVBoxLayout(button);
    lines->setContentsMargins(12, 8, 12, 8);
    lines->setSpacing(2);
    auto *heading = new TextLabel(title, button);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    auto *text = new TextLabel(subtitle, button);
    text->setWordWrap(true);
    for (TextLabel *label : {heading, text}) {
        // The labels cover the button, so without this a click on the text would land on the label
        // and not press the card.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        lines->addWidget(label);
    }
    return button;
}

QPushButton *tile(const QString &title, const QString &subtitle, int files, const QString &name, QWidget *parent)
{
    // Title and count share the first line and the subtitle takes the second; a button breaks its
    // text at the newline but does not wrap it.
    auto *button = new QPushButton(
        title + u" · "_s + tv::tr(u"{0} קבצים"_s, {QString::number(files)}) + u'\n' + subtitle, parent);
    button->setObjectName(name);
    button->setMinimumHeight(56);
    return button;
}

} // namespace

// As a popup the dialog closes on a click outside it, which leaves m_answer empty just as cancel
// does.
ExportOptionsDialog::ExportOptionsDialog(int photoCount, int totalCopies, QWidget *parent)
    : QDialog(parent, Qt::Popup)
    , m_original(g_lastOriginal)
{
    setObjectName(u"exportOptionsDialog"_s);
    setModal(true);
    setLayoutDirection(isEnglishNotifier().value() ? Qt::LeftToRight : Qt::RightToLeft);
    // 440 for the content plus the margins of 20 on the left and on the right.
    setFixedWidth(440 + 40);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 16, 20, 16);
    auto *title = new QLabel(tv::tr(u"איך להוריד את התמונות?"_s), this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(currentAppTheme().text.titleMedium.font(title->font()));
    outer->addWidget(title);

    auto *quality = new QLabel(tv::tr(u"איכות"_s), this);
    QFont bold = quality->font();
    bold.setBold(true);
    quality->setFont(bold);
    outer->addWidget(quality);
    // One above the other: side by side, a card's sentence has half the
    // dialog's width and does not fit it.
    auto *cards = new QVBoxLayout;
    m_printSize
        = card(tv::tr(u"גודל הדפסה"_s), tv::tr(u"בגודל המגנט, כמו שיודפס — קבצים קלים."_s), u"exportPrintSize"_s, this);
    m_originalSize
        = card(tv::tr(u"איכות מקורית"_s), tv::tr(u"ברזולוציה המלאה של התמונה, עם כל העריכה — קבצים גדולים."_s),
               u"exportOriginalSize"_s, this);
    connect(m_printSize, &QPushButton::clicked, this, [this] { selectQuality(false); });
    connect(m_originalSize, &QPushButton::clicked, this, [this] { selectQuality(true); });
    cards->addWidget(m_printSize);
    cards->addWidget(m_originalSize);
    outer->addLayout(cards);

    // With 5 photos and 8 copies the user picks between tiles for 5 and 8 files. When the copies
    // do not exceed the photos there is nothing to ask, and one download tile answers one file per
    // photo.
    if (photoCount < totalCopies) {
        auto *line = new QLabel(tv::tr(u"לחלק מהתמונות הוגדר יותר מעותק אחד. בחר איך לשמור אותן:"_s), this);
        line->setTextFormat(Qt::PlainText);
        line->setWordWrap(true);
        outer->addWidget(line);
        QPushButton *perPhoto = tile(tv::tr(u"קובץ אחד לכל תמונה"_s), tv::tr(u"כל תמונה נשמרת פעם אחת, בלי כפילויות"_s),
                                     photoCount, u"exportPerPhoto"_s, this);
        QPushButton *perCopy
            = tile(tv::tr(u"לפי כמות העותקים"_s), tv::tr(u"כל עותק נשמר כקובץ נפרד, בדיוק כמו בהדפסה"_s), totalCopies,
                   u"exportPerCopy"_s, this);
        connect(perPhoto, &QPushButton::clicked, this, [this] { choose(false); });
        connect(perCopy, &QPushButton::clicked, this, [this] { choose(true); });
        outer->addWidget(perPhoto);
        outer->addWidget(perCopy);
    } else {
        QPushButton *download
            = tile(tv::tr(u"הורד"_s), tv::tr(u"קובץ אחד לכל תמונה."_s), photoCount, u"exportDownload"_s, this);
        connect(download, &QPushButton::clicked, this, [this] { choose(false); });
        outer->addWidget(download);
    }
    auto *cancel = new QPushButton(tv::tr(u"ביטול"_s), this);
    cancel->setObjectName(u"exportCancel"_s);
    cancel->setFlat(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    outer->addWidget(cancel, 0, Qt::AlignLeading);
    // Comes last because it styles both cards, which must exist by now.
    selectQuality(m_original);
}

void ExportOptionsDialog::selectQuality(bool original)
{
    m_original = original;
    const AppColorScheme &c = currentAppTheme().colors;
    const QString accent = c.primary.name();
    for (QPushButton *button : {m_printSize, m_originalSize}) {
        // True for the one card that matches: with original false, the print size card gives false
        // == false and is selected, the other gives true == false.
        const bool selected = (button == m_originalSize) == original;
        // A checkable button toggles itself when clicked, so a click on the card already chosen
        // would uncheck it; setting the state here restores it.
        button->setChecked(selected);
        // The card's lines are labels of their own: they take the colour
        // the button's text would have.
        const QString lines
            = u"QLabel { color: %1; background: transparent; }"_s.arg((selected ? c.primary : c.onPrimary).name());
        button->setStyleSheet(selected ? u"QPushButton { border: 2px solid %1; background: %2; }"_s.arg(
                                             accent, withOpacity(c.primary, 0.08).name(QColor::HexArgb))
                                      + lines
                                       : lines);
    }
}

void ExportOptionsDialog::choose(bool perCopy)
{
    g_lastOriginal = m_original;
    // The answer is stored before accept, which emits finished and lets the waiting coroutine read
    // it.
    m_answer = ExportOptions {perCopy, m_original};
    accept();
}

QCoro::Task<std::optional<ExportOptions>> showExportOptionsDialog(QWidget *context, int photoCount, int totalCopies)
{
    if (!context)
        co_return std::nullopt;
    QPointer<ExportOptionsDialog> dialog = new ExportOptionsDialog(photoCount, totalCopies, context->window());
    dialog->open();
    // The size is settled before the move, because centring subtracts half the width and height: a
    // 480 wide dialog starts 240 left of the window's centre.
    dialog->adjustSize();
    const QRect window = context->window()->geometry();
    dialog->move(window.center() - QPoint(dialog->width() / 2, dialog->height() / 2));
    co_await qCoro(dialog.data(), &QDialog::finished);
    // The dialog belongs to the window and may have gone with it during the wait.
    if (!dialog)
        co_return std::nullopt;
    const std::optional<ExportOptions> answer = dialog->answer();
    dialog->deleteLater();
    co_return answer;
}

} // namespace tv

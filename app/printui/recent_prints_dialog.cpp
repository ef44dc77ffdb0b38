#include "app/printui/recent_prints_dialog.h"

#include "app/core/texts.h"
#include "app/shell/app_dialogs.h"

#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

class RecentPrintsDialog : public QDialog
{
public:
    RecentPrintsDialog(QWidget *parent, RecentPrintsInputs inputs)
        : QDialog(parent)
        , m_inputs(std::move(inputs))
    {
        setObjectName(u"recentPrintsDialog"_s);
        setModal(true);
        setLayoutDirection(appTextDirection());
        setWindowTitle(tv::tr(u"הדפסות אחרונות"_s));
        resize(720, 560);
        auto *layout = new QVBoxLayout(this);
        auto *header = new QHBoxLayout;
        auto *title = new QLabel(tv::tr(u"הדפסות אחרונות"_s), this);
        QFont font = title->font();
        font.setPixelSize(20);
        title->setFont(font);
        header->addWidget(title, 1);
        auto *close = new QPushButton(tv::tr(u"סגירה"_s), this);
        close->setObjectName(u"recentPrintsClose"_s);
        connect(close, &QPushButton::clicked, this, &QDialog::accept);
        header->addWidget(close);
        layout->addLayout(header);

        auto *nav = new QHBoxLayout;
        m_older = new QPushButton(tv::tr(u"הדפסה ישנה יותר"_s), this);
        m_older->setObjectName(u"olderPrint"_s);
        m_newer = new QPushButton(tv::tr(u"הדפסה חדשה יותר"_s), this);
        m_newer->setObjectName(u"newerPrint"_s);
        m_position = new QLabel(this);
        m_position->setObjectName(u"printPosition"_s);
        m_position->setAlignment(Qt::AlignCenter);
        nav->addWidget(m_older);
        nav->addWidget(m_position, 1);
        nav->addWidget(m_newer);
        layout->addLayout(nav);
        connect(m_older, &QPushButton::clicked, this, [this] { show(m_index + 1); });
        connect(m_newer, &QPushButton::clicked, this, [this] { show(m_index - 1); });

        layout->addWidget(new QLabel(tv::tr(u"לחיצה על תמונה תוסיף עותק שלה לתמונות שעל המסך"_s), this));
        auto *scroll = new QScrollArea(this);
        scroll->setWidgetResizable(true);
        m_tiles = new QWidget(scroll);
        scroll->setWidget(m_tiles);
        layout->addWidget(scroll, 1);
        show(0);
    }

private:
    void show(int index)
    {
        const int count = int(m_inputs.entries.size());
        if (count == 0)
            return;
        m_index = std::clamp(index, 0, count - 1);
        m_older->setEnabled(m_index < count - 1);
        m_newer->setEnabled(m_index >= 1);
        m_position->setText(
            tv::tr(u"הדפסה {0} מתוך {1}"_s, {QString::number(count - m_index), QString::number(count)}));
        delete m_tiles->layout();
        // A tile's own click leads here: the old tiles go once it is over.
        for (QWidget *old : m_tiles->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            old->hide();
            old->setObjectName(QString());
            old->deleteLater();
        }
        auto *grid = new QGridLayout(m_tiles);
        grid->setSpacing(14);
        const QList<ImageItem> &photos = m_inputs.entries[m_index].images;
        for (int i = 0; i < photos.size(); ++i) {
            const ImageItem photo = photos[i];
            const bool onScreen = m_inputs.isOnScreen && m_inputs.isOnScreen(photo.path());
            auto *tile = new QPushButton(m_tiles);
            tile->setObjectName(u"recentPhoto%1"_s.arg(i));
            tile->setMinimumSize(150, 80);
            const QString state = onScreen ? tv::tr(u"על המסך"_s) : tv::tr(u"הוספה"_s);
            tile->setText(photo.displayName() + u"\n"_s + state);
            tile->setEnabled(!onScreen);
            connect(tile, &QPushButton::clicked, this, [this, photo] {
                if (m_inputs.onAddCopy && m_inputs.onAddCopy(photo))
                    show(m_index);
            });
            grid->addWidget(tile, i / 4, i % 4);
        }
        grid->setRowStretch(int(photos.size() + 3) / 4, 1);
    }

    RecentPrintsInputs m_inputs;
    int m_index = 0;
    QPushButton *m_older = nullptr;
    QPushButton *m_newer = nullptr;
    QLabel *m_position = nullptr;
    QWidget *m_tiles = nullptr;
};

} // namespace

QCoro::Task<> showRecentPrintsDialog(QWidget *parent, RecentPrintsInputs inputs)
{
    co_await runDialog(new RecentPrintsDialog(parent ? parent->window() : nullptr, std::move(inputs)));
}

} // namespace tv

#pragma once

// The bar along the bottom of the home screen's photo area. While no print
// job is watched it holds the printer's supply chip, the contact-for-help
// button, the quick exposure, contrast and sharpness sliders (when the
// event has photos; for the selected photo, else for all of them), today's
// printed pages and the version; while a job is watched, its progress and
// a cancel button. It follows the job watch and the edit store by itself;
// everything else changes when the home screen gives it a new look.

#include "app/adjust/effect_type.h"
#include "app/core/clock.h"
#include "app/core/snack_bar.h"

#include <QCoroTask>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tv {

class ImageStore;
class PhotoEditStore;
class PrintProgress;
class PrintQueueMonitor;
class PrintStatistics;
class PrinterService;
class PrinterSupplyService;
class QuickEffectSlider;

struct PrintStatusBarLook
{
    QVariantMap statistics; // ImageStore::statistics()
    QString versionLabel;
    std::optional<QString> photoId; // the photo selected on the home screen

    bool operator==(const PrintStatusBarLook &) const = default;
};

// Any may be missing (screens' own tests): what it serves is then not shown.
struct PrintStatusBarServices
{
    PhotoEditStore *edits = nullptr;
    ImageStore *images = nullptr;
    PrintProgress *progress = nullptr; // none: always the idle row
    PrinterService *printers = nullptr;
    PrintQueueMonitor *monitor = nullptr;
    PrintStatistics *statistics = nullptr;
    PrinterSupplyService *supplies = nullptr;
    // The cancel question; true to cancel. None: the app's confirm dialog.
    std::function<QCoro::Task<bool>(QWidget *parent)> confirmCancel {};
    Clock *clock = nullptr; // none: the system's
};

class PrintStatusBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 40;

    explicit PrintStatusBar(PrintStatusBarLook look = {}, QWidget *parent = nullptr,
                            PrintStatusBarServices services = {});
    ~PrintStatusBar() override;

    void setLook(const PrintStatusBarLook &look);
    const PrintStatusBarLook &look() const { return m_look; }

    // The selected photo's value, else the first photo's that is off
    // neutral, else neutral.
    double quickSliderValue(EffectType type) const;
    // The selected photo, else every photo of the event; then edited().
    void onQuickSliderChanged(EffectType type, double value);
    // The cancel button: asks first, then has the host delete the job.
    QCoro::Task<> cancelPrint();

    bool showsProgress() const;
    QWidget *idleRow() const { return m_idle; }
    QWidget *progressRow() const { return m_progressRow; }
    QProgressBar *progressBar() const { return m_bar; }
    QLabel *pagesText() const { return m_pages; }
    // How the job stands when it does not simply print; hidden otherwise.
    QLabel *jobStateText() const { return m_jobState; }
    QPushButton *cancelButton() const { return m_cancel; }
    QWidget *quickSliders() const { return m_sliderBox; }
    QuickEffectSlider *quickSlider(EffectType type) const;
    QLabel *todayPages() const { return m_today; }

signals:
    // A quick slider changed photos: the home screen refreshes its grid.
    void edited();
    void snackShown(const QString &text, SnackStyle style);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void fitIdleRow();
    void snack(const QString &text, SnackStyle style);

    PrintStatusBarLook m_look;
    PrintStatusBarServices m_services;
    Clock &m_clock;
    QWidget *m_idle = nullptr;
    QWidget *m_sliderBox = nullptr;
    bool m_slidersWanted = false;
    std::array<QuickEffectSlider *, 3> m_sliders {};
    QWidget *m_todayBox = nullptr;
    QLabel *m_today = nullptr;
    QLabel *m_version = nullptr;
    QWidget *m_progressRow = nullptr;
    QProgressBar *m_bar = nullptr;
    QLabel *m_printingText = nullptr;
    QLabel *m_pages = nullptr;
    QLabel *m_jobState = nullptr;
    QPushButton *m_cancel = nullptr;
};

} // namespace tv

#pragma once

// The review of a smart count: page by page, the photo with its numbered
// faces, the groups the AI formed with their rules and copies, and the
// photo's copies to correct.

#include "app/model/smart_count_result.h"

#include <QCoroTask>
#include <QDialog>
#include <QHash>
#include <QImage>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tv {

class ImageStore;
class SmartCountSettingsStore;

// The photo of a page with its face boxes; the faces outside the highlight
// set are dimmed.
class SmartCountReviewImage : public QWidget
{
    Q_OBJECT
public:
    explicit SmartCountReviewImage(QWidget *parent = nullptr);

    void setPhoto(const QString &path, std::vector<SmartCountFace> faces);
    void setHighlighted(std::optional<QSet<int>> highlighted);
    bool failed() const { return m_failed; }
    const std::optional<QSet<int>> &highlighted() const { return m_highlighted; }
    bool loaded() const { return !m_image.isNull(); }

signals:
    void stateChanged();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QCoro::Task<> load(QString path, int generation);

    QString m_path;
    std::vector<SmartCountFace> m_faces;
    std::optional<QSet<int>> m_highlighted;
    QImage m_image;
    bool m_failed = false;
    int m_generation = 0;
};

class SmartCountReviewDialog : public QDialog
{
    Q_OBJECT
public:
    using SetCopies = std::function<void(const QString &id, int copies)>;

    SmartCountReviewDialog(ImageStore &store, const SmartCountSettingsStore *settings, QStringList photoIds,
                           SetCopies onSetCopies, QWidget *parent = nullptr);
    ~SmartCountReviewDialog() override;

    const QStringList &pages() const { return m_pages; }
    int index() const { return m_index; }

    // The label of a group's tile: "other", "unboxed", the rule's current
    // title, or the id itself when no rule has it.
    QString groupLabel(const SmartCountGroup &group) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showPage();
    void rebuild();
    void selectGroup(std::optional<int> group);
    int currentCopies() const;
    void next();

    ImageStore &m_store;
    const SmartCountSettingsStore *m_settings;
    SetCopies m_onSetCopies;
    QHash<QString, SmartCountResult> m_results;
    QStringList m_pages;
    int m_index = 0;
    std::optional<int> m_selectedGroup;

    QLabel *m_title = nullptr;
    SmartCountReviewImage *m_image = nullptr;
    QLabel *m_imageText = nullptr;
    QWidget *m_warning = nullptr;
    QLabel *m_heading = nullptr;
    QWidget *m_groups = nullptr;
    QVBoxLayout *m_groupsLayout = nullptr;
    QList<QWidget *> m_tiles;
    QLabel *m_copiesNote = nullptr;
    QLabel *m_copies = nullptr;
    QPushButton *m_minus = nullptr;
    QPushButton *m_plus = nullptr;
    QPushButton *m_main = nullptr;
};

// Completes when the dialog has closed.
QCoro::Task<> showSmartCountReviewDialog(QWidget *parent, ImageStore &store, const SmartCountSettingsStore *settings,
                                         QStringList photoIds, SmartCountReviewDialog::SetCopies onSetCopies);

} // namespace tv

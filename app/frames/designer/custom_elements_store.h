#pragma once

// The photographer's uploaded design elements, kept from one run to the
// next: their catalogue entries as a JSON list in the preferences, and a
// copy of each file in Documents/custom_elements. Newest first.

#include "app/core/result.h"
#include "app/frames/designer/frame_design.h"

#include <QCoroTask>
#include <QList>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>

namespace tv {

class Preferences;

class CustomElementsStore
{
public:
    static constexpr const char *kPreferenceKey = "frame_designer_custom_elements";
    // Where a list that could not be read is kept before a new one replaces
    // it, so one damaged entry never silently wipes the library.
    static constexpr const char *kUnreadableKey = "frame_designer_custom_elements_unreadable";

    // documentsFolder gives the user's Documents folder, empty when there
    // is none.
    CustomElementsStore(Preferences &prefs, std::function<QString()> documentsFolder);
    ~CustomElementsStore();
    CustomElementsStore(const CustomElementsStore &) = delete;
    CustomElementsStore &operator=(const CustomElementsStore &) = delete;

    const QList<CatalogElement> &elements() const { return m_elements; }
    QString folder() const;

    // Entries whose copy is gone, or that point outside the folder, are
    // left out (the preference keeps them until the next add or remove).
    QCoro::Task<> load();
    Result<> save();
    // Copies the file into the folder and puts its entry first; a failed
    // copy or save is returned.
    QCoro::Task<Result<CatalogElement>> add(QString sourcePath, QString fileName, QSizeF defaultSize);
    QCoro::Task<Result<>> remove(QString id);

private:
    void keepUnreadableList();

    Preferences &m_prefs;
    std::function<QString()> m_documentsFolder;
    QList<CatalogElement> m_elements;
    // The stored text when it could not be read at the last load.
    std::optional<QString> m_unreadable;
    // False once the store is gone: a load or copy still on its worker
    // then ends without touching it (a page closed while it ran).
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The name an uploaded file's copy gets: "el_<ms>.<extension>", the
// extension cut to 8 letters and digits, "png" when nothing is left.
QString customElementFileName(qint64 milliseconds, const QString &uploadedName);

} // namespace tv

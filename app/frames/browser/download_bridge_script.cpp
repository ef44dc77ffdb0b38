/*
 * Builds the JavaScript that the application runs in the site's pages to take over downloads. The
 * bridge script comes first: it installs the page functions and the table of objects that the
 * later steps rely on. A blob is then opened, read in ranges and closed under one id, which ties
 * the scripts and their answers together. Text from outside enters a script only as a JSON string
 * literal.
 */
#include "app/frames/browser/download_bridge_script.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace tv {

namespace {

// QJsonDocument takes an array or an object at its top level, so the text is wrapped in an array
// and the two brackets are cut off again. The quotes stay, and the result is a complete JavaScript
// literal.
QString jsonString(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray {text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// The flag on window keeps a second injection from wrapping the wrappers. Clicks are caught in two
// places: the document listener runs in the capture phase, ahead of handlers further down the
// page, while the click() override also covers anchors never attached to the document, whose
// events do not reach it. An opened object sits in reads under its id, independent of held, so it
// stays readable after the revocation timer has dropped its URL.
constexpr const char *kScript = R"JS(
(function () {
    var domain = %1;
    var host = String(location.hostname || '').toLowerCase();
    if (host !== domain && !host.endsWith('.' + domain)) return;
    if (window.__tessavoraDL) return;
    window.__tessavoraDL = true;

    var held = new Map();
    var originalCreate = URL.createObjectURL;
    var originalRevoke = URL.revokeObjectURL;
    URL.createObjectURL = function (object) {
        var url = originalCreate.apply(URL, arguments);
        try { held.set(url, object); } catch (e) {}
        return url;
    };
    URL.revokeObjectURL = function (url) {
        try { setTimeout(function () { held.delete(url); }, 120000); } catch (e) {}
        return originalRevoke.apply(URL, arguments);
    };

    // An object is handed over in slices, each read only when the app asks
    // for it: a whole large design read at once as one data: URL would take
    // gigabytes on both sides before the app could refuse it.
    var reads = new Map();
    window.__tessavoraOpenBlob = function (url, id) {
        return new Promise(function (resolve, reject) {
            function keep(object) { reads.set(id, object); resolve(object.size); }
            var object = held.get(url);
            if (object) { keep(object); return; }
            fetch(url).then(function (r) { return r.blob(); }).then(keep, function (e) { reject(String(e)); });
        });
    };
    window.__tessavoraReadBlob = function (id, start, end) {
        return new Promise(function (resolve, reject) {
            var object = reads.get(id);
            if (!object) { reject('no-read'); return; }
            var reader = new FileReader();
            reader.onload = function () { resolve(String(reader.result)); };
            reader.onerror = function () { reject('read-failed'); };
            reader.readAsDataURL(object.slice(start, end));
        });
    };
    window.__tessavoraCloseBlob = function (id) { reads.delete(id); };

    function post(url, name) {
        try { window.tessavoraCallHandler('tessavoraDownloadRequest', String(url), name ? String(name) : ''); } catch (e) {}
    }

    var originalClick = HTMLAnchorElement.prototype.click;
    HTMLAnchorElement.prototype.click = function () {
        try {
            var href = this.getAttribute('href');
            if (this.hasAttribute('download') && href) {
                post(this.href, this.getAttribute('download'));
                return;
            }
        } catch (e) {}
        return originalClick.apply(this, arguments);
    };

    document.addEventListener('click', function (event) {
        try {
            var target = event.target;
            var anchor = target && target.closest ? target.closest('a[download]') : null;
            if (!anchor || !anchor.getAttribute('href')) return;
            event.preventDefault();
            event.stopPropagation();
            post(anchor.href, anchor.getAttribute('download'));
        } catch (e) {}
    }, true);
})();
)JS";

// %1 is the call, %2 the read's id.
constexpr const char *kBlobStep = R"JS(
(function () {
    var id = %2;
    function answer(value) {
        try { window.tessavoraCallHandler('tessavoraBlobResult', id, value); } catch (e) {}
    }
    if (typeof window.__tessavoraOpenBlob !== 'function') { answer(null); return; }
    %1.then(answer, function () { answer(null); });
})();
)JS";

} // namespace

QString downloadBridgeScript(const QString &siteDomain)
{
    // Lower-cased because the script compares it with a lower-cased host name.
    return QString::fromUtf8(kScript).arg(jsonString(siteDomain.toLower()));
}

QString blobOpenScript(const QString &url, quint64 id)
{
    const QString call = u"window.__tessavoraOpenBlob(%1, id)"_s.arg(jsonString(url));
    // Both values go into one arg() call, which fills the places in a single pass. With chained
    // calls, a "%2F" inside the URL would be taken for the place %2.
    return QString::fromUtf8(kBlobStep).arg(call, QString::number(id));
}

QString blobPartScript(quint64 id, qint64 start, qint64 end)
{
    // The bare id is the variable that the surrounding step script declares. The end is exclusive,
    // so a read of 0 to 1000 is followed by one starting at 1000.
    const QString call = u"window.__tessavoraReadBlob(id, %1, %2)"_s.arg(start).arg(end);
    return QString::fromUtf8(kBlobStep).arg(call, QString::number(id));
}

QString blobCloseScript(quint64 id)
{
    // Sends no answer. Until this runs, the reads table keeps the object in the page's memory.
    return u"(function () { if (window.__tessavoraCloseBlob) window.__tessavoraCloseBlob(%1); })();"_s.arg(id);
}

} // namespace tv

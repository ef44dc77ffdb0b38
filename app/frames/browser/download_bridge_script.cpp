#include "app/frames/browser/download_bridge_script.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace tv {

namespace {

QString jsonString(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray {text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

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

    window.__tessavoraReadBlob = function (url) {
        return new Promise(function (resolve, reject) {
            function read(object) {
                var reader = new FileReader();
                reader.onload = function () { resolve(String(reader.result)); };
                reader.onerror = function () { reject('read-failed'); };
                reader.readAsDataURL(object);
            }
            var object = held.get(url);
            if (object) { read(object); return; }
            fetch(url).then(function (r) { return r.blob(); }).then(read, function (e) { reject(String(e)); });
        });
    };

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

constexpr const char *kBlobRead = R"JS(
(function () {
    var id = %2;
    function answer(value) {
        try { window.tessavoraCallHandler('tessavoraBlobResult', id, value); } catch (e) {}
    }
    if (typeof window.__tessavoraReadBlob !== 'function') { answer(null); return; }
    window.__tessavoraReadBlob(%1).then(answer, function () { answer(null); });
})();
)JS";

} // namespace

QString downloadBridgeScript(const QString &siteDomain)
{
    return QString::fromUtf8(kScript).arg(jsonString(siteDomain.toLower()));
}

QString blobReadScript(const QString &url, quint64 id)
{
    return QString::fromUtf8(kBlobRead).arg(jsonString(url), QString::number(id));
}

} // namespace tv

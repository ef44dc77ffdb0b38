#pragma once

// A web server inside the test process, on 127.0.0.1 at a port the system
// picks, for clients that talk to the maker's web services. Each test starts
// its own; replies are scripted per path and every request is recorded. The
// HTTPS variant serves a certificate of a test CA that is made with openssl
// when first needed; a client trusts it only when told to (caCertificatePath).

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QTcpSocket;

namespace tv::testing {

struct ScriptedReply
{
    int status = 200;
    QByteArray body = {};
    QByteArray contentType = "application/json; charset=utf-8";
    // Read the request and never answer (for a client's time limit).
    bool hold = false;
    // Sent as they are instead of a well-formed reply (a broken protocol).
    QByteArray raw = {};

    static ScriptedReply json(int status, QByteArray body) { return {status, std::move(body)}; }
    static ScriptedReply html(int status, QByteArray body) { return {status, std::move(body), "text/html"}; }
};

struct RecordedRequest
{
    QByteArray method;
    QByteArray path;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

class TestHttpServer : public QObject
{
    Q_OBJECT
public:
    enum class Scheme { Http, Https };

    explicit TestHttpServer(Scheme scheme = Scheme::Http, QObject *parent = nullptr);
    ~TestHttpServer() override;

    // Listens on 127.0.0.1; false (with the reason on stderr) when it cannot,
    // or when the test CA cannot be made.
    bool start();
    quint16 port() const;
    // "http://127.0.0.1:<port>" or "https://…", without a trailing slash.
    QString baseUrl() const;
    // The PEM file of the CA that signed the HTTPS certificate.
    static QString caCertificatePath();

    // Replies to the path in order; the last one repeats. Unscripted paths
    // get a 404 with an HTML body.
    void script(const QByteArray &path, ScriptedReply reply);

    const QList<RecordedRequest> &requests() const { return m_requests; }
    QList<RecordedRequest> requestsTo(const QByteArray &path) const;
    // Runs the event loop until count requests arrived (a bound, not a
    // timing: false when they never come).
    bool waitForRequests(int count, int boundMs = 10000) const;

    // A port on 127.0.0.1 where nothing listens.
    static quint16 closedPort();

private:
    class Listener;
    void serve(QTcpSocket *socket);
    void handle(QTcpSocket *socket, QByteArray *buffer);

    Scheme m_scheme;
    std::unique_ptr<Listener> m_listener;
    QHash<QByteArray, QList<ScriptedReply>> m_script;
    QList<RecordedRequest> m_requests;
};

} // namespace tv::testing

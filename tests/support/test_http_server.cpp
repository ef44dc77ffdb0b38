/*
 * Answers HTTP/1.1 requests on the loopback interface from scripted replies, over plain TCP or
 * over TLS with a certificate signed by a throwaway CA. start() loads the certificate and key
 * before listening; the listener then passes each accepted socket to serve(), which collects its
 * bytes until handle() finds a complete request, records it and picks the reply. The sockets work
 * through Qt signals, so nothing is answered unless an event loop runs in the server's thread;
 * waitForRequests() runs one while a test waits.
 */
#include "test_http_server.h"

#include "test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>

#include <cstdio>

namespace tv::testing {

namespace {

struct TestCa
{
    QString folder;
    QString caPem;
    QString serverPem;
    QString serverKey;
    // The paths above are filled in before the files exist, so only this flag tells whether they
    // can be used.
    bool ok = false;
};

// Blocks until openssl ends, for at most 60 seconds. The folder becomes the working directory, so
// the relative file names in the arguments resolve there. A program that cannot be started also
// makes waitForFinished() return false.
bool runOpenssl(const QString &folder, const QStringList &arguments)
{
    QProcess openssl;
    openssl.setWorkingDirectory(folder);
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        std::fprintf(stderr, "openssl %s failed: %s\n", qPrintable(arguments.join(QLatin1Char(' '))),
                     openssl.readAll().constData());
        return false;
    }
    return true;
}

// One CA per test process: making keys is the slow part, and the servers of
// one process may share it.
const TestCa &testCa()
{
    // The static is initialised once, so a failure is kept as well: later calls get the same
    // result with ok still false.
    static const TestCa ca = [] {
        TestCa made;
        made.folder = QString::fromStdString(makeTempDir("test_ca"));
        made.caPem = made.folder + QStringLiteral("/ca.pem");
        made.serverPem = made.folder + QStringLiteral("/server.pem");
        made.serverKey = made.folder + QStringLiteral("/server.key");
        QFile ext(made.folder + QStringLiteral("/server.ext"));
        if (!ext.open(QIODevice::WriteOnly))
            return made;
        ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                  "extendedKeyUsage=serverAuth\nkeyUsage=digitalSignature\n");
        // Closing writes out the buffered text before openssl, a separate process, reads the file.
        ext.close();
        const QString ec = QStringLiteral("ec");
        const QString curve = QStringLiteral("ec_paramgen_curve:prime256v1");
        // Three steps: a self-signed CA, a server key with its signing request, then the CA's
        // signature on that request. Each needs files from the one before, so && stops at the
        // first failure. -nodes leaves the keys unencrypted, so nothing asks for a passphrase.
        made.ok = runOpenssl(made.folder,
                             {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), ec,
                              QStringLiteral("-pkeyopt"), curve, QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                              QStringLiteral("ca.key"), QStringLiteral("-out"), QStringLiteral("ca.pem"),
                              QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                              QStringLiteral("/CN=Tessavora Test CA"), QStringLiteral("-addext"),
                              QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                              QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")})
            && runOpenssl(made.folder,
                          {QStringLiteral("req"), QStringLiteral("-newkey"), ec, QStringLiteral("-pkeyopt"), curve,
                           QStringLiteral("-nodes"), QStringLiteral("-keyout"), QStringLiteral("server.key"),
                           QStringLiteral("-out"), QStringLiteral("server.csr"), QStringLiteral("-subj"),
                           QStringLiteral("/CN=127.0.0.1")})
            && runOpenssl(made.folder,
                          {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                           QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.pem"),
                           QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
                           QStringLiteral("-out"), QStringLiteral("server.pem"), QStringLiteral("-days"),
                           QStringLiteral("2"), QStringLiteral("-extfile"), QStringLiteral("server.ext")});
        return made;
    }();
    return ca;
}

// Any other code, such as 503, gets the placeholder "Status"; clients go by the number.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

// Being nested gives it access to the owner's private m_scheme and serve(). It takes over
// incomingConnection(), so sockets bypass QTcpServer's queue of pending connections.
class TestHttpServer::Listener : public QTcpServer
{
public:
    explicit Listener(TestHttpServer *owner)
        : m_owner(owner)
    {
    }

    // Filled by start() before listening; both stay null for the HTTP scheme.
    QSslCertificate certificate;
    QSslKey key;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        if (m_owner->m_scheme == Scheme::Http) {
            auto *socket = new QTcpSocket(this);
            socket->setSocketDescriptor(descriptor);
            m_owner->serve(socket);
            return;
        }
        auto *socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            socket->deleteLater();
            return;
        }
        socket->setLocalCertificate(certificate);
        socket->setPrivateKey(key);
        // A client that refuses the certificate ends the handshake; the
        // socket then closes without a request.
        connect(socket, &QSslSocket::sslErrors, socket, [] {});
        // The read handler is connected before the handshake starts, so it is in place when the
        // first decrypted bytes arrive.
        m_owner->serve(socket);
        socket->startServerEncryption();
    }

private:
    TestHttpServer *m_owner;
};

TestHttpServer::TestHttpServer(Scheme scheme, QObject *parent)
    : QObject(parent)
    , m_scheme(scheme)
    , m_listener(std::make_unique<Listener>(this))
{
}

// Defined here because unique_ptr needs the complete Listener type to delete it. Sockets still
// open are children of the listener and go with it.
TestHttpServer::~TestHttpServer()
{
    m_listener->close();
}

bool TestHttpServer::start()
{
    if (m_scheme == Scheme::Https) {
        const TestCa &ca = testCa();
        if (!ca.ok)
            return false;
        QFile pem(ca.serverPem);
        QFile key(ca.serverKey);
        if (!pem.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
            return false;
        m_listener->certificate = QSslCertificate(pem.readAll(), QSsl::Pem);
        // The algorithm has to match the EC key that testCa() generates, or the key loads as null.
        m_listener->key = QSslKey(key.readAll(), QSsl::Ec, QSsl::Pem);
        if (m_listener->certificate.isNull() || m_listener->key.isNull()) {
            std::fprintf(stderr, "the test certificate or key did not load\n");
            return false;
        }
    }
    if (!m_listener->listen(QHostAddress::LocalHost, 0)) {
        std::fprintf(stderr, "the test server cannot listen: %s\n", qPrintable(m_listener->errorString()));
        return false;
    }
    return true;
}

// Zero until start() has succeeded, because the system picks the port when listening begins.
quint16 TestHttpServer::port() const
{
    return m_listener->serverPort();
}

QString TestHttpServer::baseUrl() const
{
    return (m_scheme == Scheme::Https ? QStringLiteral("https://127.0.0.1:") : QStringLiteral("http://127.0.0.1:"))
        + QString::number(port());
}

// Makes the CA if no server has needed it yet, so it may take a while.
QString TestHttpServer::caCertificatePath()
{
    return testCa().caPem;
}

void TestHttpServer::script(const QByteArray &path, ScriptedReply reply)
{
    m_script[path].append(std::move(reply));
}

// The path is compared with the request target as sent, query included: "/a?x=1" is not found
// under "/a".
QList<RecordedRequest> TestHttpServer::requestsTo(const QByteArray &path) const
{
    QList<RecordedRequest> out;
    for (const RecordedRequest &request : m_requests)
        if (request.path == path)
            out.append(request);
    return out;
}

// Counts all requests since the server was created, on any path, including those that are held or
// get a 404.
bool TestHttpServer::waitForRequests(int count, int boundMs) const
{
    QElapsedTimer bound;
    bound.start();
    while (m_requests.size() < count && bound.elapsed() < boundMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return m_requests.size() >= count;
}

quint16 TestHttpServer::closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// Each connection has its own buffer, kept alive by the lambda, so a request split over several
// reads is put together again.
void TestHttpServer::serve(QTcpSocket *socket)
{
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
        buffer->append(socket->readAll());
        handle(socket, buffer.get());
    });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

void TestHttpServer::handle(QTcpSocket *socket, QByteArray *buffer)
{
    // Runs again on each read; the early returns leave the buffer untouched, so parsing restarts
    // with more data.
    const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
    RecordedRequest request;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.path = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    // The 4 is the blank line's "\r\n\r\n": with headerEnd 60 and a length of 10, 74 bytes must be
    // there.
    if (buffer->size() < headerEnd + 4 + length)
        return;
    request.body = buffer->mid(headerEnd + 4, length);
    buffer->remove(0, headerEnd + 4 + length);
    m_requests.append(request);

    QList<ScriptedReply> &queue = m_script[request.path];
    // With A and B scripted, the first request takes A and the later ones get B, which stays in
    // the queue.
    ScriptedReply reply = queue.isEmpty() ? ScriptedReply::html(404, "<html><body>Not Found</body></html>")
                                          : (queue.size() > 1 ? queue.takeFirst() : queue.first());
    if (reply.hold)
        return;
    if (!reply.raw.isEmpty()) {
        socket->write(reply.raw);
    } else {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
        head += "Content-Type: " + reply.contentType + "\r\n";
        head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
        socket->write(head + reply.body);
    }
    socket->flush();
    // Closes only after pending data is written; the disconnected signal then deletes the socket.
    socket->disconnectFromHost();
}

} // namespace tv::testing

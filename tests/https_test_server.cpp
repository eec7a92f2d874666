#include "https_test_server.h"

#include <QFile>
#include <QProcess>
#include <QSemaphore>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

namespace {

const int kMaxRequestBytes = 16384;
const qint64 kPiece = 256 * 1024;

} // namespace

// Lives in the server's thread: accepts, reads one request, answers.
class HttpsTestServerWorker : public QTcpServer
{
public:
    explicit HttpsTestServerWorker(HttpsTestServer *owner) : m_owner(owner) {}

protected:
    void incomingConnection(qintptr descriptor) override
    {
        if (++m_connections >= m_owner->m_maxConnections)
            close(); // no more after this one
        auto *socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        // The connection's state goes with its socket.
        auto *state = new Connection(socket);
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QSslSocket::readyRead, socket, [this, state]() { onRead(state); });
        auto pump = [this, state]() { onWritten(state); };
        connect(socket, &QSslSocket::bytesWritten, socket, pump);
        connect(socket, &QSslSocket::encryptedBytesWritten, socket, pump);
        // A client that rejects the certificate just goes away.
        connect(socket, QOverload<const QList<QSslError> &>::of(&QSslSocket::sslErrors), socket,
                [socket](const QList<QSslError> &) { socket->abort(); });
        if (m_owner->m_identity.tls()) {
            socket->setLocalCertificate(m_owner->m_identity.certificate);
            socket->setPrivateKey(m_owner->m_identity.key);
            socket->setPeerVerifyMode(QSslSocket::VerifyNone);
            socket->startServerEncryption();
        }
    }

private:
    struct Connection : QObject
    {
        explicit Connection(QSslSocket *s) : QObject(s), socket(s) {}
        QSslSocket *socket;
        QByteArray request;
        bool answered = false;
        HttpsTestServer::Route route;
        qint64 total = 0; // body bytes to send
        qint64 sent = 0;  // body bytes queued
        bool closing = false;
    };

    void onRead(Connection *c)
    {
        if (c->answered) {
            c->socket->readAll();
            return;
        }
        c->request += c->socket->readAll();
        if (c->request.size() > kMaxRequestBytes) {
            c->socket->abort();
            return;
        }
        const int end = c->request.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        c->answered = true;
        const QList<QByteArray> first = c->request.left(c->request.indexOf("\r\n")).split(' ');
        const QString path = first.size() >= 2 ? QString::fromLatin1(first[1]) : QString();
        m_owner->logRequest(path);
        HttpsTestServer::Route route;
        if (!m_owner->routeFor(path, &route)) {
            route.status = 404;
            route.reason = "Not Found";
            route.body = "no route";
        }
        c->route = route;
        c->total = qint64(route.body.size()) * route.repeat;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) + ' ' + route.reason +
                          "\r\nConnection: close\r\n";
        if (!route.lengthText.isNull())
            head += "Content-Length: " + route.lengthText + "\r\n";
        else if (route.sendLength)
            head += "Content-Length: " + QByteArray::number(c->total) + "\r\n";
        for (const auto &h : route.headers)
            head += h.first + ": " + h.second + "\r\n";
        head += "\r\n";
        c->socket->write(head);
        onWritten(c);
    }

    void onWritten(Connection *c)
    {
        if (!c->answered || c->closing)
            return;
        QSslSocket *s = c->socket;
        const qint64 limit =
            c->route.dropAfter >= 0 ? qMin(c->route.dropAfter, c->total) : c->total;
        // Keep a bounded amount queued; the rest follows as it drains.
        while (c->sent < limit && s->bytesToWrite() + s->encryptedBytesToWrite() < 2 * kPiece) {
            const qint64 n = qMin(kPiece, limit - c->sent);
            s->write(slice(c, c->sent, n));
            c->sent += n;
        }
        if (c->sent < limit || s->bytesToWrite() > 0 || s->encryptedBytesToWrite() > 0)
            return;
        c->closing = true;
        if (c->route.dropAfter >= 0)
            s->abort(); // the connection is lost mid-body
        else
            s->disconnectFromHost();
    }

    static QByteArray slice(const Connection *c, qint64 from, qint64 n)
    {
        const QByteArray &unit = c->route.body;
        QByteArray out;
        out.reserve(int(n));
        while (n > 0) {
            const qint64 at = from % unit.size();
            const qint64 take = qMin<qint64>(n, unit.size() - at);
            out.append(unit.constData() + at, int(take));
            from += take;
            n -= take;
        }
        return out;
    }

    HttpsTestServer *m_owner;
    int m_connections = 0;
};

HttpsTestServer::HttpsTestServer(const Identity &identity, int maxConnections, int lifetimeMs)
    : m_identity(identity), m_maxConnections(maxConnections), m_lifetimeMs(lifetimeMs)
{
    // The port is known once the worker listens.
    QSemaphore ready;
    m_readySemaphore = &ready;
    start();
    ready.acquire();
    m_readySemaphore = nullptr;
}

HttpsTestServer::~HttpsTestServer()
{
    quit();
    wait();
}

void HttpsTestServer::run()
{
    {
        HttpsTestServerWorker worker(this);
        if (worker.listen(QHostAddress::LocalHost, 0))
            m_port = worker.serverPort();
        m_readySemaphore->release();
        // Stops by itself after its lifetime.
        QTimer::singleShot(m_lifetimeMs, &worker, [this]() { quit(); });
        if (m_port)
            exec();
    }
}

QString HttpsTestServer::base() const
{
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(m_identity.tls() ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(m_port);
}

void HttpsTestServer::setRoute(const QString &path, const Route &route)
{
    QMutexLocker lock(&m_mutex);
    m_routes[path] = route;
}

QStringList HttpsTestServer::requests() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

bool HttpsTestServer::routeFor(const QString &path, Route *route)
{
    QMutexLocker lock(&m_mutex);
    if (!m_routes.contains(path))
        return false;
    *route = m_routes.value(path);
    return true;
}

void HttpsTestServer::logRequest(const QString &path)
{
    QMutexLocker lock(&m_mutex);
    m_requests.append(path);
}

// --- certificates -------------------------------------------------------------

namespace {

bool openssl(const QString &folder, const QStringList &args, QString *error)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForStarted(10000) || !p.waitForFinished(60000) || p.exitCode() != 0) {
        *error = QStringLiteral("openssl %1 failed: %2 %3")
                     .arg(args.join(' '), p.errorString(), QString::fromLocal8Bit(p.readAll()));
        return false;
    }
    return true;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TestCertificates TestCertificates::make(const QString &folder)
{
    TestCertificates out;
    const QStringList ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    QFile ext(folder + "/server.ext");
    if (!ext.open(QIODevice::WriteOnly)) {
        out.error = "cannot write server.ext";
        return out;
    }
    ext.write("basicConstraints=critical,CA:FALSE\n"
              "keyUsage=critical,digitalSignature,keyEncipherment\n"
              "extendedKeyUsage=serverAuth\n"
              "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    ext.close();
    const bool made =
        openssl(folder,
                QStringList{"req", "-x509"} + ec +
                    QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj",
                                "/CN=Kestrune Test Authority", "-addext",
                                "basicConstraints=critical,CA:TRUE", "-addext",
                                "keyUsage=critical,keyCertSign,cRLSign"},
                &out.error) &&
        openssl(folder,
                QStringList{"req"} + ec +
                    QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj",
                                "/CN=127.0.0.1"},
                &out.error) &&
        openssl(folder,
                {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                 "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext"},
                &out.error) &&
        openssl(folder,
                QStringList{"req", "-x509"} + ec +
                    QStringList{"-keyout", "other.key", "-out", "other.pem", "-days", "2", "-subj",
                                "/CN=127.0.0.1", "-addext",
                                "subjectAltName=IP:127.0.0.1,DNS:localhost"},
                &out.error);
    if (!made)
        return out;
    out.authority = QSslCertificate(readFile(folder + "/ca.pem"), QSsl::Pem);
    out.trusted.certificate = QSslCertificate(readFile(folder + "/server.pem"), QSsl::Pem);
    out.trusted.key = QSslKey(readFile(folder + "/server.key"), QSsl::Ec, QSsl::Pem);
    out.untrusted.certificate = QSslCertificate(readFile(folder + "/other.pem"), QSsl::Pem);
    out.untrusted.key = QSslKey(readFile(folder + "/other.key"), QSsl::Ec, QSsl::Pem);
    if (out.authority.isNull() || out.trusted.certificate.isNull() || out.trusted.key.isNull() ||
        out.untrusted.certificate.isNull() || out.untrusted.key.isNull())
        out.error = "the made certificates could not be read";
    return out;
}

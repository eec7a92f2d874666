#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QPair>
#include <QSemaphore>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>
#include <QThread>

// A small HTTP(S) server on 127.0.0.1 for the download tests and the
// benchmark. It runs in a thread of its own, so a client that blocks the
// test's thread (or an external curl) is still served. It answers one
// request per connection and stops by itself: after a number of connections
// or after its lifetime, whichever comes first.
class HttpsTestServer : public QThread
{
    Q_OBJECT

public:
    struct Route
    {
        int status = 200;
        QByteArray reason = "OK";
        QByteArray body;
        // The body is this many copies of `body` (for big bodies without a
        // big buffer).
        int repeat = 1;
        // false: no content-length; the end of the body is the end of the
        // connection.
        bool sendLength = true;
        // When set, sent as the content-length text instead of the size.
        QByteArray lengthText;
        // Drop the connection after this many body bytes (-1: never).
        qint64 dropAfter = -1;
        QList<QPair<QByteArray, QByteArray>> headers;
    };

    // A server certificate and its key; none for plain HTTP.
    struct Identity
    {
        QSslCertificate certificate;
        QSslKey key;
        bool tls() const { return !certificate.isNull(); }
    };

    explicit HttpsTestServer(const Identity &identity, int maxConnections = 200,
                             int lifetimeMs = 300000);
    ~HttpsTestServer() override;

    // False when the server could not listen.
    bool ok() const { return m_port != 0; }
    // "https://127.0.0.1:PORT" (or http://).
    QString base() const;
    QString url(const QString &path) const { return base() + path; }

    void setRoute(const QString &path, const Route &route);
    // The paths requested so far, in order.
    QStringList requests() const;

protected:
    void run() override;

private:
    friend class HttpsTestServerWorker;
    bool routeFor(const QString &path, Route *route);
    void logRequest(const QString &path);

    Identity m_identity;
    int m_maxConnections;
    int m_lifetimeMs;
    quint16 m_port = 0;
    QSemaphore *m_readySemaphore = nullptr;
    mutable QMutex m_mutex;
    QMap<QString, Route> m_routes;
    QStringList m_requests;
};

// Certificates made with the openssl command for one test run: an authority
// that the client is told to trust, a server certificate for 127.0.0.1 that
// it signed, and a self-signed one that nobody trusts.
struct TestCertificates
{
    QSslCertificate authority;
    HttpsTestServer::Identity trusted;
    HttpsTestServer::Identity untrusted;
    QString error; // why they could not be made

    static TestCertificates make(const QString &folder);
};

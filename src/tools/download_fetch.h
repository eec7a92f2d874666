#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <memory>

class QEventLoop;
class QNetworkAccessManager;
class QNetworkReply;

// One HTTPS GET whose body is read in chunks, blocking: each wait runs a
// local event loop, so the caller's window keeps being served between
// chunks. Only HTTPS is spoken: the server's certificate must verify, and a
// redirect is followed only to another HTTPS address.
class HttpsFetch
{
public:
    explicit HttpsFetch(const QString &url);
    ~HttpsFetch();
    HttpsFetch(const HttpsFetch &) = delete;
    HttpsFetch &operator=(const HttpsFetch &) = delete;

    // Sends the request and waits for the final response's headers (or its
    // end). False when there is no usable response: no connection, a
    // certificate that does not verify, a refused redirect, a content-length
    // that is not a number. errorString() says why.
    bool open();

    int status() const { return m_status; }
    // The content-length header; 0 when the response has none.
    std::int64_t size() const { return m_size; }

    // Reads the next chunk of at most `maxBytes`; every chunk but the last
    // is full. An empty chunk with true means the body is complete; false
    // means the transfer failed (the connection was lost, it stalled).
    bool next(QByteArray *chunk, int maxBytes);

    // The rest of the body (for the text of an error response).
    QByteArray readRest();

    QString errorString() const { return m_error; }

    // Certificates trusted in addition to the system's authorities, for
    // every fetch from now on. The program never calls this; tests give
    // their own authority here.
    static void setExtraCaCertificates(const QList<QSslCertificate> &certificates);
    // Milliseconds without any data after which a transfer is given up.
    static void setStallTimeout(int ms);

private:
    void wait();
    bool finishedWithError();

    QUrl m_url;
    std::unique_ptr<QNetworkAccessManager> m_manager;
    QNetworkReply *m_reply = nullptr;
    std::unique_ptr<QEventLoop> m_loop;
    QString m_error;
    int m_status = 0;
    std::int64_t m_size = 0;
    bool m_headersSeen = false;
    bool m_refused = false;
};

#include "tools/download_fetch.h"

#include "util/download_sources.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

namespace {

QList<QSslCertificate> &extraCertificates()
{
    static QList<QSslCertificate> certificates;
    return certificates;
}

int &stallTimeout()
{
    static int ms = 60000;
    return ms;
}

const int kMaxRedirects = 10;
// What the network layer may hold ahead of the reader.
const qint64 kReadBuffer = 1 << 20;

} // namespace

void HttpsFetch::setExtraCaCertificates(const QList<QSslCertificate> &certificates)
{
    extraCertificates() = certificates;
}

void HttpsFetch::setStallTimeout(int ms)
{
    stallTimeout() = ms;
}

HttpsFetch::HttpsFetch(const QString &url) : m_url(url, QUrl::StrictMode) {}

HttpsFetch::~HttpsFetch()
{
    if (m_reply) {
        m_reply->disconnect();
        m_reply->abort();
        delete m_reply;
    }
}

void HttpsFetch::wait()
{
    // Every signal that can end a wait quits the loop; they are only
    // delivered while it runs, so none is missed between test and exec.
    m_loop->exec();
}

bool HttpsFetch::finishedWithError()
{
    if (!m_reply->isFinished())
        return false;
    if (m_refused)
        return true;
    // A final answer of 400 or above is the outcome: its status and whatever
    // body came are what the user is shown. Qt also reports such an answer
    // as an error (400 and 418 as a protocol error), but whether that error
    // is already there depends on how far the reply got when it is looked
    // at, so it must not decide anything.
    if (m_headersSeen && m_status >= 400)
        return false;
    if (m_reply->error() == QNetworkReply::NoError)
        return false;
    m_error = m_reply->errorString();
    return true;
}

bool HttpsFetch::open()
{
    if (!m_url.isValid() || m_url.scheme() != QLatin1String("https") || m_url.host().isEmpty()) {
        m_error = QStringLiteral("not an https address: %1").arg(m_url.toString());
        return false;
    }
    m_manager = std::make_unique<QNetworkAccessManager>();
    m_loop = std::make_unique<QEventLoop>();

    QNetworkRequest request(m_url);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!extraCertificates().isEmpty())
        ssl.setCaCertificates(ssl.caCertificates() + extraCertificates());
    request.setSslConfiguration(ssl);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    request.setTransferTimeout(stallTimeout());
    // The body as sent, so the content-length is the size written.
    request.setRawHeader("Accept-Encoding", "identity");

    m_reply = m_manager->get(request);
    m_reply->setReadBufferSize(kReadBuffer);
    QNetworkReply *reply = m_reply;
    QObject::connect(reply, &QNetworkReply::redirected, reply, [this, reply](const QUrl &to) {
        if (to.scheme() == QLatin1String("https")) {
            emit reply->redirectAllowed();
            return;
        }
        // No fallback to plain HTTP, not even through a redirect.
        m_refused = true;
        m_error = QStringLiteral("refused a redirect to %1").arg(to.toString());
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, m_loop.get(), &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::readyRead, m_loop.get(), &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, m_loop.get(), &QEventLoop::quit);

    // Headers of a redirect response are not the answer: wait for the
    // response that has no further hop.
    auto finalHeaders = [this]() {
        const QVariant code = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!code.isValid())
            return false;
        const int status = code.toInt();
        return status < 300 || status >= 400 || m_reply->isFinished();
    };
    while (!m_reply->isFinished() && !finalHeaders())
        wait();

    if (m_refused)
        return false;
    const QVariant code = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!code.isValid()) {
        m_error = m_reply->errorString();
        return false;
    }
    m_headersSeen = true;
    m_status = code.toInt();
    if (m_status >= 300 && m_status < 400) {
        m_error = QStringLiteral("a redirect that was not followed (status %1)").arg(m_status);
        return false;
    }
    if (finishedWithError())
        return false;
    const bool present = m_reply->hasRawHeader("Content-Length");
    if (!downloads::readContentLength(m_reply->rawHeader("Content-Length"), present, &m_size)) {
        m_error = QStringLiteral("the content-length is not a number: %1")
                      .arg(QString::fromLatin1(m_reply->rawHeader("Content-Length")));
        return false;
    }
    return true;
}

bool HttpsFetch::next(QByteArray *chunk, int maxBytes)
{
    chunk->clear();
    if (!m_reply)
        return false;
    while (m_reply->bytesAvailable() < maxBytes && !m_reply->isFinished())
        wait();
    // A transfer that broke off is a failure, even with data still buffered.
    if (finishedWithError())
        return false;
    *chunk = m_reply->read(maxBytes);
    return true;
}

QByteArray HttpsFetch::readRest()
{
    if (!m_reply)
        return QByteArray();
    while (!m_reply->isFinished())
        wait();
    return m_reply->readAll();
}
